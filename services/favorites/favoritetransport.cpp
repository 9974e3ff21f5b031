/*
 * Carries out the favourites' requests to the backend: uploads sent a few at a time from three
 * queues, the download of all favourites, and look-ups by code, with uploads and look-ups each
 * held back by their own BackendBackoff. upload, uploadBatch and uploadOrder only queue and then
 * call sendWaiting, which asks takeNext for a record while a place is free and the backoff lets
 * one leave; takeNext gives each fresh upload a sequence number. ended frees the place, keeps in
 * sequence order the uploads a failing backend did not answer, delivers the other answers and
 * refills. The account pass captured by every reply drops answers that arrive after
 * endAccountPasses.
 */
#include "services/favorites/favoritetransport.h"

#include "data/json/flexibledate.h"
#include "data/net/httpsession.h"
#include "data/util/diagnostics.h"
#include "services/stations/accounttoken.h"
#include "services/stations/backendlocale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace {

// QJsonDocument holds only an array or an object, so the value is wrapped in a one-element array
// and printed; for true the text is [true], six bytes, and mid(1, 4) leaves true, while a string
// keeps its quotes and escapes.
QByteArray jsonValueText(const QJsonValue &value)
{
    // A lone value as JSON text: the array's brackets are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// ISODate on a UTC time ends in Z and drops milliseconds, matching the form shown for
// FavoriteUploadRecord.
QString internetDateTime(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODate);
}

} // namespace

// The text is joined by hand because a QJsonObject would sort its keys and lose the fixed key
// order; every value still goes through jsonValueText, so an id is quoted and escaped.
QByteArray FavoriteUploadRecord::toJson(const QDateTime &now) const
{
    const QJsonValue orderValue = order ? QJsonValue(*order) : QJsonValue(QJsonValue::Null);
    return QByteArrayLiteral("{\"id\":") + jsonValueText(id) + QByteArrayLiteral(",\"order\":") +
           jsonValueText(orderValue) + QByteArrayLiteral(",\"isfavorite\":") + jsonValueText(isfavorite) +
           QByteArrayLiteral(",\"modificationdate\":") +
           jsonValueText(internetDateTime(modificationdate.value_or(now))) + '}';
}

