/*
 * Keeps the store's records in memory, one list per entity type, and writes the changes made to
 * them back to an SQLite store. A type's rows are read on its first fetch, except favourites and
 * their streams, which load together as one graph, either at once or a slice per event-loop turn,
 * and are linked by key and list position. Inserts, removals and value changes are collected as
 * pending changes. Each turn's end announces the touched types and then saves them in one
 * transaction. While another program holds a lock, a save moves the changes to kept lists and a
 * timer retries them until one gets through, or until the program quits.
 */
#include "data/store/modelcontext.h"

#include "data/store/favoritelocalmodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/sqlitehandle.h"
#include "data/store/sqlschema.h"
#include "data/store/storeerrorkind.h"
#include "data/store/streamlocalmodel.h"
#include "data/util/diagnostics.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <sqlite3.h>

namespace {

// Turns a record's value into the value bound to its column: a Bool gives 1 or 0, a Date its
// milliseconds since the epoch (1970-01-01T00:00:01Z gives 1000), a Float a double, an Integer a
// 64-bit integer, and any other kind its text. An invalid value stays invalid, and columnValues
// binds it as NULL.
QVariant columnValue(const QVariant &stored, PropertyKind kind)
{
    if (!stored.isValid())
        return QVariant(); // NULL of the column's type is bound by QSQLITE as NULL
    switch (kind) {
    case PropertyKind::Bool:
        return stored.toBool() ? 1 : 0;
    case PropertyKind::Date:
        return stored.toDateTime().toMSecsSinceEpoch();
    case PropertyKind::Float:
        return double(stored.toFloat());
    case PropertyKind::Integer:
        return stored.toLongLong();
    default:
        return stored.toString();
    }
}

// Reverses columnValue for a value read from a column: an integer other than 0 is a true Bool (5
// gives true, 0 false), and a Date is read as UTC milliseconds. A NULL column gives an invalid
// value whatever the kind.
QVariant storedValue(const QVariant &column, PropertyKind kind)
{
    if (column.isNull())
        return QVariant();
    switch (kind) {
    case PropertyKind::Bool:
        return column.toLongLong() != 0;
    case PropertyKind::Date:
        return QDateTime::fromMSecsSinceEpoch(column.toLongLong(), Qt::UTC);
    case PropertyKind::Float:
        return column.toFloat();
    case PropertyKind::Integer:
        return column.toLongLong();
    default:
        return column.toString();
    }
}

// Its kind is asked of the connection before anything else runs on it (a rollback clears it).
StoreError sqlError(const QString &what, const QSqlError &error, const QSqlDatabase &database)
{
    return StoreError(what + QStringLiteral(": ") + error.text(), StoreErrorKind::of(error, database));
}

} // namespace

// One loaded row: the record, and for relationships the related row's key (-1: none; for the
// to-many end 1 when the list is present) and the position in the owner's list.
struct ModelContext::LoadedRow
{
    PersistentModelPtr record;
    qint64 relatedKey = -1;
    // Set only by a to-one property, from the column that follows the related key; loadRows leaves
    // it 0 for any other row.
    qint64 position = 0;
};

// A load of the favourite graph that reads its rows a slice per turn of the event loop.
struct ModelContext::FavoriteGraphLoad
{
    // A caller of loadFavoritesInSlices that joined a load already running. The QPointer clears
    // when the receiver is destroyed, and a cleared entry's callback is skipped.
    struct Waiting
    {
        QPointer<QObject> receiver;
        std::function<void(const StoreResult<void> &)> done;
    };

    // Rows read so far, in key order: the last row's key is where the next slice starts reading.
    QList<LoadedRow> favoriteRows;
    QList<LoadedRow> streamRows;
    // Set once a slice of the type returns fewer rows than the limit, or when it read without a
    // limit. Streams are read only after this becomes true.
    bool favoritesRead = false;
    bool streamsRead = false;
    QList<Waiting> waiting;
};

namespace {

// Rows read per turn of the event loop by a load in slices: a few milliseconds' work.
constexpr qsizetype rowsPerSlice = 2000;

} // namespace

struct ModelContext::Private
{
    struct Entity
    {
        // Set once the type's rows have been read. Records inserted before then are already in
        // records, and the loaded rows go in front of them.
        bool loaded = false;
        QList<PersistentModelPtr> records; // live records: loaded rows in key order, then inserts
    };

    // Keyed by the schema's address; operator[] creates an empty, unloaded entry the first time a
    // type is asked for.
    QHash<const EntitySchema *, Entity> entities;
    QList<PersistentModelPtr> pendingInserts;   // in insertion order
    QList<PersistentModelPtr> pendingDeletions; // saved rows to delete
    QSet<PersistentModel *> pendingUpdates;     // saved (or kept) rows whose values changed

    // Changes a save kept when another program held a lock on the store, written by the next save
    // that gets through; lockRetry tries one while any wait. To the records they are stored values.
    struct KeptDeletion
    {
        const EntitySchema *schema = nullptr;
        qint64 key = 0; // its record has left the context
    };
    struct KeptUpdate
    {
        PersistentModelPtr record;
        quint64 properties = 0; // as PersistentModel::propertiesToWrite()
    };
    QList<PersistentModelPtr> keptInserts; // in insertion order
    QList<KeptDeletion> keptDeletions;
    QHash<PersistentModel *, KeptUpdate> keptUpdates; // saved rows only
    // Started by keepChangesForTheLock, it calls writeKeptChanges every lockRetryInterval. It
    // stops when a save gets through or when nothing is kept.
    QTimer lockRetry;
    // The busy timeout saveAtQuit sets before the last save if changes are kept; setLockWaitAtQuit
    // changes it.
    std::chrono::milliseconds lockWaitAtQuit{2000};

