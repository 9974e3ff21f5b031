#pragma once

#include "data/net/httperror.h"
#include "data/records/radioitemmodel.h"
#include "data/store/favoritelocalmodel.h"
#include "data/store/pendingfavoritemodel.h"
#include "services/favorites/favoritemerge.h"
#include "services/favorites/favoritetransport.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AccountToken;
class CatalogueRefresh;
class FavoriteImport;
class PendingChanges;
template<typename T>
class HttpResponse;
class HTTPSession;
class ModelContext;
class RadioUserDefaults;
class StoredFavorites;

// The listener's favourite stations: the published list in display order, mirrored by the stored
// favourites (matched by station code), kept in step with the backend while the listener is signed
// in, and the one-time import of station codes handed over in the application-group folder.
// Main thread only.
//
// Its parts, each in a file of its own: StoredFavorites finds stored favourites by code,
// PendingChanges keeps the changes the backend has not taken yet, FavoriteTransport talks to the
// backend (uploads a few at a time), FavoriteDownload reads the backend's answer, FavoriteMerge
// applies it, CatalogueRefresh refreshes the stored favourites from the catalogue and FavoriteImport
// runs the hand-over. This class holds the list and ties them together.
//
// Every assignment of the account's token (repeats of the same value dropped) ends the passes of
// the token before, loads the stored favourites, downloads the backend's and merges them, then
// refreshes the stored favourites from the catalogue. Every change of the sequence of stations is
// announced with the notification "FavoriteManagerDidChange" once the list has been quiet for the
// debounce time (2 s).
//
// Tens of thousands of favourites are read from the store, merged and stored a slice at a time, one
// slice per turn of the event loop, so the program answers its input meanwhile; the backend's answer
// is read on a thread of the favourites' own. A few favourites are done before the call returns. One
// download is on its way at a time; passes asked for meanwhile are made once, after it.
//
// A change made while signed in (adding, removing, a new position) stays pending in the store until
// the backend has answered an upload of it. Every pass sends the pending changes again, and a
// pending change wins over what the backend lists unless the backend's record is newer than it. A
// backend that fails uploads (or look-ups) is held back from: the rest of the pass waits, and the
// failed ones go again after a wait that doubles with each failed try (FavoriteTransport,
// BackendBackoff).
//
// A move of tens of thousands of favourites is shown at once and written into the store a slice of
// favourites per turn; whatever reads the stored order or the waiting changes meanwhile, a quit
// included, has the rest written first, so the stored order is never left half written.
//
// At the limit: the download at sign-in fills the room with the backend's favourites; after that, a
// place the listener frees stays free for the listener's next star.
class FavoriteManager : public QObject, private FavoriteMerge::Host
{
    Q_OBJECT
    Q_PROPERTY(StateData state READ state NOTIFY stateChanged)
    Q_PROPERTY(QList<RadioItemPtr> list READ list NOTIFY listChanged)
    Q_PROPERTY(bool migrationIsAvailable READ migrationIsAvailable NOTIFY migrationIsAvailableChanged)
    Q_PROPERTY(bool limitNotice READ limitNotice NOTIFY limitNoticeChanged)

public:
    enum class StateData { loading, success, failure };
    Q_ENUM(StateData)

