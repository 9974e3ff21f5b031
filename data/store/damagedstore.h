#pragma once

#include "data/store/storepages.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

class QSqlDatabase;
struct EntitySchema;

// Reading what can still be read of a store file that SQLite reports as damaged, and writing it
// into a new store.
namespace DamagedStore {

// Who may cut a salvage short, and a look at each of its steps.
struct SalvageControl
{
    // Looked at after every step: once set, the salvage ends there and writes nothing.
    const std::atomic<bool> *stop = nullptr;
    // Called before every step (a page of the damaged file read, a row written), so a test can
    // count the steps or ask for a stop at the one it chooses.
    std::function<void()> onStep;
};

// The rows read of one of the program's tables.
struct SalvagedTable
{
    const EntitySchema *schema = nullptr;
    // The table's columns as the damaged file has them, in the order of its records; the
    // program's own when the file no longer says.
    QStringList columns;
    // Each row's values in the order of `columns`, by key.
    QMap<qint64, QList<StoredValue>> rows;
    // The largest key the file's table ever gave, when the file still says: a new record takes a
    // larger one, so no row that was lost lends its key to another.
    std::optional<qint64> largestKeyGiven;
    // Its tree of pages was damaged: some of its rows may be missing.
    bool mayMissRows = false;
};

// What a salvage read of a damaged file.
struct SalvageRead
{
    QList<SalvagedTable> tables; // the program's tables, in its order
    qint64 pageCount = 0;        // whole pages in the file
    qint64 pagesRead = 0;        // every page read counted, also one read twice
    // The file's header or schema (page 1) could not be read: each row went to the table whose
    // shape it has.
    bool schemaLost = false;
    // The list of free pages could not be read whole: a page it no longer reaches may hold rows
    // deleted long ago, taken for rows lost.
    bool freeListDamaged = false;
    // Rows read from leaf pages their table's tree does not reach: no tree reaches them, or only
    // another table's through a damaged pointer.
    qint64 rowsFromUnreachedPages = 0;
    // Rows on leaf pages a table's tree reached that are not rows of that table: their key lies out
    // of the page's order, out of the bounds its parents give or past the largest key the table
    // gave, or their record has not the table's shape. They go to no table.
    qint64 rowsLeftOutOfTrees = 0;
    // Leaf pages no tree took whose rows went to no table: they have the shape of none, or of more
    // than one.
    qint64 pagesLeftOut = 0;
    // Leaf pages whose bytes are those of a page the list of free pages names: copies of a freed
    // page, whose rows were deleted. Their rows went to no table.
    qint64 pagesCopiedFromFreePages = 0;
    // The salvage was asked to stop: what was read is not to be used.
    bool stopped = false;

    qint64 rowCount() const;
    // The names of the tables that may miss rows.
    QStringList tablesMissingRows() const;
};

// Reads every row of the store file at `path` that can still be read, with its key, so the links
// between records hold, and only rows the file held. The file is only read, in one pass over its
// pages that their number bounds whatever the damage (no page is read more than three times): first
// every part of the file says what it claims (salvageledger.h), then the rules of evidence rule on
// each contest among the claims (salvagerulings.h), then one account over every leaf page places its
// rows or names the table that lost some (salvageaccount.h).
SalvageRead readDamagedStore(const QString &path, const SalvageControl &control);

struct SalvageWrite
{
    qint64 rowsWritten = 0;
    bool stopped = false;
    // A write failed (the disk is full, say): nothing was written.
    bool failed = false;
    QString error;
};

// Writes the rows of `read` into the new store `database` in one transaction, through SQLite.
SalvageWrite writeSalvagedRows(QSqlDatabase &database, const SalvageRead &read,
                               const SalvageControl &control);

// Tells what the salvage read and wrote, and which tables may miss rows, as warnings.
void reportSalvage(const SalvageRead &read, qint64 rowsWritten);

} // namespace DamagedStore
