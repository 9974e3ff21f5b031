#include "data/store/damagedstore.h"

#include "data/store/entityschema.h"
#include "data/store/orphanpages.h"
#include "data/store/sqlitehandle.h"
#include "data/store/sqlschema.h"
#include "data/util/diagnostics.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace DamagedStore {

namespace {

constexpr qint64 smallestKey = std::numeric_limits<qint64>::min();
constexpr qint64 largestKey = std::numeric_limits<qint64>::max();

// One prepared statement on a raw SQLite connection.
class Statement
{
public:
    Statement(sqlite3 *database, const QString &sql)
    {
        if (database)
            sqlite3_prepare_v2(database, sql.toUtf8().constData(), -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }
    // Runs the statement again from the first row it finds at or after `key`.
    void restartAt(qint64 key)
    {
        sqlite3_reset(m_statement);
        sqlite3_bind_int64(m_statement, 1, key);
    }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// Counts the steps of a salvage and tells when it is to stop.
class Steps
{
public:
    explicit Steps(const SalvageControl &control)
        : m_control(control)
    {}

    // False once the salvage is to stop.
    bool next()
    {
        if (m_control.onStep)
            m_control.onStep();
        m_stopped = m_stopped || (m_control.stop && m_control.stop->load(std::memory_order_relaxed));
        return !m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    const SalvageControl &m_control;
    bool m_stopped = false;
};

// The rows of one table of a damaged file that can still be read, in key order. A damaged page
// stops a scan where it lies; the scan goes on from the first key past it that can be reached.
class DamagedTableReader
{
public:
    enum class Result { whole, lostSome, stopped };

    DamagedTableReader(sqlite3 *damaged, const QString &table, const QStringList &columns, qint64 pageCount,
                       Steps &steps)
        : m_rows(damaged, QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid >= ? ORDER BY rowid")
                              .arg(columns.join(QStringLiteral(", ")), table))
        , m_probe(damaged,
                  QStringLiteral("SELECT rowid FROM %1 WHERE rowid >= ? ORDER BY rowid LIMIT 1").arg(table))
        , m_pageCount(pageCount)
        , m_steps(steps)
    {}

    bool isValid() const { return m_rows.isValid() && m_probe.isValid(); }
    qint64 rowsRead() const { return m_rowsRead; }

    // Calls `take` with the statement on each row that can be read.
    template<typename Take>
    Result readAll(Take take)
    {
        std::optional<qint64> next = smallestKey;
        // A scan stops only at a damaged page and goes on past it, so a table is read in at most
        // as many stretches as the file has pages; more would mean its keys lead nowhere.
        for (qint64 stretch = 0; next && stretch <= m_pageCount; ++stretch) {
            m_rows.restartAt(*next);
            std::optional<qint64> last;
            int step = SQLITE_ROW;
            while (m_steps.next() && (step = sqlite3_step(m_rows.get())) == SQLITE_ROW) {
                last = sqlite3_column_int64(m_rows.get(), 0);
                ++m_rowsRead;
                take(m_rows.get());
            }
            if (m_steps.stopped())
                return Result::stopped;
            if (step == SQLITE_DONE)
                return stretch == 0 ? Result::whole : Result::lostSome;
            if (last && *last == largestKey)
                return Result::lostSome;
            next = nextReadableKey(last ? *last + 1 : *next);
            if (m_steps.stopped())
                return Result::stopped;
        }
        return Result::lostSome;
    }

private:
    enum class Probe { row, end, unreadable, stopped };

    Probe probe(qint64 key)
    {
        if (!m_steps.next())
            return Probe::stopped;
        m_probe.restartAt(key);
        switch (sqlite3_step(m_probe.get())) {
        case SQLITE_ROW:
            return Probe::row;
        case SQLITE_DONE:
            return Probe::end;
        default:
            return Probe::unreadable;
        }
    }

    // The first key after the unreadable `from` where a scan can start again; none when every key
    // up to the largest is unreachable, or when the salvage is to stop. Looks ahead in doubling
    // steps, then narrows the last step down: at most 64 look-ups each way, wherever `from` lies.
    std::optional<qint64> nextReadableKey(qint64 from)
    {
        // Distances from `from` are unsigned: the keys above the smallest one are more than a
        // signed number holds.
        const quint64 room = quint64(largestKey) - quint64(from);
        const auto keyAt = [from](quint64 distance) { return qint64(quint64(from) + distance); };
        if (room == 0)
            return std::nullopt;
        quint64 unreadable = 0;
        quint64 readable = 0;
        for (quint64 gap = 1; readable == 0; gap = gap > room / 2 ? room : gap * 2) {
            const Probe found = probe(keyAt(gap));
            if (found == Probe::stopped)
                return std::nullopt;
            if (found != Probe::unreadable)
                readable = gap;
            else if (gap == room)
                return std::nullopt;
            else
                unreadable = gap;
        }
        while (readable - unreadable > 1) {
            const quint64 middle = unreadable + (readable - unreadable) / 2;
            const Probe found = probe(keyAt(middle));
            if (found == Probe::stopped)
                return std::nullopt;
            if (found == Probe::unreadable)
                unreadable = middle;
            else
                readable = middle;
        }
        return keyAt(readable);
    }

    Statement m_rows;
    Statement m_probe;
    qint64 m_pageCount = 0;
    Steps &m_steps;
    qint64 m_rowsRead = 0;
};

// A column of a table of the damaged file.
struct StoredColumn
{
    QString name;
    QString type;
    bool isKey = false;
};

// The columns of the table of `schema` in `damaged`, in their order there; empty when its
// description cannot be read.
QList<StoredColumn> storedColumns(sqlite3 *damaged, const EntitySchema &schema)
{
    QList<StoredColumn> columns;
    Statement info(damaged, QStringLiteral("PRAGMA table_info(%1)").arg(SqlSchema::tableName(schema)));
    while (info.isValid() && sqlite3_step(info.get()) == SQLITE_ROW) {
        const auto text = [&info](int column) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), column)));
        };
        columns.append({text(1), text(2).toUpper(), sqlite3_column_int(info.get(), 5) != 0});
    }
    return columns;
}