    // Change announcements for the current turn of the event loop.
    QList<const EntitySchema *> touchedEntities;
    QHash<const EntitySchema *, QList<PersistentModel *>> updatedThisTurn; // in order of change
    QSet<const PersistentModel *> updatedThisTurnSeen; // the same records, to ask in constant time
    // Makes sure only one endOfTurn is queued at a time, however many changes are made in a turn.
    bool endOfTurnScheduled = false;
    bool quitHookInstalled = false;
    // Another program held a lock on the store at the last read or write of it.
    bool storeInUse = false;
    // The kind of the latest failed save. A save that gets through leaves it as it was.
    StoreError::Kind lastSaveFailure = StoreError::Kind::other;
    std::unique_ptr<FavoriteGraphLoad> graphLoad; // while the favourites are loaded in slices

    // Looks up the container's named connection without opening it.
    QSqlDatabase database(const ModelContainer &container) const
    {
        return QSqlDatabase::database(container.connectionName(), false);
    }
};

// The retry timer's timeout writes the kept changes; it is only started once a save keeps changes
// for a lock.
ModelContext::ModelContext(ModelContainer &container)
    : d(std::make_unique<Private>())
    , m_container(container)
{
    d->lockRetry.setInterval(lockRetryInterval);
    connect(&d->lockRetry, &QTimer::timeout, this, &ModelContext::writeKeptChanges);
}

// Detaches every live record and every record waiting for deletion, so that records outliving the
// context no longer point at it.
ModelContext::~ModelContext()
{
    for (auto entity = d->entities.cbegin(); entity != d->entities.cend(); ++entity) {
        for (const PersistentModelPtr &record : entity->records)
            record->m_context = nullptr;
    }
    for (const PersistentModelPtr &record : std::as_const(d->pendingDeletions))
        record->m_context = nullptr;
}

namespace {

// Compares by schema address: only the two schemas of the favourite graph load together.
bool isFavoriteGraph(const EntitySchema &schema)
{
    return &schema == &FavoriteLocalModel::entitySchema() || &schema == &StreamLocalModel::entitySchema();
}

} // namespace

// Selects the key column first and then every column of SqlSchema::columns(schema), keeping only
// rows whose key is above after, ordered by key, with at most limit rows when one is given. A
// to-one property takes two columns, the related key and the position; a to-many property takes
// one, whose NULL or non-NULL value gives its flag. Any other property takes one column, stored by
// property index. A prepare or exec failure returns the error with its store kind.
StoreResult<QList<ModelContext::LoadedRow>> ModelContext::loadRows(const QString &connectionName,
                                                                   const EntitySchema &schema, qint64 after,
                                                                   std::optional<qsizetype> limit)
{
    QSqlDatabase database = QSqlDatabase::database(connectionName, false);
    QStringList selected{SqlSchema::quoted(QString::fromUtf8(SqlSchema::primaryKeyColumn))};
    for (const SqlSchema::Column &column : SqlSchema::columns(schema))
        selected.append(SqlSchema::quoted(column.name));
    QSqlQuery query(database);
    // Each row is read once in order, so the query need not keep earlier rows.
    query.setForwardOnly(true);
    const QString columns = selected.join(QStringLiteral(", "));
    const QString table = SqlSchema::tableName(schema);
    // A slice reads the next rows by key, so no statement stays open between slices.
    bool executed = query.prepare(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY 1%4")
            .arg(columns, table, selected.first(), limit ? QStringLiteral(" LIMIT ?") : QString()));
    query.addBindValue(after);
    if (limit)
        query.addBindValue(qint64(*limit));
    executed = executed && query.exec();
    if (!executed)
        return sqlError(QStringLiteral("Cannot fetch %1").arg(schema.name), query.lastError(), database);

    QList<LoadedRow> rows;
    while (query.next()) {
        LoadedRow row;
        // A fresh record of the schema's type, carrying the row's key.
        row.record = schema.make();
        row.record->m_rowId = query.value(0).toLongLong();
        int column = 1;
        for (int index = 0; index < schema.properties.size(); ++index) {
            const PropertySchema &property = schema.properties[index];
            const QVariant value = query.value(column++);
            if (property.kind == PropertyKind::ToOne) {
                // A NULL key becomes -1: no related row.
                row.relatedKey = value.isNull() ? -1 : value.toLongLong();
                row.position = query.value(column++).toLongLong();
            } else if (property.kind == PropertyKind::ToMany) {
                row.relatedKey = value.isNull() ? 0 : 1; // list present flag
            } else {
                row.record->m_attributes[static_cast<size_t>(index)] = storedValue(value, property.kind);
            }
        }
        rows.append(row);
    }
    return rows;
}

// Reads a type's rows on its first call only; a favourite or stream schema loads both types
// together through loadFavoriteGraph. The loaded records are marked saved, so they start with
// nothing pending, and are put before any records inserted while the type was unloaded. A failed
// read leaves the type unloaded, so the next call reads again.
StoreResult<void> ModelContext::ensureLoaded(const EntitySchema &schema)
{
    if (d->entities[&schema].loaded)
        return {};
    if (isFavoriteGraph(schema))
        return loadFavoriteGraph();

    auto rows = loadRows(m_container.connectionName(), schema);
    // Only a failure is reported: a read that gets through says nothing about whether a write
    // would.
    if (!rows)
        noteStoreLock(&rows.error());
    if (!rows)
        return rows.error();
    QList<PersistentModelPtr> loaded;
    for (const LoadedRow &row : rows.value()) {
        row.record->m_context = this;
        row.record->markSaved();
        loaded.append(row.record);
    }
    Private::Entity &entity = d->entities[&schema];
    entity.records = loaded + entity.records;
    entity.loaded = true;
    return {};
}

// Completes the favourite graph before returning. It goes on from a slice load already running,
// keeping its rows, or starts a new one. With no limit, the first slice reads every remaining
// favourite and, in the same call, every remaining stream. A failure drops the partial load and
// hands the error to any waiting callers.
StoreResult<void> ModelContext::loadFavoriteGraph()
{
    if (!d->graphLoad)
        d->graphLoad = std::make_unique<FavoriteGraphLoad>();
    for (;;) {
        const StoreResult<bool> read = loadFavoriteGraphSlice(std::nullopt);
        if (!read) {
            const StoreError error = read.error();
            failFavoriteGraphLoad(error);
            return error;
        }
        if (read.value())
            return finishFavoriteGraph();
    }
}

