#pragma once

#include "data/store/entityschema.h"
#include "data/store/fetchdescriptor.h"
#include "data/store/persistentmodel.h"
#include "data/store/storeresult.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>

class ModelContainer;

// The one context of the store (main thread only). It keeps every record it has loaded or been
// given, so the same row is always the same object. Fetches see inserts and changes that are not
// saved yet and hide records whose deletion is pending. save() writes every pending change in one
// transaction. Changes are also saved automatically on the next turn of the event loop and once
// more when the application is about to quit. A save that fails writes nothing and takes every
// pending change back, so what the records show is again what the store holds; but one that finds
// another program's lock on the store keeps its changes, unless told to refuse them, and they are
// written once the lock ends.
class ModelContext : public QObject
{
    Q_OBJECT

public:
    using Predicate = std::function<bool(const PersistentModel &)>;
    using Comparator = std::function<bool(const PersistentModel &, const PersistentModel &)>;

    ~ModelContext() override;

    ModelContainer &container() const { return m_container; }

    template<typename T>
    StoreResult<QList<std::shared_ptr<T>>> fetch(const FetchDescriptor<T> &descriptor = {})
    {
        auto records = fetchRecords(T::entitySchema(), predicateOf(descriptor), comparatorOf(descriptor),
                                    descriptor.fetchLimit);
        if (!records)
            return records.error();
        QList<std::shared_ptr<T>> typed;
        typed.reserve(records.value().size());
        for (const PersistentModelPtr &record : records.value())
            typed.append(std::static_pointer_cast<T>(record));
        return typed;
    }

    // The descriptor's filter and sort order over untyped records; empty when it has none.
    template<typename T>
    static Predicate predicateOf(const FetchDescriptor<T> &descriptor)
    {
        if (!descriptor.predicate)
            return {};
        return [match = descriptor.predicate](const PersistentModel &record) {
            return match(static_cast<const T &>(record));
        };
    }

    template<typename T>
    static Comparator comparatorOf(const FetchDescriptor<T> &descriptor)
    {
        if (descriptor.sortBy.isEmpty())
            return {};
        return [keys = descriptor.sortBy](const PersistentModel &left, const PersistentModel &right) {
            for (const SortDescriptor<T> &key : keys) {
                const int order = key.compare(static_cast<const T &>(left), static_cast<const T &>(right));
                if (order != 0)
                    return order < 0;
            }
            return false;
        };
    }

    // Type-erased fetch, used by fetch<T>() and the live list models.
    StoreResult<QList<PersistentModelPtr>> fetchRecords(const EntitySchema &schema,
                                                        const Predicate &predicate,
                                                        const Comparator &lessThan,
                                                        std::optional<qsizetype> limit = {});

    // Inserts a new record together with the records related to it. Inserting a record that is
    // already in this context does nothing; a record whose deletion is pending is restored.
    void insert(const PersistentModelPtr &record);
    // Deletes a record: it leaves every fetch at once and its relationships are nullified; the row
    // goes with the next save.
    void remove(const PersistentModelPtr &record);
    // What a save that finds another program's lock on the store (a backup tool, a database
    // browser) does with the changes.
    enum class WhenInUse {
        // Keeps them in the context, which goes on showing them, and writes them once the lock ends
        // (tried every lockRetryInterval) or with the next save that gets through. To a later save
        // that fails they are stored values: it takes back only what came after them.
        keep,
        // Takes them back as any failed save does, for a change whose screen says it was not saved.
        refuse,
    };
    // Writes the changes kept for another program's lock and every pending insert, change and
    // deletion in one transaction. On failure nothing is written; the pending changes are kept
    // (`keep`, and another program holds a lock on the store) or taken back (inserted records leave
    // the context, deleted ones return, changed ones get their stored or kept values again) and
    // saveFailed() is emitted.
    StoreResult<void> save(WhenInUse whenInUse = WhenInUse::keep);
    // Something is not written yet: pending changes, or changes kept for another program's lock.
    bool hasChanges() const;
    // How often changes kept for another program's lock are tried while they wait.
    static constexpr std::chrono::milliseconds lockRetryInterval{1000};
    // How long the quit waits for another program's lock when changes are kept for it: the
    // popover is gone by then, and a lock a database browser or a backup tool takes for a moment
    // ends within it. A lock that outlasts it costs those changes, and a warning says so.
    void setLockWaitAtQuit(std::chrono::milliseconds wait);
    // What the last save that failed found: another program's lock on the store (inUse), a store
    // that cannot be written (notWritable), and so on; `other` before any failed.
    StoreError::Kind lastSaveFailure() const;

    // Loads the stored favourites and their streams a slice of rows per turn of the event loop,
    // then calls `done` on a later turn (at once when they are loaded already). A fetch, insert or
    // save that needs them meanwhile finishes the load there and then. `done` is dropped when
    // `receiver` has gone.
    void loadFavoritesInSlices(QObject *receiver, std::function<void(const StoreResult<void> &)> done);

signals:
    // Once per turn of the event loop at most, for each record type that had inserts, changes or
    // deletions; `updated` lists the records whose stored values changed.
    void entityChanged(const QString &entityName, const QList<PersistentModel *> &updated);
    // A save failed (explicit or automatic) and its changes were taken back.
    void saveFailed(const QString &description);
    // A save wrote its changes (explicit or automatic, or those kept for another program's lock).
    void saved();

private:
    friend class ModelContainer;
    friend class PersistentModel;

    explicit ModelContext(ModelContainer &container);

    struct Private;
    struct LoadedRow;
    struct FavoriteGraphLoad;
    std::unique_ptr<Private> d;
    ModelContainer &m_container;

    // The rows of a record type in key order; with `limit`, at most that many after key `after`.
    static StoreResult<QList<LoadedRow>> loadRows(const QString &connectionName, const EntitySchema &schema,
                                                  qint64 after = std::numeric_limits<qint64>::min(),
                                                  std::optional<qsizetype> limit = {});
    StoreResult<void> ensureLoaded(const EntitySchema &schema);
    StoreResult<void> loadFavoriteGraph();
    // Reads the next `limit` rows of the favourite graph (all that are left without one); true
    // when every row is read.
    StoreResult<bool> loadFavoriteGraphSlice(std::optional<qsizetype> limit);
    StoreResult<void> finishFavoriteGraph();
    void continueFavoriteGraphLoad();
    void failFavoriteGraphLoad(const StoreError &error);
    // `relationshipsChanged`: records linked to it may be new to the context.
    void recordChanged(PersistentModel *record, bool relationshipsChanged = true);
    void noteEntityTouched(const EntitySchema &schema, PersistentModel *updated);
    // Says once when another program's lock on the store is first met (`failure` inUse, by a read
    // or a save), and when a save goes through again (`failure` none); the reads and saves between
    // do not wait for the lock.
    void noteStoreLock(const StoreError *failure);
    void scheduleEndOfTurn();
    void endOfTurn();
    void autosave();
    void saveAtQuit();
    StoreResult<void> writePendingChanges();
    void discardChanges();
    // Makes the pending changes kept ones, to be written once another program's lock ends.
    void keepChangesForTheLock();
    bool hasKeptChanges() const;
    void writeKeptChanges();
    // A record whose row is deleted (or whose kept insert is not to be written) leaves the context:
    // inserting it again makes a new row.
    static void forgetDeleted(PersistentModel &record);
};
