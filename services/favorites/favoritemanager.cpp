#include "services/favorites/favoritemanager.h"

#include "data/json/flexibledate.h"
#include "data/net/httpdiagnostics.h"
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/modelcontainer.h"
#include "data/store/streamlocalmodel.h"
#include "data/util/diagnostics.h"
#include "data/util/filemanagerhelper.h"
#include "data/util/notificationcenter.h"
#include "services/stations/accounttoken.h"
#include "services/stations/backendlocale.h"
#include "services/stations/listmove.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <algorithm>

namespace {

constexpr qint64 orderOfUnordered = 1000;
const QString markerFileName = QStringLiteral("quenby.quenby");
const QString markerText = QStringLiteral("quenby");
const QString migrationFileName = QStringLiteral("migration.txt");
constexpr qsizetype shortestMigrationText = 6;
// Longer lists are printed as their length only.
constexpr qsizetype shortListForDump = 100;
// Favourites a merge or a load works through per turn of the event loop: a few milliseconds'
// work, so waiting input is handled between slices even for tens of thousands of favourites.
constexpr qsizetype favoritesPerSlice = 1000;
// The text of a longer download is let go once it is read.
constexpr qsizetype longestBodyKept = 64 * 1024;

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

// The backend's favourites as the merge needs them: every removal and every favourite whose code is
// known here (listed, pending or lately acknowledged), and of the other favourites only as many as
// the limit leaves room for. So a backend that lists far more favourites than the limit costs no more
// memory than the limit allows.
struct FavoriteManager::Download
{
    QList<RadioItemPtr> favorites;
    bool cutAtLimit = false;

    static DecodeResult<Download> decode(const QByteArray &body, const QSet<QString> &knownCodes,
                                         qsizetype room)
    {
        bool cutAtLimit = false;
        auto favorites = sharedJSONDecoder().decodeArrayKeeping<RadioItemModel>(
            body, [&](const RadioItemPtr &station) {
                if (station->isremoved() != false || knownCodes.contains(station->code()))
                    return true;
                if (room == 0) {
                    cutAtLimit = true;
                    return false;
                }
                --room;
                return true;
            });
        if (!favorites)
            return favorites.error();
        return Download{std::move(favorites).value(), cutAtLimit};
    }
};

// A download being merged, a slice per turn of the event loop.
struct FavoriteManager::Merge
{
    enum class Step { uploads, additions, orders, removals, publish };

    QList<RadioItemPtr> working;
    QList<RadioItemPtr> backend;
    std::optional<quint64> sentAt;
    // What the merge works out when it starts, and again when `list` changed under it.
    quint64 listRevision = 0;
    QSet<QString> workingCodes;
    bool storeFailed = false;
    QHash<QString, QList<FavoriteLocalModelPtr>> stored;
    QHash<QString, PendingFavoriteModelPtr> pending;
    QHash<QString, bool> standing;
    // Favourites the backend lacks, with their positions in `list`.
    QList<std::pair<RadioItemPtr, qsizetype>> lacking;
    // Where the merge stands.
    Step step = Step::uploads;
    qsizetype next = 0;
    bool changed = false;
    bool cutAtLimit = false;         // an addition was left out for the limit
    bool downloadCutAtLimit = false; // the download left favourites out for the limit
    QSet<QString> removedCodes;

    bool standsAs(const QString &code, bool isFavorite) const
    {
        const auto found = standing.constFind(code);
        return found != standing.cend() && *found == isFavorite;
    }
};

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

QByteArray FavoriteManager::Model::toJson(const QDateTime &now) const
{
    const QJsonValue orderValue = order ? QJsonValue(*order) : QJsonValue(QJsonValue::Null);
    return QByteArrayLiteral("{\"id\":") + jsonValueText(id) + QByteArrayLiteral(",\"order\":") +
           jsonValueText(orderValue) + QByteArrayLiteral(",\"isfavorite\":") + jsonValueText(isfavorite) +
           QByteArrayLiteral(",\"modificationdate\":") +
           jsonValueText(internetDateTime(modificationdate.value_or(now))) + '}';
}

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
{
    connect(m_token, &AccountToken::tokenAssigned, this, &FavoriteManager::onTokenAssigned,
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this] { onTokenAssigned(m_token->token()); }, Qt::QueuedConnection);

    checkMigration();

