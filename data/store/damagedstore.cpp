#include "data/store/damagedstore.h"

#include "data/store/entityschema.h"
#include "data/store/sqlitehandle.h"
#include "data/store/sqlschema.h"
#include "data/util/diagnostics.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <algorithm>
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace DamagedStore {

namespace {

constexpr qint64 smallestKey = std::numeric_limits<qint64>::min();
constexpr qint64 largestKey = std::numeric_limits<qint64>::max();
constexpr quint64 schemaRoot = 1;

// What a column of a table may hold, by its declared type.
enum class ColumnKind { key, integer, real, text, any };

// Whether `values` can be a record of a table with `columns`. SQLite writes every column into a
// record, so a record has as many values as its table had columns when it was written: as many as
// now (`exact`), or fewer for a row older than a column added since.
enum class Fit { none, older, exact };

Fit fitOf(const QList<StoredValue> &values, const QList<ColumnKind> &columns)
{
    if (values.isEmpty() || values.size() > columns.size())
        return Fit::none;
    for (qsizetype index = 0; index < values.size(); ++index) {
        const StoredValue::Kind kind = values[index].kind;
        if (kind == StoredValue::Kind::null)
            continue;
        switch (columns[index]) {
        case ColumnKind::key:
            return Fit::none; // the key lives in the cell: its column holds nothing
        case ColumnKind::integer:
            if (kind != StoredValue::Kind::integer)
                return Fit::none;
            break;
        case ColumnKind::real:
            if (kind != StoredValue::Kind::integer && kind != StoredValue::Kind::real)
                return Fit::none;
            break;
        case ColumnKind::text:
            if (kind != StoredValue::Kind::text)
                return Fit::none;
            break;
        case ColumnKind::any:
            break;
        }
    }
    return values.size() == columns.size() ? Fit::exact : Fit::older;
}

ColumnKind kindOfType(const QString &type, bool primaryKey)
{
    // An INTEGER PRIMARY KEY column is the row's key. For the others, SQLite's rules for a column's
    // affinity, by the words of its declared type.
    if (primaryKey && type == QLatin1String("INTEGER"))
        return ColumnKind::key;
    if (type.contains(QLatin1String("INT")))
        return ColumnKind::integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT")))
        return ColumnKind::text;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB")))
        return ColumnKind::real;
    return ColumnKind::any;
}

struct TableColumns
{
    QStringList names;
    QList<ColumnKind> kinds;
};

// The columns the program gives the table of `schema`.
TableColumns programColumns(const EntitySchema &schema)
{
    TableColumns columns;
    columns.names.append(QString::fromUtf8(SqlSchema::primaryKeyColumn));
    columns.kinds.append(ColumnKind::key);
    for (const SqlSchema::Column &column : SqlSchema::columns(schema)) {
        columns.names.append(column.name);
        columns.kinds.append(kindOfType(column.type, false));
    }
    return columns;
}

QString unquoted(QString name)
{
    if (name.size() >= 2 && ((name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) ||
                             (name.startsWith(QLatin1Char('`')) && name.endsWith(QLatin1Char('`'))) ||
                             (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))))
        return name.mid(1, name.size() - 2);
    return name;
}

// The columns of a table by the statement that made it, as SQLite keeps it in the schema (with the
// columns added since appended); none when it does not read as one of the program's.
TableColumns columnsOfStatement(const QString &sql)
{
    TableColumns columns;
    const qsizetype open = sql.indexOf(QLatin1Char('('));
    const qsizetype close = sql.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close <= open)
        return {};
    for (const QString &definition : sql.mid(open + 1, close - open - 1).split(QLatin1Char(','))) {
        const QStringList words = definition.simplified().split(QLatin1Char(' '));
        if (words.first().isEmpty())
            return {};
        const QString type = words.size() > 1 ? words[1].toUpper() : QString();
        columns.names.append(unquoted(words.first()));
        columns.kinds.append(kindOfType(type, definition.toUpper().contains(QLatin1String("PRIMARY KEY"))));
    }
    return columns;
}

// A leaf page's rows that no table took yet.
struct UnplacedRows
{
    QList<StoredRow> rows;
};

