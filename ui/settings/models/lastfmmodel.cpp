/*
 * Maps the Last.fm client's state onto what the row and the panel show. content() derives the
 * panel's case from the client's state kind, and the symbol, alert and loading flags all derive
 * from content(), so one changed() from the client refreshes them together. The automatic
 * scrobbling switch reads and writes the shared settings directly and has its own signal. Actions
 * are forwarded to the client; with no client, the getters fall back to the unlinked, empty case.
 */
#include "lastfmmodel.h"

#include "app/views/models/errortexts.h"
#include "data/settings/radiouserdefaults.h"
#include "data/util/localization.h"
#include "services/lastfm/lastfmmanager.h"

using StateKind = LastFMManager::StateKind;

LastFmModel::LastFmModel(LastFMManager *lastfm, RadioUserDefaults *settings, QObject *parent)
    : QObject(parent)
    , m_lastfm(lastfm)
    , m_settings(settings)
{
    if (m_lastfm) {
        connect(m_lastfm, &LastFMManager::stateChanged, this, &LastFmModel::changed);
        connect(m_lastfm, &LastFMManager::unlinkProblemChanged, this, &LastFmModel::changed);
    }
    if (m_settings)
        connect(m_settings, &RadioUserDefaults::auto_scrobblingChanged, this,
                &LastFmModel::autoScrobblingChanged);
}

LastFmModel::Content LastFmModel::content() const
{
    switch (m_lastfm ? m_lastfm->stateKind() : StateKind::noLogin) {
    case StateKind::waittoken:
        return Content::WaitToken;
    case StateKind::needLogin:
        return Content::NeedLogin;
    case StateKind::error:
        return Content::Error;
    case StateKind::complete:
        return Content::Linked;
    case StateKind::noLogin:
        break;
    }
    return Content::NotLinked;
}

QString LastFmModel::userName() const
{
    return m_lastfm ? m_lastfm->userName() : QString();
}

QString LastFmModel::errorMessage() const
{
    if (!m_lastfm || m_lastfm->stateKind() != StateKind::error)
        return {};
    const LastFMManager::State &state = m_lastfm->state();
    // Last.fm's reason goes with a refusal; the text of an unreadable answer is the client's own.
    const bool refusal = state.failureKind &&
                         ErrorTexts::categoryOf(*state.failureKind) == ErrorTexts::Category::ServiceFailed;
    // Only a failure in the ServiceFailed category puts state.text in the second argument; any
    // other kind gets an empty one there, so for those kinds state.text reaches ErrorTexts only
    // through the third argument.
    return ErrorTexts::text(state.failureKind, refusal ? state.text : QString(), state.text);
}

QString LastFmModel::rowSymbol() const
{
    switch (content()) {
    case Content::WaitToken:
        return QStringLiteral("person-circle");
    case Content::NeedLogin:
        return QStringLiteral("person-fill-lock");
    case Content::Error:
        return QStringLiteral("person-fill-x");
    case Content::Linked:
        return QStringLiteral("person-fill-check");
    case Content::NotLinked:
        break;
    }
    return QStringLiteral("person-fill-exclamation");
}

bool LastFmModel::rowAlert() const
{
    return content() == Content::Error;
}

bool LastFmModel::rowLoading() const
{
    return content() == Content::WaitToken;
}

bool LastFmModel::autoScrobbling() const
{
    return m_settings && m_settings->auto_scrobbling();
}

void LastFmModel::setAutoScrobbling(bool on)
{
    if (m_settings)
        m_settings->setAuto_scrobbling(on);
}

QString LastFmModel::unlinkProblem() const
{
    // The client names the problem by its text key.
    const QString problem = m_lastfm ? m_lastfm->unlinkProblem() : QString();
    // An empty key means there is no problem, and it is not passed to localized().
    return problem.isEmpty() ? QString() : localized(problem);
}

void LastFmModel::rowAppeared()
{
    // Any state but complete, including an error or a token that is still pending, calls
    // linkIfNeeded() each time the row appears.
    if (m_lastfm && m_lastfm->stateKind() != StateKind::complete)
        m_lastfm->linkIfNeeded();
}

void LastFmModel::openApprovalPage()
{
    if (!m_lastfm)
        return;
    // The page opens on a later event-loop turn, queued on the client's object. The lambda holds
    // its own QPointer, so a client destroyed before then is skipped.
    QMetaObject::invokeMethod(
        m_lastfm.get(),
        [lastfm = m_lastfm] {
            if (lastfm)
                lastfm->openLastFmAuthPage();
        },
        Qt::QueuedConnection);
}

void LastFmModel::logout()
{
    if (m_lastfm)
        m_lastfm->unlinkLastFmAccount();
}
