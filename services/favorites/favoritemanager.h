#pragma once

#include "data/net/httperror.h"
#include "data/records/radioitemmodel.h"
#include "data/store/favoritelocalmodel.h"
#include "data/store/pendingfavoritemodel.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AccountToken;
template<typename T>
class HttpResponse;
class HTTPSession;
class ModelContext;
class RadioUserDefaults;

// The listener's favourite stations: the published list in display order, mirrored by the stored
// favourites (matched by station code), kept in step with the backend while the listener is signed
// in, and the one-time import of station codes handed over in the application-group folder.
// Main thread only.
//
// Every assignment of the account's token (repeats of the same value dropped) loads the stored
// favourites, downloads the backend's and merges them, then refreshes the stored favourites from
// the catalogue. Every change of the sequence of stations is announced with the notification
// "FavoriteManagerDidChange" once the list has been quiet for the debounce time (2 s).
//
// Tens of thousands of favourites are read from the store, merged and stored a slice at a time, one
// slice per turn of the event loop, so the program answers its input meanwhile; the backend's answer
// is read on a thread of the pool. A few favourites are done before the call returns.
//
// A change made while signed in (adding, removing, a new position) stays pending in the store until
// the backend has answered an upload of it. Every pass sends the pending changes again, and a
// pending change wins over what the backend lists unless the backend's record is newer than it.
class FavoriteManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(StateData state READ state NOTIFY stateChanged)
    Q_PROPERTY(QList<RadioItemPtr> list READ list NOTIFY listChanged)
    Q_PROPERTY(bool migrationIsAvailable READ migrationIsAvailable NOTIFY migrationIsAvailableChanged)

