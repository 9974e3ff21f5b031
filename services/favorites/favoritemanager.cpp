#include "services/favorites/favoritemanager.h"

#include "data/json/flexibledate.h"
#include "data/net/httpdiagnostics.h"
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/modelcontainer.h"
#include "data/store/streamlocalmodel.h"
#include "data/util/diagnostics.h"
#include "data/util/notificationcenter.h"
#include "services/favorites/cataloguerefresh.h"
#include "services/favorites/favoritedownload.h"
#include "services/favorites/favoriteimport.h"
#include "services/favorites/pendingchanges.h"
#include "services/favorites/storedfavorites.h"
#include "services/stations/accounttoken.h"
#include "services/stations/listmove.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>

namespace {

constexpr qint64 orderOfUnordered = 1000;
// Longer lists are printed as their length only.
constexpr qsizetype shortListForDump = 100;
// Stored favourites turned into stations per turn of the event loop.
constexpr qsizetype favoritesPerSlice = 1000;
// The text of a longer download is let go once it is read.
constexpr qsizetype longestBodyKept = 64 * 1024;

// The station shows the stored favourite as a station made from it would: a listed station that
// does is kept when the list is read again, so tens of thousands of favourites are not made anew
// (and held twice meanwhile) for every pass. Only the dates a new station would take from the clock
// where the record has none are left out.
bool showsRecord(const RadioItemModel &station, const FavoriteLocalModel &record)
{
    if (station.id() != record.ids().value_or(QString()) ||
        station.name() != record.name().value_or(QString()) || station.order() != record.order() ||
        station.metadata() != record.metadata() || station.regex() != record.regex() ||
        station.country() != record.country().value_or(QString()) ||
        station.country_image() != record.country_image().value_or(QString()) ||
        station.country_name().value_or(QString()) != record.country_name().value_or(QString()) ||
        station.is_active() != record.is_active().value_or(false) ||
        station.image_is_local() != record.image_is_local().value_or(false))
        return false;
    const QList<StreamLocalModelPtr> streams = record.streams().value_or(QList<StreamLocalModelPtr>());
    if (streams.size() != station.streams().size())
        return false;
    for (qsizetype index = 0; index < streams.size(); ++index) {
        const StreamLocalModel &stored = *streams.at(index);
        const RadioStreamModel &shown = *station.streams().at(index);
        if (shown.id() != stored.ids().value_or(QString()) ||
            shown.url() != stored.url().value_or(QString()) ||
            shown.stationId() != stored.stationId().value_or(QString()) ||
            shown.bitrate() != stored.bitrate().value_or(0) ||
            shown.type() != stored.type().value_or(QString()) ||
            shown.is_active() != stored.is_active().value_or(false) ||
            shown.is_default() != stored.is_default().value_or(false))
            return false;
    }
    return true;
}

// A long list of favourites is printed as its length: printing (and masking) the whole answer
// would hold the program for longer than the merge itself.
void printDownload(const HttpResponse<QList<RadioItemPtr>> &response)
{
    if (!response.succeeded() || response.value().size() <= shortListForDump) {
        printDiagnostic(response.debugDescription());
        return;
    }
    printDiagnostic(QStringLiteral("%1 %2: %3 favourites")
                        .arg(QString::fromLatin1(response.request().method()),
                             HttpDiagnostics::maskedUrl(response.request().url()).toString())
                        .arg(response.value().size()));
}

QString listDump(const QList<RadioItemPtr> &stations)
{
    QStringList lines;
    for (const RadioItemPtr &station : stations) {
        lines.append(QStringLiteral("%1 %2 (%3) order %4")
                         .arg(station->id(), station->code(), station->name(),
                              station->order() ? QString::number(*station->order()) : QStringLiteral("-")));
    }
    return QLatin1Char('[') + lines.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// The stored favourites turned into the stations of `list`, a slice per turn of the event loop.
struct FavoriteManager::ListBuild
{
    QList<FavoriteLocalModelPtr> records;
    quint64 listRevision = 0;
    qsizetype next = 0;
    QList<RadioItemPtr> stations;
    QSet<QString> seenCodes;
    bool seenWithoutCode = false;
    bool started = false;
    QList<std::function<void()>> loaded;
};

// The whole order as it stood when the screen closed, sent a record at a time.
struct FavoriteManager::OrderUpload
{
    QList<RadioItemPtr> stations;
    qsizetype next = 0;
};

// A move being stored: the stations in their new order, each position its order, from `next` on.
struct FavoriteManager::OrderWrite
{
    QList<RadioItemPtr> stations;
    qsizetype next = 0;
    QDateTime at;             // when the move was made
    bool uploadAfter = false; // the order is sent once it is stored
};

FavoriteManager *FavoriteManager::shared()
{
    static FavoriteManager *const manager =
        new FavoriteManager(Dependencies{&sharedModelContainer().mainContext(), &sharedHTTPSession(),
                                         AccountToken::defaultAccount(), RadioUserDefaults::shared()});
    return manager;
}

FavoriteManager::FavoriteManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_token(new AccountToken(m_dependencies.account, this))
    , m_stored(new StoredFavorites(*m_dependencies.context, this))
    , m_transport(new FavoriteTransport(*m_dependencies.session, *m_token, m_dependencies.now,
                                        m_dependencies.uploadsInFlight, m_dependencies.uploadRetry, this))
    , m_pending(new PendingChanges(*m_stored, m_dependencies.now, this))
    , m_merge(new FavoriteMerge(*this, *m_stored, this))
    , m_refresh(new CatalogueRefresh(
          *m_transport, *m_stored,
          [this](const QString &code) {
              const auto listed = m_listedPositions.constFind(code);
              return listed == m_listedPositions.cend() ? nullptr : m_list.at(*listed);
          },
          [this] { (void)saveStore(); }, this))
    , m_import(new FavoriteImport(
          m_dependencies.settings, m_dependencies.appGroupID, *m_transport,
          {[this](const RadioItemPtr &station) { addFavorite(station); }, [this] { numberFavorites(); }},
          this))
{
    connect(m_token, &AccountToken::tokenAssigned, this, &FavoriteManager::onTokenAssigned,
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this] { onTokenAssigned(m_token->token()); }, Qt::QueuedConnection);
    connect(m_merge, &FavoriteMerge::finished, this, [this] {
        emit mergeFinished();
        if (m_downloadMerging && !m_merge->isRunning()) {
            m_downloadMerging = false;
            downloadEnded();
        }
    });
    connect(m_refresh, &CatalogueRefresh::finished, this, &FavoriteManager::catalogueRefreshed);
    connect(m_transport, &FavoriteTransport::uploadsDone, this, &FavoriteManager::uploadsDone);
    connect(m_import, &FavoriteImport::availableChanged, this, &FavoriteManager::migrationIsAvailableChanged);
    connect(m_import, &FavoriteImport::finished, this, &FavoriteManager::migrationFinished);

    checkMigration();

    m_reader.setMaxThreadCount(1);
    // The reading thread is made now and kept: a thread made later, while an engine's module is
    // being mapped, would wait on the main thread for the system loader's lock.
    m_reader.setExpiryTimeout(-1);
    m_reader.start([] {});
    // A quit while an answer is read waits for it: the reading uses objects the program's end takes.
    // A move being stored is stored whole, and sent at the next start.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            m_quitting = true;
            finishOrderWrite();
            m_reader.waitForDone();
        });

    m_changeDebounce.setSingleShot(true);
    m_changeDebounce.setInterval(m_dependencies.changeDebounce);
    connect(&m_changeDebounce, &QTimer::timeout, this,
            [] { NotificationCenter::shared().post(QStringLiteral("FavoriteManagerDidChange")); });
    // The empty list at creation is the first value of the announcement too.
    m_changeDebounce.start();
}

