/*
 * Implements the Last.fm client. Linking runs from linkIfNeeded through a token request and a
 * timer-driven session poll to linkSession, which stores the session in the keychain and sets the
 * complete state. API calls go through apiCall, which signs the parameters in name order with the
 * secret, and sendApiCall, which turns the reply into the expected record, Last.fm's error record
 * or a transport error. Scrobbles are signed the same way but posted as a form, and their state
 * returns to none after scrobbleShownFor. A settings flag decides at start whether the keychain's
 * session may be taken up.
 */
#include "services/lastfm/lastfmmanager.h"

#include "data/net/httpdiagnostics.h"
#include "data/settings/userdefaultsstore.h"
#include "data/util/crypt.h"
#include "data/util/diagnostics.h"
#include "data/util/localization.h"
#include "data/util/mainqueue.h"
#include "data/util/openurl.h"
#include "platform/keychain/keychain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>

namespace {

// scrobling() casts the stored ScroblingState to Scrobling, so both enums must keep the same
// values in the same order.
static_assert(int(LastFMManager::Scrobling::none) == int(TrackScrobbler::ScroblingState::none) &&
              int(LastFMManager::Scrobling::wait) == int(TrackScrobbler::ScroblingState::wait) &&
              int(LastFMManager::Scrobling::error) == int(TrackScrobbler::ScroblingState::error) &&
              int(LastFMManager::Scrobling::complete) == int(TrackScrobbler::ScroblingState::complete));

using ErrorModel = LastFMRecords::ErrorModel;

// Error code 0 makes linkFailure show the text with no failure kind.
ErrorModel clientError(const char *key)
{
    return ErrorModel{localized(key), 0};
}

// Last.fm's error codes are positive; this one marks an answer the client could not read.
constexpr int unreadableAnswerCode = -1;

ErrorModel unreadableAnswer(const char *key)
{
    return ErrorModel{localized(key), unreadableAnswerCode};
}

// How a failed link is told on screen: Last.fm's refusal with its reason, an answer that could not
// be read, or (code 0) the client's own text as it stands.
LastFMManager::State linkFailure(const ErrorModel &error)
{
    if (error.error == unreadableAnswerCode)
        return LastFMManager::State::error(error.message, HttpError::Kind::Decoding);
    if (error.error != 0)
        return LastFMManager::State::error(error.message, HttpError::Kind::UnacceptableStatus);
    return LastFMManager::State::error(error.message);
}

// The expected record when the body is one (even if it also reads as an error), else Last.fm's
// error record, else "Unknown error".
template<typename Record>
std::variant<Record, ErrorModel> decodeReply(const QByteArray &body)
{
    // The expected record is tried first, so a body that decodes both ways counts as success. Only
    // when neither decodes does the client's unreadable-answer error come back.
    if (auto record = JSONDecoder().decode<Record>(body))
        return std::move(record).value();
    if (auto error = JSONDecoder().decode<ErrorModel>(body))
        return std::move(error).value();
    return unreadableAnswer("Unknown error");
}

// Last.fm accepted a scrobble when it answered 200 with {"scrobbles": {"scrobble": {...}}}.
bool isAcceptedScrobble(const HttpResponse<QByteArray> &response)
{
    // A transport failure or any status other than 200, including other 2xx codes, counts as
    // refused.
    if (!response.succeeded() || response.statusCode() != 200)
        return false;
    // For a body that is not a JSON object, document.object() is empty and the lookups find
    // nothing. The isObject checks then turn that into false.
    const QJsonDocument document = QJsonDocument::fromJson(response.value());
    const QJsonValue scrobbles = document.object().value(QStringLiteral("scrobbles"));
    return document.isObject() && scrobbles.isObject() &&
           scrobbles.toObject().value(QStringLiteral("scrobble")).isObject();
}

// `base` followed by `path` (which starts with "/").
QString joinedPath(const QUrl &base, const QString &path)
{
    QString address = base.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address + path;
}

} // namespace