    m_changeDebounce.setSingleShot(true);
    m_changeDebounce.setInterval(m_dependencies.changeDebounce);
    connect(&m_changeDebounce, &QTimer::timeout, this,
            [] { NotificationCenter::shared().post(QStringLiteral("FavoriteManagerDidChange")); });
    // The empty list at creation is the first value of the announcement too.
    m_changeDebounce.start();
}

FavoriteManager::~FavoriteManager() = default;

void FavoriteManager::onTokenAssigned(const QString &token)
{
    if (m_lastToken == token)
        return;
    m_lastToken = token;
    loadStoredInSlices([this] {
        downloadFavorites();
        refreshStoredFavorites();
    });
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
    QList<QString> ids;
    ids.reserve(m_list.size());
    for (qsizetype position = 0; position < m_list.size(); ++position) {
        ids.append(m_list.at(position)->id());
        const QString &code = m_list.at(position)->code();
        if (!m_listedPositions.contains(code))
            m_listedPositions.insert(code, position);
    }
    emit listChanged();
    if (ids == m_announcedIds)
        return;
    m_announcedIds = ids;
    m_changeDebounce.start();
}

void FavoriteManager::setMigrationIsAvailable(bool available)
{
    m_migrationIsAvailable = available;
    emit migrationIsAvailableChanged();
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
    setList(std::move(sorted));
}

QList<FavoriteLocalModelPtr> FavoriteManager::storedFavoritesWithCode(const QString &code, bool *failed) const
{
    FetchDescriptor<FavoriteLocalModel> descriptor;
    descriptor.predicate = [code](const FavoriteLocalModel &record) { return record.code() == code; };
    const auto records = m_dependencies.context->fetch(descriptor);
    if (failed)
        *failed = !records.ok();
    return records.valueOr({});
}

FavoriteLocalModelPtr FavoriteManager::fetchStoredFavorite(const RadioItemModel &station) const
{
    const QList<FavoriteLocalModelPtr> records = storedFavoritesWithCode(station.code());
    return records.isEmpty() ? nullptr : records.first();
}

bool FavoriteManager::updateStoredFavorite(bool isFavorite, const RadioItemModel &station)
{
    const QList<FavoriteLocalModelPtr> records = storedFavoritesWithCode(station.code());
    if (isFavorite && records.isEmpty())
        m_dependencies.context->insert(FavoriteLocalModel::fromStation(station));
    else if (!isFavorite && !records.isEmpty())
        m_dependencies.context->remove(records.first());
    return saveStore();
}

bool FavoriteManager::saveStore()
{
    const StoreResult<void> saved = m_dependencies.context->save();
    if (saved)
        return true;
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
    station.setOrder(order);
    bool failed = false;
    const QList<FavoriteLocalModelPtr> records = storedFavoritesWithCode(station.code(), &failed);
    if (failed)
        return;
    bool moved = false;
    for (const FavoriteLocalModelPtr &record : records) {
        const std::optional<qint64> previous = record->order();
        record->setOrder(order);
        if (previous != order) {
            record->setUpdated_at(m_dependencies.now());
            moved = true;
        }
    }
    if (moved)
        notePendingChange(station, true);
}

// --- Changes the backend has not acknowledged yet

PendingFavoriteModelPtr FavoriteManager::pendingChange(const QString &code) const
{
    FetchDescriptor<PendingFavoriteModel> descriptor;
    descriptor.predicate = [code](const PendingFavoriteModel &change) { return change.code() == code; };
    const QList<PendingFavoriteModelPtr> changes = m_dependencies.context->fetch(descriptor).valueOr({});
    return changes.isEmpty() ? nullptr : changes.first();
}

QHash<QString, PendingFavoriteModelPtr> FavoriteManager::pendingChanges() const
{
    QHash<QString, PendingFavoriteModelPtr> byCode;
    for (const PendingFavoriteModelPtr &change :
         m_dependencies.context->fetch<PendingFavoriteModel>().valueOr({})) {
        const QString code = change->code().value_or(QString());
        if (!byCode.contains(code))
            byCode.insert(code, change);
    }
    return byCode;
}

void FavoriteManager::notePendingChange(const RadioItemModel &station, bool isFavorite)
{
    // Signed out there is no backend to tell; the next sign-in merges the stored favourites.
    if (m_token->token().isEmpty())
        return;
    PendingFavoriteModelPtr change = pendingChange(station.code());
    if (!change) {
        change = std::make_shared<PendingFavoriteModel>();
        change->setCode(station.code());
        m_dependencies.context->insert(change);
    }
    change->setIds(station.id());
    change->setIsfavorite(isFavorite);
    change->setChangedAt(m_dependencies.now());
    ++m_pendingRevisions[station.code()];
}