FavoriteManager::~FavoriteManager()
{
    m_quitting = true;
    finishOrderWrite();
}

bool FavoriteManager::migrationIsAvailable() const
{
    return m_import->isAvailable();
}

void FavoriteManager::onTokenAssigned(const QString &token)
{
    if (m_lastToken == token)
        return;
    // A move made with the token before is stored as the change it was.
    finishOrderWrite();
    if (m_lastToken)
        endAccountPasses();
    m_lastToken = token;
    m_fillsFromSurplus = !token.isEmpty();
    loadStoredInSlices([this] {
        downloadFavorites();
        refreshStoredFavorites();
    });
}

void FavoriteManager::endAccountPasses()
{
    // What the passes of the token before would still store is dropped: the download on its way, the
    // merge where it stands, the uploads not sent yet.
    ++m_accountPass;
    m_transport->endAccountPasses();
    m_merge->cancel();
    m_downloading = false;
    m_downloadMerging = false;
    m_downloadAgain = false;
    m_pending->endAccountPasses();
    m_backendOrders.clear();
}

void FavoriteManager::setState(StateData state)
{
    m_state = state;
    emit stateChanged();
}

void FavoriteManager::setList(QList<RadioItemPtr> list)
{
    m_list = std::move(list);
    ++m_listRevision;
    m_listedPositions.clear();
    m_listedPositions.reserve(m_list.size());
    m_idPositions.clear();
    m_idPositions.reserve(m_list.size());
    QList<QString> ids;
    ids.reserve(m_list.size());
    for (qsizetype position = 0; position < m_list.size(); ++position) {
        const RadioItemModel &station = *m_list.at(position);
        ids.append(station.id());
        if (!m_listedPositions.contains(station.code()))
            m_listedPositions.insert(station.code(), position);
        if (!m_idPositions.contains(station.id()))
            m_idPositions.insert(station.id(), position);
    }
    updateLimitNotice();
    emit listChanged();
    if (ids == m_announcedIds)
        return;
    m_announcedIds = ids;
    m_changeDebounce.start();
}