// How a page of the file was met.
enum class PageUse : quint8 {
    unseen,
    tree,     // a page of a b-tree, reached from a root or read as a leaf no tree reaches
    notTree,  // reached from a root, and no page of the kind the tree needs there
    scanned,  // read among the pages no tree reaches, and no leaf
    free,     // on the list of free pages
    overflow, // carries on a record of a leaf page
};

// One pass over the pages of a damaged file: the walks of the trees from their roots, the list of
// free pages, then the leaf pages none of them reached. Index trees (a table without row keys is one
// too) are not walked: their pages are no table leaves, and SQLite builds the new store's indexes.
class DamagedFileReader
{
public:
    DamagedFileReader(const QString &path, const SalvageControl &control, SalvageRead &read)
        : m_file(path)
        , m_control(control)
        , m_read(read)
    {}

    void run()
    {
        for (const EntitySchema *schema : allEntitySchemas()) {
            SalvagedTable table;
            table.schema = schema;
            m_read.tables.append(table);
            m_columns.append(programColumns(*schema));
            m_roots.append(0);
        }
        m_read.pageCount = m_file.pageCount();
        if (!m_file.isOpen()) {
            markEveryTable();
            m_read.schemaLost = true;
            return;
        }
        m_use.assign(size_t(m_file.pageCount() + 1), PageUse::unseen);
        readSchema();
        for (qsizetype table = 0; table < m_read.tables.size() && !stopped(); ++table) {
            if (m_roots[table] != 0)
                walkTable(table);
        }
        if (!stopped())
            readFreeList();
        if (!stopped())
            readUnreachedLeaves();
        if (!stopped())
            placeUnreachedRows();
        m_read.stopped = stopped();
    }

private:
    bool stopped() const { return m_stopped; }

    // Every page read goes through here: it is a step.
    QByteArray readPage(quint64 number)
    {
        if (m_stopped)
            return {};
        if (m_control.onStep)
            m_control.onStep();
        if (m_control.stop && m_control.stop->load(std::memory_order_relaxed)) {
            m_stopped = true;
            return {};
        }
        ++m_read.pagesRead;
        return m_file.read(number);
    }

    PageUse &use(quint64 number) { return m_use[size_t(number)]; }

    void markEveryTable()
    {
        for (SalvagedTable &table : m_read.tables)
            table.mayMissRows = true;
    }

    // Reads the schema from page 1: where each table's tree begins and the columns it has. Where
    // it cannot be read, every table is read by its shape.
    void readSchema()
    {
        struct Entry
        {
            quint64 root = 0;
            QString sql;
        };
        QHash<QString, Entry> tables;
        bool schemaWhole = false;
        if (m_file.headerIsSound()) {
            const QList<ColumnKind> schemaColumns{ColumnKind::text, ColumnKind::text, ColumnKind::text,
                                                  ColumnKind::integer, ColumnKind::text};
            schemaWhole = walk(schemaRoot, [&](QList<StoredRow> &rows, qint64, qint64) {
                return takeExact(rows, schemaColumns, [&tables](const StoredRow &row) {
                    if (row.values[0].bytes == "table" && row.values[3].integer > 0)
                        tables.insert(
                            QString::fromUtf8(row.values[1].bytes),
                            {quint64(row.values[3].integer), QString::fromUtf8(row.values[4].bytes)});
                });
            });
        }
        if (stopped())
            return;
        m_read.schemaLost = !m_file.headerIsSound() || use(schemaRoot) != PageUse::tree;
        QSet<quint64> programRoots;
        for (qsizetype index = 0; index < m_read.tables.size(); ++index) {
            SalvagedTable &table = m_read.tables[index];
            const auto entry = tables.constFind(QString::fromUtf8(table.schema->name));
            if (entry == tables.cend()) {
                // Not in a whole schema: the file never had the table. Otherwise it may lie anywhere.
                table.mayMissRows = !schemaWhole;
            } else {
                m_roots[index] = entry->root;
                programRoots.insert(entry->root);
                const TableColumns stored = columnsOfStatement(entry->sql);
                if (!stored.names.isEmpty())
                    m_columns[index] = stored;
            }
            table.columns = m_columns[index].names;
        }
        readOtherTables(tables.value(QStringLiteral("sqlite_sequence")).root, [&] {
            QList<quint64> others;
            for (auto entry = tables.cbegin(); entry != tables.cend(); ++entry) {
                if (!programRoots.contains(entry->root) && entry.key() != QLatin1String("sqlite_sequence"))
                    others.append(entry->root);
            }
            return others;
        }());
    }

