/*
 * Keeps two indexes over the store, favourites by code with a list each and pending changes by
 * code with one each, each built by one full fetch on first use and then kept up by this class's
 * inserts and removals. Entries whose record is no longer inserted are pruned as they are read. A
 * failed save of the context drops both indexes, so the next read fetches again; m_storeReads
 * counts those fetches.
 */
#include "services/favorites/storedfavorites.h"

#include "data/store/modelcontext.h"

namespace {

template<typename Record>
bool isLive(const std::shared_ptr<Record> &record)
{
    // A null record, or one the context no longer holds, is dead.
    return record && record->isInserted();
}

} // namespace

StoredFavorites::StoredFavorites(ModelContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    // A failed save takes back inserts and removals the index has already followed.
    connect(&m_context, &ModelContext::saveFailed, this, [this] { forget(); });
}

void StoredFavorites::forget()
{
    m_favoritesIndexed = false;
    m_pendingIndexed = false;
    m_favorites.clear();
    m_pending.clear();
}

StoreResult<QList<FavoriteLocalModelPtr>> StoredFavorites::all()
{
    return m_context.fetch<FavoriteLocalModel>();
}

// A failed fetch leaves the index unbuilt, so the next call fetches again; records without a code
// are left out.
bool StoredFavorites::indexFavorites()
{
    if (m_favoritesIndexed)
        return true;
    const auto records = m_context.fetch<FavoriteLocalModel>();
    ++m_storeReads;
    if (!records)
        return false;
    m_favorites.clear();
    m_favorites.reserve(records.value().size());
    for (const FavoriteLocalModelPtr &record : records.value()) {
        if (const std::optional<QString> code = record->code())
            m_favorites[*code].append(record);
    }
    m_favoritesIndexed = true;
    return true;
}

// An empty list means no record or a failed fetch; only `failed` tells the two apart. Dead records
// are dropped from the index here, and the code's entry with them when none is left.
QList<FavoriteLocalModelPtr> StoredFavorites::withCode(const QString &code, bool *failed)
{
    const bool indexed = indexFavorites();
    if (failed)
        *failed = !indexed;
    if (!indexed)
        return {};
    const auto found = m_favorites.find(code);
    if (found == m_favorites.end())
        return {};
    found->removeIf([](const FavoriteLocalModelPtr &record) { return !isLive(record); });
    if (found->isEmpty()) {
        m_favorites.erase(found);
        return {};
    }
    return *found;
}

FavoriteLocalModelPtr StoredFavorites::first(const QString &code)
{
    const QList<FavoriteLocalModelPtr> records = withCode(code);
    return records.isEmpty() ? nullptr : records.first();
}

void StoredFavorites::insert(const FavoriteLocalModelPtr &record)
{
    // A null or already inserted record is ignored.
    if (!record || record->isInserted())
        return;
    // Indexed before the insert, so the new record is not counted twice.
    const bool indexed = indexFavorites();
    m_context.insert(record);
    // The index follows only an insert the context took, and only when it was built.
    if (indexed && record->isInserted()) {
        if (const std::optional<QString> code = record->code())
            m_favorites[*code].append(record);
    }
}

void StoredFavorites::remove(const FavoriteLocalModelPtr &record)
{
    if (!record)
        return;
    // The store removes the record whether or not it was indexed; the index drops only its first
    // matching entry.
    m_context.remove(record);
    if (!m_favoritesIndexed)
        return;
    if (const std::optional<QString> code = record->code()) {
        const auto found = m_favorites.find(*code);
        if (found != m_favorites.end()) {
            found->removeOne(record);
            if (found->isEmpty())
                m_favorites.erase(found);
        }
    }
}

bool StoredFavorites::indexPending()
{
    if (m_pendingIndexed)
        return true;
    const auto changes = m_context.fetch<PendingFavoriteModel>();
    ++m_storeReads;
    if (!changes)
        return false;
    m_pending.clear();
    // When the store holds several changes for one code, the first fetched is indexed.
    for (const PendingFavoriteModelPtr &change : changes.value()) {
        const QString code = change->code().value_or(QString());
        if (!m_pending.contains(code))
            m_pending.insert(code, change);
    }
    m_pendingIndexed = true;
    return true;
}

PendingFavoriteModelPtr StoredFavorites::pendingChange(const QString &code)
{
    if (!indexPending())
        return nullptr;
    const auto found = m_pending.find(code);
    if (found == m_pending.end())
        return nullptr;
    // A dead entry is erased as it is found, so the next look-up for the code skips it.
    if (!isLive(*found)) {
        m_pending.erase(found);
        return nullptr;
    }
    return *found;
}

QHash<QString, PendingFavoriteModelPtr> StoredFavorites::pendingChanges()
{
    if (!indexPending())
        return {};
    // The caller gets a copy of the pruned index, not a reference to it.
    m_pending.removeIf([](const auto &entry) { return !isLive(entry.value()); });
    return m_pending;
}

void StoredFavorites::insertPending(const PendingFavoriteModelPtr &change)
{
    if (!change || change->isInserted())
        return;
    const bool indexed = indexPending();
    m_context.insert(change);
    const QString code = change->code().value_or(QString());
    // An inserted change joins the index only when the code has no live one there, so the earlier
    // change keeps its place.
    if (indexed && change->isInserted() && !isLive(m_pending.value(code)))
        m_pending.insert(code, change);
}

void StoredFavorites::removePending(const PendingFavoriteModelPtr &change)
{
    if (!change)
        return;
    m_context.remove(change);
    if (!m_pendingIndexed)
        return;
    const QString code = change->code().value_or(QString());
    // The index entry goes only if it is this very change, so removing a duplicate leaves the
    // indexed one.
    if (m_pending.value(code) == change)
        m_pending.remove(code);
}

StoreResult<void> StoredFavorites::save()
{
    // A change the store cannot take now is refused, not kept for the end of another program's lock:
    // the screens say so, and what is uploaded follows what is stored.
    return m_context.save(ModelContext::WhenInUse::refuse);
}