void FavoriteManager::refuseForLimit()
{
    m_limitRefused = true;
    updateLimitNotice();
    emit limitReached();
}

void FavoriteManager::updateLimitNotice()
{
    // A place freed below the limit ends the notice; reaching the limit again says nothing until
    // something is refused.
    if (m_list.size() < m_dependencies.favoritesLimit)
        m_limitRefused = false;
    const bool notice = m_limitRefused;
    if (notice == m_limitNotice)
        return;
    m_limitNotice = notice;
    emit limitNoticeChanged();
}

// --- The list and the store

void FavoriteManager::sortByOrder(QList<RadioItemPtr> &stations)
{
    std::stable_sort(stations.begin(), stations.end(), [](const RadioItemPtr &a, const RadioItemPtr &b) {
        return a->order().value_or(orderOfUnordered) < b->order().value_or(orderOfUnordered);
    });
}

void FavoriteManager::sortFavorites()
{
    QList<RadioItemPtr> sorted = m_list;
    sortByOrder(sorted);
    // In order already (as after a move): nothing to publish, and the screens do not compare tens
    // of thousands of rows again.
    if (sorted != m_list)
        setList(std::move(sorted));
}

FavoriteLocalModelPtr FavoriteManager::fetchStoredFavorite(const RadioItemModel &station) const
{
    return m_stored->first(station.code());
}

bool FavoriteManager::updateStoredFavorite(bool isFavorite, const RadioItemModel &station)
{
    changeStoredFavorite(isFavorite, station);
    return saveStore();
}

void FavoriteManager::changeStoredFavorite(bool isFavorite, const RadioItemModel &station)
{
    // A favourite added or removed while a move is stored would otherwise take a place of the move.
    finishOrderWrite();
    const QList<FavoriteLocalModelPtr> records = m_stored->withCode(station.code());
    if (isFavorite && records.isEmpty())
        m_stored->insert(FavoriteLocalModel::fromStation(station));
    else if (!isFavorite && !records.isEmpty())
        m_stored->remove(records.first());
}

bool FavoriteManager::saveStore()
{
    const StoreResult<void> saved = m_stored->save();
    m_changeFoundStoreInUse = !saved && saved.error().kind() == StoreError::Kind::inUse;
    if (saved) {
        emit changeSaved();
        return true;
    }
    // Another program's lock the store says once, when it is first met.
    if (!m_changeFoundStoreInUse)
        printDiagnostic(QStringLiteral("Favourites could not be saved: ") + saved.error().description());
    // The store took the changes back; the list shows what it holds again.
    if (!m_restoringStoredList) {
        m_restoringStoredList = true;
        loadLocalFavorites();
        m_restoringStoredList = false;
    }
    emit changeNotSaved();
    return false;
}

void FavoriteManager::updateStoredOrder(RadioItemModel &station, qint64 order)
{
    storeOrder(station, order, m_dependencies.now());
}