    // The favourite record an upload sends.
    using Model = FavoriteUploadRecord;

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
        // The most uploads on their way at once.
        qsizetype uploadsInFlight = FavoriteTransport::defaultUploadsInFlight;
        // The waits before what a failing backend did not answer (uploads, look-ups) goes again.
        BackendBackoff::Delays uploadRetry{};
    };

    static FavoriteManager *shared();

    explicit FavoriteManager(Dependencies dependencies, QObject *parent = nullptr);
    ~FavoriteManager() override;

    StateData state() const { return m_state; }
    // How the last load failed; none before a failure.
    const std::optional<HttpError> &failure() const { return m_failure; }
    const QList<RadioItemPtr> &list() const { return m_list; }
    bool migrationIsAvailable() const;
    // The list is at the limit and something was refused for it (a star, an import, or the
    // backend's favourites beyond it): the screens say so while it holds.
    bool limitNotice() const { return m_limitNotice; }
    // The last change that was not saved (changeNotSaved()) found another program's lock on the store.
    bool changeFoundStoreInUse() const { return m_changeFoundStoreInUse; }

    // --- The list and the store

    // Moves the stations at `sources` in front of the one at `destination` and stores every
    // station's new position as its order (stamping the records whose order changed). The list
    // shows the move at once; a long one is stored a slice per turn (orderWriteUnderWay()).
    void moveFavorites(const QList<qsizetype> &sources, qsizetype destination);
    // A move is still being written into the store.
    bool orderWriteUnderWay() const { return m_orderWrite != nullptr; }
    // Places of a move stored and saved per turn of the event loop: tens of milliseconds' work.
    static constexpr qsizetype ordersPerSlice = 2000;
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
    // The stored favourites as the favourites find them.
    const StoredFavorites &storedFavorites() const { return *m_stored; }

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
    // Sends every listed station with its position, but those the backend was last seen to hold in
    // that position; the favourites screen calls it when it closes. The records go out a few at a
    // time; a newer order takes the place of what an older one has not sent yet. While a move is
    // being stored, they go once it is.
    Q_INVOKABLE void uploadFavoritesOrder();
    // Every upload asked for has been sent and answered.
    bool uploadsSettled() const;
    // The favourites' exchanges with the backend.
    FavoriteTransport &transport() const { return *m_transport; }
    // A synchronisation pass is under way: the stored list being read for it, its download on the
    // way or being merged, or one more asked for.
    bool passUnderWay() const { return m_listBuild || m_downloading || m_merge->isRunning(); }
    // Takes names, side channels, new streams and changed stream addresses from the catalogue, one
    // station after the other; then calls `done`. A later pass takes over from one still running.
    void refreshStoredFavorites(std::function<void()> done = {});

    // The change of the station's code that the backend has not acknowledged yet, or none.
    PendingFavoriteModelPtr pendingChange(const QString &code);

    // Looks one station up in the catalogue by code; `done` gets it, or the error's description.
    using StationLookup = FavoriteTransport::StationLookup;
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
    void limitNoticeChanged();
    // A synchronisation pass has published its result.
    void mergeFinished();
    // A refresh from the catalogue has looked up its last station.
    void catalogueRefreshed();
    // Every upload asked for has been sent and answered.
    void uploadsDone();
    // The hand-over import has ended.
    void migrationFinished();
    // A change could not be stored: it was taken back and the list shows the stored favourites.
    // changeFoundStoreInUse() tells whether another program's lock on the store was the cause.
    void changeNotSaved();
    // The favourites were stored: a change refused before (a full disk, another program's lock)
    // need no longer be said.
    void changeSaved();
    // A favourite was not added, here or from the backend, because the list is at the limit.
    void limitReached();

