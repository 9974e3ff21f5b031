#pragma once

#include "data/records/radioitemmodel.h"
#include "data/store/pendingfavoritemodel.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class StoredFavorites;

// The changes of the favourites made here while signed in (adding, removing, a new position) that
// the backend has not taken yet: one stored record per station code, holding the latest change. A
// change stays until an upload of it is answered; every pass sends it again, and it stands against
// the backend's older records. What the backend took lately stands too against a download sent
// before it, which cannot show it yet; the exchanges (downloads sent, changes taken) are counted to
// tell which came first. Main thread only.
class PendingChanges : public QObject
{
    Q_OBJECT

public:
    PendingChanges(StoredFavorites &stored, std::function<QDateTime()> now, QObject *parent = nullptr);

    // Notes the station's change, made at `at` (now when none); the store is not saved.
    void note(const RadioItemModel &station, bool isFavorite, std::optional<QDateTime> at = std::nullopt);
    // The change of the code, or none.
    PendingFavoriteModelPtr change(const QString &code);
    // The codes with a change waiting, or taken lately.
    QSet<QString> codes();
    // A download leaves now: its place among the exchanges.
    quint64 downloadSent() { return ++m_exchanges; }

    // An upload of the code's change is made now: what its answer hands back to answered().
    quint64 uploadMade(const QString &code);
    // The answer to the upload made with `ticket`; true when the backend took the change.
    bool answered(const QString &code, quint64 ticket, bool succeeded);
    // Changes queued to be uploaded, one by one taken out as their upload is made.
    void queue(const QString &code) { m_queued.insert(code); }
    void dequeue(const QString &code) { m_queued.remove(code); }
    // Whether a pass sends the code's change again now. Not while its upload is queued, nor while
    // one is on its way: then the change goes again once that answer is in, if it did not take.
    bool sendsAgainNow(const QString &code);
    // After answered(): the change was left to that upload, which did not take it.
    bool leftToUploadThatFailed(const QString &code, bool taken);

    // The changes that stand against a download sent at `sentAt` (none: not a download), by code:
    // whether the station is a favourite after them. `waiting` gets those still waiting for the
    // backend. Changes the download's newer records overtook, and removals of what it does not
    // hold, are let go.
    QHash<QString, bool> standingAgainst(const QList<RadioItemPtr> &backend, std::optional<quint64> sentAt,
                                         QHash<QString, PendingFavoriteModelPtr> &waiting);
    // Removes the changes taken since the last time from the store, in one write.
    void forgetTaken();
    // The account's token changed: nothing on its way or taken for it counts any more.
    void endAccountPasses();

private:
    struct Taken
    {
        quint64 at = 0;
        bool isFavorite = true;
    };

    StoredFavorites &m_stored;
    std::function<QDateTime()> m_now;
    // Raised by every change of a code, so the answer to an older upload does not take a newer one.
    QHash<QString, quint64> m_revisions;
    quint64 m_exchanges = 0;
    // Taken lately, by code, until a download sent after them is applied.
    QHash<QString, Taken> m_taken;
    // Taken and still to be removed from the store, with the revision taken: thousands of answers
    // in a row would otherwise write the store once each.
    QHash<QString, quint64> m_takenRevisions;
    QTimer m_forgetTaken;
    QHash<QString, int> m_onTheirWay; // uploads made and not answered, by code
    QSet<QString> m_queued;
    QSet<QString> m_leftToUpload; // changes a pass left to the upload on its way
};