QHash<QString, PendingFavoriteModelPtr>
FavoriteManager::pendingChangesAgainst(const QList<RadioItemPtr> &backend)
{
    QHash<QString, PendingFavoriteModelPtr> standing = pendingChanges();
    if (standing.isEmpty())
        return standing;
    QHash<QString, RadioItemPtr> backendByCode;
    for (const RadioItemPtr &station : backend) {
        if (!backendByCode.contains(station->code()))
            backendByCode.insert(station->code(), station);
    }
    for (auto it = standing.begin(); it != standing.end();) {
        const PendingFavoriteModelPtr &change = it.value();
        const auto remote = backendByCode.constFind(it.key());
        const bool listed = remote != backendByCode.cend();
        // A change made elsewhere after this one wins; a removal of what the backend does not
        // list, or lists as removed, has nothing left to do.
        const bool remoteIsNewer = listed && (*remote)->modificationdate() && change->changedAt() &&
                                   *(*remote)->modificationdate() > *change->changedAt();
        const bool nothingToRemove =
            change->isfavorite() == false && (!listed || (*remote)->isremoved() == true);
        if (remoteIsNewer || nothingToRemove) {
            m_dependencies.context->remove(change);
            it = standing.erase(it);
        } else {
            ++it;
        }
    }
    return standing;
}

void FavoriteManager::resendPendingChange(const PendingFavoriteModel &change)
{
    const QString code = change.code().value_or(QString());
    const bool isFavorite = change.isfavorite().value_or(true);
    Model model;
    model.id = change.ids().value_or(QString());
    const qsizetype position = positionOfId(model.id);
    model.order = position >= 0 ? position : orderOfUnordered;
    model.isfavorite = isFavorite;
    // A removal carries the time it was made, as it did when it was first sent.
    const QList<FavoriteLocalModelPtr> stored =
        isFavorite ? storedFavoritesWithCode(code) : QList<FavoriteLocalModelPtr>();
    const std::optional<QDateTime> storedDate =
        stored.isEmpty() ? std::nullopt : stored.first()->updated_at();
    model.modificationdate = storedDate ? storedDate : change.changedAt();
    sendUpload(model, code, {});
}

void FavoriteManager::loadLocalFavorites()
{
    const auto records = m_dependencies.context->fetch<FavoriteLocalModel>();
    if (!records)
        return;
    QList<RadioItemPtr> stations;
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
        stations.append(RadioItemModel::fromFavorite(*record));
    }
    publishStoredList(std::move(stations));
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
        for (qsizetype position = 0; position < renumbered.size(); ++position) {
            updateStoredOrder(*renumbered.at(position), position);
            uploadFavoriteState(renumbered.at(position), true);
        }
        setList(renumbered);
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
    ListBuild &build = *m_listBuild;
    const auto records = m_dependencies.context->fetch<FavoriteLocalModel>();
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
        build.stations.append(RadioItemModel::fromFavorite(record));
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
    QList<RadioItemPtr> list = m_list;
    const auto listed = std::find_if(list.cbegin(), list.cend(), [&](const RadioItemPtr &item) {
        return item->code() == station->code();
    });
    const bool adding = listed == list.cend();
    if (adding && list.size() >= m_dependencies.favoritesLimit) {
        emit limitReached();
        return false;
    }
    if (adding)
        list.append(station);
    else
        list.erase(listed);
    setList(std::move(list));
    if (!updateStoredFavorite(adding, *station))
        return isFavorite(station);
    uploadFavoriteState(station, adding);
    sortFavorites();
    return adding;
}

void FavoriteManager::addFavorite(RadioItemPtr station)
{
    if (!station || positionOf(station) >= 0)
        return;
    if (m_list.size() >= m_dependencies.favoritesLimit) {
        emit limitReached();
        return;
    }
    QList<RadioItemPtr> list = m_list;
    list.append(station);
    setList(std::move(list));
    if (!updateStoredFavorite(true, *station))
        return;
    uploadFavoriteState(station, true);
    sortFavorites();
}

void FavoriteManager::moveFavorites(const QList<qsizetype> &sources, qsizetype destination)
{
    QList<RadioItemPtr> moved = movedList(m_list, sources, destination);
    for (qsizetype position = 0; position < moved.size(); ++position)
        updateStoredOrder(*moved.at(position), position);
    setList(std::move(moved));
    if (saveStore())
        sortFavorites();
}