private:
    struct ListBuild;
    struct OrderUpload;
    struct OrderWrite;

    void setState(StateData state);
    void setList(QList<RadioItemPtr> list);
    void onTokenAssigned(const QString &token);
    void endAccountPasses();
    qsizetype positionOf(const RadioItemPtr &station) const;
    qsizetype positionOfId(const QString &id) const;
    void refuseForLimit();
    void updateLimitNotice();

    void changeStoredFavorite(bool isFavorite, const RadioItemModel &station);
    // Gives the station and its stored favourites the order, stamping those it changed with `at`.
    void storeOrder(RadioItemModel &station, qint64 order, const QDateTime &at);
    // Stores the next `count` places of the move under way and saves them; false when the store
    // refused them (the move's write then ends).
    bool writeOrderSlice(qsizetype count);
    void continueOrderWrite();
    // Stores what is left of the move under way now.
    void finishOrderWrite();
    // Stores the change with the record of it that waits for the backend, in one write, then
    // sends it (signed in); false when the store refused it.
    bool storeAndSendState(const RadioItemPtr &station, bool isFavorite);
    void sendFavoriteState(const RadioItemPtr &station, bool isFavorite);
    // The state of each station, as renumbering the list makes it: one write of the store, one
    // pass after the last answer.
    void uploadFavoriteStates(const QList<RadioItemPtr> &stations);
    FavoriteTransport::Upload stateUploadOf(const RadioItemModel &station, bool isFavorite,
                                            std::function<void()> afterReply);
    // The transport's upload of a record, which acknowledges the station's pending change when
    // the backend takes it.
    FavoriteTransport::Upload uploadOf(Model record, const QString &code,
                                       std::function<void()> afterReply = {});
    Model recordAt(const RadioItemModel &station, qsizetype position,
                   const FavoriteLocalModelPtr &stored) const;
    void noteBackendHolds(const QString &code, const Model &record);
    bool backendHolds(const QString &code, qsizetype position) const;

    void downloadFavorites();
    void applyDownload(const HttpResponse<QByteArray> &raw, quint64 sentAt, quint64 accountPass);
    void downloadFailed(const HttpError &error);
    void downloadEnded();

    // Loads the stored favourites into `list` a slice per turn of the event loop, then calls `loaded`.
    void loadStoredInSlices(std::function<void()> loaded);
    void buildStoredList();
    void continueStoredList();
    // The listed station of the record when it shows the record as stored, else a new one.
    RadioItemPtr stationFor(const FavoriteLocalModel &record) const;
    // Publishes the stored favourites' stations in their order, renumbering them when two share one.
    void publishStoredList(QList<RadioItemPtr> stations);
    // Saves the store; on failure reloads the list from it and says so with changeNotSaved().
    bool saveStore();
    void notePendingChange(const RadioItemModel &station, bool isFavorite,
                           std::optional<QDateTime> at = std::nullopt);
    void resendPendingChange(const PendingFavoriteModel &change);
    void numberFavorites();

    // FavoriteMerge::Host
    const QList<RadioItemPtr> &mergedList() const override { return m_list; }
    quint64 mergedListRevision() const override { return m_listRevision; }
    qsizetype mergeLimit() const override { return m_dependencies.favoritesLimit; }
    QDateTime mergeNow() const override { return m_dependencies.now(); }
    QHash<QString, bool> standingChanges(const QList<RadioItemPtr> &backend, std::optional<quint64> sentAt,
                                         QHash<QString, PendingFavoriteModelPtr> &pending) override;
    void sendLacking(QList<std::pair<RadioItemPtr, qsizetype>> lacking) override;
    bool saveMerged() override { return saveStore(); }
    void reloadStored() override { loadLocalFavorites(); }
    void publishMerged(QList<RadioItemPtr> result, const QHash<QString, PendingFavoriteModelPtr> &pending,
                       bool cutAtLimit) override;

    Dependencies m_dependencies;
    AccountToken *m_token = nullptr;
    StoredFavorites *m_stored = nullptr;
    FavoriteTransport *m_transport = nullptr;
    PendingChanges *m_pending = nullptr;
    FavoriteMerge *m_merge = nullptr;
    CatalogueRefresh *m_refresh = nullptr;
    FavoriteImport *m_import = nullptr;
    StateData m_state = StateData::loading;
    std::optional<HttpError> m_failure;
    QList<RadioItemPtr> m_list;

    std::optional<QString> m_lastToken; // the last token value acted on
    QList<QString> m_announcedIds;      // the sequence of ids last passed to the announcement
    // The position the backend was last seen to hold each favourite in, by code: from the last
    // download and the uploads it took since.
    QHash<QString, qint64> m_backendOrders;
    QTimer m_changeDebounce;
    bool m_restoringStoredList = false;
    bool m_changeFoundStoreInUse = false;
    QHash<QString, qsizetype> m_listedPositions; // the first position of each code of `list`
    QHash<QString, qsizetype> m_idPositions;     // the first position of each id of `list`
    quint64 m_listRevision = 0;                  // raised by every new `list`
    std::unique_ptr<ListBuild> m_listBuild;
    std::unique_ptr<OrderWrite> m_orderWrite;
    bool m_orderWriteScheduled = false;
    bool m_quitting = false;
    // Reads the backend's answers, one at a time, on the same thread every time: the memory one
    // answer took is there for the next instead of another thread's share of the heap growing.
    QThreadPool m_reader;

    // Raised when the token changes: what was started for the token before is dropped.
    quint64 m_accountPass = 0;
    bool m_downloading = false;      // a download is on its way or being merged
    bool m_downloadMerging = false;  // the download's answer is with the merge
    bool m_downloadAgain = false;    // a pass was asked for meanwhile
    bool m_fillsFromSurplus = false; // the account's first download is still to come
    bool m_limitRefused = false;     // something was refused since the list reached the limit
    bool m_limitNotice = false;
};