void FavoriteManager::storeOrder(RadioItemModel &station, qint64 order, const QDateTime &at)
{
    station.setOrder(order);
    bool failed = false;
    const QList<FavoriteLocalModelPtr> records = m_stored->withCode(station.code(), &failed);
    if (failed)
        return;
    bool moved = false;
    for (const FavoriteLocalModelPtr &record : records) {
        if (record->order() == order)
            continue;
        record->setOrder(order);
        record->setUpdated_at(at);
        moved = true;
    }
    if (moved)
        notePendingChange(station, true, at);
}

// --- Changes the backend has not acknowledged yet

PendingFavoriteModelPtr FavoriteManager::pendingChange(const QString &code)
{
    finishOrderWrite();
    return m_pending->change(code);
}

void FavoriteManager::notePendingChange(const RadioItemModel &station, bool isFavorite,
                                        std::optional<QDateTime> at)
{
    // Signed out there is no backend to tell; the next sign-in merges the stored favourites.
    if (!m_token->token().isEmpty())
        m_pending->note(station, isFavorite, at.value_or(m_dependencies.now()));
}

QHash<QString, bool> FavoriteManager::standingChanges(const QList<RadioItemPtr> &backend,
                                                      std::optional<quint64> sentAt,
                                                      QHash<QString, PendingFavoriteModelPtr> &pending)
{
    // A merge starts here: it reads stored orders and the waiting changes.
    finishOrderWrite();
    return m_pending->standingAgainst(backend, sentAt, pending);
}

void FavoriteManager::resendPendingChange(const PendingFavoriteModel &change)
{
    const QString code = change.code().value_or(QString());
    if (!m_pending->sendsAgainNow(code))
        return;

    const bool isFavorite = change.isfavorite().value_or(true);
    Model model;
    model.id = change.ids().value_or(QString());
    const qsizetype position = positionOfId(model.id);
    model.order = position >= 0 ? position : orderOfUnordered;
    model.isfavorite = isFavorite;
    // A removal carries the time it was made, as it did when it was first sent.
    const FavoriteLocalModelPtr stored = isFavorite ? m_stored->first(code) : nullptr;
    const std::optional<QDateTime> storedDate = stored ? stored->updated_at() : std::nullopt;
    model.modificationdate = storedDate ? storedDate : change.changedAt();
    m_transport->upload(uploadOf(model, code));
}

void FavoriteManager::loadLocalFavorites()
{
    finishOrderWrite();
    const auto records = m_stored->all();
    if (!records)
        return;
    QList<RadioItemPtr> stations;
    stations.reserve(records.value().size());
    QSet<QString> seenCodes;
    bool seenWithoutCode = false;
    for (const FavoriteLocalModelPtr &record : records.value()) {
        const std::optional<QString> code = record->code();
        if (code ? seenCodes.contains(*code) : seenWithoutCode)
            continue;
        if (code)
            seenCodes.insert(*code);
        else
            seenWithoutCode = true;
        stations.append(stationFor(*record));
    }
    publishStoredList(std::move(stations));
}

RadioItemPtr FavoriteManager::stationFor(const FavoriteLocalModel &record) const
{
    if (const std::optional<QString> code = record.code()) {
        const auto listed = m_listedPositions.constFind(*code);
        if (listed != m_listedPositions.cend() && showsRecord(*m_list.at(*listed), record))
            return m_list.at(*listed);
    }
    return RadioItemModel::fromFavorite(record);
}

void FavoriteManager::publishStoredList(QList<RadioItemPtr> stations)
{
    sortByOrder(stations);
    setList(stations);

    QList<qint64> orders;
    for (const RadioItemPtr &station : std::as_const(m_list)) {
        if (station->order())
            orders.append(*station->order());
    }
    const bool sharedOrder = QSet<qint64>(orders.cbegin(), orders.cend()).size() != orders.size();
    if (sharedOrder) {
        QList<RadioItemPtr> renumbered = m_list;
        sortByOrder(renumbered);
        for (qsizetype position = 0; position < renumbered.size(); ++position)
            updateStoredOrder(*renumbered.at(position), position);
        setList(renumbered);
        uploadFavoriteStates(renumbered);
    }
    setState(StateData::success);
}

void FavoriteManager::loadStoredInSlices(std::function<void()> loaded)
{
    if (m_listBuild) {
        m_listBuild->loaded.append(std::move(loaded));
        return;
    }
    m_listBuild = std::make_unique<ListBuild>();
    m_listBuild->loaded.append(std::move(loaded));
    m_dependencies.context->loadFavoritesInSlices(this,
                                                  [this](const StoreResult<void> &) { buildStoredList(); });
}