// Reads one slice: favourites first, until they are complete, and then, in the same call, streams.
// It returns true once both are complete. With a limit of 2000 and 4500 favourites, the first two
// calls each read 2000 and return false. The third reads 500, which completes the favourites, and
// then up to 2000 streams. A type with exactly 2000 rows needs one more slice, which reads
// nothing, to be seen as complete.
StoreResult<bool> ModelContext::loadFavoriteGraphSlice(std::optional<qsizetype> limit)
{
    FavoriteGraphLoad &load = *d->graphLoad;
    const auto readInto = [this, &limit](const EntitySchema &schema, QList<LoadedRow> &rows,
                                         bool &complete) -> StoreResult<void> {
        // The smallest qint64 reads from the first row; after that, reading starts above the last
        // key read.
        const qint64 after =
            rows.isEmpty() ? std::numeric_limits<qint64>::min() : *rows.last().record->m_rowId;
        auto slice = loadRows(m_container.connectionName(), schema, after, limit);
        if (!slice)
            noteStoreLock(&slice.error());
        if (!slice)
            return slice.error();
        complete = !limit || slice.value().size() < *limit;
        rows.append(slice.value());
        return {};
    };
    if (!load.favoritesRead) {
        const StoreResult<void> read =
            readInto(FavoriteLocalModel::entitySchema(), load.favoriteRows, load.favoritesRead);
        if (!read)
            return read.error();
        if (!load.favoritesRead)
            return false;
    }
    if (!load.streamsRead) {
        const StoreResult<void> read =
            readInto(StreamLocalModel::entitySchema(), load.streamRows, load.streamsRead);
        if (!read)
            return read.error();
    }
    return load.streamsRead;
}

// Calls done at once when the favourites are already loaded. When a slice load is running, it adds
// the receiver and done to the waiting callers. Otherwise it reads the first slice at once and, if
// more remain, queues the next slice. When the first slice finishes the load or fails, done is
// called before this returns, and receiver is not used.
void ModelContext::loadFavoritesInSlices(QObject *receiver,
                                         std::function<void(const StoreResult<void> &)> done)
{
    if (d->entities[&FavoriteLocalModel::entitySchema()].loaded) {
        done({});
        return;
    }
    if (d->graphLoad) {
        d->graphLoad->waiting.append({receiver, std::move(done)});
        return;
    }
    // The first slice at once: a store of a few favourites is loaded before this returns.
    d->graphLoad = std::make_unique<FavoriteGraphLoad>();
    const StoreResult<bool> read = loadFavoriteGraphSlice(rowsPerSlice);
    if (read && !read.value()) {
        d->graphLoad->waiting.append({receiver, std::move(done)});
        QMetaObject::invokeMethod(
            this, [this] { continueFavoriteGraphLoad(); }, Qt::QueuedConnection);
        return;
    }
    if (!read)
        failFavoriteGraphLoad(read.error());
    // finishFavoriteGraph, as shown, returns success.
    done(read ? finishFavoriteGraph() : read.error());
}

// Reads one slice per queued call, so other events run between slices, and queues itself again
// until the load is complete or fails.
void ModelContext::continueFavoriteGraphLoad()
{
    if (!d->graphLoad)
        return; // a fetch finished it meanwhile
    const StoreResult<bool> read = loadFavoriteGraphSlice(rowsPerSlice);
    if (!read)
        failFavoriteGraphLoad(read.error());
    else if (read.value())
        finishFavoriteGraph();
    else
        QMetaObject::invokeMethod(
            this, [this] { continueFavoriteGraphLoad(); }, Qt::QueuedConnection);
}

// Copies the waiting callers before resetting the load, so the callbacks still have them after the
// load is gone. They are called at once with the error.
void ModelContext::failFavoriteGraphLoad(const StoreError &error)
{
    // Nothing of it is kept: the next fetch reads the rows again.
    const QList<FavoriteGraphLoad::Waiting> waiting =
        d->graphLoad ? d->graphLoad->waiting : QList<FavoriteGraphLoad::Waiting>();
    d->graphLoad.reset();
    for (const FavoriteGraphLoad::Waiting &entry : waiting) {
        if (entry.receiver)
            entry.done(error);
    }
}