    // Reads the largest key each table gave from SQLite's own table of them, and walks the trees of
    // the tables the program does not know, so their rows are not taken for rows of its own.
    void readOtherTables(quint64 sequenceRoot, const QList<quint64> &otherRoots)
    {
        const QList<ColumnKind> sequenceColumns{ColumnKind::text, ColumnKind::integer};
        if (sequenceRoot != 0) {
            walk(sequenceRoot, [&](QList<StoredRow> &rows, qint64, qint64) {
                return takeExact(rows, sequenceColumns, [this](const StoredRow &row) {
                    for (SalvagedTable &table : m_read.tables) {
                        if (row.values[0].bytes == table.schema->name)
                            table.largestKeyGiven = row.values[1].integer;
                    }
                });
            });
        }
        for (quint64 root : otherRoots)
            walk(root, [](QList<StoredRow> &, qint64, qint64) { return true; });
    }

    // Hands each of `rows` that has exactly the shape of `columns` to `take`; the others wait for
    // the table whose shape they have. True when every one had it.
    template<typename Take>
    bool takeExact(QList<StoredRow> &rows, const QList<ColumnKind> &columns, Take take)
    {
        UnplacedRows left;
        for (StoredRow &row : rows) {
            if (fitOf(row.values, columns) == Fit::exact)
                take(row);
            else
                left.rows.append(std::move(row));
        }
        if (left.rows.isEmpty())
            return true;
        m_unplaced.append(std::move(left));
        return false;
    }

    void walkTable(qsizetype index)
    {
        SalvagedTable &table = m_read.tables[index];
        const QList<ColumnKind> &columns = m_columns[index].kinds;
        const bool whole = walk(m_roots[index], [&](QList<StoredRow> &rows, qint64 low, qint64 high) {
            // A row stands where its key says, in a record of the table's shape; the rest waits for
            // the table whose shape it has.
            UnplacedRows left;
            qint64 previous = low;
            bool first = true;
            for (StoredRow &row : rows) {
                const bool inPlace = row.key >= low && row.key <= high && (first || row.key > previous);
                if (inPlace && fitsHere(row.values, columns)) {
                    if (!table.rows.contains(row.key))
                        table.rows.insert(row.key, std::move(row.values));
                    previous = row.key;
                    first = false;
                } else {
                    left.rows.append(std::move(row));
                }
            }
            const bool placed = left.rows.isEmpty();
            if (!placed)
                m_unplaced.append(std::move(left));
            return placed;
        });
        table.mayMissRows = table.mayMissRows || !whole;
    }

    // Whether a row met in the tree of a table of `columns` is one of its rows: a record of its
    // shape or, short of its last columns, of an older one, unless another table has that shape.
    bool fitsHere(const QList<StoredValue> &values, const QList<ColumnKind> &columns) const
    {
        const Fit fit = fitOf(values, columns);
        if (fit != Fit::older)
            return fit == Fit::exact;
        return std::none_of(m_columns.cbegin(), m_columns.cend(), [&values](const TableColumns &other) {
            return fitOf(values, other.kinds) == Fit::exact;
        });
    }