void FavoriteManager::buildStoredList()
{
    finishOrderWrite();
    ListBuild &build = *m_listBuild;
    const auto records = m_stored->all();
    if (!records) {
        // As with loadLocalFavorites(): a store that cannot be read leaves the list as it is.
        const QList<std::function<void()>> loaded = std::exchange(build.loaded, {});
        m_listBuild.reset();
        for (const std::function<void()> &then : loaded)
            then();
        return;
    }
    build.records = records.value();
    build.listRevision = m_listRevision;
    build.next = 0;
    build.stations.clear();
    build.stations.reserve(build.records.size());
    build.seenCodes.clear();
    build.seenWithoutCode = false;
    continueStoredList();
}

void FavoriteManager::continueStoredList()
{
    ListBuild &build = *m_listBuild;
    if (build.started && build.listRevision != m_listRevision) {
        // A change of the list was stored meanwhile: the records are read again.
        buildStoredList();
        return;
    }
    build.started = true;
    const qsizetype end = std::min(build.records.size(), build.next + favoritesPerSlice);
    for (; build.next < end; ++build.next) {
        const FavoriteLocalModel &record = *build.records.at(build.next);
        const std::optional<QString> code = record.code();
        if (code ? build.seenCodes.contains(*code) : build.seenWithoutCode)
            continue;
        if (code)
            build.seenCodes.insert(*code);
        else
            build.seenWithoutCode = true;
        build.stations.append(stationFor(record));
    }
    if (build.next < build.records.size()) {
        QMetaObject::invokeMethod(
            this, [this] { continueStoredList(); }, Qt::QueuedConnection);
        return;
    }
    const std::unique_ptr<ListBuild> done = std::move(m_listBuild);
    publishStoredList(std::move(done->stations));
    for (const std::function<void()> &then : std::as_const(done->loaded))
        then();
}

bool FavoriteManager::isFavorite(const RadioItemPtr &station) const
{
    return station && m_listedPositions.contains(station->code());
}

bool FavoriteManager::toggleFavorite(RadioItemPtr station)
{
    if (!station)
        return false;
    const auto listed = m_listedPositions.constFind(station->code());
    const bool adding = listed == m_listedPositions.cend();
    if (adding && m_list.size() >= m_dependencies.favoritesLimit) {
        refuseForLimit();
        return false;
    }
    QList<RadioItemPtr> list = m_list;
    if (adding)
        list.append(station);
    else
        list.removeAt(*listed);
    // Published once, in its order, so the backend is told the place the station shows in; stored
    // with the change to send in one write.
    sortByOrder(list);
    setList(std::move(list));
    if (!storeAndSendState(station, adding))
        return isFavorite(station);
    return adding;
}

bool FavoriteManager::storeAndSendState(const RadioItemPtr &station, bool isFavorite)
{
    changeStoredFavorite(isFavorite, *station);
    const bool signedIn = !m_token->token().isEmpty();
    if (signedIn)
        notePendingChange(*station, isFavorite);
    if (!saveStore())
        return false;
    if (signedIn)
        sendFavoriteState(station, isFavorite);
    return true;
}

void FavoriteManager::addFavorite(RadioItemPtr station)
{
    if (!station || positionOf(station) >= 0)
        return;
    if (m_list.size() >= m_dependencies.favoritesLimit) {
        refuseForLimit();
        return;
    }
    QList<RadioItemPtr> list = m_list;
    list.append(station);
    sortByOrder(list);
    setList(std::move(list));
    storeAndSendState(station, true);
}

void FavoriteManager::moveFavorites(const QList<qsizetype> &sources, qsizetype destination)
{
    QList<RadioItemPtr> moved = movedList(m_list, sources, destination);
    for (qsizetype position = 0; position < moved.size(); ++position)
        moved.at(position)->setOrder(position);
    // This move gives every favourite its place: it takes over from one still being stored, and
    // sends the order when that one would have.
    const bool uploadAfter = m_orderWrite && m_orderWrite->uploadAfter;
    m_orderWrite = std::make_unique<OrderWrite>(OrderWrite{moved, 0, m_dependencies.now(), uploadAfter});
    // Numbered by position, the moved list is in its order already: published once. A few
    // favourites are stored before this returns, and a store that refuses them has the list show
    // what it holds; more are stored on later turns.
    if (moved.size() <= ordersPerSlice) {
        if (writeOrderSlice(ordersPerSlice))
            setList(std::move(moved));
        return;
    }
    setList(std::move(moved));
    continueOrderWrite();
}