// The names of `stored` that `schema` has too, the key first, quoted.
QStringList sharedColumns(const QList<StoredColumn> &stored, const EntitySchema &schema)
{
    QSet<QString> names;
    for (const StoredColumn &column : stored)
        names.insert(column.name);
    QStringList shared;
    const QString key = QString::fromUtf8(SqlSchema::primaryKeyColumn);
    if (names.contains(key))
        shared.append(SqlSchema::quoted(key));
    for (const SqlSchema::Column &column : SqlSchema::columns(schema)) {
        if (names.contains(column.name))
            shared.append(SqlSchema::quoted(column.name));
    }
    return shared;
}

TableShape shapeOf(const QList<StoredColumn> &stored)
{
    TableShape shape;
    for (const StoredColumn &column : stored) {
        if (column.isKey)
            shape.columns.append(TableShape::Column::key);
        else if (column.type == QLatin1String("INTEGER"))
            shape.columns.append(TableShape::Column::integer);
        else if (column.type == QLatin1String("REAL"))
            shape.columns.append(TableShape::Column::real);
        else
            shape.columns.append(TableShape::Column::text);
    }
    return shape;
}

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

// One table of the damaged file on its way into the new store.
struct TableSalvage
{
    const EntitySchema *schema = nullptr;
    QList<StoredColumn> stored;
    qint64 rowsRead = 0;
    bool lostRows = false;
};

// The pages where each table of `damaged` begins.
QList<qint64> rootPagesOf(sqlite3 *damaged)
{
    QList<qint64> roots;
    Statement query(damaged, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE rootpage > 0"));
    while (query.isValid() && sqlite3_step(query.get()) == SQLITE_ROW)
        roots.append(sqlite3_column_int64(query.get(), 0));
    return roots;
}

// Copies the rows of `tables` that lie on pages no table reaches any more into `target`; true when
// it was not asked to stop.
bool copyOrphanRows(sqlite3 *damaged, sqlite3 *target, const QString &path, QList<TableSalvage> &tables,
                    Steps &steps, SalvageOutcome &outcome)
{
    QList<TableShape> shapes;
    for (const TableSalvage &table : std::as_const(tables)) {
        TableShape shape = shapeOf(table.stored);
        shape.lostRows = table.lostRows;
        shapes.append(shape);
    }
    std::vector<std::unique_ptr<Statement>> inserts(size_t(tables.size()));
    QList<QList<int>> positions(tables.size()); // where each bound column lies in a record
    const OrphanOutcome orphans = readOrphanRows(
        path, rootPagesOf(damaged), shapes, [&steps] { return steps.next(); },
        [&](qsizetype index, const StoredRow &row) {
            TableSalvage &table = tables[index];
            std::unique_ptr<Statement> &insert = inserts[size_t(index)];
            if (!insert) {
                const QStringList shared = sharedColumns(table.stored, *table.schema);
                QStringList names;
                QStringList placeholders;
                for (int position = 0; position < table.stored.size(); ++position) {
                    const QString name = SqlSchema::quoted(table.stored[position].name);
                    if (!shared.contains(name))
                        continue;
                    names.append(name);
                    placeholders.append(QStringLiteral("?"));
                    positions[index].append(position);
                }
                insert = std::make_unique<Statement>(
                    target, QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                                .arg(SqlSchema::tableName(*table.schema), names.join(QStringLiteral(", ")),
                                     placeholders.join(QStringLiteral(", "))));
            }
            if (!insert->isValid())
                return;
            sqlite3_reset(insert->get());
            const QList<int> &fields = positions[index];
            for (int bound = 0; bound < fields.size(); ++bound) {
                const int field = fields[bound];
                if (table.stored[field].isKey)
                    sqlite3_bind_int64(insert->get(), bound + 1, row.key);
                else if (field < row.values.size())
                    bindStored(insert->get(), bound + 1, row.values[field]);
                else
                    sqlite3_bind_null(insert->get(), bound + 1);
            }
            if (sqlite3_step(insert->get()) == SQLITE_DONE && sqlite3_changes(target) > 0) {
                ++outcome.rowsCopied;
                ++table.rowsRead;
            }
        });
    if (orphans.freeListDamaged)
        printWarning(QStringLiteral("The damaged store's list of free pages is damaged too: pages no table "
                                    "reaches are not read"));
    if (orphans.rows > 0)
        printWarning(QStringLiteral("%1 rows were read from pages no table reaches").arg(orphans.rows));
    return !orphans.stopped;
}

// How many pages the file at `path` has, by the page size its header gives (the smallest SQLite
// knows when the header is unreadable): the measure of how long its salvage may take.
qint64 pageCountOf(const QString &path)
{
    QFile file(path);
    qint64 pageSize = 512;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray header = file.read(18);
        if (header.size() == 18) {
            const int stored = (quint8(header[16]) << 8) | quint8(header[17]);
            pageSize = stored == 1 ? 65536 : qMax(stored, 512);
        }
    }
    return QFileInfo(path).size() / pageSize + 1;
}

} // namespace