qsizetype FavoriteManager::positionOf(const RadioItemPtr &station) const
{
    const auto found = std::find_if(m_list.cbegin(), m_list.cend(),
                                    [&](const RadioItemPtr &item) { return sameStation(item, station); });
    return found == m_list.cend() ? -1 : found - m_list.cbegin();
}

qsizetype FavoriteManager::positionOfId(const QString &id) const
{
    const auto found = std::find_if(m_list.cbegin(), m_list.cend(),
                                    [&](const RadioItemPtr &item) { return item && item->id() == id; });
    return found == m_list.cend() ? -1 : found - m_list.cbegin();
}

// --- Synchronisation with the backend

QString FavoriteManager::stationsAddress(const QString &path) const
{
    return backendAddress(*m_dependencies.session,
                          QStringLiteral("/stations/") + encodedPathSegment(BackendLocale::current()) + path);
}

QList<std::pair<QByteArray, QByteArray>> FavoriteManager::authorizationHeaders() const
{
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + m_token->token().toUtf8()},
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
}

void FavoriteManager::reloadFavorites()
{
    loadStoredInSlices([this] { downloadFavorites(); });
}

void FavoriteManager::downloadFavorites()
{
    if (m_token->token().isEmpty())
        return;
    if (m_list.isEmpty())
        setState(StateData::loading);
    HttpRequest request = HttpRequest::get(stationsAddress(QStringLiteral("/favoriteall")));
    for (const auto &[name, value] : authorizationHeaders())
        request.header(name, value);
    request.validate();
    const quint64 sentAt = ++m_exchanges;
    m_dependencies.session->send(
        request, this, [this, sentAt](const HttpResponse<QByteArray> &raw) { applyDownload(raw, sentAt); });
}

void FavoriteManager::applyDownload(const HttpResponse<QByteArray> &raw, quint64 sentAt)
{
    using Decoded = DecodeResult<Download>;
    std::optional<HttpReply> reply = raw.reply();
    if (reply && reply->body.size() > longestBodyKept)
        reply->body.clear(); // a long answer is printed as its length; its text is not kept through the merge
    const auto apply = [this, sentAt, request = raw.request(),
                        reply = std::move(reply)](const Decoded &decoded) {
        const HttpResponse<QList<RadioItemPtr>> response =
            decoded ? HttpResponse<QList<RadioItemPtr>>(request, reply, decoded.value().favorites)
                    : HttpResponse<QList<RadioItemPtr>>(
                          request, reply,
                          HttpError(HttpError::Kind::Decoding, decoded.error().description(),
                                    reply ? std::optional<int>(reply->statusCode) : std::nullopt));
        printDownload(response);
        if (!response.succeeded()) {
            m_failure = response.error();
            if (m_list.isEmpty())
                setState(StateData::failure);
            return;
        }
        // The merge works on the list as it is when it starts, so a favourite added or removed while
        // the download was on the way is neither lost nor brought back.
        mergeDownload({std::nullopt, response.value(), sentAt, decoded.value().cutAtLimit});
    };
    if (!raw.succeeded()) {
        printDownload(HttpResponse<QList<RadioItemPtr>>(raw.request(), raw.reply(), raw.error()));
        m_failure = raw.error();
        if (m_list.isEmpty())
            setState(StateData::failure);
        return;
    }
    // The answer may be tens of megabytes: it is read on a thread of the pool, and the list it
    // gives comes back to this thread.
    QSet<QString> knownCodes;
    knownCodes.reserve(m_listedPositions.size() + m_acknowledged.size());
    for (auto it = m_listedPositions.cbegin(); it != m_listedPositions.cend(); ++it)
        knownCodes.insert(it.key());
    for (auto it = m_acknowledged.cbegin(); it != m_acknowledged.cend(); ++it)
        knownCodes.insert(it.key());
    for (const QString &code : pendingChanges().keys())
        knownCodes.insert(code);
    const qsizetype room = std::max<qsizetype>(0, m_dependencies.favoritesLimit - m_list.size());
    auto promise = std::make_shared<QPromise<Decoded>>();
    promise->future().then(this, apply);
    QThreadPool::globalInstance()->start([promise, body = raw.value(), knownCodes, room] {
        promise->start();
        promise->addResult(Download::decode(body, knownCodes, room));
        promise->finish();
    });
}

void FavoriteManager::mergeRemoteFavorites(QList<RadioItemPtr> working, QList<RadioItemPtr> backend)
{
    mergeDownload({std::move(working), std::move(backend), std::nullopt});
}