bool FavoriteManager::writeOrderSlice(qsizetype count)
{
    // Apart while it is saved: what a refused save reloads does not store it again.
    std::unique_ptr<OrderWrite> write = std::move(m_orderWrite);
    const qsizetype end = std::min(write->stations.size(), write->next + count);
    for (; write->next < end; ++write->next)
        storeOrder(*write->stations.at(write->next), write->next, write->at);
    if (!saveStore())
        return false;
    if (write->next < write->stations.size()) {
        if (!m_orderWrite)
            m_orderWrite = std::move(write);
    } else if (write->uploadAfter && !m_quitting) {
        uploadFavoritesOrder();
    }
    return true;
}

void FavoriteManager::continueOrderWrite()
{
    if (!m_orderWrite || m_orderWriteScheduled)
        return;
    m_orderWriteScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_orderWriteScheduled = false;
            if (m_orderWrite && writeOrderSlice(ordersPerSlice))
                continueOrderWrite();
        },
        Qt::QueuedConnection);
}

void FavoriteManager::finishOrderWrite()
{
    if (m_orderWrite)
        (void)writeOrderSlice(m_orderWrite->stations.size());
}

qsizetype FavoriteManager::positionOf(const RadioItemPtr &station) const
{
    return station ? positionOfId(station->id()) : -1;
}

qsizetype FavoriteManager::positionOfId(const QString &id) const
{
    return m_idPositions.value(id, -1);
}

// --- Synchronisation with the backend

void FavoriteManager::reloadFavorites()
{
    loadStoredInSlices([this] { downloadFavorites(); });
}

void FavoriteManager::downloadFavorites()
{
    if (m_token->token().isEmpty())
        return;
    if (m_downloading) {
        // The pass under way is followed by one more, which sees everything asked for until then.
        m_downloadAgain = true;
        return;
    }
    if (m_list.isEmpty())
        setState(StateData::loading);
    m_downloading = true;
    const quint64 sentAt = m_pending->downloadSent();
    m_transport->download([this, sentAt, pass = m_accountPass](const HttpResponse<QByteArray> &raw) {
        applyDownload(raw, sentAt, pass);
    });
}

void FavoriteManager::downloadFailed(const HttpError &error)
{
    m_failure = error;
    if (m_list.isEmpty())
        setState(StateData::failure);
    downloadEnded();
}

void FavoriteManager::downloadEnded()
{
    if (!m_downloading)
        return;
    m_downloading = false;
    if (std::exchange(m_downloadAgain, false))
        downloadFavorites();
}

void FavoriteManager::applyDownload(const HttpResponse<QByteArray> &raw, quint64 sentAt, quint64 accountPass)
{
    using Decoded = DecodeResult<FavoriteDownload>;
    if (!raw.succeeded()) {
        printDownload(HttpResponse<QList<RadioItemPtr>>(raw.request(), raw.reply(), raw.error()));
        downloadFailed(raw.error());
        return;
    }
    std::optional<HttpReply> reply = raw.reply();
    if (reply && reply->body.size() > longestBodyKept)
        reply->body.clear(); // a long answer is printed as its length; its text is not kept through the merge
    const auto apply = [this, sentAt, accountPass, request = raw.request(),
                        reply = std::move(reply)](const Decoded &decoded) {
        if (accountPass != m_accountPass)
            return; // the account signed out, or another signed in, while the answer was read
        const HttpResponse<QList<RadioItemPtr>> response =
            decoded ? HttpResponse<QList<RadioItemPtr>>(request, reply, decoded.value().favorites)
                    : HttpResponse<QList<RadioItemPtr>>(
                          request, reply,
                          HttpError(HttpError::Kind::Decoding, decoded.error().description(),
                                    reply ? std::optional<int>(reply->statusCode) : std::nullopt));
        printDownload(response);
        if (!response.succeeded()) {
            downloadFailed(response.error());
            return;
        }
        m_backendOrders = decoded.value().orders;
        // The merge works on the list as it is when it starts, so a favourite added or removed while
        // the download was on the way is neither lost nor brought back.
        FavoriteMerge::Download download{std::nullopt,
                                         response.value(),
                                         sentAt,
                                         decoded.value().cutAtLimit,
                                         std::exchange(m_fillsFromSurplus, false),
                                         decoded.value().partial};
        m_downloadMerging = true;
        m_merge->merge(std::move(download));
    };
    // The answer may be tens of megabytes: it is read on the reader's thread, and the list it gives
    // comes back to this thread.
    FavoriteDownload::Known known;
    known.listed.reserve(m_listedPositions.size());
    for (auto it = m_listedPositions.cbegin(); it != m_listedPositions.cend(); ++it)
        known.listed.insert(it.key());
    known.other = m_pending->codes();
    const qsizetype room = std::max<qsizetype>(0, m_dependencies.favoritesLimit - m_list.size());
    auto promise = std::make_shared<QPromise<Decoded>>();
    promise->future().then(this, apply);
    m_reader.start([promise, body = raw.value(), known = std::move(known), room] {
        promise->start();
        promise->addResult(FavoriteDownload::read(body, known, room));
        promise->finish();
    });
}

