#include "services/favorites/favoritemerge.h"

#include "services/favorites/storedfavorites.h"

#include <QMetaObject>

namespace {

// Favourites a merge works through per turn of the event loop: a few milliseconds' work, so waiting
// input is handled between slices even for tens of thousands of favourites.
constexpr qsizetype favoritesPerSlice = 1000;

} // namespace

struct FavoriteMerge::Run
{
    enum class Step { uploads, additions, orders, removals, publish };

    QList<RadioItemPtr> working;
    QList<RadioItemPtr> backend;
    QBitArray partial;
    std::optional<quint64> sentAt;
    bool downloadCutAtLimit = false;
    bool fillsFromSurplus = false;

    // What the merge works out when it starts, and again when the list changed under it.
    quint64 listRevision = 0;
    QSet<QString> workingCodes;
    bool storeFailed = false;
    QHash<QString, PendingFavoriteModelPtr> pending;
    QHash<QString, bool> standing;
    QList<std::pair<RadioItemPtr, qsizetype>> lacking;
    bool addsNone = false; // the backend's favourites the device lacks do not all fit

    Step step = Step::uploads;
    qsizetype next = 0;
    bool changed = false;
    bool cutAtLimit = false;
    QSet<QString> removedCodes;

    bool standsAs(const QString &code, bool isFavorite) const
    {
        const auto found = standing.constFind(code);
        return found != standing.cend() && *found == isFavorite;
    }
    // The backend favourite at `index`, which step 2 would list.
    bool wouldAdd(qsizetype index) const
    {
        const RadioItemModel &remote = *backend.at(index);
        return !workingCodes.contains(remote.code()) && remote.isremoved() == false &&
               !standsAs(remote.code(), false) && !(index < partial.size() && partial.testBit(index));
    }
};