// Takes the finished load out of the context, builds a key-to-favourite map, and links each stream
// whose related key names a loaded favourite. Streams with no such favourite stay loaded but
// unlinked. The records are marked saved only after the links are set. Both types' loaded records
// go before any inserted while they were unloaded, and waiting callers are told on a later turn.
StoreResult<void> ModelContext::finishFavoriteGraph()
{
    const std::unique_ptr<FavoriteGraphLoad> load = std::move(d->graphLoad);
    const EntitySchema &favoriteSchema = FavoriteLocalModel::entitySchema();
    const EntitySchema &streamSchema = StreamLocalModel::entitySchema();

    QHash<qint64, FavoriteLocalModelPtr> favoritesByKey;
    favoritesByKey.reserve(load->favoriteRows.size());
    QList<PersistentModelPtr> favorites;
    favorites.reserve(load->favoriteRows.size());
    for (const LoadedRow &row : std::as_const(load->favoriteRows)) {
        auto favorite = std::static_pointer_cast<FavoriteLocalModel>(row.record);
        // A flag of 1 means the favourite had a stream list even if no stream links to it: an
        // empty list, not none.
        if (row.relatedKey == 1)
            favorite->m_streams = QList<StreamLocalModelPtr>();
        favorite->m_context = this;
        favoritesByKey.insert(*favorite->m_rowId, favorite);
        favorites.append(favorite);
    }

    QList<LoadedRow> linked;
    QList<PersistentModelPtr> streams;
    streams.reserve(load->streamRows.size());
    for (const LoadedRow &row : std::as_const(load->streamRows)) {
        row.record->m_context = this;
        streams.append(row.record);
        if (favoritesByKey.contains(row.relatedKey))
            linked.append(row);
    }
    // Puts each favourite's streams back in list order: positions 2, 0, 1 are appended as 0, 1, 2.
    // The stable sort keeps key order between equal positions.
    std::stable_sort(linked.begin(), linked.end(), [](const LoadedRow &left, const LoadedRow &right) {
        return left.position < right.position;
    });
    for (const LoadedRow &row : std::as_const(linked)) {
        auto stream = std::static_pointer_cast<StreamLocalModel>(row.record);
        const FavoriteLocalModelPtr &favorite = favoritesByKey[row.relatedKey];
        // A favourite whose flag column was NULL still gets a list when streams point to it.
        if (!favorite->m_streams)
            favorite->m_streams = QList<StreamLocalModelPtr>();
        favorite->m_streams->append(stream);
        stream->m_favorite = favorite;
    }
    for (const PersistentModelPtr &favorite : std::as_const(favorites))
        favorite->markSaved();
    for (const PersistentModelPtr &stream : std::as_const(streams))
        stream->markSaved();

    Private::Entity &favoriteEntity = d->entities[&favoriteSchema];
    favoriteEntity.records = favorites + favoriteEntity.records;
    favoriteEntity.loaded = true;
    Private::Entity &streamEntity = d->entities[&streamSchema];
    streamEntity.records = streams + streamEntity.records;
    streamEntity.loaded = true;

    for (const FavoriteGraphLoad::Waiting &entry : std::as_const(load->waiting)) {
        // On a later turn when a fetch finished the load inside someone else's operation.
        if (entry.receiver)
            QMetaObject::invokeMethod(
                entry.receiver, [done = entry.done] { done({}); }, Qt::QueuedConnection);
    }
    return {};
}

// Loads the type if needed and then filters and sorts in memory, so the result includes inserts
// not yet saved and leaves out removed records. The stable sort keeps list order between records
// that compare equal. A negative limit is ignored, and a limit of 0 gives an empty list. A failed
// load returns its error and no records.
StoreResult<QList<PersistentModelPtr>> ModelContext::fetchRecords(const EntitySchema &schema,
                                                                  const Predicate &predicate,
                                                                  const Comparator &lessThan,
                                                                  std::optional<qsizetype> limit)
{
    StoreResult<void> loaded = ensureLoaded(schema);
    if (!loaded)
        return loaded.error();
    QList<PersistentModelPtr> result;
    for (const PersistentModelPtr &record : std::as_const(d->entities[&schema].records)) {
        if (!predicate || predicate(*record))
            result.append(record);
    }
    if (lessThan)
        std::stable_sort(result.begin(), result.end(), [&lessThan](const auto &left, const auto &right) {
            return lessThan(*left, *right);
        });
    if (limit && *limit >= 0 && result.size() > *limit)
        result.resize(*limit);
    return result;
}

// Adds a new record, or revives a removed one, and then inserts its related records the same way.
// The call returns early for records already live here, which stops the recursion through records
// that refer to one another. A revived record that was saved or kept becomes a pending update,
// since its row still exists; any other becomes a pending insert.
void ModelContext::insert(const PersistentModelPtr &record)
{
    if (!record)
        return;
    if (record->m_context && record->m_context != this) {
        printDiagnostic(QStringLiteral("A record of another store context cannot be inserted."));
        return;
    }
    const EntitySchema &schema = record->entitySchema();
    if (record->m_context == this && !record->m_deleted)
        return;

    // Loaded rows must come before new records, so load the type first when possible.
    ensureLoaded(schema);
    if (record->m_deleted) {
        record->m_deleted = false;
        d->pendingDeletions.removeOne(record);
        if (record->isSavedOrKept())
            d->pendingUpdates.insert(record.get());
        else
            d->pendingInserts.append(record);
    } else {
        d->pendingInserts.append(record);
    }
    record->m_context = this;
    d->entities[&schema].records.append(record);
    noteEntityTouched(schema, nullptr);

    for (const PersistentModelPtr &related : record->relatedRecords())
        insert(related);
}

// Clears the record's relationships and drops it from the live list and pending updates. A saved
// or kept record waits for deletion and stays tied to the context, so discardChanges can restore
// it. A record never saved is dropped from the pending inserts and detached.
void ModelContext::remove(const PersistentModelPtr &record)
{
    if (!record || record->m_context != this || record->m_deleted)
        return;
    const EntitySchema &schema = record->entitySchema();
    record->nullifyRelationships();
    record->m_deleted = true;
    d->entities[&schema].records.removeOne(record);
    d->pendingUpdates.remove(record.get());
    if (record->isSavedOrKept()) {
        d->pendingDeletions.append(record);
    } else {
        d->pendingInserts.removeOne(record);
        record->m_context = nullptr;
    }
    noteEntityTouched(schema, nullptr);
}

// Kept changes count too, so autosave and save still try to write them while nothing new is
// pending.
bool ModelContext::hasChanges() const
{
    return !d->pendingInserts.isEmpty() || !d->pendingDeletions.isEmpty() || !d->pendingUpdates.isEmpty() ||
           hasKeptChanges();
}

bool ModelContext::hasKeptChanges() const
{
    return !d->keptInserts.isEmpty() || !d->keptDeletions.isEmpty() || !d->keptUpdates.isEmpty();
}

// Ignores records of other contexts and removed records. A saved or kept record becomes a pending
// update; a new one is already a pending insert. Related records with no context are inserted when
// the relationships changed.
void ModelContext::recordChanged(PersistentModel *record, bool relationshipsChanged)
{
    if (record->m_context != this || record->m_deleted)
        return;
    if (record->isSavedOrKept())
        d->pendingUpdates.insert(record);
    // A new record linked to this one follows it into the context.
    if (relationshipsChanged) {
        for (const PersistentModelPtr &related : record->relatedRecords()) {
            if (!related->m_context)
                insert(related);
        }
    }
    noteEntityTouched(record->entitySchema(), record);
}