    // Walks the table b-tree from `root`, handing the rows of each leaf, with the keys its place
    // in the tree allows, to `onLeaf`, which says whether they all belonged there. False when the
    // tree met damage anywhere: a page out of the file, met before, unreadable or of another kind,
    // keys out of order, a cell or an overflow chain that cannot be read, or rows out of place.
    template<typename OnLeaf>
    bool walk(quint64 root, OnLeaf onLeaf)
    {
        struct Visit
        {
            quint64 page;
            qint64 low;
            qint64 high;
        };
        bool whole = true;
        std::vector<Visit> waiting{{root, smallestKey, largestKey}};
        while (!waiting.empty() && !stopped()) {
            const Visit visit = waiting.back();
            waiting.pop_back();
            if (!m_file.isPage(visit.page) || (visit.page == schemaRoot && root != schemaRoot) ||
                use(visit.page) != PageUse::unseen) {
                whole = false;
                continue;
            }
            const QByteArray page = readPage(visit.page);
            if (stopped())
                break;
            const std::optional<BtreePage> btree = readBtreePage(page, visit.page, m_file.usableSize());
            if (!btree || (btree->kind != PageKind::tableLeaf && btree->kind != PageKind::tableInterior)) {
                use(visit.page) = PageUse::notTree;
                whole = false;
                continue;
            }
            use(visit.page) = PageUse::tree;
            if (btree->kind == PageKind::tableLeaf) {
                bool cellsWhole = true;
                QList<StoredRow> rows = rowsOf(page, *btree, cellsWhole);
                whole = onLeaf(rows, visit.low, visit.high) && cellsWhole && whole;
                continue;
            }
            // An inner page: each child holds the keys above the previous cell's, up to its own. The
            // largest key there is cannot part two children: none lies above it.
            std::vector<Visit> children;
            qint64 low = visit.low;
            bool sound = true;
            for (int offset : btree->cells) {
                const std::optional<InteriorCell> cell = readInteriorCell(page, offset, m_file.usableSize());
                if (!cell || cell->key < low || cell->key >= visit.high) {
                    sound = false;
                    break;
                }
                children.push_back({cell->child, low, cell->key});
                low = cell->key + 1;
            }
            if (!sound) {
                // Its leaves are read among those no tree reaches.
                whole = false;
                continue;
            }
            children.push_back({btree->rightChild, low, visit.high});
            waiting.insert(waiting.end(), children.rbegin(), children.rend());
        }
        return whole;
    }

    // The rows of a table leaf page; `whole` is false when a cell of it could not be read.
    QList<StoredRow> rowsOf(const QByteArray &page, const BtreePage &btree, bool &whole)
    {
        QList<StoredRow> rows;
        rows.reserve(btree.cells.size());
        for (int offset : btree.cells) {
            std::optional<LeafCell> cell =
                readLeafCell(page, offset, m_file.usableSize(), m_file.pageCount());
            std::optional<QByteArray> payload = cell ? payloadOf(*cell) : std::nullopt;
            std::optional<QList<StoredValue>> values =
                payload ? readRecord(*payload, m_file.encoding()) : std::nullopt;
            if (stopped())
                return {};
            if (!values) {
                whole = false;
                continue;
            }
            rows.append({cell->key, std::move(*values)});
        }
        return rows;
    }

    // The whole payload of `cell`, the part on its overflow pages added; none when the chain is
    // broken: a page out of the file, of a tree or the list of free pages, one carrying another
    // record already, or a chain longer or shorter than the payload.
    std::optional<QByteArray> payloadOf(const LeafCell &cell)
    {
        QByteArray payload = cell.local;
        payload.reserve(qsizetype(cell.payloadSize));
        const quint64 room = quint64(m_file.usableSize() - 4);
        quint64 next = cell.firstOverflow;
        for (quint64 index = 0; index < cell.overflowPages; ++index) {
            const bool last = index + 1 == cell.overflowPages;
            if (!m_file.isPage(next) || next == schemaRoot)
                return std::nullopt;
            const PageUse used = use(next);
            if (used != PageUse::unseen && used != PageUse::notTree && used != PageUse::scanned)
                return std::nullopt;
            // A page once found to lead elsewhere than this place in a chain asks is not read again.
            const auto known = m_nextOverflow.constFind(next);
            if (known != m_nextOverflow.cend() && !leadsOn(*known, last))
                return std::nullopt;
            const QByteArray page = readPage(next);
            if (page.isEmpty())
                return std::nullopt;
            const quint32 following = nextOverflowPage(page);
            if (!leadsOn(following, last)) {
                m_nextOverflow.insert(next, following);
                return std::nullopt;
            }
            use(next) = PageUse::overflow;
            const quint64 part = qMin(cell.payloadSize - quint64(payload.size()), room);
            payload.append(page.constData() + 4, qsizetype(part));
            next = following;
        }
        if (quint64(payload.size()) != cell.payloadSize)
            return std::nullopt;
        return payload;
    }