FavoriteMerge::FavoriteMerge(Host &host, StoredFavorites &stored, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_stored(stored)
{}

FavoriteMerge::~FavoriteMerge() = default;

void FavoriteMerge::merge(Download download)
{
    if (m_run) {
        // The newer download says all the older one did: only the latest waits.
        if (m_waiting && download.fillsFromSurplus == false)
            download.fillsFromSurplus = m_waiting->fillsFromSurplus;
        m_waiting = std::move(download);
        return;
    }
    start(std::move(download));
}

void FavoriteMerge::cancel()
{
    ++m_generation;
    m_run.reset();
    m_waiting.reset();
}

void FavoriteMerge::start(Download download)
{
    m_run = std::make_unique<Run>();
    Run &run = *m_run;
    run.working = download.working ? std::move(*download.working) : m_host.mergedList();
    run.backend = std::move(download.backend);
    run.partial = std::move(download.partial);
    run.sentAt = download.sentAt;
    run.downloadCutAtLimit = download.cutAtLimit;
    run.fillsFromSurplus = download.fillsFromSurplus;
    prepare(run);
    // The first slice at once: a merge of a few favourites is over before this returns.
    runSlice(++m_generation);
}

void FavoriteMerge::prepare(Run &run)
{
    // Every look-up below goes through a hash; the additions are stored a slice at a time.
    run.listRevision = m_host.mergedListRevision();
    run.workingCodes.clear();
    run.workingCodes.reserve(run.working.size());
    for (const RadioItemPtr &station : std::as_const(run.working))
        run.workingCodes.insert(station->code());
    QSet<QString> backendCodes;
    backendCodes.reserve(run.backend.size());
    for (const RadioItemPtr &station : std::as_const(run.backend))
        backendCodes.insert(station->code());
    run.storeFailed = !m_stored.readable();

    run.pending.clear();
    run.standing = m_host.standingChanges(run.backend, run.sentAt, run.pending);

    run.lacking.clear();
    QHash<QString, qsizetype> positions;
    const QList<RadioItemPtr> &list = m_host.mergedList();
    for (const RadioItemPtr &local : std::as_const(run.working)) {
        if (backendCodes.contains(local->code()) || run.pending.contains(local->code()))
            continue;
        if (positions.isEmpty()) {
            positions.reserve(list.size());
            for (qsizetype position = list.size() - 1; position >= 0; --position)
                positions.insert(list.at(position)->id(), position);
        }
        run.lacking.append({local, positions.value(local->id(), -1)});
    }
    decideAdditions(run);
    run.step = Run::Step::uploads;
    run.next = 0;
    run.changed = false;
    run.removedCodes.clear();
}

void FavoriteMerge::decideAdditions(Run &run)
{
    // At sign-in the backend's favourites fill the room the limit leaves, the first ones first.
    // Later a place the listener frees stays the listener's: the backend's favourites come only
    // when every one the device lacks fits.
    run.cutAtLimit = run.downloadCutAtLimit;
    run.addsNone = false;
    if (run.fillsFromSurplus)
        return;
    QSet<QString> adding;
    for (qsizetype index = 0; index < run.backend.size(); ++index) {
        if (run.wouldAdd(index))
            adding.insert(run.backend.at(index)->code());
    }
    if (adding.isEmpty())
        return;
    if (run.downloadCutAtLimit || run.working.size() + adding.size() > m_host.mergeLimit()) {
        run.addsNone = true;
        run.cutAtLimit = true;
    }
}

void FavoriteMerge::runSlice(quint64 generation)
{
    if (!m_run || generation != m_generation)
        return;
    Run &run = *m_run;
    if (run.listRevision != m_host.mergedListRevision()) {
        // The list changed under the merge (a star, a move, a load): it starts again from the list
        // as it is now. What it stored so far stays and is not stored twice.
        run.working = m_host.mergedList();
        prepare(run);
    }
    qsizetype budget = favoritesPerSlice;
    while (budget > 0) {
        bool going = true;
        switch (run.step) {
        case Run::Step::uploads:
            going = sendLacking(run, budget);
            break;
        case Run::Step::additions:
            going = addRemote(run, budget);
            break;
        case Run::Step::orders:
            going = takeNewerOrders(run, budget);
            break;
        case Run::Step::removals:
            going = removeRemoved(run, budget);
            break;
        case Run::Step::publish:
            publish(run);
            return;
        }
        if (!going)
            return;
    }
    // The rest on a later turn, behind what waits in the event queue.
    QMetaObject::invokeMethod(
        this, [this, generation] { runSlice(generation); }, Qt::QueuedConnection);
}

bool FavoriteMerge::sendLacking(Run &run, qsizetype &budget)
{
    // Favourites the backend lacks: sent a few at a time while the merge goes on.
    if (!run.lacking.isEmpty())
        m_host.sendLacking(run.lacking);
    --budget;
    run.step = Run::Step::additions;
    run.next = 0;
    return true;
}

bool FavoriteMerge::addRemote(Run &run, qsizetype &budget)
{
    // Favourites the device lacks, unless the listener removed them here.
    for (; run.next < run.backend.size() && budget > 0; ++run.next, --budget) {
        const RadioItemPtr &remote = run.backend.at(run.next);
        if (!run.wouldAdd(run.next) || run.addsNone)
            continue;
        if (run.working.size() >= m_host.mergeLimit()) {
            run.cutAtLimit = true;
            continue;
        }
        const QString &code = remote->code();
        run.working.append(remote);
        run.workingCodes.insert(code);
        if (run.storeFailed || m_stored.first(code))
            continue;
        m_stored.insert(FavoriteLocalModel::fromStation(*remote));
    }
    if (run.next == run.backend.size()) {
        run.step = Run::Step::orders;
        run.next = 0;
    }
    return saveStep();
}

bool FavoriteMerge::takeNewerOrders(Run &run, qsizetype &budget)
{
    // Favourites on both sides.
    const QDateTime now = m_host.mergeNow();
    for (; run.next < run.backend.size() && budget > 0; ++run.next, --budget) {
        const RadioItemPtr &remote = run.backend.at(run.next);
        if (run.standing.contains(remote->code()))
            continue; // the position set here is newer
        if (!run.workingCodes.contains(remote->code()))
            continue;
        const FavoriteLocalModelPtr record = m_stored.first(remote->code());
        const std::optional<QDateTime> storedDate = record ? record->modificationdate() : std::nullopt;
        const QDateTime localDate = storedDate.value_or(now.toLocalTime().addYears(-1));
        const QDateTime remoteDate = remote->modificationdate().value_or(now);
        if (!(localDate < remoteDate))
            continue;
        if (!record) {
            run.changed = true;
            continue;
        }
        const qint64 newOrder = remote->order().value_or(0);
        if (record->order() != newOrder) {
            record->setOrder(newOrder);
            run.changed = true;
        }
        record->setModificationdate(remote->modificationdate().value_or(now));
    }
    if (run.next == run.backend.size()) {
        run.step = Run::Step::removals;
        run.next = 0;
    }
    return saveStep();
}

bool FavoriteMerge::removeRemoved(Run &run, qsizetype &budget)
{
    // Favourites removed on the backend, unless the listener added them here since.
    for (; run.next < run.backend.size() && budget > 0; ++run.next, --budget) {
        const RadioItemPtr &remote = run.backend.at(run.next);
        if (remote->isremoved() != true || run.standsAs(remote->code(), true))
            continue;
        if (const FavoriteLocalModelPtr record = m_stored.first(remote->code()))
            m_stored.remove(record);
        run.removedCodes.insert(remote->code());
    }
    if (run.next == run.backend.size())
        run.step = Run::Step::publish;
    return saveStep();
}

bool FavoriteMerge::saveStep()
{
    if (m_host.saveMerged())
        return true;
    // What the earlier steps stored stays; the list shows the stored favourites.
    finish();
    return false;
}

void FavoriteMerge::publish(Run &run)
{
    if (run.changed)
        m_host.reloadStored();
    QList<RadioItemPtr> working = std::move(run.working);
    working.removeIf(
        [&run](const RadioItemPtr &station) { return run.removedCodes.contains(station->code()); });
    const QHash<QString, PendingFavoriteModelPtr> pending = std::move(run.pending);
    m_host.publishMerged(std::move(working), pending, run.cutAtLimit);
    finish();
}

void FavoriteMerge::finish()
{
    ++m_generation;
    m_run.reset();
    emit finished();
    if (m_waiting && !m_run) {
        Download next = std::move(*m_waiting);
        m_waiting.reset();
        start(std::move(next));
    }
}