// Lists the type once per turn. When a record is given, it also lists the record once per turn for
// the announcement; inserts and removals pass none and announce only the type.
void ModelContext::noteEntityTouched(const EntitySchema &schema, PersistentModel *updated)
{
    if (!d->touchedEntities.contains(&schema))
        d->touchedEntities.append(&schema);
    if (updated) {
        // A renumbered list touches every record: a scan of the list per record grew with the square.
        if (!d->updatedThisTurnSeen.contains(updated)) {
            d->updatedThisTurnSeen.insert(updated);
            d->updatedThisTurn[&schema].append(updated);
        }
    }
    scheduleEndOfTurn();
}

// Hooks the application's quit once, when an application exists, so changes are saved at quit. It
// queues a single endOfTurn, which then runs after the events already waiting.
void ModelContext::scheduleEndOfTurn()
{
    if (!d->quitHookInstalled && QCoreApplication::instance()) {
        d->quitHookInstalled = true;
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { saveAtQuit(); });
    }
    if (d->endOfTurnScheduled)
        return;
    d->endOfTurnScheduled = true;
    QMetaObject::invokeMethod(
        this, [this] { endOfTurn(); }, Qt::QueuedConnection);
}

// Clears the flag and the lists before emitting, so changes made by the slots start a new turn.
// Types are announced in the order first touched, each with its updated records minus those
// removed since. The save runs after all the announcements.
void ModelContext::endOfTurn()
{
    d->endOfTurnScheduled = false;
    const QList<const EntitySchema *> touched = std::exchange(d->touchedEntities, {});
    const auto updated = std::exchange(d->updatedThisTurn, {});
    d->updatedThisTurnSeen.clear();
    for (const EntitySchema *schema : touched) {
        QList<PersistentModel *> changed = updated.value(schema);
        // Records deleted in the same turn are no longer anyone's business.
        changed.removeIf([](PersistentModel *record) { return record->m_deleted; });
        emit entityChanged(QString::fromUtf8(schema->name), changed);
    }
    autosave();
}

// Takes the failure of a read or write, or null when it got through, and warns only when the lock
// state changes. When the lock is first met, the busy timeout drops to 0 so later touches fail at
// once instead of waiting; when it ends, ModelContainer::lockWait is restored. A failure of
// another kind returns early and changes no state.
void ModelContext::noteStoreLock(const StoreError *failure)
{
    const bool inUse = failure && failure->kind() == StoreError::Kind::inUse;
    if (inUse && !d->storeInUse)
        printWarning(
            QStringLiteral("The store %1 is in use by another program, which holds a lock on it: what "
                           "cannot be read while it does is not shown, and changes are kept in memory "
                           "until it lets go (%2)")
                .arg(m_container.filePath(), failure->description()));
    else if (!failure && d->storeInUse)
        printWarning(QStringLiteral("The store %1 is no longer locked by another program")
                         .arg(m_container.filePath()));
    // Another failure says nothing of the lock; a read that passes does not say that a write would.
    if (!inUse && failure)
        return;
    if (inUse != d->storeInUse) {
        // While the lock lasts, a touch of the store fails at once: one wait for it is enough.
        if (sqlite3 *const handle = sqliteHandle(d->database(m_container)))
            sqlite3_busy_timeout(handle, inUse ? 0 : int(ModelContainer::lockWait.count()));
    }
    d->storeInUse = inUse;
}

StoreError::Kind ModelContext::lastSaveFailure() const
{
    return d->lastSaveFailure;
}

// Saves when anything is pending or kept. A lock failure is not printed again here, since
// noteStoreLock warned when the lock was first met.
void ModelContext::autosave()
{
    if (!hasChanges())
        return;
    StoreResult<void> saved = save();
    // Another program's lock is said once, when it is first met.
    if (!saved && saved.error().kind() != StoreError::Kind::inUse)
        printWarning(QStringLiteral("Automatic saving of the store failed: ") +
                     saved.error().description());
}

void ModelContext::setLockWaitAtQuit(std::chrono::milliseconds wait)
{
    d->lockWaitAtQuit = wait;
}

// With changes kept, it sets the busy timeout to lockWaitAtQuit, so the last save waits that long
// for the lock instead of failing at once. Pending changes are saved either way. Kept changes
// still left after the save are reported as lost.
void ModelContext::saveAtQuit()
{
    if (hasKeptChanges()) {
        if (sqlite3 *const handle = sqliteHandle(d->database(m_container)))
            sqlite3_busy_timeout(handle, int(d->lockWaitAtQuit.count()));
    }
    autosave();
    if (hasKeptChanges())
        printWarning(
            QStringLiteral("The changes made while another program held a lock on the store %1 are lost: "
                           "it still held it when the program ended")
                .arg(m_container.filePath()));
}

// The retry timer's slot. A save writes the kept changes together with any pending ones, and stops
// the timer when it gets through.
void ModelContext::writeKeptChanges()
{
    if (!hasKeptChanges()) {
        d->lockRetry.stop();
        return;
    }
    const StoreResult<void> written = save();
    // The lock was said when it was first met, and its end is said by the save that gets through.
    if (!written && written.error().kind() != StoreError::Kind::inUse)
        printDiagnostic(
            QStringLiteral("The changes kept for another program's lock cannot be written yet: ") +
            written.error().description());
}