    // Whether an overflow page whose next page is `following` can stand in a chain there.
    bool leadsOn(quint32 following, bool last) const
    {
        return last ? following == 0 : m_file.isPage(following);
    }

    // Marks the pages on the list of free pages, so the rows deleted long ago that they may still
    // hold stay deleted. A page a tree reached is no free page, whatever the list says.
    void readFreeList()
    {
        if (!m_file.headerIsSound())
            return;
        quint64 counted = 0;
        bool damaged = false;
        const quint64 leafRoom = quint64(m_file.usableSize() / 4 - 2);
        for (quint64 trunk = m_file.freeListTrunk(); trunk != 0 && !damaged && !stopped();) {
            if (!m_file.isPage(trunk) || use(trunk) != PageUse::unseen) {
                damaged = true;
                break;
            }
            const QByteArray page = readPage(trunk);
            if (page.isEmpty()) {
                damaged = !stopped();
                break;
            }
            use(trunk) = PageUse::free;
            ++counted;
            const auto *bytes = reinterpret_cast<const uchar *>(page.constData());
            const auto number = [bytes](int at) {
                return quint64(bytes[at]) << 24 | quint64(bytes[at + 1]) << 16 | quint64(bytes[at + 2]) << 8 |
                       quint64(bytes[at + 3]);
            };
            const quint64 leaves = number(4);
            if (leaves > leafRoom) {
                damaged = true;
                break;
            }
            for (quint64 leaf = 0; leaf < leaves; ++leaf) {
                const quint64 freePage = number(int(8 + 4 * leaf));
                if (!m_file.isPage(freePage) || freePage == schemaRoot || use(freePage) != PageUse::unseen) {
                    damaged = true;
                    continue;
                }
                use(freePage) = PageUse::free;
                ++counted;
            }
            trunk = number(0);
        }
        m_read.freeListDamaged = damaged || (!stopped() && counted != m_file.freePageCount());
    }

    // Reads the leaf pages no tree reached, nor the list of free pages, in the order of the file.
    void readUnreachedLeaves()
    {
        for (quint64 number = 2; number <= quint64(m_file.pageCount()) && !stopped(); ++number) {
            if (use(number) != PageUse::unseen)
                continue;
            const QByteArray page = readPage(number);
            if (stopped())
                return;
            const std::optional<BtreePage> btree = readBtreePage(page, number, m_file.usableSize());
            if (!btree || btree->kind != PageKind::tableLeaf) {
                use(number) = PageUse::scanned;
                continue;
            }
            use(number) = PageUse::tree;
            bool whole = true;
            UnplacedRows rows{rowsOf(page, *btree, whole)};
            if (!rows.rows.isEmpty())
                m_unplaced.append(std::move(rows));
        }
    }

    // Gives the rows of each page no tree took to the one table whose shape they have: the one
    // most of them fit exactly or, where none does, as older rows. In a sound file every page
    // lies in a tree or on the list of free pages, so where that list was read whole, a leaf no
    // tree reaches was cut off its tree by damage, even where the walk of that tree met none (a
    // pointer led to another leaf of the same keys). Where the list is damaged, such a leaf may
    // be a free one with rows deleted long ago: only tables whose walk met damage take its rows.
    void placeUnreachedRows()
    {
        const bool everyPageAccounted = m_file.headerIsSound() && !m_read.freeListDamaged;
        for (const UnplacedRows &page : std::as_const(m_unplaced)) {
            // A table whose walk met damage before one whose walk did not: the rows are more
            // likely its.
            std::optional<qsizetype> chosen = tableOf(page.rows, true);
            if (!chosen && everyPageAccounted)
                chosen = tableOf(page.rows, false);
            if (!chosen || *chosen < 0) {
                ++m_read.pagesLeftOut;
                continue;
            }
            SalvagedTable &table = m_read.tables[*chosen];
            table.mayMissRows = true;
            for (const StoredRow &row : page.rows) {
                if (fitOf(row.values, m_columns[*chosen].kinds) == Fit::none || table.rows.contains(row.key))
                    continue;
                table.rows.insert(row.key, row.values);
                ++m_read.rowsFromUnreachedPages;
            }
        }
    }