public:
    enum class StateData { loading, success, failure };
    Q_ENUM(StateData)

    // The favourite record an upload sends.
    struct Model
    {
        QString id;
        bool isfavorite = false;
        std::optional<qint64> order;
        std::optional<QDateTime> modificationdate;

        // {"id":…,"order":…,"isfavorite":…,"modificationdate":"2025-03-01T18:05:09Z"} in this key
        // order; an absent order is null, an absent date is `now`.
        QByteArray toJson(const QDateTime &now) const;
    };

    // Enough for any listener, and few enough that signing in, loading and showing them stays
    // quick and small (see the favourites benchmark). The screens' text "favorites_limit" names it.
    static constexpr qsizetype defaultFavoritesLimit = 20000;

    struct Dependencies
    {
        ModelContext *context = nullptr;
        HTTPSession *session = nullptr;
        QObject *account = nullptr;            // has the text property "token"
        RadioUserDefaults *settings = nullptr; // the hand-over's progress
        QString appGroupID = QStringLiteral("group.com.quenby");
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        std::chrono::milliseconds changeDebounce{2000};
        // The most favourites kept; more are refused with limitReached().
        qsizetype favoritesLimit = defaultFavoritesLimit;
    };

    static FavoriteManager *shared();

    explicit FavoriteManager(Dependencies dependencies, QObject *parent = nullptr);
    ~FavoriteManager() override;

    StateData state() const { return m_state; }
    // How the last load failed; none before a failure.
    const std::optional<HttpError> &failure() const { return m_failure; }
    const QList<RadioItemPtr> &list() const { return m_list; }
    bool migrationIsAvailable() const { return m_migrationIsAvailable; }

    // --- The list and the store

    // Moves the stations at `sources` in front of the one at `destination` and stores every
    // station's new position as its order (stamping the records whose order changed).
    void moveFavorites(const QList<qsizetype> &sources, qsizetype destination);
    // Reads the stored favourites into `list`, one per code, renumbering them when two share an order.
    void loadLocalFavorites();
    void sortFavorites();
    Q_INVOKABLE bool isFavorite(const RadioItemPtr &station) const;
    // Adds or removes the station by code; returns whether it is a favourite afterwards. The
    // station is taken by value: it may be an entry of `list`, which this replaces. Adding to a
    // list at the limit adds nothing and says limitReached().
    Q_INVOKABLE bool toggleFavorite(RadioItemPtr station);
    // Adds the station unless one with the same id is listed or the list is at the limit.
    void addFavorite(RadioItemPtr station);
    qsizetype favoritesLimit() const { return m_dependencies.favoritesLimit; }

    // Orders stations by `order` (absent counts as 1000), keeping equal keys in place.
    static void sortByOrder(QList<RadioItemPtr> &stations);
    // The first stored favourite with the station's code, or none.
    FavoriteLocalModelPtr fetchStoredFavorite(const RadioItemModel &station) const;
    // Stores (when none has its code) or deletes (the first with its code) the station's favourite, then
    // saves; false when the store could not take it (the list then shows the stored favourites).
    bool updateStoredFavorite(bool isFavorite, const RadioItemModel &station);
    // Gives the station and every stored favourite of its code the order; does not save.
    void updateStoredOrder(RadioItemModel &station, qint64 order);

    // --- Synchronisation with the backend

    // Loads the stored favourites and, when signed in, starts the download and merge.
    Q_INVOKABLE void reloadFavorites();
    // Applies the backend's favourites to the working copy of `list` and publishes it; pending
    // changes are kept against older remote records and sent again. A merge that is running goes
    // first; one that `list` changes under starts again from the new list.
    void mergeRemoteFavorites(QList<RadioItemPtr> working, QList<RadioItemPtr> backend);
    // Sends the station's favourite record (also when signed out).
    void uploadFavorite(const RadioItemPtr &station);
    // When signed in: sends the station's state, then runs a synchronisation pass.
    void uploadFavoriteState(const RadioItemPtr &station, bool isFavorite);
    // Sends every listed station with its position; the favourites screen calls it when it closes.
    Q_INVOKABLE void uploadFavoritesOrder();
    // Takes names, side channels, new streams and changed stream addresses from the catalogue, one
    // station after the other; then calls `done`. A later pass takes over from one still running.
    void refreshStoredFavorites(std::function<void()> done = {});

    // The change of the station's code that the backend has not acknowledged yet, or none.
    PendingFavoriteModelPtr pendingChange(const QString &code) const;

    // Looks one station up in the catalogue by code; `done` gets it, or the error's description.
    using StationLookup = std::function<void(const RadioItemPtr &station, const QString &error)>;
    void fetchStationByCode(const QString &code, StationLookup done);

    // --- Hand-over from the application group

    // Writes the marker file and offers, resumes or skips the import by the stored progress.
    void checkMigration();
    // Imports the station codes of "migration.txt", one after the other.
    Q_INVOKABLE void startMigration();

signals:
    void stateChanged();
    void listChanged();
    void migrationIsAvailableChanged();
    // A synchronisation pass has published its result.
    void mergeFinished();
    // The hand-over import has ended.
    void migrationFinished();
    // A change could not be stored: it was taken back and the list shows the stored favourites.
    void changeNotSaved();
    // A favourite was not added, here or from the backend, because the list is at the limit.
    void limitReached();