SalvageOutcome salvageRows(QSqlDatabase &database, const QString &path, const SalvageControl &control)
{
    SalvageOutcome outcome;
    sqlite3 *const target = sqliteHandle(database);
    if (!target || !QFileInfo(path).isFile())
        return outcome;
    sqlite3 *damaged = nullptr;
    const QString uri =
        QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1");
    if (sqlite3_open_v2(uri.toUtf8().constData(), &damaged, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(damaged);
        outcome.lostSome = true;
        return outcome;
    }
    const qint64 pageCount = pageCountOf(path);
    Steps steps(control);
    QList<TableSalvage> tables;
    if (database.transaction()) {
        for (const EntitySchema *schema : allEntitySchemas()) {
            TableSalvage table{schema, storedColumns(damaged, *schema)};
            const QStringList columns = sharedColumns(table.stored, *schema);
            if (columns.isEmpty())
                continue;
            QStringList placeholders;
            for (qsizetype index = 0; index < columns.size(); ++index)
                placeholders.append(QStringLiteral("?"));
            const QString name = SqlSchema::tableName(*schema);
            Statement insert(target, QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                                         .arg(name, columns.join(QStringLiteral(", ")),
                                              placeholders.join(QStringLiteral(", "))));
            DamagedTableReader reader(damaged, name, columns, pageCount, steps);
            if (!insert.isValid() || !reader.isValid()) {
                table.lostRows = true;
                tables.append(table);
                continue;
            }
            const DamagedTableReader::Result read =
                reader.readAll([&insert, &outcome, count = int(columns.size())](sqlite3_stmt *row) {
                    sqlite3_reset(insert.get());
                    for (int column = 0; column < count; ++column)
                        sqlite3_bind_value(insert.get(), column + 1, sqlite3_column_value(row, column + 1));
                    if (sqlite3_step(insert.get()) == SQLITE_DONE &&
                        sqlite3_changes(sqlite3_db_handle(insert.get())) > 0)
                        ++outcome.rowsCopied;
                });
            if (read == DamagedTableReader::Result::stopped) {
                outcome.stopped = true;
                break;
            }
            table.rowsRead = reader.rowsRead();
            table.lostRows = read == DamagedTableReader::Result::lostSome;
            tables.append(table);
        }
        const bool lostRows = std::any_of(tables.cbegin(), tables.cend(),
                                          [](const TableSalvage &table) { return table.lostRows; });
        if (!outcome.stopped && lostRows)
            outcome.stopped = !copyOrphanRows(damaged, target, path, tables, steps, outcome);
        if (outcome.stopped || !database.commit()) {
            database.rollback();
            outcome.rowsCopied = 0;
        }
    }
    sqlite3_close(damaged);
    if (outcome.stopped) {
        printWarning(
            QStringLiteral("Reading the damaged store was stopped; it is read again at the next start"));
        return outcome;
    }
    for (const TableSalvage &table : std::as_const(tables)) {
        outcome.lostSome = outcome.lostSome || table.lostRows;
        if (table.lostRows && table.rowsRead == 0)
            outcome.tablesLost.append(QString::fromUtf8(table.schema->name));
    }
    printWarning(QStringLiteral("%1 rows were read from the damaged store%2")
                     .arg(outcome.rowsCopied)
                     .arg(outcome.lostSome ? QStringLiteral("; some could not be read") : QString()));
    if (!outcome.tablesLost.isEmpty())
        printWarning(
            QStringLiteral("Nothing could be read of %1").arg(outcome.tablesLost.join(QStringLiteral(", "))));
    return outcome;
}

} // namespace DamagedStore