    // The table among those whose walk met damage (`damaged`) or not whose shape the most of
    // `rows` have, exactly or else as older rows: none when no row fits one of them, -1 when more
    // than one fit as many.
    std::optional<qsizetype> tableOf(const QList<StoredRow> &rows, bool damaged) const
    {
        std::optional<qsizetype> chosen;
        std::pair<int, int> best{0, 0};
        for (qsizetype table = 0; table < m_read.tables.size(); ++table) {
            if (m_read.tables[table].mayMissRows != damaged)
                continue;
            std::pair<int, int> fitting{0, 0};
            for (const StoredRow &row : rows) {
                const Fit fit = fitOf(row.values, m_columns[table].kinds);
                fitting.first += fit == Fit::exact ? 1 : 0;
                fitting.second += fit != Fit::none ? 1 : 0;
            }
            if (fitting > best) {
                best = fitting;
                chosen = table;
            } else if (fitting == best && fitting.second > 0) {
                chosen = -1;
            }
        }
        return chosen;
    }

    StoreFile m_file;
    const SalvageControl &m_control;
    SalvageRead &m_read;
    bool m_stopped = false;
    std::vector<PageUse> m_use;
    QList<TableColumns> m_columns; // by table, as m_read.tables
    QList<quint64> m_roots;        // by table; 0 where unknown
    QList<UnplacedRows> m_unplaced;
    QHash<quint64, quint32> m_nextOverflow;
};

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
    const QString placeholders = QStringLiteral("?, ").repeated(names.size()).chopped(2);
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
            return true;
        }
        sqlite3_bind_int64(insert.get(), 1, row.key());
        for (qsizetype index = 0; index < positions.size(); ++index) {
            const qsizetype position = positions[index];
            if (position < row->size())
                bindStored(insert.get(), int(index + 2), row->at(position));
            else
                sqlite3_bind_null(insert.get(), int(index + 2));
        }
        if (!insert.run())
            return false;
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
        sqlite3_bind_text(statement->get(), 2, table.schema->name, -1, SQLITE_STATIC);
        if (!statement->run())
            return false;
    }
    return true;
}

} // namespace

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
    DamagedFileReader(path, control, read).run();
    return read;
}

SalvageWrite writeSalvagedRows(QSqlDatabase &database, const SalvageRead &read, const SalvageControl &control)
{
    SalvageWrite written;
    sqlite3 *const target = sqliteHandle(database);
    if (!target || !database.transaction()) {
        written.failed = true;
        written.error = QStringLiteral("The new store cannot be written");
        return written;
    }
    for (const SalvagedTable &table : read.tables) {
        if (!writeTable(target, table, control, written)) {
            written.failed = true;
            written.error = QString::fromUtf8(sqlite3_errmsg(target));
            break;
        }
        if (written.stopped)
            break;
    }
    if (!written.failed && !written.stopped && !database.commit()) {
        written.failed = true;
        written.error = QString::fromUtf8(sqlite3_errmsg(target));
    }
    if (written.failed || written.stopped) {
        database.rollback();
        written.rowsWritten = 0;
    }
    return written;
}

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
        printWarning(
            QStringLiteral("%1 rows were read from pages no table reaches").arg(read.rowsFromUnreachedPages));
    if (read.pagesLeftOut > 0)
        printWarning(QStringLiteral("%1 pages whose rows fit no table, or more than one, were left out")
                         .arg(read.pagesLeftOut));
    const QStringList missing = read.tablesMissingRows();
    printWarning(QStringLiteral("%1 rows were read from the damaged store (%2 page reads for its %3 pages)%4")
                     .arg(rowsWritten)
                     .arg(read.pagesRead)
                     .arg(read.pageCount)
                     .arg(missing.isEmpty() ? QString() : QStringLiteral("; some could not be read")));
    if (!missing.isEmpty())
        printWarning(QStringLiteral("Rows may be missing from %1").arg(missing.join(QStringLiteral(", "))));
}

} // namespace DamagedStore