// Moves the pending changes into the kept lists after a save failed on a lock, and marks the
// records saved, so their current values become their stored values. Deleted records are detached;
// a deleted kept insert has no key, so it is only dropped from the kept inserts. New records are
// flagged as kept inserts, which makes isSavedOrKept true for them. The retry timer is started if
// it is not running.
void ModelContext::keepChangesForTheLock()
{
    for (const PersistentModelPtr &record : std::exchange(d->pendingDeletions, {})) {
        // A record without a key has no row in the store, so there is nothing to delete.
        if (record->m_rowId)
            d->keptDeletions.append({&record->entitySchema(), *record->m_rowId});
        d->keptInserts.removeOne(record);
        d->keptUpdates.remove(record.get());
        forgetDeleted(*record);
    }
    for (const PersistentModelPtr &record : std::exchange(d->pendingInserts, {})) {
        record->m_insertKept = true;
        record->markSaved();
        d->keptInserts.append(record);
    }
    for (PersistentModel *record : std::exchange(d->pendingUpdates, {})) {
        // A kept insert writes its values whole.
        if (record->m_rowId) {
            Private::KeptUpdate &kept = d->keptUpdates[record];
            kept.record = record->shared_from_this();
            // The bits are taken before markSaved is called on the record, and are merged with
            // those of any earlier kept change.
            kept.properties |= record->propertiesToWrite();
        }
        record->markSaved();
    }
    if (!d->lockRetry.isActive())
        d->lockRetry.start();
}

// Clears the key as well, so inserting the record again later writes a new row.
void ModelContext::forgetDeleted(PersistentModel &record)
{
    record.m_context = nullptr;
    record.m_rowId.reset();
    record.m_insertKept = false;
    record.markSaved();
}

// Undoes the pending changes but not the kept ones. Pending inserts leave their lists and the
// context; records waiting for deletion come back. Every changed or revived record gets its stored
// values back, which for kept changes are the kept values. The lists are re-sorted, and each
// restored record is announced and emits changed.
void ModelContext::discardChanges()
{
    QList<PersistentModel *> restored;
    for (const PersistentModelPtr &record : std::as_const(d->pendingInserts)) {
        d->entities[&record->entitySchema()].records.removeOne(record);
        record->m_context = nullptr;
        noteEntityTouched(record->entitySchema(), nullptr);
    }
    for (const PersistentModelPtr &record : std::as_const(d->pendingDeletions)) {
        record->m_deleted = false;
        d->entities[&record->entitySchema()].records.append(record);
        restored.append(record.get());
    }
    for (PersistentModel *record : std::as_const(d->pendingUpdates)) {
        if (!restored.contains(record))
            restored.append(record);
    }
    d->pendingInserts.clear();
    d->pendingDeletions.clear();
    d->pendingUpdates.clear();
    for (PersistentModel *record : std::as_const(restored))
        record->restoreSaved();
    // Without pending inserts every live record has a key but kept inserts: back to key order, the
    // kept inserts last, in the order they were made.
    const auto key = [](const PersistentModelPtr &record) {
        // Keys 3, 1 and a kept insert without a key sort as 1, 3, then the kept insert, which
        // sorts as the largest qint64.
        return record->m_rowId.value_or(std::numeric_limits<qint64>::max());
    };
    for (auto entity = d->entities.begin(); entity != d->entities.end(); ++entity) {
        std::stable_sort(entity->records.begin(), entity->records.end(),
                         [&key](const auto &left, const auto &right) { return key(left) < key(right); });
    }
    for (PersistentModel *record : std::as_const(restored)) {
        noteEntityTouched(record->entitySchema(), record);
        emit record->changed();
    }
}

namespace {

// Every property of a record, as bits by property index.
quint64 allProperties(const EntitySchema &schema)
{
    // Three properties give 0b111; 64 or more give all 64 bits.
    return schema.properties.size() >= 64 ? ~quint64(0) : (quint64(1) << schema.properties.size()) - 1;
}

bool includes(quint64 properties, int index)
{
    return (properties & (quint64(1) << index)) != 0;
}

// The row key of a record of the context: its persistent identifier, or the one this save gave it;
// -1 for a record that is not in the context.
class RowKeys
{
public:
    // Returns -1 for a record not inserted in a context, its saved key if it has one, and
    // otherwise the key this save gave it, or -1 if it has none yet. The new keys stay here until
    // the commit, so a rolled-back save leaves the records' keys unchanged.
    qint64 of(const PersistentModel &record) const
    {
        if (!record.isInserted())
            return -1;
        if (const std::optional<qint64> saved = record.persistentId())
            return *saved;
        return m_new.value(&record, -1);
    }
    void assign(const PersistentModel &record, qint64 key) { m_new.insert(&record, key); }
    const QHash<const PersistentModel *, qint64> &assigned() const { return m_new; }

private:
    QHash<const PersistentModel *, qint64> m_new;
};

// The columns of the properties, in the order of SqlSchema::columns().
QStringList columnNames(const EntitySchema &schema, quint64 properties)
{
    // A to-one property has two columns, the related key and the position, and both are named when
    // its bit is set. With a name at index 0 and a to-one at index 1, the bits 0b10 give the
    // to-one's two column names.
    QStringList names;
    const QList<SqlSchema::Column> columns = SqlSchema::columns(schema);
    qsizetype column = 0;
    for (int index = 0; index < schema.properties.size(); ++index) {
        const qsizetype width = schema.properties[index].kind == PropertyKind::ToOne ? 2 : 1;
        for (qsizetype part = 0; part < width; ++part, ++column) {
            if (includes(properties, index))
                names.append(SqlSchema::quoted(columns.at(column).name));
        }
    }
    return names;
}

// The value of each column of the properties of one record, in the order of columnNames().
QVariantList columnValues(const PersistentModel &record, quint64 properties, const RowKeys &keys)
{
    // A to-one binds its favourite's key, or a typed NULL when there is no favourite or it has no
    // key yet, followed by the stream's index in the favourite's list: the third stream gives 2,
    // and a stream not found there gives 0. A to-many binds 1 when the list exists and NULL
    // otherwise.
    QVariantList values;
    const EntitySchema &schema = record.entitySchema();
    for (int index = 0; index < schema.properties.size(); ++index) {
        if (!includes(properties, index))
            continue;
        const PropertyKind kind = schema.properties[index].kind;
        if (kind == PropertyKind::ToOne) {
            // The one to-one relationship is StreamLocalModel.favorite.
            const auto &stream = static_cast<const StreamLocalModel &>(record);
            const FavoriteLocalModelPtr favorite = stream.favorite();
            const qint64 key = favorite ? keys.of(*favorite) : -1;
            values.append(key >= 0 ? QVariant(key) : QVariant(QMetaType::fromType<qint64>()));
            const auto streams = favorite ? favorite->streams() : std::nullopt;
            qint64 position = 0;
            if (streams) {
                const auto found =
                    std::find_if(streams->cbegin(), streams->cend(),
                                 [&stream](const auto &member) { return member.get() == &stream; });
                position = found == streams->cend() ? 0 : qint64(found - streams->cbegin());
            }
            values.append(position);
        } else if (kind == PropertyKind::ToMany) {
            const auto &favorite = static_cast<const FavoriteLocalModel &>(record);
            values.append(favorite.streams() ? QVariant(1) : QVariant(QMetaType::fromType<int>()));
        } else {
            const QVariant stored = record.value(index);
            QVariant bound = columnValue(stored, kind);
            // A typed NULL, so RowStatement::bind binds it as NULL.
            if (!bound.isValid())
                bound = QVariant(QMetaType::fromType<QString>()); // a typed NULL
            values.append(bound);
        }
    }
    return values;
}

// One statement that writes rows, prepared once and run for each row on SQLite itself: a merge
// writes tens of thousands of rows in one save, and binding them through QSqlQuery costs several
// times the writing.
class RowStatement
{
public:
    // When the prepare fails, or there is no connection, the statement stays null: isValid is
    // false and error() gives the reason. Finalizing a null statement does nothing in SQLite.
    RowStatement(sqlite3 *database, const QString &sql)
        : m_database(database)
    {
        if (database)
            sqlite3_prepare_v2(database, sql.toUtf8().constData(), -1, &m_statement, nullptr);
    }
    ~RowStatement() { sqlite3_finalize(m_statement); }
    RowStatement(const RowStatement &) = delete;
    RowStatement &operator=(const RowStatement &) = delete;

