#include "services/favorites/favoritetransport.h"

#include "data/json/flexibledate.h"
#include "data/net/httpsession.h"
#include "data/util/diagnostics.h"
#include "services/stations/accounttoken.h"
#include "services/stations/backendlocale.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QByteArray jsonValueText(const QJsonValue &value)
{
    // A lone value as JSON text: the array's brackets are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QString internetDateTime(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODate);
}

} // namespace

QByteArray FavoriteUploadRecord::toJson(const QDateTime &now) const
{
    const QJsonValue orderValue = order ? QJsonValue(*order) : QJsonValue(QJsonValue::Null);
    return QByteArrayLiteral("{\"id\":") + jsonValueText(id) + QByteArrayLiteral(",\"order\":") +
           jsonValueText(orderValue) + QByteArrayLiteral(",\"isfavorite\":") + jsonValueText(isfavorite) +
           QByteArrayLiteral(",\"modificationdate\":") +
           jsonValueText(internetDateTime(modificationdate.value_or(now))) + '}';
}

FavoriteTransport::FavoriteTransport(HTTPSession &session, AccountToken &token,
                                     std::function<QDateTime()> now, qsizetype uploadsInFlight,
                                     QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_token(token)
    , m_now(std::move(now))
    , m_uploadsInFlight(std::max<qsizetype>(1, uploadsInFlight))
{}

void FavoriteTransport::upload(Upload upload)
{
    m_singles.push_back(std::move(upload));
    sendWaiting();
}

void FavoriteTransport::uploadBatch(Batch batch)
{
    m_batches.push_back({std::move(batch), false});
    sendWaiting();
}

void FavoriteTransport::uploadOrder(Batch batch)
{
    // A newer order makes the rest of an older one pointless.
    const auto older = std::find_if(m_batches.begin(), m_batches.end(),
                                    [](const QueuedBatch &queued) { return queued.isOrder; });
    if (older != m_batches.end())
        older->next = std::move(batch);
    else
        m_batches.push_back({std::move(batch), true});
    sendWaiting();
}

bool FavoriteTransport::uploadsSettled() const
{
    return m_inFlight == 0 && m_singles.empty() && m_batches.empty();
}

std::optional<FavoriteTransport::Upload> FavoriteTransport::takeNext()
{
    if (!m_singles.empty()) {
        Upload next = std::move(m_singles.front());
        m_singles.pop_front();
        return next;
    }
    while (!m_batches.empty()) {
        if (std::optional<Upload> next = m_batches.front().next())
            return next;
        m_batches.pop_front();
    }
    return std::nullopt;
}

void FavoriteTransport::sendWaiting()
{
    // A batch asked for its next record may queue uploads itself; the loop below takes them.
    if (m_sending)
        return;
    m_sending = true;
    while (m_inFlight < m_uploadsInFlight) {
        std::optional<Upload> next = takeNext();
        if (!next)
            break;
        send(std::move(*next));
    }
    m_sending = false;
}

QList<std::pair<QByteArray, QByteArray>> FavoriteTransport::accountHeaders() const
{
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + m_token.token().toUtf8()},
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
}

QString FavoriteTransport::stationsAddress(const QString &path) const
{
    return backendAddress(m_session,
                          QStringLiteral("/stations/") + encodedPathSegment(BackendLocale::current()) + path);
}

void FavoriteTransport::send(Upload upload)
{
    HttpRequest request = HttpRequest::post(backendAddress(m_session, QStringLiteral("/stations/favorite")));
    for (const auto &[name, value] : accountHeaders())
        request.header(name, value);
    request.jsonBody(upload.record.toJson(m_now())).validate().printAsCurl();
    ++m_inFlight;
    m_session.send(request, this,
                   [this, pass = m_accountPass,
                    answered = std::move(upload.answered)](const HttpResponse<QByteArray> &response) {
                       --m_inFlight;
                       if (pass == m_accountPass && answered)
                           answered(response);
                       sendWaiting();
                       if (uploadsSettled())
                           emit uploadsDone();
                   });
}

void FavoriteTransport::download(Reply done)
{
    HttpRequest request = HttpRequest::get(stationsAddress(QStringLiteral("/favoriteall")));
    for (const auto &[name, value] : accountHeaders())
        request.header(name, value);
    request.validate();
    m_session.send(
        request, this,
        [this, pass = m_accountPass, done = std::move(done)](const HttpResponse<QByteArray> &response) {
            if (pass == m_accountPass)
                done(response);
        });
}

void FavoriteTransport::lookUp(const QString &code, StationLookup done)
{
    HttpRequest request = HttpRequest::get(stationsAddress(QStringLiteral("/getid")));
    request.query(QStringLiteral("code"), code).validate().printAsCurl();
    printDiagnostic(request.url().toString(QUrl::FullyEncoded));
    m_session.sendDecoding<RadioItemModel>(
        request, sharedJSONDecoder(), this,
        [done = std::move(done)](const HttpResponse<RadioItemPtr> &response) {
            if (response.succeeded() && response.value())
                done(response.value(), {});
            else
                done(nullptr,
                     response.succeeded() ? QStringLiteral("No station") : response.error().description());
        });
}

void FavoriteTransport::endAccountPasses()
{
    ++m_accountPass;
    m_singles.clear();
    m_batches.clear();
    if (uploadsSettled())
        emit uploadsDone();
}
