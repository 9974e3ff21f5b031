/*
 * Turns a damaged SQLite store file into rows for a new store. readDamagedStore builds a Ledger
 * over the file and lets accountForPages fill a SalvageRead. writeSalvagedRows inserts those rows
 * table by table through the raw SQLite handle inside one transaction, rolling it all back on a
 * failure or a requested stop. reportSalvage then turns the read's counters and flags into
 * warnings.
 */
#include "data/store/damagedstore.h"

#include "data/store/entityschema.h"
#include "data/store/salvageaccount.h"
#include "data/store/salvageledger.h"
#include "data/store/sqlitehandle.h"
#include "data/store/sqlschema.h"
#include "data/util/diagnostics.h"

#include <QSqlDatabase>
#include <sqlite3.h>

namespace DamagedStore {

namespace {

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the StoredValue need not outlive the step.
void bindStored(sqlite3_stmt *statement, int position, const StoredValue &value)
{
    switch (value.kind) {
    case StoredValue::Kind::null:
        sqlite3_bind_null(statement, position);
        return;
    case StoredValue::Kind::integer:
        sqlite3_bind_int64(statement, position, value.integer);
        return;
    case StoredValue::Kind::real:
        sqlite3_bind_double(statement, position, value.real);
        return;
    case StoredValue::Kind::text:
        sqlite3_bind_text(statement, position, value.bytes.constData(), int(value.bytes.size()),
                          SQLITE_TRANSIENT);
        return;
    case StoredValue::Kind::blob:
        sqlite3_bind_blob(statement, position, value.bytes.constData(), int(value.bytes.size()),
                          SQLITE_TRANSIENT);
        return;
    }
}

// One prepared statement on a raw SQLite connection.
class Statement
{
public:
    Statement(sqlite3 *database, const QString &sql)
    {
        // A prepare that fails leaves m_statement null, which isValid reports; sqlite3_finalize on
        // null does nothing.
        sqlite3_prepare_v2(database, sql.toUtf8().constData(), -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }
    // Runs it once; true when it ran through.
    bool run() { return sqlite3_step(m_statement) == SQLITE_DONE && sqlite3_reset(m_statement) == SQLITE_OK; }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// Writes the rows of one table; false when a write failed.
bool writeTable(sqlite3 *target, const SalvagedTable &table, const SalvageControl &control,
                SalvageWrite &written)
{
    // The key goes into the program's key column; each other column the program knows too, from
    // where the file's records hold it.
    const QString keyColumn = QString::fromUtf8(SqlSchema::primaryKeyColumn);
    QStringList names{SqlSchema::quoted(keyColumn)};
    QList<qsizetype> positions;
    for (const SqlSchema::Column &column : SqlSchema::columns(*table.schema)) {
        const qsizetype position = table.columns.indexOf(column.name);
        if (position < 0)
            continue;
        names.append(SqlSchema::quoted(column.name));
        positions.append(position);
    }
    // "?, " repeated three times is "?, ?, ?, ", and chopping 2 leaves "?, ?, ?".
    const QString placeholders = QStringLiteral("?, ").repeated(names.size()).chopped(2);
    // OR IGNORE skips a row that clashes with one already there instead of failing; such a row
    // adds nothing to rowsWritten.
    Statement insert(target, QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                                 .arg(SqlSchema::tableName(*table.schema), names.join(QStringLiteral(", ")),
                                      placeholders));
    if (!insert.isValid())
        return false;
    for (auto row = table.rows.cbegin(); row != table.rows.cend(); ++row) {
        if (control.onStep)
            control.onStep();
        if (control.stop && control.stop->load(std::memory_order_relaxed)) {
            written.stopped = true;
            // A stop returns true, so the caller sees stopped, not failed, and rolls back.
            return true;
        }
        // The key always takes placeholder 1, so the program's columns start at 2.
        sqlite3_bind_int64(insert.get(), 1, row.key());
        for (qsizetype index = 0; index < positions.size(); ++index) {
            const qsizetype position = positions[index];
            // A record shorter than the file's column list gets NULL for the values it lacks.
            if (position < row->size())
                bindStored(insert.get(), int(index + 2), row->at(position));
            else
                sqlite3_bind_null(insert.get(), int(index + 2));
        }
        if (!insert.run())
            return false;
        // sqlite3_changes is 1 for an inserted row and 0 for one OR IGNORE skipped.
        written.rowsWritten += sqlite3_changes(target);
    }
    if (!table.largestKeyGiven)
        return true;
    // The next key given is past every key the file's table gave, as it would have been there.
    Statement raise(target,
                    QStringLiteral("UPDATE sqlite_sequence SET seq = ?1 WHERE name = ?2 AND seq < ?1"));
    Statement add(target, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?2, ?1 "
                                         "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?2)"));
    if (!raise.isValid() || !add.isValid())
        return false;
    for (Statement *statement : {&raise, &add}) {
        sqlite3_bind_int64(statement->get(), 1, *table.largestKeyGiven);
        // SQLITE_STATIC means SQLite does not copy the name, so the schema's name must outlive
        // both statements.
        sqlite3_bind_text(statement->get(), 2, table.schema->name, -1, SQLITE_STATIC);
        if (!statement->run())
            return false;
    }
    return true;
}

} // namespace

// Counts rows read; fewer may be written, since OR IGNORE can skip some.
qint64 SalvageRead::rowCount() const
{
    qint64 count = 0;
    for (const SalvagedTable &table : tables)
        count += table.rows.size();
    return count;
}

QStringList SalvageRead::tablesMissingRows() const
{
    QStringList names;
    for (const SalvagedTable &table : tables) {
        if (table.mayMissRows)
            names.append(QString::fromUtf8(table.schema->name));
    }
    return names;
}

SalvageRead readDamagedStore(const QString &path, const SalvageControl &control)
{
    SalvageRead read;
    Ledger ledger(path, control);
    // The ledger and the account work on the same SalvageRead, which is returned as they leave it.
    accountForPages(ledger, read);
    return read;
}

SalvageWrite writeSalvagedRows(QSqlDatabase &database, const SalvageRead &read, const SalvageControl &control)
{
    SalvageWrite written;
    sqlite3 *const target = sqliteHandle(database);
    // A missing handle or a transaction that cannot begin fails before any row is touched.
    if (!target || !database.transaction()) {
        written.failed = true;
        written.error = QStringLiteral("The new store cannot be written");
        return written;
    }
    for (const SalvagedTable &table : read.tables) {
        // The first table that fails ends the loop, and SQLite's last message on the target
        // becomes the error.
        if (!writeTable(target, table, control, written)) {
            written.failed = true;
            written.error = QString::fromUtf8(sqlite3_errmsg(target));
            break;
        }
        if (written.stopped)
            break;
    }
    // Commit is tried only when every table ran through without a stop.
    if (!written.failed && !written.stopped && !database.commit()) {
        written.failed = true;
        written.error = QString::fromUtf8(sqlite3_errmsg(target));
    }
    // A failed commit also rolls back. rowsWritten is set to 0 because none of the inserted rows
    // remain.
    if (written.failed || written.stopped) {
        database.rollback();
        written.rowsWritten = 0;
    }
    return written;
}

// rowsWritten is passed separately because skipped inserts can make it smaller than
// read.rowCount().
void reportSalvage(const SalvageRead &read, qint64 rowsWritten)
{
    if (read.schemaLost)
        printWarning(
            QStringLiteral("The damaged store's schema could not be read: its rows were told apart by "
                           "the shape of each table"));
    if (read.freeListDamaged)
        printWarning(
            QStringLiteral("The damaged store's list of free pages is damaged: rows deleted before may "
                           "be among those read"));
    if (read.rowsFromUnreachedPages > 0)
        printWarning(QStringLiteral("%1 rows were read from pages their table's tree does not reach")
                         .arg(read.rowsFromUnreachedPages));
    if (read.rowsLeftOutOfTrees > 0)
        printWarning(QStringLiteral("%1 rows on pages of their table's tree were left out: their key or "
                                    "record is damaged")
                         .arg(read.rowsLeftOutOfTrees));
    if (read.pagesLeftOut > 0)
        printWarning(QStringLiteral("%1 pages whose rows fit no table, or more than one, were left out")
                         .arg(read.pagesLeftOut));
    if (read.pagesCopiedFromFreePages > 0)
        printWarning(
            QStringLiteral("%1 pages hold the bytes of a free page: their rows, deleted before, were "
                           "left out")
                .arg(read.pagesCopiedFromFreePages));
    // This summary is printed after every salvage, even when no warning came before it.
    printWarning(QStringLiteral("%1 rows were read from the damaged store (%2 page reads for its %3 pages)")
                     .arg(rowsWritten)
                     .arg(read.pagesRead)
                     .arg(read.pageCount));
    // A table is named where the file cannot show that none of its rows is lost, which is not to say
    // that one was.
    const QStringList missing = read.tablesMissingRows();
    if (!missing.isEmpty())
        printWarning(QStringLiteral("Rows may be missing from %1").arg(missing.join(QStringLiteral(", "))));
}

} // namespace DamagedStore