LastFMManager::LastFMManager(LastFMConfiguration configuration, Keychain *keychain,
                             UserDefaultsStore *settings, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_keychain(keychain ? *keychain : Keychain::shared())
    , m_settings(settings ? *settings : UserDefaultsStore::standard())
    , m_session(HTTPSession::Configuration{m_configuration.apiBaseUrl})
{
    m_pollTimer.setInterval(m_configuration.pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &LastFMManager::pollSession);

    // While an earlier unlink has not managed to clear the keychain, the stored session is never
    // used. The state stays noLogin and the removal is tried again.
    if (isRemovalPending()) {
        removeStoredSession();
        return;
    }
    const std::optional<QString> sessionKey = m_keychain.read(QString::fromLatin1(sessionKeychainKey));
    // A session is taken up only when both keychain items can be read; otherwise the state stays
    // noLogin.
    if (!sessionKey)
        return;
    const std::optional<QString> user = m_keychain.read(QString::fromLatin1(userKeychainKey));
    if (!user)
        return;
    m_state = State::complete(SessionSubModel{*user, *sessionKey});
}

LastFMManager::~LastFMManager()
{
    // Only clears the registration when it still points at this object, so another registered
    // scrobbler is left alone.
    if (TrackScrobbler::registered() == this)
        TrackScrobbler::setRegistered(nullptr);
}

LastFMManager *LastFMManager::shared()
{
    // The lambda runs once, on the first call, and registers the instance. The instance is never
    // deleted.
    static LastFMManager *manager = [] {
        auto *created = new LastFMManager(LastFMConfiguration::program(UserDefaultsStore::standard()));
        TrackScrobbler::setRegistered(created);
        return created;
    }();
    return manager;
}

void LastFMManager::setState(const State &state)
{
    m_state = state;
    emit stateChanged();
}

void LastFMManager::setStateScrobling(ScroblingState state)
{
    m_stateScrobling = state;
    emit stateScroblingChanged();
}

void LastFMManager::setUnlinkProblem(const QString &problem)
{
    // Unlike setState, this emits only on a real change.
    if (m_unlinkProblem == problem)
        return;
    m_unlinkProblem = problem;
    emit unlinkProblemChanged();
}

bool LastFMManager::isRemovalPending() const
{
    return m_settings.object(QString::fromLatin1(removalPendingSetting)).toBool();
}

void LastFMManager::setRemovalPending(bool pending)
{
    const QString key = QString::fromLatin1(removalPendingSetting);
    // Clearing removes the key instead of storing false. A settings file that never had a failed
    // unlink therefore stays without it.
    if (pending)
        m_settings.setObject(key, true);
    else if (m_settings.contains(key))
        m_settings.removeObject(key);
}

bool LastFMManager::removeStoredSession()
{
    // Both removals are attempted, even when the first one fails.
    const bool sessionRemoved = m_keychain.ensureRemoved(QString::fromLatin1(sessionKeychainKey));
    const bool userRemoved = m_keychain.ensureRemoved(QString::fromLatin1(userKeychainKey));
    const bool removed = sessionRemoved && userRemoved;
    setRemovalPending(!removed);
    setUnlinkProblem(removed ? QString() : QString::fromLatin1(keychainRemoveFailed));
    if (!removed)
        printDiagnostic(
            QStringLiteral("Last.fm: the keychain kept the stored session (is it locked?); it will "
                           "not be used, and the next start tries to remove it again"));
    return removed;
}

// Linking

void LastFMManager::linkIfNeeded()
{
    if (m_state.kind == StateKind::complete)
        return;
    setState(State::waittoken());
    // linkLastFmAccount runs on a later event-loop turn, after the waittoken state has already
    // been emitted.
    QMetaObject::invokeMethod(this, &LastFMManager::linkLastFmAccount, Qt::QueuedConnection);
}

void LastFMManager::linkLastFmAccount()
{
    requestLastFmToken([this](const Result<QString> &result) {
        if (const auto *token = std::get_if<QString>(&result)) {
            setState(State::needLogin(*token));
            startSessionPolling();
        } else if (const auto *error = std::get_if<ErrorModel>(&result)) {
            setState(linkFailure(*error));
        }
        // A transport failure leaves the state as it is; the next visit of the settings tries again.
    });
}

void LastFMManager::openLastFmAuthPage()
{
    if (m_state.kind != StateKind::needLogin)
        return;
    // Prints the diagnostics mask, not the address, since the address carries the API key and
    // token.
    printDiagnostic(QStringLiteral("### ") + QLatin1String(HttpDiagnostics::mask));
    const QString address =
        joinedPath(m_configuration.webBaseUrl, QStringLiteral("/api/auth/")) + QStringLiteral("?api_key=") +
        QString::fromLatin1(QUrl::toPercentEncoding(m_configuration.apiKey)) + QStringLiteral("&token=") +
        QString::fromLatin1(QUrl::toPercentEncoding(m_state.text));
    openURLString(address);
}

void LastFMManager::startSessionPolling()
{
    // One poll at a time: a new link restarts the one timer, so an earlier poll never ticks on.
    m_pollStarted = true;
    // m_pollStarted is not reset anywhere here, so hasPollTimer stays true after the first link
    // that got a token.
    m_pollTimer.start();
    emit pollTimerChanged();
}

void LastFMManager::pollSession()
{
    // The token is fixed when the tick fires. Outside needLogin it is empty and
    // requestLastFmSession fails at once with "No token", so nothing is linked.
    const QString token = m_state.kind == StateKind::needLogin ? m_state.text : QString();
    requestLastFmSession([this, token](const Result<SessionSubModel> &result) {
        const auto *session = std::get_if<SessionSubModel>(&result);
        // Only the link still waiting for this very token may take the session: after an unlink,
        // a cancel or a newer link, a late answer links nothing.
        if (!session || m_state != State::needLogin(token))
            return;
        linkSession(*session);
    });
}

void LastFMManager::linkSession(const SessionSubModel &session)
{
    // The poll stops before the keychain writes, so no further tick starts another session
    // request.
    m_pollTimer.stop();
    emit pollTimerChanged();
    const bool sessionStored = m_keychain.write(QString::fromLatin1(sessionKeychainKey), session.key);
    const bool userStored = m_keychain.write(QString::fromLatin1(userKeychainKey), session.name);
    // Until both are replaced, what the keychain holds may still be the session the listener unlinked.
    if (sessionStored && userStored) {
        setRemovalPending(false);
        setUnlinkProblem(QString());
    }
    // The state becomes complete even when a keychain write failed. The session is then held in
    // memory only, and the removal-pending note stays set.
    setState(State::complete(session));
}

void LastFMManager::unlinkLastFmAccount()
{
    // The state becomes noLogin whether or not removal succeeded; unlinkProblem reports the
    // failure.
    removeStoredSession();
    setState(State::noLogin());
}

void LastFMManager::cancelPendingLink()
{
    // Cancels only a link whose poll is running. A waittoken state, which has no running timer
    // yet, is left as it is.
    if (!m_pollTimer.isActive())
        return;
    m_pollTimer.stop();
    emit pollTimerChanged();
    setState(State::noLogin());
}

// API calls

QString LastFMManager::signLastFmParameters(const Parameters &parameters) const
{
    QString text;
    // QMap iterates in name order. For example, {method: auth.getToken, api_key: K} becomes
    // "api_keyKmethodauth.getToken", followed by the secret.
    for (auto pair = parameters.cbegin(); pair != parameters.cend(); ++pair)
        text += pair.key() + pair.value();
    text += m_configuration.apiSecret;
    return Crypt::md5(text.toUtf8());
}

HttpRequest LastFMManager::apiCall(Parameters parameters, bool formatAfterSigning) const
{
    // api_sig is inserted after signing, so it is never part of its own signature.
    parameters.insert(QStringLiteral("api_sig"), signLastFmParameters(parameters));
    // With true, "format" is added after the signature and stays unsigned. The token request
    // passes false because it already put "format" into the signed parameters.
    if (formatAfterSigning)
        parameters.insert(QStringLiteral("format"), QStringLiteral("json"));
    HttpRequest request = HttpRequest::get(joinedPath(m_configuration.apiBaseUrl, QStringLiteral("/2.0/")));
    for (auto pair = parameters.cbegin(); pair != parameters.cend(); ++pair)
        request.query(pair.key(), pair.value());
    return request;
}

template<typename T>
void LastFMManager::sendApiCall(const HttpRequest &request, std::function<void(const Result<T> &)> done)
{
    m_session.send(request, this, [done = std::move(done)](const HttpResponse<QByteArray> &response) {
        // A transport failure passes the HttpError through unchanged, and the body is not decoded.
        if (!response.succeeded()) {
            done(response.error());
            return;
        }
        // Whichever alternative decodeReply produced is forwarded as the matching alternative of
        // Result<T>.
        std::visit([&](const auto &decoded) { done(decoded); }, decodeReply<T>(response.value()));
    });
}

void LastFMManager::requestLastFmToken(std::function<void(const Result<QString> &)> done)
{
    if (!m_configuration.hasRegistration()) {
        // Without a key and a secret, this fails synchronously with code 0, before any request is
        // made.
        done(ErrorModel{localized("Last.fm is not set up in this build"), 0});
        return;
    }
    const HttpRequest request = apiCall({{QStringLiteral("method"), QStringLiteral("auth.getToken")},
                                         {QStringLiteral("api_key"), m_configuration.apiKey},
                                         {QStringLiteral("format"), QStringLiteral("json")}},
                                        false);
    sendApiCall<TokenModel>(request, [done = std::move(done)](const Result<TokenModel> &result) {
        if (const auto *token = std::get_if<TokenModel>(&result))
            done(token->token);
        else if (const auto *error = std::get_if<ErrorModel>(&result))
            done(*error);
        else
            done(std::get<HttpError>(result));
    });
}

void LastFMManager::requestLastFmSession(std::function<void(const Result<SessionSubModel> &)> done)
{
    if (m_state.kind != StateKind::needLogin) {
        // Fails synchronously, without a request, when no token is waiting.
        done(clientError("No token"));
        return;
    }
    const HttpRequest request = apiCall({{QStringLiteral("method"), QStringLiteral("auth.getSession")},
                                         {QStringLiteral("api_key"), m_configuration.apiKey},
                                         {QStringLiteral("token"), m_state.text}},
                                        true);
    printDiagnostic(QStringLiteral("######"));
    // Logs the request address with its sensitive values masked by HttpDiagnostics.
    printDiagnostic(HttpDiagnostics::maskedUrl(request.url()).toString(QUrl::FullyEncoded));
    sendApiCall<SessionModel>(request, [done = std::move(done)](const Result<SessionModel> &result) {
        if (const auto *session = std::get_if<SessionModel>(&result))
            done(session->session);
        else if (const auto *error = std::get_if<ErrorModel>(&result))
            done(*error);
        else
            done(std::get<HttpError>(result));
    });
}

// Scrobbling

void LastFMManager::scrobbleTrack(const QString &artist, const QString &track)
{
    // wait is shown at once, while the request is sent on a later event-loop turn.
    setStateScrobling(ScroblingState::wait);
    QMetaObject::invokeMethod(
        this,
        [this, artist, track] {
            sendScrobble(artist, track, [this](bool accepted) { finishScrobble(accepted); });
        },
        Qt::QueuedConnection);
}

void LastFMManager::finishScrobble(bool accepted)
{
    setStateScrobling(accepted ? ScroblingState::complete : ScroblingState::error);
    // The guard keeps the delayed reset from touching a manager destroyed in the meantime.
    // runOnMainAfter takes seconds, so the default 2000 ms becomes 2.0.
    const QPointer<LastFMManager> manager(this);
    runOnMainAfter(std::chrono::duration<double>(m_configuration.scrobbleShownFor).count(), [manager] {
        if (manager)
            manager->setStateScrobling(ScroblingState::none);
    });
}

QByteArray LastFMManager::formEncoded(const QString &text)
{
    // Letters, digits and "-._~" stay as they are, and so do the listed characters. For example,
    // "AC/DC & Co" becomes "AC%2FDC%20%26%20Co".
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!$'(),;:@"));
}

void LastFMManager::sendScrobble(const QString &artist, const QString &track, std::function<void(bool)> done)
{
    // Reports a refusal straight away, with no request, unless linked and registered.
    if (m_state.kind != StateKind::complete || !m_configuration.hasRegistration()) {
        done(false);
        return;
    }
    // The timestamp is whole seconds since the epoch, taken from the configurable clock so that it
    // can be fixed.
    const qint64 timestamp = m_configuration.clock().toSecsSinceEpoch();
    Parameters parameters{{QStringLiteral("method"), QStringLiteral("track.scrobble")},
                          {QStringLiteral("api_key"), m_configuration.apiKey},
                          {QStringLiteral("sk"), m_state.session.key},
                          {QStringLiteral("artist[0]"), artist},
                          {QStringLiteral("track[0]"), track},
                          {QStringLiteral("timestamp"), QString::number(timestamp)}};
    // The signature covers every form field. format=json travels in the address instead and is not
    // signed.
    parameters.insert(QStringLiteral("api_sig"), signLastFmParameters(parameters));

    QByteArrayList pairs;
    for (auto pair = parameters.cbegin(); pair != parameters.cend(); ++pair)
        pairs.append(formEncoded(pair.key()) + '=' + formEncoded(pair.value()));
    // The path carries the format query, which joinedPath appends after trimming the base.
    HttpRequest request(joinedPath(m_configuration.apiBaseUrl, QStringLiteral("/2.0?format=json")), "POST");
    request.body(pairs.join('&'), QByteArrayLiteral("application/x-www-form-urlencoded"));

    m_session.send(request, this, [done = std::move(done)](const HttpResponse<QByteArray> &response) {
        done(isAcceptedScrobble(response));
    });
}