void FavoriteManager::mergeRemoteFavorites(QList<RadioItemPtr> working, QList<RadioItemPtr> backend)
{
    m_merge->merge({std::move(working), std::move(backend), std::nullopt, false, false, {}});
}

void FavoriteManager::sendLacking(QList<std::pair<RadioItemPtr, qsizetype>> lacking)
{
    auto next = std::make_shared<qsizetype>(0);
    m_transport->uploadBatch([this, lacking = std::move(lacking),
                              next]() -> std::optional<FavoriteTransport::Upload> {
        if (*next >= lacking.size())
            return std::nullopt;
        const auto &[station, position] = lacking.at((*next)++);
        return uploadOf(recordAt(*station, position >= 0 ? position : 0, m_stored->first(station->code())),
                        station->code());
    });
}

void FavoriteManager::publishMerged(QList<RadioItemPtr> result,
                                    const QHash<QString, PendingFavoriteModelPtr> &pending, bool cutAtLimit)
{
    if (result.size() <= shortListForDump)
        printDiagnostic(QStringLiteral("### list ") + listDump(result));
    else
        printDiagnostic(QStringLiteral("### list of %1 favourites").arg(result.size()));
    sortByOrder(result);
    setList(std::move(result));
    setState(StateData::success);
    // What the backend took while the merge ran has nothing left to send.
    m_pending->forgetTaken();
    for (const PendingFavoriteModelPtr &change : pending) {
        if (change->isInserted())
            resendPendingChange(*change);
    }
    if (cutAtLimit)
        refuseForLimit();
}

FavoriteManager::Model FavoriteManager::recordAt(const RadioItemModel &station, qsizetype position,
                                                 const FavoriteLocalModelPtr &stored) const
{
    Model model;
    model.id = station.id();
    model.order = position;
    model.isfavorite = stored != nullptr;
    model.modificationdate = (stored ? stored->updated_at() : std::nullopt).value_or(m_dependencies.now());
    return model;
}

FavoriteTransport::Upload FavoriteManager::uploadOf(Model record, const QString &code,
                                                    std::function<void()> afterReply)
{
    const quint64 ticket = m_pending->uploadMade(code);
    return {record, [this, code, ticket, record,
                     afterReply = std::move(afterReply)](const HttpResponse<QByteArray> &response) {
                const bool taken = m_pending->answered(code, ticket, response.succeeded());
                if (response.succeeded())
                    noteBackendHolds(code, record);
                // A pass that met the change while this upload was on its way left it to this one.
                if (m_pending->leftToUploadThatFailed(code, taken)) {
                    if (const PendingFavoriteModelPtr change = m_pending->change(code))
                        resendPendingChange(*change);
                }
                if (afterReply)
                    afterReply();
            }};
}

void FavoriteManager::noteBackendHolds(const QString &code, const Model &record)
{
    if (record.isfavorite && record.order)
        m_backendOrders.insert(code, *record.order);
    else
        m_backendOrders.remove(code);
}

bool FavoriteManager::backendHolds(const QString &code, qsizetype position) const
{
    const auto held = m_backendOrders.constFind(code);
    return held != m_backendOrders.cend() && *held == position;
}

