#pragma once

#include "data/net/httpresponse.h"
#include "data/records/radioitemmodel.h"
#include "services/favorites/backendbackoff.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

class AccountToken;
class HTTPSession;

// The favourite record an upload sends.
struct FavoriteUploadRecord
{
    QString id;
    bool isfavorite = false;
    std::optional<qint64> order;
    std::optional<QDateTime> modificationdate;

    // {"id":…,"order":…,"isfavorite":…,"modificationdate":"2025-03-01T18:05:09Z"} in this key
    // order; an absent order is null, an absent date is `now`.
    QByteArray toJson(const QDateTime &now) const;
};

// The favourites' exchanges with the backend: uploads of favourite records, the download of the
// account's favourites and the catalogue's look-up of a station by its code. Main thread only.
//
// Uploads go out a few at a time (uploadsInFlight), whatever was asked: single records first, then
// the batches in the order they came, each taking the next record of its batch only when a place
// is free, so tens of thousands of records cost neither a stall nor memory for requests waiting.
// The headers carry the account's token as it is when a request leaves.
//
// A backend that fails an upload (no answer, or a server error) is held back from (BackendBackoff):
// the rest waits, and the failed uploads are kept and go again first, in the order they first left,
// once the wait has passed; their answers are delivered only then. A refusal of a record (another
// status) is delivered as it comes. Look-ups in the catalogue are held back from in the same way,
// apart from the uploads: either may fail while the other is answered.
class FavoriteTransport : public QObject
{
    Q_OBJECT

public:
    using Reply = std::function<void(const HttpResponse<QByteArray> &response)>;
    struct Upload
    {
        FavoriteUploadRecord record;
        Reply answered; // may be empty
    };
    // The next upload of a batch, or none when the batch has given all it had.
    using Batch = std::function<std::optional<Upload>()>;
    // The station, or none with the failure's description.
    using StationLookup = std::function<void(const RadioItemPtr &station, const QString &error)>;

    static constexpr qsizetype defaultUploadsInFlight = 4;

    FavoriteTransport(HTTPSession &session, AccountToken &token, std::function<QDateTime()> now,
                      qsizetype uploadsInFlight = defaultUploadsInFlight,
                      BackendBackoff::Delays retryDelays = {}, QObject *parent = nullptr);

    // Sends the record ahead of every batch.
    void upload(Upload upload);
    void uploadBatch(Batch batch);
    // The whole order of the favourites: replaces the order batch that has not given all its records yet.
    void uploadOrder(Batch batch);
    // The account's favourites, the reply's body as it came.
    void download(Reply done);
    void lookUp(const QString &code, StationLookup done);

    // The account's token changed: uploads not sent yet are dropped, those kept for the backend to
    // answer again too, and the answers of what was sent for that token, downloads included, are
    // not delivered. The backend is no longer held back from.
    void endAccountPasses();

    qsizetype uploadsInFlight() const { return m_inFlight; }
    // Every upload asked for has been sent and answered.
    bool uploadsSettled() const;

    // The wait before the uploads kept from a failing backend try it again; none while uploads
    // leave freely.
    std::optional<std::chrono::milliseconds> uploadRetryWait() const { return m_uploadBackoff->currentWait(); }
    // Ends that wait now.
    void retryUploadsNow() { m_uploadBackoff->endWaitNow(); }
    // The same for the look-ups.
    std::optional<std::chrono::milliseconds> lookUpRetryWait() const { return m_lookUpBackoff->currentWait(); }
    void retryLookUpsNow() { m_lookUpBackoff->endWaitNow(); }

signals:
    void uploadsDone();

private:
    struct QueuedBatch
    {
        Batch next;
        bool isOrder = false;
    };
    struct LookUp
    {
        QString code;
        StationLookup done;
    };

    // An upload sent, with its place in the order uploads left.
    struct Sent
    {
        Upload upload;
        quint64 sequence = 0;
    };

    std::optional<Sent> takeNext();
    void sendWaiting();
    void send(Sent sent);
    void ended(Sent sent, quint64 pass, bool wasTry, const HttpResponse<QByteArray> &response);
    void sendWaitingLookUps();
    void sendLookUp(LookUp lookUp);
    QList<std::pair<QByteArray, QByteArray>> accountHeaders() const;
    QString stationsAddress(const QString &path) const;

    HTTPSession &m_session;
    AccountToken &m_token;
    std::function<QDateTime()> m_now;
    const qsizetype m_uploadsInFlight;
    qsizetype m_inFlight = 0;
    std::deque<Upload> m_singles;
    std::deque<QueuedBatch> m_batches;
    // Failed for a failing backend, in the order they first left: they go again before the rest.
    std::deque<Sent> m_kept;
    BackendBackoff *m_uploadBackoff;
    // Waiting to leave, those a failing backend did not answer first.
    std::deque<LookUp> m_lookUps;
    BackendBackoff *m_lookUpBackoff;
    quint64 m_sequence = 0;
    quint64 m_accountPass = 0;
    bool m_sending = false;
};
