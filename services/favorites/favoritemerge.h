#pragma once

#include "data/records/radioitemmodel.h"
#include "data/store/pendingfavoritemodel.h"

#include <QBitArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class StoredFavorites;

// The merge of the backend's favourites with the listed ones, run a slice per turn of the event
// loop so tens of thousands of favourites leave the program answering its input:
//   1. the listed favourites the backend lacks are sent to it;
//   2. the backend's favourites the device lacks are listed and stored, as far as the limit allows;
//   3. of favourites on both sides, the stored order and date take the backend's when it is newer;
//   4. the favourites the backend lists as removed are deleted;
//   5. the result is published.
// A change the listener made here that the backend has not taken yet stands against older records
// of the backend. One merge runs at a time; a download that comes meanwhile waits, and a newer one
// takes the place of one waiting. When the list changes under a merge, the merge starts again from
// the list as it is then; what it has stored so far stays.
class FavoriteMerge : public QObject
{
    Q_OBJECT

public:
    // The backend's favourites as one download brought them.
    struct Download
    {
        std::optional<QList<RadioItemPtr>> working; // none: the list as it is when the merge starts
        QList<RadioItemPtr> backend;
        std::optional<quint64> sentAt; // the exchange count when the download left
        bool cutAtLimit = false;       // the backend listed favourites that were left out for the limit
        bool fillsFromSurplus = false; // favourites beyond the room may fill it (at sign-in)
        // The backend's favourites kept only in part (what the merge compares), by position: they
        // are never listed from here.
        QBitArray partial;
    };

    // What the merge asks of the favourites.
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual const QList<RadioItemPtr> &mergedList() const = 0;
        virtual quint64 mergedListRevision() const = 0;
        virtual qsizetype mergeLimit() const = 0;
        virtual QDateTime mergeNow() const = 0;
        // The changes made here that the download cannot know yet, by code: whether the station
        // is a favourite after them. `pending` gets those still waiting for the backend.
        virtual QHash<QString, bool> standingChanges(const QList<RadioItemPtr> &backend,
                                                     std::optional<quint64> sentAt,
                                                     QHash<QString, PendingFavoriteModelPtr> &pending) = 0;
        // Sends the favourites the backend lacks, each with its position in the list.
        virtual void sendLacking(QList<std::pair<RadioItemPtr, qsizetype>> lacking) = 0;
        // Saves what a step stored; false when the store refused it (the merge then ends).
        virtual bool saveMerged() = 0;
        // Stored orders were taken from the backend: the stored list is read once before the result.
        virtual void reloadStored() = 0;
        virtual void publishMerged(QList<RadioItemPtr> result,
                                   const QHash<QString, PendingFavoriteModelPtr> &pending,
                                   bool cutAtLimit) = 0;
    };

    FavoriteMerge(Host &host, StoredFavorites &stored, QObject *parent = nullptr);
    ~FavoriteMerge() override;

    // Merges the download, now when no merge runs (its first slice before this returns), else later.
    void merge(Download download);
    // Ends the running merge where it is and drops the waiting one; what was stored stays.
    void cancel();
    bool isRunning() const { return m_run != nullptr; }

signals:
    // A merge ended, published or ended early by a store that refused its changes.
    void finished();

private:
    struct Run;

    void start(Download download);
    void prepare(Run &run);
    void decideAdditions(Run &run);
    void runSlice(quint64 generation);
    // Each step works through at most `budget` favourites; false when the merge ended.
    bool sendLacking(Run &run, qsizetype &budget);
    bool addRemote(Run &run, qsizetype &budget);
    bool takeNewerOrders(Run &run, qsizetype &budget);
    bool removeRemoved(Run &run, qsizetype &budget);
    void publish(Run &run);
    bool saveStep();
    void finish();

    Host &m_host;
    StoredFavorites &m_stored;
    std::unique_ptr<Run> m_run;
    std::optional<Download> m_waiting;
    quint64 m_generation = 0; // raised by every start and cancel, so an old slice does not run
};