// The count is raised to at least one, since with zero the loop in sendWaiting would never send.
// Both backoffs are children of this object, and their tryDue signals resume the waiting uploads
// and look-ups.
FavoriteTransport::FavoriteTransport(HTTPSession &session, AccountToken &token,
                                     std::function<QDateTime()> now, qsizetype uploadsInFlight,
                                     BackendBackoff::Delays retryDelays, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_token(token)
    , m_now(std::move(now))
    , m_uploadsInFlight(std::max<qsizetype>(1, uploadsInFlight))
    , m_uploadBackoff(new BackendBackoff(retryDelays, this))
    , m_lookUpBackoff(new BackendBackoff(retryDelays, this))
{
    connect(m_uploadBackoff, &BackendBackoff::tryDue, this, &FavoriteTransport::sendWaiting);
    connect(m_lookUpBackoff, &BackendBackoff::tryDue, this, &FavoriteTransport::sendWaitingLookUps);
}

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

// The first queued order batch takes the new generator in place, so it keeps its position in
// m_batches and the old generator is never asked again; records it already gave stay sent.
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

// Look-ups are not counted: only uploads in flight, kept or queued keep this false.
bool FavoriteTransport::uploadsSettled() const
{
    return m_inFlight == 0 && m_kept.empty() && m_singles.empty() && m_batches.empty();
}

// Kept uploads go first and keep their first sequence number, so the number grows only for fresh
// uploads. A batch that gives none is dropped and the next one is asked within the same call.
std::optional<FavoriteTransport::Sent> FavoriteTransport::takeNext()
{
    if (!m_kept.empty()) {
        Sent next = std::move(m_kept.front());
        m_kept.pop_front();
        return next;
    }
    if (!m_singles.empty()) {
        Upload next = std::move(m_singles.front());
        m_singles.pop_front();
        return Sent{std::move(next), ++m_sequence};
    }
    while (!m_batches.empty()) {
        if (std::optional<Upload> next = m_batches.front().next())
            return Sent{std::move(*next), ++m_sequence};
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
    // The loop stops when every place is taken, when the backoff holds uploads back or when
    // nothing is left to send.
    while (m_inFlight < m_uploadsInFlight && m_uploadBackoff->mayLeave()) {
        std::optional<Sent> next = takeNext();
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

void FavoriteTransport::send(Sent sent)
{
    // The body is built at each send, so a kept upload without a date gets the time of the retry,
    // not of its first try; the token headers are likewise read again.
    HttpRequest request = HttpRequest::post(backendAddress(m_session, QStringLiteral("/stations/favorite")));
    for (const auto &[name, value] : accountHeaders())
        request.header(name, value);
    request.jsonBody(sent.upload.record.toJson(m_now())).validate().printAsCurl();
    // The place is counted at once, and ended gives it back for every answer, whichever pass it
    // belongs to.
    ++m_inFlight;
    // Whatever requestLeft returns is carried to the answer and handed back to requestEnded with
    // it.
    const bool isTry = m_uploadBackoff->requestLeft();
    m_session.send(request, this,
                   [this, pass = m_accountPass, isTry, sent = std::move(sent)](
                       const HttpResponse<QByteArray> &response) mutable {
                       ended(std::move(sent), pass, isTry, response);
                   });
}

// The decrement comes before the pass check, because a request sent for an older token still held
// a place. Its answer is then neither delivered nor reported to the backoff.
void FavoriteTransport::ended(Sent sent, quint64 pass, bool wasTry, const HttpResponse<QByteArray> &response)
{
    --m_inFlight;
    if (pass == m_accountPass) {
        // Only a failure the backoff counts as the backend's keeps the upload; any other failure
        // goes to the reply like a success.
        const bool backendFailed = !response.succeeded() && BackendBackoff::isBackendFailure(response.error());
        m_uploadBackoff->requestEnded(backendFailed, wasTry);
        if (backendFailed) {
            // Kept whole, answer and all, for the backend to answer later.
            const auto later = std::find_if(m_kept.begin(), m_kept.end(), [&sent](const Sent &kept) {
                return kept.sequence > sent.sequence;
            });
            // Inserting before the first kept upload with a higher sequence keeps m_kept sorted:
            // if 2 fails before 1, 1 still goes in ahead of 2.
            m_kept.insert(later, std::move(sent));
        } else if (sent.upload.answered) {
            sent.upload.answered(response);
        }
    }
    // Refilling first means uploadsDone fires only once nothing new could leave.
    sendWaiting();
    if (uploadsSettled())
        emit uploadsDone();
}

// The download bypasses the upload queues and the backoff; its reply reaches done only while the
// account pass is unchanged.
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
    m_lookUps.push_back({code, std::move(done)});
    sendWaitingLookUps();
}

void FavoriteTransport::sendWaitingLookUps()
{
    // Look-ups have no limit in flight: all waiting ones leave while the backoff allows.
    while (!m_lookUps.empty() && m_lookUpBackoff->mayLeave()) {
        LookUp next = std::move(m_lookUps.front());
        m_lookUps.pop_front();
        sendLookUp(std::move(next));
    }
}

void FavoriteTransport::sendLookUp(LookUp lookUp)
{
    // The code travels as a query item, and the reply is decoded as one RadioItemModel.
    HttpRequest request = HttpRequest::get(stationsAddress(QStringLiteral("/getid")));
    request.query(QStringLiteral("code"), lookUp.code).validate().printAsCurl();
    printDiagnostic(request.url().toString(QUrl::FullyEncoded));
    const bool isTry = m_lookUpBackoff->requestLeft();
    m_session.sendDecoding<RadioItemModel>(
        request, sharedJSONDecoder(), this,
        [this, isTry, lookUp = std::move(lookUp)](const HttpResponse<RadioItemPtr> &response) mutable {
            const bool backendFailed =
                !response.succeeded() && BackendBackoff::isBackendFailure(response.error());
            m_lookUpBackoff->requestEnded(backendFailed, isTry);
            if (backendFailed) {
                // At the front, it leaves ahead of look-ups asked later once the backoff allows
                // again.
                m_lookUps.push_front(std::move(lookUp)); // asked again first
            } else if (response.succeeded() && response.value()) {
                lookUp.done(response.value(), {});
            } else {
                lookUp.done(nullptr, response.succeeded() ? QStringLiteral("No station")
                                                          : response.error().description());
            }
            sendWaitingLookUps();
        });
}

// Requests already in flight are not stopped: their answers fail the pass check, and the last of
// them emits uploadsDone through ended. Look-ups carry no pass, so they still complete.
void FavoriteTransport::endAccountPasses()
{
    ++m_accountPass;
    m_singles.clear();
    m_batches.clear();
    m_kept.clear();
    m_uploadBackoff->reset();
    if (uploadsSettled())
        emit uploadsDone();
}
