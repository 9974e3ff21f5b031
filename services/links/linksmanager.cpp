/*
 * Loads the about row's links from the backend through one HTTP session and keeps them with a load
 * state. The constructor starts the first request, reloadIfNeeded starts another only from the
 * error or empty state, and each reply replaces the list, sets the state and emits stateChanged.
 */
#include "services/links/linksmanager.h"

#include "data/net/httpsession.h"
#include "data/records/backendtext.h"
#include "services/stations/backendlocale.h"

#include <QJsonObject>

DecodeResult<LinksManager::LinkRequest> LinksManager::LinkRequest::decode(const QJsonValue &value,
                                                                          const JSONDecoder &)
{
    // A non-object value gives an empty object here, so both lookups come back undefined and the
    // check below rejects it.
    const QJsonObject object = value.toObject();
    const QJsonValue link = object.value(QStringLiteral("link"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!value.isObject() || !link.isString() || !name.isString())
        return DecodingError::dataCorrupted(QStringLiteral("A link needs the texts \"link\" and \"name\"."));
    return LinkRequest{BackendText::address(link.toString()), BackendText::name(name.toString())};
}

LinksManager *LinksManager::shared()
{
    static LinksManager *const manager = new LinksManager(sharedHTTPSession());
    return manager;
}

LinksManager::LinksManager(HTTPSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    load();
}

void LinksManager::reloadIfNeeded()
{
    // A load on its way or a complete list is left alone, so repeated calls while the screen shows
    // start no second request.
    if (m_state != State::error && m_state != State::empty)
        return;
    m_state = State::loading;
    emit stateChanged();
    load();
}

void LinksManager::load()
{
    const QString address = backendAddress(
        m_session, QStringLiteral("/settings/links?type=") +
                       encodedPathSegment(QStringLiteral("quenby_macos_") + BackendLocale::current()));
    HttpRequest request = HttpRequest::get(address);
    request.limitAnswerSize(AnswerLimits::smallList).validate();
    m_session.sendDecodingArray<LinkRequest>(
        request, JSONDecoder(), this, [this](const HttpResponse<QList<LinkRequest>> &response) {
            // A failed request or an undecodable reply yields no value and so an empty list, which
            // becomes the empty state.
            m_links = response.valueOrNone().value_or(QList<LinkRequest>());
            m_state = m_links.isEmpty() ? State::empty : State::complete;
            emit stateChanged();
        });
}