void FavoriteManager::mergeDownload(WaitingMerge download)
{
    if (m_merge) {
        // One merge at a time, in the order the downloads came.
        m_waitingMerges.append(std::move(download));
        return;
    }
    m_merge = std::make_unique<Merge>();
    m_merge->working = download.working ? std::move(*download.working) : m_list;
    m_merge->backend = std::move(download.backend);
    m_merge->sentAt = download.sentAt;
    m_merge->downloadCutAtLimit = download.cutAtLimit;
    prepareMerge(*m_merge);
    // The first slice at once: a merge of a few favourites is over before this returns.
    runMergeSlice();
}

void FavoriteManager::prepareMerge(Merge &merge)
{
    // Every look-up below goes through a hash; the additions are stored a slice at a time.
    merge.listRevision = m_listRevision;
    merge.workingCodes.clear();
    for (const RadioItemPtr &station : std::as_const(merge.working))
        merge.workingCodes.insert(station->code());
    QSet<QString> backendCodes;
    for (const RadioItemPtr &station : std::as_const(merge.backend))
        backendCodes.insert(station->code());
    merge.storeFailed = false;
    merge.stored = storedFavoritesByCode(&merge.storeFailed);

    // What the listener changed here and the backend has not acknowledged stands against every
    // older record of the backend; it is sent again once the list is published. A change the
    // backend acknowledged after this download left stands too: the download cannot show it yet.
    merge.pending = pendingChangesAgainst(merge.backend);
    merge.standing.clear();
    if (const std::optional<quint64> sentAt = merge.sentAt) {
        for (auto it = m_acknowledged.cbegin(); it != m_acknowledged.cend(); ++it) {
            if (it->at > *sentAt)
                merge.standing.insert(it.key(), it->isFavorite);
        }
        m_acknowledged.removeIf([sentAt](const auto &entry) { return entry.value().at < *sentAt; });
    }
    for (auto it = merge.pending.cbegin(); it != merge.pending.cend(); ++it)
        merge.standing.insert(it.key(), it.value()->isfavorite().value_or(true));

    merge.lacking.clear();
    QHash<QString, qsizetype> positions;
    for (const RadioItemPtr &local : std::as_const(merge.working)) {
        if (backendCodes.contains(local->code()) || merge.pending.contains(local->code()))
            continue;
        if (positions.isEmpty()) {
            for (qsizetype position = m_list.size() - 1; position >= 0; --position)
                positions.insert(m_list.at(position)->id(), position);
        }
        merge.lacking.append({local, positions.value(local->id(), -1)});
    }
    merge.step = Merge::Step::uploads;
    merge.next = 0;
    merge.changed = false;
    merge.cutAtLimit = false;
    merge.removedCodes.clear();
}

void FavoriteManager::runMergeSlice()
{
    if (!m_merge)
        return;
    Merge &merge = *m_merge;
    if (merge.listRevision != m_listRevision) {
        // The list changed under the merge (a star, a move, a load): it starts again from the list as
        // it is now. What it stored so far stays and is not stored twice.
        merge.working = m_list;
        prepareMerge(merge);
    }
    qsizetype budget = favoritesPerSlice;
    while (budget > 0) {
        bool going = true;
        switch (merge.step) {
        case Merge::Step::uploads:
            going = sendLackingFavorites(merge, budget);
            break;
        case Merge::Step::additions:
            going = addRemoteFavorites(merge, budget);
            break;
        case Merge::Step::orders:
            going = takeNewerRemoteOrders(merge, budget);
            break;
        case Merge::Step::removals:
            going = removeRemovedFavorites(merge, budget);
            break;
        case Merge::Step::publish:
            publishMerge(merge);
            return;
        }
        if (!going)
            return;
    }
    // The rest on a later turn, behind what waits in the event queue.
    QMetaObject::invokeMethod(
        this, [this] { runMergeSlice(); }, Qt::QueuedConnection);
}

bool FavoriteManager::sendLackingFavorites(Merge &merge, qsizetype &budget)
{
    // Favourites the backend lacks.
    for (; merge.next < merge.lacking.size() && budget > 0; ++merge.next, --budget) {
        const auto &[station, position] = merge.lacking.at(merge.next);
        const QList<FavoriteLocalModelPtr> records = merge.stored.value(station->code());
        uploadFavoriteAt(station, position, records.isEmpty() ? nullptr : records.first());
    }
    if (merge.next == merge.lacking.size()) {
        merge.step = Merge::Step::additions;
        merge.next = 0;
    }
    return true;
}