void FavoriteManager::uploadFavorite(const RadioItemPtr &station)
{
    const qsizetype position = positionOf(station);
    m_transport->upload(uploadOf(
        recordAt(*station, position >= 0 ? position : 0, m_stored->first(station->code())), station->code()));
}

void FavoriteManager::uploadFavoriteState(const RadioItemPtr &station, bool isFavorite)
{
    if (m_token->token().isEmpty())
        return;
    notePendingChange(*station, isFavorite);
    (void)saveStore();
    sendFavoriteState(station, isFavorite);
}

void FavoriteManager::sendFavoriteState(const RadioItemPtr &station, bool isFavorite)
{
    m_transport->upload(stateUploadOf(*station, isFavorite, [this, pass = m_accountPass] {
        if (pass == m_accountPass)
            reloadFavorites();
    }));
}

void FavoriteManager::uploadFavoriteStates(const QList<RadioItemPtr> &stations)
{
    // Every station at once: the changes are stored in one write, the uploads go out a few at a
    // time, and one pass follows the last answer.
    if (m_token->token().isEmpty() || stations.isEmpty())
        return;
    for (const RadioItemPtr &station : stations) {
        notePendingChange(*station, true);
        m_pending->queue(station->code());
    }
    (void)saveStore();
    auto next = std::make_shared<qsizetype>(0);
    auto unanswered = std::make_shared<qsizetype>(stations.size());
    const auto answered = [this, unanswered, pass = m_accountPass] {
        if (--*unanswered == 0 && pass == m_accountPass)
            reloadFavorites();
    };
    m_transport->uploadBatch([this, stations, next, answered]() -> std::optional<FavoriteTransport::Upload> {
        if (*next >= stations.size())
            return std::nullopt;
        const RadioItemModel &station = *stations.at((*next)++);
        m_pending->dequeue(station.code());
        return stateUploadOf(station, true, answered);
    });
}

FavoriteTransport::Upload FavoriteManager::stateUploadOf(const RadioItemModel &station, bool isFavorite,
                                                         std::function<void()> afterReply)
{
    const qsizetype position = positionOfId(station.id());
    const FavoriteLocalModelPtr stored = m_stored->first(station.code());
    Model model;
    model.id = station.id();
    model.order = position >= 0 ? position : orderOfUnordered;
    model.isfavorite = isFavorite;
    model.modificationdate = (stored ? stored->updated_at() : std::nullopt).value_or(m_dependencies.now());
    return uploadOf(model, station.code(), std::move(afterReply));
}

bool FavoriteManager::uploadsSettled() const
{
    return !(m_orderWrite && m_orderWrite->uploadAfter) && m_transport->uploadsSettled();
}

void FavoriteManager::uploadFavoritesOrder()
{
    if (m_orderWrite) {
        m_orderWrite->uploadAfter = true;
        return;
    }
    // Only the list is copied here; each record is made when a place on the way to the backend is
    // free, so closing the screen, or quitting, costs the same at any number of favourites.
    auto order = std::make_shared<OrderUpload>();
    order->stations = m_list;
    m_transport->uploadOrder([this, order]() -> std::optional<FavoriteTransport::Upload> {
        while (order->next < order->stations.size()) {
            const qsizetype position = order->next++;
            const RadioItemModel &station = *order->stations.at(position);
            const FavoriteLocalModelPtr stored = m_stored->first(station.code());
            if (stored && backendHolds(station.code(), position))
                continue; // the backend has it in this place already
            return uploadOf(recordAt(station, position, stored), station.code());
        }
        return std::nullopt;
    });
    sortFavorites();
}

void FavoriteManager::fetchStationByCode(const QString &code, StationLookup done)
{
    m_transport->lookUp(code, std::move(done));
}

void FavoriteManager::refreshStoredFavorites(std::function<void()> done)
{
    QStringList codes;
    codes.reserve(m_list.size());
    for (const RadioItemPtr &station : std::as_const(m_list))
        codes.append(station->code());
    m_refresh->start(std::move(codes), std::move(done));
}

// --- Hand-over from the application group

void FavoriteManager::checkMigration()
{
    m_import->check();
}

void FavoriteManager::startMigration()
{
    m_import->start();
}

void FavoriteManager::numberFavorites()
{
    finishOrderWrite();
    for (qsizetype position = 0; position < m_list.size(); ++position)
        updateStoredOrder(*m_list.at(position), position);
    if (saveStore())
        sortFavorites();
}