    bool isValid() const { return m_statement != nullptr; }
    // Resets the statement and clears its bindings, so each row starts from nothing. Bind
    // positions are 1-based. Only SQLITE_DONE counts as written.
    bool run(const QVariantList &values)
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        for (int index = 0; index < values.size(); ++index)
            bind(index + 1, values.at(index));
        return sqlite3_step(m_statement) == SQLITE_DONE;
    }
    // The key of the latest insert on the connection, which is the row just run when run was an
    // insert.
    qint64 lastRowId() const { return sqlite3_last_insert_rowid(m_database); }
    QString error() const
    {
        return m_database ? QString::fromUtf8(sqlite3_errmsg(m_database)) : QStringLiteral("no SQLite connection");
    }

private:
    // Bools and integers bind as 64-bit integers, doubles and floats as doubles, and anything else
    // as UTF-16 text with its length in bytes. SQLITE_TRANSIENT makes SQLite copy the text, since
    // the QString ends with the block.
    void bind(int position, const QVariant &value)
    {
        if (value.isNull()) {
            sqlite3_bind_null(m_statement, position);
            return;
        }
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            sqlite3_bind_int64(m_statement, position, value.toLongLong());
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            sqlite3_bind_double(m_statement, position, value.toDouble());
            return;
        default: {
            const QString text = value.toString();
            sqlite3_bind_text16(m_statement, position, text.utf16(), int(text.size() * sizeof(char16_t)),
                                SQLITE_TRANSIENT);
        }
        }
    }

    sqlite3 *m_database = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

} // namespace

// Does nothing when nothing is pending or kept. The lock state is updated from the result. When
// the write fails on a lock and whenInUse is keep, the changes are kept for the retry; any other
// failure discards the pending changes, leaving the kept ones, and emits saveFailed.
StoreResult<void> ModelContext::save(WhenInUse whenInUse)
{
    if (!hasChanges())
        return {};
    StoreResult<void> written = writePendingChanges();
    noteStoreLock(written ? nullptr : &written.error());
    if (written) {
        emit saved();
        return written;
    }
    d->lastSaveFailure = written.error().kind();
    if (written.error().kind() == StoreError::Kind::inUse && whenInUse == WhenInUse::keep) {
        keepChangesForTheLock();
        return written;
    }
    discardChanges();
    emit saveFailed(written.error().description());
    return written;
}