bool FavoriteManager::addRemoteFavorites(Merge &merge, qsizetype &budget)
{
    // Favourites the device lacks, unless the listener removed them here.
    for (; merge.next < merge.backend.size() && budget > 0; ++merge.next, --budget) {
        const RadioItemPtr &remote = merge.backend.at(merge.next);
        const QString code = remote->code();
        if (merge.workingCodes.contains(code) || remote->isremoved() != false || merge.standsAs(code, false))
            continue;
        if (merge.working.size() >= m_dependencies.favoritesLimit) {
            merge.cutAtLimit = true;
            continue;
        }
        merge.working.append(remote);
        merge.workingCodes.insert(code);
        if (merge.storeFailed || !merge.stored.value(code).isEmpty())
            continue;
        const FavoriteLocalModelPtr record = FavoriteLocalModel::fromStation(*remote);
        m_dependencies.context->insert(record);
        merge.stored[code].append(record);
    }
    if (merge.next == merge.backend.size()) {
        merge.step = Merge::Step::orders;
        merge.next = 0;
    }
    return saveMergeStep();
}

bool FavoriteManager::takeNewerRemoteOrders(Merge &merge, qsizetype &budget)
{
    // Favourites on both sides.
    const QDateTime now = m_dependencies.now();
    for (; merge.next < merge.backend.size() && budget > 0; ++merge.next, --budget) {
        const RadioItemPtr &remote = merge.backend.at(merge.next);
        if (merge.standing.contains(remote->code()))
            continue; // the position set here is newer
        if (!merge.workingCodes.contains(remote->code()))
            continue;
        const QList<FavoriteLocalModelPtr> records = merge.stored.value(remote->code());
        const FavoriteLocalModelPtr record = records.isEmpty() ? nullptr : records.first();
        const std::optional<QDateTime> storedDate = record ? record->modificationdate() : std::nullopt;
        const QDateTime localDate = storedDate.value_or(now.toLocalTime().addYears(-1));
        const QDateTime remoteDate = remote->modificationdate().value_or(now);
        if (!(localDate < remoteDate))
            continue;
        if (!record) {
            merge.changed = true;
            continue;
        }
        const qint64 newOrder = remote->order().value_or(0);
        if (record->order() != newOrder) {
            record->setOrder(newOrder);
            merge.changed = true;
        }
        record->setModificationdate(remote->modificationdate().value_or(now));
    }
    if (merge.next == merge.backend.size()) {
        merge.step = Merge::Step::removals;
        merge.next = 0;
    }
    return saveMergeStep();
}

bool FavoriteManager::removeRemovedFavorites(Merge &merge, qsizetype &budget)
{
    // Favourites removed on the backend, unless the listener added them here since.
    for (; merge.next < merge.backend.size() && budget > 0; ++merge.next, --budget) {
        const RadioItemPtr &remote = merge.backend.at(merge.next);
        if (remote->isremoved() != true || merge.standsAs(remote->code(), true))
            continue;
        QList<FavoriteLocalModelPtr> &records = merge.stored[remote->code()];
        if (!records.isEmpty())
            m_dependencies.context->remove(records.takeFirst());
        merge.removedCodes.insert(remote->code());
    }
    if (merge.next == merge.backend.size())
        merge.step = Merge::Step::publish;
    return saveMergeStep();
}

bool FavoriteManager::saveMergeStep()
{
    if (saveStore())
        return true;
    // What the earlier steps stored stays; the list shows the stored favourites.
    endMerge();
    return false;
}

void FavoriteManager::publishMerge(Merge &merge)
{
    if (merge.changed)
        loadLocalFavorites();
    QList<RadioItemPtr> working = std::move(merge.working);
    working.removeIf(
        [&merge](const RadioItemPtr &station) { return merge.removedCodes.contains(station->code()); });
    if (working.size() <= shortListForDump)
        printDiagnostic(QStringLiteral("### list ") + listDump(working));
    else
        printDiagnostic(QStringLiteral("### list of %1 favourites").arg(working.size()));
    sortByOrder(working);
    setList(std::move(working));
    setState(StateData::success);
    for (const PendingFavoriteModelPtr &change : std::as_const(merge.pending))
        resendPendingChange(*change);
    const bool cutAtLimit = merge.cutAtLimit || merge.downloadCutAtLimit;
    endMerge();
    if (cutAtLimit)
        emit limitReached();
}

void FavoriteManager::endMerge()
{
    m_merge.reset();
    emit mergeFinished();
    if (!m_waitingMerges.isEmpty() && !m_merge)
        mergeDownload(m_waitingMerges.takeFirst());
}