private:
    struct Merge;
    struct ListBuild;
    struct WaitingMerge
    {
        std::optional<QList<RadioItemPtr>> working; // none: the list as it is when the merge starts
        QList<RadioItemPtr> backend;
        std::optional<quint64> sentAt;
        bool cutAtLimit = false; // the backend listed favourites that were left out for the limit
    };
    struct Download;

    void setState(StateData state);
    void setList(QList<RadioItemPtr> list);
    void setMigrationIsAvailable(bool available);
    void onTokenAssigned(const QString &token);
    QList<std::pair<QByteArray, QByteArray>> authorizationHeaders() const;
    QString stationsAddress(const QString &path) const;
    void sendUpload(const Model &model, const QString &code, std::function<void()> afterReply);
    qsizetype positionOf(const RadioItemPtr &station) const;
    qsizetype positionOfId(const QString &id) const;
    // Applies a download sent when the exchange counter stood at `sentAt` (none: not a download
    // of this manager's).
    void mergeDownload(WaitingMerge download);
    void prepareMerge(Merge &merge);
    void runMergeSlice();
    // Each step works through at most `budget` favourites of the merge; false when the merge ended.
    bool sendLackingFavorites(Merge &merge, qsizetype &budget);
    bool addRemoteFavorites(Merge &merge, qsizetype &budget);
    bool takeNewerRemoteOrders(Merge &merge, qsizetype &budget);
    bool removeRemovedFavorites(Merge &merge, qsizetype &budget);
    void publishMerge(Merge &merge);
    // Saves what a step of the merge changed; on failure the merge ends there.
    bool saveMergeStep();
    void endMerge();
    void downloadFavorites();
    void applyDownload(const HttpResponse<QByteArray> &raw, quint64 sentAt);
    // Loads the stored favourites into `list` a slice per turn of the event loop, then calls `loaded`.
    void loadStoredInSlices(std::function<void()> loaded);
    void buildStoredList();
    void continueStoredList();
    // Publishes the stored favourites' stations in their order, renumbering them when two share one.
    void publishStoredList(QList<RadioItemPtr> stations);
    void uploadFavoriteAt(const RadioItemPtr &station, qsizetype position,
                          const FavoriteLocalModelPtr &stored);
    QHash<QString, QList<FavoriteLocalModelPtr>> storedFavoritesByCode(bool *failed) const;
    // Saves the store; on failure reloads the list from it and says so with changeNotSaved().
    bool saveStore();
    void notePendingChange(const RadioItemModel &station, bool isFavorite);
    QHash<QString, PendingFavoriteModelPtr> pendingChanges() const;
    QHash<QString, PendingFavoriteModelPtr> pendingChangesAgainst(const QList<RadioItemPtr> &backend);
    void resendPendingChange(const PendingFavoriteModel &change);
    void refreshFromCatalogue(QStringList codes, qsizetype index, quint64 pass);
    void refreshStoredFavorite(RadioItemModel &listed, const RadioItemModel &found);
    void importCodes(QStringList codes, qsizetype index);
    QList<FavoriteLocalModelPtr> storedFavoritesWithCode(const QString &code, bool *failed = nullptr) const;

    Dependencies m_dependencies;
    AccountToken *m_token = nullptr;
    StateData m_state = StateData::loading;
    std::optional<HttpError> m_failure;
    QList<RadioItemPtr> m_list;
    bool m_migrationIsAvailable = false;

    std::optional<QString> m_lastToken; // the last token value acted on
    QList<QString> m_announcedIds;      // the sequence of ids last passed to the announcement
    // Raised by every pending change of a code, so the answer to an older upload does not clear a
    // newer change.
    QHash<QString, quint64> m_pendingRevisions;
    // Counts downloads sent and changes acknowledged, to tell which came first.
    quint64 m_exchanges = 0;
    struct Acknowledged
    {
        quint64 at = 0;
        bool isFavorite = true;
    };
    // Changes the backend acknowledged lately, by code, until a download sent after them is applied.
    QHash<QString, Acknowledged> m_acknowledged;
    QTimer m_changeDebounce;
    bool m_restoringStoredList = false;
    QHash<QString, qsizetype> m_listedPositions; // the first position of each code of `list`
    quint64 m_refreshPasses = 0;
    QList<std::function<void()>> m_refreshesWaiting; // called when the latest pass ends
    quint64 m_listRevision = 0;  // raised by every new `list`
    std::unique_ptr<Merge> m_merge;
    QList<WaitingMerge> m_waitingMerges; // downloads that came while a merge was running
    std::unique_ptr<ListBuild> m_listBuild;
};