// Writes every kept and pending change in one transaction: deletions, then inserts, then updates.
// The records are changed only after the commit, so any failure rolls everything back and leaves
// the in-memory state as it was.
StoreResult<void> ModelContext::writePendingChanges()
{
    QSqlDatabase database = d->database(m_container);
    if (!database.transaction())
        return sqlError(QStringLiteral("Cannot save the store"), database.lastError(), database);

    // Keys of saved rows, and of new rows as this transaction assigns them.
    RowKeys keys;

    // The error's kind is read before the rollback, which would clear it.
    const auto fail = [&database](const QString &what, const QSqlError &error) -> StoreResult<void> {
        const StoreError failure = sqlError(what, error, database);
        database.rollback();
        return failure;
    };

    // Kept deletions before pending ones; a kept insert deleted since has no row to delete.
    QList<Private::KeptDeletion> deletions = d->keptDeletions;
    for (const PersistentModelPtr &record : std::as_const(d->pendingDeletions)) {
        if (record->m_rowId)
            deletions.append({&record->entitySchema(), *record->m_rowId});
    }
    QSqlQuery query(database);
    for (const Private::KeptDeletion &deletion : std::as_const(deletions)) {
        const EntitySchema &schema = *deletion.schema;
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                          .arg(SqlSchema::tableName(schema), SqlSchema::quoted(SqlSchema::primaryKeyColumn)));
        query.addBindValue(deletion.key);
        if (!query.exec())
            return fail(QStringLiteral("Cannot delete from %1").arg(schema.name), query.lastError());
        if (&schema == &FavoriteLocalModel::entitySchema()) {
            // Delete rule "nullify": streams of a deleted favourite stay, without a favourite.
            query.prepare(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %2 = ?")
                              .arg(SqlSchema::tableName(StreamLocalModel::entitySchema()),
                                   SqlSchema::quoted(QStringLiteral("favorite"))));
            query.addBindValue(deletion.key);
            if (!query.exec())
                return fail(QStringLiteral("Cannot update StreamLocalModel"), query.lastError());
        }
    }

    // New rows in the order of the record types, so a favourite's key exists before its streams.
    const QList<PersistentModelPtr> newRecords = d->keptInserts + d->pendingInserts;
    QList<PersistentModelPtr> inserts;
    inserts.reserve(newRecords.size());
    for (const EntitySchema *schema : allEntitySchemas()) {
        for (const PersistentModelPtr &record : newRecords) {
            if (&record->entitySchema() == schema && !record->m_deleted)
                inserts.append(record);
        }
    }
    // One statement per record type, prepared once.
    sqlite3 *const handle = sqliteHandle(database);
    // The extended error code is read from the connection before the rollback.
    const auto failRow = [&database, handle](const QString &what,
                                             const RowStatement &statement) -> StoreResult<void> {
        const StoreError failure(
            what + QStringLiteral(": ") + statement.error(),
            handle ? StoreErrorKind::ofCode(sqlite3_extended_errcode(handle), handle, database.databaseName())
                   : StoreError::Kind::other);
        database.rollback();
        return failure;
    };
    std::unique_ptr<RowStatement> statement;
    const EntitySchema *prepared = nullptr;
    for (const PersistentModelPtr &record : std::as_const(inserts)) {
        const EntitySchema &schema = record->entitySchema();
        const quint64 every = allProperties(schema);
        // The inserts are grouped by type, so each type's statement is prepared once.
        if (prepared != &schema) {
            const QStringList names = columnNames(schema, every);
            const QStringList placeholders(names.size(), QStringLiteral("?"));
            statement = std::make_unique<RowStatement>(
                handle, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(SqlSchema::tableName(schema), names.join(QStringLiteral(", ")),
                                 placeholders.join(QStringLiteral(", "))));
            if (!statement->isValid())
                return failRow(QStringLiteral("Cannot insert into %1").arg(schema.name), *statement);
            prepared = &schema;
        }
        if (!statement->run(columnValues(*record, every, keys)))
            return failRow(QStringLiteral("Cannot insert into %1").arg(schema.name), *statement);
        // A favourite given key 12 here makes its streams, inserted later in the same save, bind
        // 12.
        keys.assign(*record, statement->lastRowId());
    }
    statement.reset();

    // An update writes the columns whose values changed, and the relationships': a move of every
    // favourite changes two columns of each, and binding the others cost most of the write. One
    // statement per record type and set of columns.
    // A row changed again after its change was kept writes the columns of both.
    QHash<PersistentModel *, quint64> updates;
    for (PersistentModel *record : std::as_const(d->pendingUpdates))
        updates.insert(record, 0);
    for (const Private::KeptUpdate &kept : std::as_const(d->keptUpdates))
        updates[kept.record.get()] |= kept.properties;
    QHash<std::pair<const EntitySchema *, quint64>, std::shared_ptr<RowStatement>> updateStatements;
    for (auto update = updates.cbegin(); update != updates.cend(); ++update) {
        PersistentModel *const record = update.key();
        // A kept insert's row is written whole above; a deleted row is gone.
        if (!record->m_rowId || record->m_deleted)
            continue;
        const EntitySchema &schema = record->entitySchema();
        // Kept bits 0b01 and current bits 0b10 give 0b11: one statement writes both columns.
        const quint64 written = update.value() | record->propertiesToWrite();
        if (written == 0)
            continue;
        // Statements are cached per type and column set, so records changing the same columns
        // share one.
        std::shared_ptr<RowStatement> &statement = updateStatements[{&schema, written}];
        if (!statement) {
            QStringList assignments = columnNames(schema, written);
            for (QString &assignment : assignments)
                assignment += QStringLiteral(" = ?");
            statement = std::make_shared<RowStatement>(
                handle, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                            .arg(SqlSchema::tableName(schema), assignments.join(QStringLiteral(", ")),
                                 SqlSchema::quoted(SqlSchema::primaryKeyColumn)));
            if (!statement->isValid())
                return failRow(QStringLiteral("Cannot update %1").arg(schema.name), *statement);
        }
        QVariantList values = columnValues(*record, written, keys);
        // The key binds the WHERE placeholder, after the SET values.
        values.append(*record->m_rowId);
        if (!statement->run(values))
            return failRow(QStringLiteral("Cannot update %1").arg(schema.name), *statement);
    }
    updateStatements.clear();

    if (!database.commit())
        return fail(QStringLiteral("Cannot save the store"), database.lastError());

    // After the commit the deleted records are detached, the new keys go into their records, every
    // written record is marked saved, and all the lists are emptied. The retry timer stops, since
    // nothing is left to keep.
    for (const PersistentModelPtr &record : std::as_const(d->pendingDeletions))
        forgetDeleted(*record);
    for (auto key = keys.assigned().cbegin(); key != keys.assigned().cend(); ++key) {
        // RowKeys holds const pointers; the records themselves are the context's to change.
        auto *const record = const_cast<PersistentModel *>(key.key());
        record->m_rowId = key.value();
        record->m_insertKept = false;
    }
    for (const PersistentModelPtr &record : std::as_const(inserts))
        record->markSaved();
    for (auto update = updates.cbegin(); update != updates.cend(); ++update)
        update.key()->markSaved();
    d->pendingInserts.clear();
    d->pendingDeletions.clear();
    d->pendingUpdates.clear();
    d->keptInserts.clear();
    d->keptDeletions.clear();
    d->keptUpdates.clear();
    d->lockRetry.stop();
    return {};
}