QHash<QString, QList<FavoriteLocalModelPtr>> FavoriteManager::storedFavoritesByCode(bool *failed) const
{
    const auto records = m_dependencies.context->fetch<FavoriteLocalModel>();
    if (failed)
        *failed = !records.ok();
    QHash<QString, QList<FavoriteLocalModelPtr>> byCode;
    for (const FavoriteLocalModelPtr &record : records.valueOr({}))
        byCode[record->code().value_or(QString())].append(record);
    return byCode;
}

void FavoriteManager::sendUpload(const Model &model, const QString &code, std::function<void()> afterReply)
{
    HttpRequest request =
        HttpRequest::post(backendAddress(*m_dependencies.session, QStringLiteral("/stations/favorite")));
    for (const auto &[name, value] : authorizationHeaders())
        request.header(name, value);
    request.jsonBody(model.toJson(m_dependencies.now())).validate().printAsCurl();
    // The answer acknowledges the change that was pending when the upload left, not a later one.
    const quint64 revision = m_pendingRevisions.value(code);
    m_dependencies.session->send(
        request, this,
        [this, code, revision, afterReply = std::move(afterReply)](const HttpResponse<QByteArray> &response) {
            if (response.succeeded() && m_pendingRevisions.value(code) == revision) {
                if (const PendingFavoriteModelPtr change = pendingChange(code)) {
                    m_acknowledged.insert(code, {++m_exchanges, change->isfavorite().value_or(true)});
                    m_dependencies.context->remove(change);
                    (void)saveStore();
                }
            }
            if (afterReply)
                afterReply();
        });
}

void FavoriteManager::uploadFavorite(const RadioItemPtr &station)
{
    uploadFavoriteAt(station, positionOf(station), fetchStoredFavorite(*station));
}

void FavoriteManager::uploadFavoriteAt(const RadioItemPtr &station, qsizetype position,
                                       const FavoriteLocalModelPtr &stored)
{
    Model model;
    model.id = station->id();
    model.order = position >= 0 ? position : 0;
    model.isfavorite = stored != nullptr;
    model.modificationdate = (stored ? stored->updated_at() : std::nullopt).value_or(m_dependencies.now());
    sendUpload(model, station->code(), {});
}

void FavoriteManager::uploadFavoriteState(const RadioItemPtr &station, bool isFavorite)
{
    if (m_token->token().isEmpty())
        return;
    notePendingChange(*station, isFavorite);
    (void)saveStore();
    const qsizetype position = positionOf(station);
    const FavoriteLocalModelPtr stored = fetchStoredFavorite(*station);
    Model model;
    model.id = station->id();
    model.order = position >= 0 ? position : orderOfUnordered;
    model.isfavorite = isFavorite;
    model.modificationdate = (stored ? stored->updated_at() : std::nullopt).value_or(m_dependencies.now());
    sendUpload(model, station->code(), [self = QPointer<FavoriteManager>(this)] {
        if (self)
            self->reloadFavorites();
    });
}

void FavoriteManager::uploadFavoritesOrder()
{
    const QList<RadioItemPtr> stations = m_list;
    for (const RadioItemPtr &station : stations)
        uploadFavorite(station);
    sortFavorites();
}

void FavoriteManager::fetchStationByCode(const QString &code, StationLookup done)
{
    HttpRequest request = HttpRequest::get(stationsAddress(QStringLiteral("/getid")));
    request.query(QStringLiteral("code"), code).validate().printAsCurl();
    printDiagnostic(request.url().toString(QUrl::FullyEncoded));
    m_dependencies.session->sendDecoding<RadioItemModel>(
        request, sharedJSONDecoder(), this,
        [done = std::move(done)](const HttpResponse<RadioItemPtr> &response) {
            if (response.succeeded() && response.value())
                done(response.value(), {});
            else
                done(nullptr,
                     response.succeeded() ? QStringLiteral("No station") : response.error().description());
        });
}

void FavoriteManager::refreshStoredFavorites(std::function<void()> done)
{
    // The pass goes by code, so it holds no stations of a list that has been replaced meanwhile;
    // a new pass takes over from one still running, and ends for both.
    if (done)
        m_refreshesWaiting.append(std::move(done));
    QStringList codes;
    codes.reserve(m_list.size());
    for (const RadioItemPtr &station : std::as_const(m_list))
        codes.append(station->code());
    refreshFromCatalogue(std::move(codes), 0, ++m_refreshPasses);
}

void FavoriteManager::refreshFromCatalogue(QStringList codes, qsizetype index, quint64 pass)
{
    if (pass != m_refreshPasses)
        return;
    if (index >= codes.size()) {
        (void)saveStore();
        for (const std::function<void()> &done : std::exchange(m_refreshesWaiting, {}))
            done();
        return;
    }
    const QString code = codes.at(index);
    fetchStationByCode(code, [this, codes = std::move(codes), index, pass](const RadioItemPtr &found,
                                                                           const QString &) mutable {
        const auto listed = m_listedPositions.constFind(found ? found->code() : QString());
        if (found && pass == m_refreshPasses && listed != m_listedPositions.cend())
            refreshStoredFavorite(*m_list.at(*listed), *found);
        refreshFromCatalogue(std::move(codes), index + 1, pass);
    });
}

void FavoriteManager::refreshStoredFavorite(RadioItemModel &listed, const RadioItemModel &found)
{
    const FavoriteLocalModelPtr stored = fetchStoredFavorite(listed);
    if (!stored)
        return;
    if (found.name() != listed.name()) {
        listed.setName(found.name());
        stored->setName(found.name());
    }
    if (found.metadata() != listed.metadata()) {
        listed.setMetadata(found.metadata());
        stored->setMetadata(found.metadata());
    }
    if (found.regex() != listed.regex()) {
        listed.setRegex(found.regex());
        stored->setRegex(found.regex());
    }
    if (stored->streams()) {
        QSet<QString> storedIds;
        for (const StreamLocalModelPtr &stream : *stored->streams()) {
            if (stream->ids())
                storedIds.insert(*stream->ids());
        }
        for (const RadioStreamPtr &stream : found.streams()) {
            if (!storedIds.contains(stream->id()))
                stored->appendStream(StreamLocalModel::fromStream(*stream, stored));
        }
    }
    for (const RadioStreamPtr &stream : found.streams()) {
        const QList<StreamLocalModelPtr> storedStreams =
            stored->streams().value_or(QList<StreamLocalModelPtr>());
        const auto match =
            std::find_if(storedStreams.cbegin(), storedStreams.cend(),
                         [&](const StreamLocalModelPtr &item) { return item->ids() == stream->id(); });
        if (match != storedStreams.cend() && (*match)->url() != stream->url())
            (*match)->setUrl(stream->url());
    }
}

// --- Hand-over from the application group

void FavoriteManager::checkMigration()
{
    const FileManagerHelper group(m_dependencies.appGroupID);
    group.write(markerText, markerFileName);
    if (!m_dependencies.settings)
        return;
    switch (m_dependencies.settings->migration_status()) {
    case RadioUserDefaults::MigrationStatus::none: {
        const std::optional<QString> text = group.read(migrationFileName);
        if (text && text->size() >= shortestMigrationText)
            setMigrationIsAvailable(true);
        break;
    }
    case RadioUserDefaults::MigrationStatus::migration:
        startMigration();
        break;
    case RadioUserDefaults::MigrationStatus::complete:
        break;
    }
}

void FavoriteManager::startMigration()
{
    RadioUserDefaults *settings = m_dependencies.settings;
    if (settings)
        settings->setMigration_status(RadioUserDefaults::MigrationStatus::migration);
    setMigrationIsAvailable(false);
    const std::optional<QString> text = FileManagerHelper(m_dependencies.appGroupID).read(migrationFileName);
    if (!text) {
        if (settings)
            settings->setMigration_status(RadioUserDefaults::MigrationStatus::complete);
        emit migrationFinished();
        return;
    }
    const QStringList codes = text->split(QLatin1Char(','));
    QMetaObject::invokeMethod(
        this, [this, codes] { importCodes(codes, 0); }, Qt::QueuedConnection);
}

void FavoriteManager::importCodes(QStringList codes, qsizetype index)
{
    if (index < codes.size()) {
        fetchStationByCode(codes.at(index),
                           [this, codes, index](const RadioItemPtr &station, const QString &error) {
                               if (station)
                                   addFavorite(station);
                               else
                                   printDiagnostic(error);
                               importCodes(codes, index + 1);
                           });
        return;
    }
    if (m_dependencies.settings)
        m_dependencies.settings->setMigration_status(RadioUserDefaults::MigrationStatus::complete);
    for (qsizetype position = 0; position < m_list.size(); ++position)
        updateStoredOrder(*m_list.at(position), position);
    if (saveStore())
        sortFavorites();
    emit migrationFinished();
}
