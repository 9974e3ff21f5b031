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

// The columns of a table as the file's statement orders them, each with the kind the program gives
// it: the program knows its own columns, so a statement that names one it does not know, or one
// twice, is damaged, and the program's own order stands.
TableColumns columnsKnown(const TableColumns &stored, const TableColumns &program)
{
    if (stored.names.isEmpty())
        return program;
    TableColumns known;
    for (const QString &name : stored.names) {
        const qsizetype at = program.names.indexOf(name);
        if (at < 0 || known.names.contains(name))
            return program;
        known.names.append(name);
        known.kinds.append(program.kinds[at]);
    }
    return known;
}

// A key range of a table whose pages could not be read from its tree: rows found on pages no tree
// reaches may be put back there, and only there.
struct KeyRange
{
    qint64 low = smallestKey;
    qint64 high = largestKey;
};

bool inRanges(const QList<KeyRange> &ranges, qint64 key)
{
    return std::any_of(ranges.cbegin(), ranges.cend(),
                       [key](const KeyRange &range) { return key >= range.low && key <= range.high; });
}

// A leaf page's rows that no table took yet.
struct UnplacedRows
{
    QList<StoredRow> rows;
    // The table whose tree reached the page and did not take it; -1 where no table's did.
    qsizetype reachedBy = -1;
    // Its texts are in the file's encoding still: they vote on it (see the rules of evidence).
    bool undecoded = false;
    // A hash of the page's bytes, to know it for a copy of a leaf a tree took; 0 where not known.
    size_t bytes = 0;
};

// A leaf page a walk met: its rows, and the keys its place in the tree allows.
struct LeafMet
{
    QList<StoredRow> rows;
    qint64 low = smallestKey;
    qint64 high = largestKey;
    size_t bytes = 0; // a hash of the page's bytes
};

// Whether `rows` hold keys, each above the one before.
bool keysRise(const QList<StoredRow> &rows)
{
    return !rows.isEmpty() &&
           std::adjacent_find(rows.cbegin(), rows.cend(), [](const StoredRow &one, const StoredRow &next) {
               return next.key <= one.key;
           }) == rows.cend();
}

// How a page of the file was met.
enum class PageUse : quint8 {
    unseen,
    tree,     // a page of a b-tree, reached from a root or read as a leaf no tree reaches
    notTree,  // reached from a root, and no page of the kind the tree needs there
    scanned,  // read among the pages no tree reaches, and no leaf
    free,     // on the list of free pages
    overflow, // carries on a record of a leaf page
};

// An overflow chain whose record read: the leaf page of its cell, its first and last page, and
// whether the bytes of its last page past its record are zeros, as SQLite leaves a page it fills
// for the first time.
struct ChainEnd
{
    quint64 leafPage = 0;
    quint64 firstPage = 0;
    quint64 lastPage = 0;
    size_t lastPageHash = 0;
    bool cleanTail = false;
    // Its cell lies on a leaf its table's tree reached and took for one of its pages.
    bool fromTree = false;
    // Where its cell lies on the leaf page, and the number of pages its payload needs.
    int cellOffset = 0;
    quint64 pages = 0;
};

// A row a table took, and the chain that carries it on.
struct TakenRow
{
    qsizetype table = 0;
    qint64 key = 0;
};

// One pass over the pages of a damaged file: the list of free pages, the walks of the trees from
// their roots, then the leaf pages none of them reached. Index trees (a table without row keys is
// one too) are not walked: their pages are no table leaves, and SQLite builds the new store's
// indexes.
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
            m_lost.append(QList<KeyRange>());
            m_largestDividers.append(smallestKey);
        }
        updateMostValues();
        m_read.pageCount = m_file.pageCount();
        if (!m_file.isOpen()) {
            for (qsizetype table = 0; table < m_read.tables.size(); ++table)
                loseRange(table, {});
            m_read.schemaLost = true;
            return;
        }
        const size_t pages = size_t(m_file.pageCount() + 1);
        m_use.assign(pages, PageUse::unseen);
        m_nextPage.assign(pages, unknownNext);
        m_chainLength.assign(pages, unknownLength);
        m_chainReads.assign(pages, 0);
        m_reads.assign(pages, 0);
        m_bytesHash.assign(pages, 0);
        m_chainLast.assign(pages, 0);
        readFreeList();
        if (!stopped())
            readSchema();
        for (qsizetype table = 0; table < m_read.tables.size() && !stopped(); ++table) {
            if (m_roots[table] != 0)
                walkTable(table);
        }
        if (!stopped())
            claimListedLeavesInLostRanges();
        if (!stopped())
            readUnreachedLeaves();
        if (!stopped())
            dropRowsOfContestedChains();
        if (!stopped())
            decodeByTheEncodingLeavesRead();
        if (!stopped())
            judgeFreeListByStaleLeaves();
        if (!stopped())
            placeUnreachedRows();
        m_read.stopped = stopped();
    }

private:
    static constexpr quint32 unknownNext = std::numeric_limits<quint32>::max();
    static constexpr quint32 unknownLength = 0;
    static constexpr quint32 brokenChain = std::numeric_limits<quint32>::max();
    static constexpr quint32 lengthBeingFound = brokenChain - 1;
    // A page is read once walked, scanned, on the list of free pages or for its place in a chain,
    // and twice for the bytes of a chain; a read past this many is refused, whatever asks.
    static constexpr quint8 mostReadsOfAPage = 3;

    bool stopped() const { return m_stopped; }

    // No record of a table has more values than the table has columns: the schema's five, or the
    // most any of the program's tables has.
    void updateMostValues()
    {
        m_mostValues = 5;
        for (const TableColumns &columns : std::as_const(m_columns))
            m_mostValues = qMax(m_mostValues, int(columns.kinds.size()));
    }

    // Every page read goes through here: it is a step. A page read three times already is not read
    // again, whatever asks: it is damage there.
    QByteArray readPage(quint64 number)
    {
        if (m_stopped || !m_file.isPage(number) || m_reads[size_t(number)] >= mostReadsOfAPage)
            return {};
        ++m_reads[size_t(number)];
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

    // The keys from `range` of the table at `index` are lost from its tree.
    void loseRange(qsizetype index, KeyRange range)
    {
        m_read.tables[index].mayMissRows = true;
        m_lost[index].append(range);
    }

    // Marks the pages on the list of free pages first, so none of them, which may still hold rows
    // deleted long ago, is taken for a page of a tree or of an overflow chain, unless a tree shows
    // it to be its own (see the rules of evidence). Where the list does not read whole, as long as
    // the header says, it is not trusted at all.
    void readFreeList()
    {
        // Without the header, the list is not known: a page no tree reaches may be a free one.
        if (!m_file.headerIsSound()) {
            m_read.freeListDamaged = true;
            return;
        }
        QList<quint64> marked;
        bool damaged = false;
        const quint64 leafRoom = quint64(m_file.usableSize() / 4 - 2);
        for (quint64 trunk = m_file.freeListTrunk(); trunk != 0 && !damaged && !stopped();) {
            if (!m_file.isPage(trunk) || trunk == schemaRoot || use(trunk) != PageUse::unseen ||
                quint64(marked.size()) >= m_file.freePageCount()) {
                damaged = true;
                break;
            }
            const QByteArray page = readPage(trunk);
            if (page.isEmpty()) {
                damaged = !stopped();
                break;
            }
            use(trunk) = PageUse::free;
            rememberNextPage(trunk, page);
            marked.append(trunk);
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
            for (quint64 leaf = 0; leaf < leaves && !damaged; ++leaf) {
                const quint64 freePage = number(int(8 + 4 * leaf));
                if (!m_file.isPage(freePage) || freePage == schemaRoot || use(freePage) != PageUse::unseen) {
                    damaged = true;
                    break;
                }
                use(freePage) = PageUse::free;
                marked.append(freePage);
            }
            trunk = number(0);
        }
        if (stopped())
            return;
        if (damaged || quint64(marked.size()) != m_file.freePageCount()) {
            m_read.freeListDamaged = true;
            for (quint64 page : std::as_const(marked))
                use(page) = PageUse::unseen;
            return;
        }
        m_freePages = marked.size();
    }

    // Reads the schema from page 1: where each table's tree begins and the columns it has. Its
    // texts are SQL, so the encoding they read in is the file's. A table the schema does not list
    // (where it cannot be read, none) may have lost rows anywhere.
    void readSchema()
    {
        QList<QList<StoredRow>> schemaLeaves;
        QList<size_t> schemaLeafBytes;
        bool walkWhole = false;
        if (m_file.headerIsSound()) {
            walkWhole = walk(schemaRoot, nullptr, Decode::no, [&](QList<StoredRow> &rows, qint64, qint64) {
                schemaLeaves.append(std::move(rows));
                schemaLeafBytes.append(m_leafBytesAtHand);
                return true;
            });
        }
        if (stopped())
            return;
        m_encoding = encodingOf(schemaLeaves);

        struct Entry
        {
            quint64 root = 0;
            QString sql;
        };
        QHash<QString, Entry> tables;
        const QList<ColumnKind> schemaColumns{ColumnKind::text, ColumnKind::text, ColumnKind::text,
                                              ColumnKind::integer, ColumnKind::text};
        for (qsizetype at = 0; at < schemaLeaves.size(); ++at) {
            QList<StoredRow> &leaf = schemaLeaves[at];
            UnplacedRows left;
            left.bytes = schemaLeafBytes[at];
            for (StoredRow &row : leaf) {
                if (!decodeTexts(row.values, m_encoding)) {
                    walkWhole = false;
                    continue;
                }
                if (!isSchemaRow(row.values, schemaColumns)) {
                    left.rows.append(std::move(row));
                    continue;
                }
                if (row.values[0].bytes == "table" && row.values[3].integer > 0)
                    tables.insert(QString::fromUtf8(row.values[1].bytes),
                                  {quint64(row.values[3].integer), QString::fromUtf8(row.values[4].bytes)});
            }
            if (!left.rows.isEmpty()) {
                walkWhole = false;
                m_unplaced.append(std::move(left));
            }
        }
        // An empty schema is sound only in a file of no other pages than the free ones.
        const bool schemaWhole =
            walkWhole && (!tables.isEmpty() || m_file.pageCount() == 1 + m_freePages);

        QSet<quint64> programRoots;
        for (qsizetype index = 0; index < m_read.tables.size(); ++index) {
            SalvagedTable &table = m_read.tables[index];
            const auto entry = tables.constFind(QString::fromUtf8(table.schema->name));
            if (entry == tables.cend()) {
                // The program gives its store every table it has: one a schema does not list was
                // lost from it, unless the store is empty.
                if (!schemaWhole || !tables.isEmpty())
                    loseRange(index, {});
            } else {
                m_roots[index] = entry->root;
                programRoots.insert(entry->root);
                m_columns[index] = columnsKnown(columnsOfStatement(entry->sql), m_columns[index]);
            }
            table.columns = m_columns[index].names;
        }
        updateMostValues();
        m_read.schemaLost = programRoots.isEmpty() && !schemaWhole;
        readOtherTables(tables.value(QStringLiteral("sqlite_sequence")).root, [&] {
            QList<quint64> others;
            for (auto entry = tables.cbegin(); entry != tables.cend(); ++entry) {
                if (!programRoots.contains(entry->root) && entry.key() != QLatin1String("sqlite_sequence"))
                    others.append(entry->root);
            }
            return others;
        }());
    }

    // Whether `values` are a row of the schema: of its shape, and of one of its kinds. Rows of
    // other trees a damaged pointer led to may have its shape too.
    static bool isSchemaRow(const QList<StoredValue> &values, const QList<ColumnKind> &schemaColumns)
    {
        static const QList<QByteArray> kinds{"table", "index", "view", "trigger"};
        return fitOf(values, schemaColumns) == Fit::exact && values[0].kind == StoredValue::Kind::text &&
               kinds.contains(values[0].bytes) && values[1].kind == StoredValue::Kind::text;
    }

    // The encoding the schema's texts read in: the header's where most of its rows read as SQL in
    // it, else the first in which they do. Where no statement reads, the texts the walk met tell
    // for now, and the texts of every leaf read decide.
    TextEncoding encodingOf(const QList<QList<StoredRow>> &schemaLeaves)
    {
        QList<TextEncoding> candidates{TextEncoding::utf8, TextEncoding::utf16le, TextEncoding::utf16be};
        if (const std::optional<TextEncoding> named = m_file.headerEncoding())
            candidates.prepend(*named);
        // Rows of other trees a damaged pointer led the walk to are no statements: most rows are.
        const auto readsAsSql = [&schemaLeaves](TextEncoding encoding) {
            int statements = 0;
            for (const QList<StoredRow> &leaf : schemaLeaves) {
                for (const StoredRow &row : leaf) {
                    QList<StoredValue> values = row.values;
                    const bool statement = values.size() == 5 && values[4].kind == StoredValue::Kind::text &&
                                           decodeTexts(values, encoding) && values[4].bytes.startsWith("CREATE ");
                    statements += statement ? 1 : -1;
                }
            }
            return statements > 0;
        };
        for (TextEncoding encoding : std::as_const(candidates)) {
            if (readsAsSql(encoding))
                return encoding;
        }
        m_encodingCandidates = candidates;
        return encodingTextsReadIn(schemaLeaves, candidates);
    }

    // Where no statement tells, the encoding in which the most texts of the rows met read cleanly,
    // and of those as many read in, the one in which the most read as plain text (Latin or
    // Cyrillic letters, not the signs of far blocks that the other byte order of UTF-16 makes of
    // them), else the first of `candidates`: the header's, else UTF-8, the one the program writes.
    static TextEncoding encodingTextsReadIn(const QList<QList<StoredRow>> &leaves,
                                            const QList<TextEncoding> &candidates)
    {
        TextEncoding best = candidates.first();
        std::pair<qint64, qint64> bestCount{std::numeric_limits<qint64>::min(), 0};
        for (TextEncoding encoding : candidates) {
            std::pair<qint64, qint64> count{0, 0};
            for (const QList<StoredRow> &leaf : leaves) {
                for (const StoredRow &row : leaf) {
                    for (const StoredValue &value : row.values) {
                        if (value.kind != StoredValue::Kind::text)
                            continue;
                        const bool reads = textReads(value.bytes, encoding);
                        count.first += reads ? 1 : -1;
                        count.second += reads && readsAsPlainText(value.bytes, encoding) ? 1 : 0;
                    }
                }
            }
            if (count > bestCount) {
                best = encoding;
                bestCount = count;
            }
        }
        return best;
    }

    // Whether most characters of `text` lie below U+0800, as those of the program's texts do.
    static bool readsAsPlainText(const QByteArray &text, TextEncoding encoding)
    {
        const auto *bytes = reinterpret_cast<const uchar *>(text.constData());
        qsizetype plain = 0;
        qsizetype characters = 0;
        if (encoding == TextEncoding::utf8) {
            for (qsizetype at = 0; at < text.size(); ++at) {
                if ((bytes[at] & 0xc0) == 0x80)
                    continue; // a continuation byte
                ++characters;
                plain += bytes[at] < 0xe0 ? 1 : 0;
            }
        } else {
            for (qsizetype at = 0; at + 1 < text.size(); at += 2) {
                const uint unit = encoding == TextEncoding::utf16le ? bytes[at] | uint(bytes[at + 1]) << 8
                                                                    : uint(bytes[at]) << 8 | bytes[at + 1];
                ++characters;
                plain += unit < 0x800 ? 1 : 0;
            }
        }
        return 2 * plain > characters;
    }

    // Reads the largest key each table gave from SQLite's own table of them, and walks the trees of
    // the tables the program does not know, so their rows are not taken for rows of its own.
    void readOtherTables(quint64 sequenceRoot, const QList<quint64> &otherRoots)
    {
        const QList<ColumnKind> sequenceColumns{ColumnKind::text, ColumnKind::integer};
        if (sequenceRoot != 0) {
            walk(sequenceRoot, nullptr, Decode::yes, [&](QList<StoredRow> &rows, qint64, qint64) {
                UnplacedRows left;
                for (StoredRow &row : rows) {
                    if (fitOf(row.values, sequenceColumns) != Fit::exact) {
                        left.rows.append(std::move(row));
                        continue;
                    }
                    for (SalvagedTable &table : m_read.tables) {
                        if (row.values[0].bytes == table.schema->name)
                            table.largestKeyGiven = row.values[1].integer;
                    }
                }
                const bool placed = left.rows.isEmpty();
                if (!placed)
                    m_unplaced.append(std::move(left));
                return placed;
            });
        }
        for (quint64 root : otherRoots)
            walk(root, nullptr, Decode::yes, [](QList<StoredRow> &, qint64, qint64) { return true; });
    }

    void walkTable(qsizetype index)
    {
        SalvagedTable &table = m_read.tables[index];
        QList<KeyRange> lost;
        m_largestDivider = smallestKey;
        // The leaves are judged once the walk met them all: a leaf's neighbours speak for its keys.
        std::vector<LeafMet> met;
        bool whole =
            walk(m_roots[index], &lost, Decode::yes, [&](QList<StoredRow> &rows, qint64 low, qint64 high) {
                met.push_back({std::move(rows), low, high, m_leafBytesAtHand});
                return true;
            });
        for (size_t at = 0; at < met.size(); ++at) {
            if (!takeLeaf(index, met, at)) {
                lost.append({met[at].low, met[at].high});
                whole = false;
            }
        }
        table.mayMissRows = table.mayMissRows || !whole;
        for (const KeyRange &range : std::as_const(lost))
            loseRange(index, range);
        leaveOutKeysPastSequence(index);
    }

    // Takes the rows of the leaf `at` of those a walk of the tree of the table at `index` met, in
    // key order, that stand where their keys say; false when the leaf is not the table's, and its
    // rows are left to be read as those of a page no tree reaches.
    bool takeLeaf(qsizetype index, std::vector<LeafMet> &met, size_t at)
    {
        SalvagedTable &table = m_read.tables[index];
        const QList<ColumnKind> &columns = m_columns[index].kinds;
        QList<StoredRow> &rows = met[at].rows;
        const qint64 low = table.largestKeyGiven ? qMax<qint64>(met[at].low, 1) : met[at].low;
        const std::optional<QList<bool>> inPlace = keysStandBetweenNeighbours(met, at, low, columns)
                                                       ? QList<bool>(rows.size(), true)
                                                       : leafOfTheTree(rows, low, met[at].high, columns);
        if (!inPlace) {
            // Keys that rise on a page of more than one row agree with each other against the bounds
            // of its place: it is a page led to from another's place. A lone row's key, or keys
            // out of order, are damage where the tree reached them.
            const bool pageOfItsOwn = rows.size() > 1 && keysRise(rows);
            m_unplaced.append({std::move(rows), pageOfItsOwn ? -1 : index, false, met[at].bytes});
            return false;
        }
        m_takenLeafBytes.insert(met[at].bytes);
        for (qsizetype row = 0; row < rows.size(); ++row) {
            if (rows[row].chain >= 0)
                m_chainEnds[size_t(rows[row].chain)].fromTree = true;
            if ((*inPlace)[row]) {
                // A key the tree gave a row of another leaf already: one of them is a stale page.
                m_keyTakenTwice = !take(index, std::move(rows[row])) || m_keyTakenTwice;
            } else {
                ++m_read.rowsLeftOutOfTrees;
                table.mayMissRows = true;
            }
        }
        return true;
    }

    // Gives `row` to the table at `index`, unless it holds a row of that key already.
    bool take(qsizetype index, StoredRow row)
    {
        SalvagedTable &table = m_read.tables[index];
        if (table.rows.contains(row.key))
            return false;
        if (row.chain >= 0)
            m_takenByChain.insert(row.chain, {index, row.key});
        table.rows.insert(row.key, std::move(row.values));
        return true;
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

    enum class Decode { no, yes };

    // Walks the table b-tree from `root`, handing the rows of each leaf, with the keys its place
    // in the tree allows, to `onLeaf`, which says whether they all belonged there. False when the
    // tree met damage anywhere: a page out of the file, met before, unreadable or of another kind,
    // a page without cells below the root, keys out of order, a cell or an overflow chain that
    // cannot be read, or rows out of place. The key ranges of the pages it could not read go to
    // `lost`.
    template<typename OnLeaf>
    bool walk(quint64 root, QList<KeyRange> *lost, Decode decode, OnLeaf onLeaf)
    {
        struct Visit
        {
            quint64 page;
            qint64 low;
            qint64 high;
            int depth = 0;
        };
        bool whole = true;
        const auto damageAt = [&whole, lost](const Visit &visit) {
            whole = false;
            if (lost)
                lost->append({visit.low, visit.high});
        };
        std::vector<Visit> waiting{{root, smallestKey, largestKey, 0}};
        // The leaves the tree took, by depth: SQLite keeps every leaf of a tree at one depth.
        std::vector<Visit> leaves;
        while (!waiting.empty() && !stopped()) {
            const Visit visit = waiting.back();
            waiting.pop_back();
            const bool listedFree = m_file.isPage(visit.page) && use(visit.page) == PageUse::free;
            if (!m_file.isPage(visit.page) || (visit.page == schemaRoot && root != schemaRoot) ||
                (use(visit.page) != PageUse::unseen && !listedFree)) {
                damageAt(visit);
                continue;
            }
            const QByteArray page = readPage(visit.page);
            if (stopped())
                break;
            const std::optional<BtreePage> btree = readBtreePage(page, visit.page, m_file.usableSize());
            if (listedFree) {
                if (!treeTakesListedPage(page, btree, visit.low, visit.high)) {
                    damageAt(visit);
                    continue;
                }
                distrustFreeList();
            }
            if (!btree || (btree->kind != PageKind::tableLeaf && btree->kind != PageKind::tableInterior)) {
                use(visit.page) = PageUse::notTree;
                rememberNextPage(visit.page, page);
                damageAt(visit);
                continue;
            }
            use(visit.page) = PageUse::tree;
            // Only the root of an empty table is a page without cells: below it SQLite leaves
            // none, an inner page without cells is never written, and the last cell dropped from
            // a page takes the content area with it. A page that does not account for itself
            // may have lost rows, whatever cells it still shows.
            if (btree->damaged ||
                (btree->cells.isEmpty() && (visit.page != root || btree->kind == PageKind::tableInterior ||
                                            btree->contentStart < m_file.usableSize())))
                damageAt(visit);
            if (btree->kind == PageKind::tableLeaf) {
                bool cellsWhole = true;
                QList<StoredRow> rows = rowsOf(visit.page, page, *btree, decode, cellsWhole);
                m_leafBytesAtHand = bytesHash(page);
                if (!onLeaf(rows, visit.low, visit.high))
                    damageAt(visit);
                else
                    leaves.push_back(visit);
                whole = cellsWhole && whole;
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
                children.push_back({cell->child, low, cell->key, visit.depth + 1});
                m_largestDivider = qMax(m_largestDivider, cell->key);
                low = cell->key + 1;
            }
            if (!sound) {
                // Its leaves are read among those no tree reaches.
                damageAt(visit);
                continue;
            }
            children.push_back({btree->rightChild, low, visit.high, visit.depth + 1});
            waiting.insert(waiting.end(), children.rbegin(), children.rend());
        }
        damageAtLeavesOutOfDepth(leaves, damageAt);
        return whole;
    }

    // The rows of the table leaf page `number`, their texts decoded where `decode` says; `whole`
    // is false when a cell of it could not be read.
    QList<StoredRow> rowsOf(quint64 number, const QByteArray &page, const BtreePage &btree, Decode decode,
                            bool &whole)
    {
        QList<StoredRow> rows;
        rows.reserve(btree.cells.size());
        for (int offset : btree.cells) {
            std::optional<LeafCell> cell =
                readLeafCell(page, offset, m_file.usableSize(), m_file.pageCount());
            ChainEnd chainEnd;
            std::optional<QByteArray> payload = cell ? payloadOf(*cell, chainEnd) : std::nullopt;
            std::optional<QList<StoredValue>> values =
                payload ? readRecord(*payload, m_mostValues) : std::nullopt;
            if (stopped())
                return {};
            const bool recordReads = values && (decode == Decode::no || decodeTexts(*values, m_encoding));
            settleListedPagesOfChain(recordReads);
            if (!recordReads) {
                // A chain read whole whose record does not read ends on a page not its own.
                if (chainEnd.lastPage != 0)
                    m_misreadEnds.insert(chainEnd.lastPage);
                whole = false;
                continue;
            }
            StoredRow row{cell->key, std::move(*values)};
            if (chainEnd.lastPage != 0) {
                chainEnd.leafPage = number;
                chainEnd.firstPage = cell->firstOverflow;
                chainEnd.cellOffset = offset;
                chainEnd.pages = cell->overflowPages;
                row.chain = qint32(m_chainEnds.size());
                m_chainEnds.push_back(chainEnd);
            }
            rows.append(std::move(row));
        }
        return rows;
    }

    // What a page read names as its next page, should it carry on an overflow chain (no page is
    // read for it twice), and what its bytes are, to know a copy of it.
    void rememberNextPage(quint64 number, const QByteArray &page)
    {
        if (page.isEmpty())
            return;
        m_nextPage[size_t(number)] = nextOverflowPage(page);
        m_bytesHash[size_t(number)] = bytesHash(page);
    }

    size_t bytesHash(const QByteArray &page) const
    {
        return qHash(QByteArrayView(page.constData() + 4, qsizetype(m_file.usableSize() - 4)));
    }

    // The number of pages of the overflow chain that starts at `first`, by the next page each of
    // them names; 0 where the chain does not end in the file, or runs in a circle. Found once for
    // each page, so the chains of every cell take one pass together. The first `wanted` pages read
    // for it are kept in m_freshPages, for the chain's bytes.
    quint64 chainLength(quint64 first, quint64 wanted)
    {
        std::vector<quint64> path;
        quint64 page = first;
        quint32 length = brokenChain;
        quint32 last = 0;
        for (;;) {
            if (!m_file.isPage(page) || page == schemaRoot || use(page) == PageUse::tree) {
                length = brokenChain;
                break;
            }
            const quint32 known = m_chainLength[size_t(page)];
            if (known == lengthBeingFound) {
                length = brokenChain; // a circle
                break;
            }
            if (known != unknownLength) {
                length = known;
                last = m_chainLast[size_t(page)];
                break;
            }
            if (m_nextPage[size_t(page)] == unknownNext) {
                const QByteArray bytes = readPage(page);
                if (bytes.isEmpty()) {
                    length = brokenChain;
                    break;
                }
                rememberNextPage(page, bytes);
                if (path.size() < wanted)
                    m_freshPages.insert(page, bytes);
            }
            m_chainLength[size_t(page)] = lengthBeingFound;
            path.push_back(page);
            if (m_nextPage[size_t(page)] == 0) {
                length = 0; // the last page: the walk back counts it
                last = quint32(page);
                break;
            }
            page = m_nextPage[size_t(page)];
        }
        for (auto at = path.rbegin(); at != path.rend(); ++at) {
            length = length == brokenChain ? brokenChain : length + 1;
            m_chainLength[size_t(*at)] = length;
            m_chainLast[size_t(*at)] = length == brokenChain ? 0 : last;
        }
        return length == brokenChain ? 0 : length;
    }

    // The whole payload of `cell`, the part on its overflow pages added, and where its chain ends;
    // none when the chain is broken: a page out of the file or of a tree, a chain longer or shorter
    // than the payload, or one through pages two other chains read. A chain that reads whole, and
    // whose record reads, wins the pages the list of free pages names (see the rules of evidence).
    std::optional<QByteArray> payloadOf(const LeafCell &cell, ChainEnd &chainEnd)
    {
        if (cell.overflowPages == 0)
            return cell.local;
        m_freshPages.clear();
        const quint64 length = chainLength(cell.firstOverflow, cell.overflowPages);
        if (length != cell.overflowPages || stopped()) {
            // A chain that ends before its record does met a page of another's end.
            if (length != 0 && length < cell.overflowPages && m_file.isPage(cell.firstOverflow))
                m_shortChainEnds.insert(m_chainLast[size_t(cell.firstOverflow)]);
            return std::nullopt;
        }
        QByteArray payload = cell.local;
        const quint64 room = quint64(m_file.usableSize() - 4);
        quint64 next = cell.firstOverflow;
        QList<quint64> listedFree;
        m_listedPagesOfChain.clear();
        const auto broken = [&] {
            for (quint64 page : std::as_const(listedFree))
                use(page) = PageUse::free;
            return std::nullopt;
        };
        for (quint64 index = 0; index < cell.overflowPages; ++index) {
            // Two chains through one page are damage to one of them at least; a third is not read.
            const PageUse used = use(next);
            if (m_chainReads[size_t(next)] >= 2 || used == PageUse::tree)
                return broken();
            const QByteArray page = m_freshPages.contains(next) ? m_freshPages.take(next) : readPage(next);
            if (page.isEmpty())
                return broken();
            if (used == PageUse::free)
                listedFree.append(next);
            ++m_chainReads[size_t(next)];
            use(next) = PageUse::overflow;
            const quint64 part = qMin(cell.payloadSize - quint64(payload.size()), room);
            payload.append(page.constData() + 4, qsizetype(part));
            if (index + 1 == cell.overflowPages) {
                const QByteArrayView tail(page.constData() + 4 + part, qsizetype(room - part));
                chainEnd.lastPage = next;
                chainEnd.lastPageHash = bytesHash(page);
                m_bytesHash[size_t(next)] = chainEnd.lastPageHash;
                chainEnd.cleanTail = std::all_of(tail.cbegin(), tail.cend(), [](char byte) { return byte == 0; });
            }
            next = m_nextPage[size_t(next)];
        }
        if (quint64(payload.size()) != cell.payloadSize)
            return broken();
        m_listedPagesOfChain = listedFree;
        return payload;
    }

    // The rules of evidence. Where two parts of the file claim one page, or one row, the claim
    // more of the file agrees with wins, and the loser is damage: the one rule per contest is here.
    //
    // A page the list of free pages names and a tree reaches: the tree's, where the page is one of
    // the tree's kind whose keys all lie in order within the bounds the pages above it give (those
    // pages and the page's own cells agree); the list is then damaged. A page that does not account
    // for itself so (a zeroed free page, a stale leaf of other keys) is the list's: the pointer
    // that led there is damage.
    bool treeTakesListedPage(const QByteArray &page, const std::optional<BtreePage> &btree, qint64 low,
                             qint64 high) const
    {
        if (!btree || btree->cells.isEmpty())
            return false;
        qint64 previous = low;
        bool first = true;
        const auto inOrder = [&](qint64 key, bool interior) {
            const bool ordered =
                key >= low && (interior ? key < high : key <= high) && (first || key > previous);
            previous = key;
            first = false;
            return ordered;
        };
        for (int offset : btree->cells) {
            if (btree->kind == PageKind::tableLeaf) {
                const std::optional<LeafCell> cell =
                    readLeafCell(page, offset, m_file.usableSize(), m_file.pageCount());
                if (!cell || !inOrder(cell->key, false))
                    return false;
            } else if (btree->kind == PageKind::tableInterior) {
                const std::optional<InteriorCell> cell = readInteriorCell(page, offset, m_file.usableSize());
                if (!cell || !inOrder(cell->key, true))
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // A page the list of free pages names and a chain reaches: the chain's, where its pages read
    // whole, in order, to a length that fits its cell's payload, and its record reads, as a tree's
    // page is its own where its keys fit their bounds; the list is then damaged. Else the list's.
    void settleListedPagesOfChain(bool recordReads)
    {
        if (m_listedPagesOfChain.isEmpty())
            return;
        if (recordReads) {
            distrustFreeList();
        } else {
            for (quint64 page : std::as_const(m_listedPagesOfChain))
                use(page) = PageUse::free;
        }
        m_listedPagesOfChain.clear();
    }

    // The list of free pages named a page a tree holds: it is not read whole, and none of the pages
    // it names is kept from the trees and chains any more. Those no structure reaches are read with
    // the pages no tree reaches, their rows put back only where a tree lost keys.
    void distrustFreeList()
    {
        m_read.freeListDamaged = true;
        for (PageUse &page : m_use) {
            if (page == PageUse::free)
                page = PageUse::unseen;
        }
    }

    // A divider key of an inner page and the leaves on both sides of it: a leaf whose rows all have
    // the table's shape, whose keys rise, some of them within the bounds the pages above give, and
    // lie above the last key of the leaf the walk met before it and below the first of the one it
    // met after (where it is the first or the last, within the bound the tree gives there) is the
    // table's whole, whatever one divider says: the leaf and its neighbours agree against it.
    // SQLite's own table scan never reads a divider.
    bool keysStandBetweenNeighbours(const std::vector<LeafMet> &met, size_t at, qint64 low,
                                    const QList<ColumnKind> &columns) const
    {
        const LeafMet &leaf = met[at];
        const qint64 high = leaf.high;
        if (!keysRise(leaf.rows) ||
            std::none_of(leaf.rows.cbegin(), leaf.rows.cend(),
                         [&](const StoredRow &row) { return row.key >= low && row.key <= high; }))
            return false;
        if (!std::all_of(leaf.rows.cbegin(), leaf.rows.cend(),
                         [&](const StoredRow &row) { return fitsHere(row.values, columns); }))
            return false;
        const bool afterPrevious =
            at == 0 ? leaf.rows.first().key >= low
                    : keysRise(met[at - 1].rows) && leaf.rows.first().key > met[at - 1].rows.last().key;
        const bool beforeNext =
            at + 1 == met.size()
                ? leaf.rows.last().key <= high
                : keysRise(met[at + 1].rows) && leaf.rows.last().key < met[at + 1].rows.first().key;
        return afterPrevious && beforeNext;
    }

    // A leaf a table's tree reached is the table's where at least half of its rows have the
    // table's shape and at least half have keys within the bounds the pages above give. Then a row
    // of it is the table's where it has its shape and stands where its key says: within those
    // bounds and in the page's order, on every longest run of keys that rises (where two runs are
    // as long, neither is told; two cells of one key are both out of it, as nothing tells which is
    // damaged). Every other row of the page is damage and goes to no table, for no other tree holds
    // the page. Where the page is not the table's, the pointer that led there is damage and the
    // page (another tree's, or a stale one) is read as one no tree reaches: none. Gives, by row,
    // whether it is the table's.
    std::optional<QList<bool>> leafOfTheTree(const QList<StoredRow> &rows, qint64 low, qint64 high,
                                             const QList<ColumnKind> &columns) const
    {
        QList<bool> inPlace(rows.size(), false);
        if (rows.isEmpty())
            return inPlace;
        QHash<qint64, int> cellsOfKey;
        for (const StoredRow &row : rows)
            ++cellsOfKey[row.key];
        std::vector<qint64> keys;
        std::vector<qsizetype> candidates;
        for (qsizetype at = 0; at < rows.size(); ++at) {
            const qint64 key = rows[at].key;
            if (key >= low && key <= high && cellsOfKey.value(key) == 1 &&
                fitsHere(rows[at].values, columns)) {
                keys.push_back(key);
                candidates.push_back(at);
            }
        }
        // The longest rising runs of those keys, by patience sorting: for each, the length of the
        // longest run that ends on it and of the longest that starts on it. A row stands in place
        // where every longest run passes through it: where two runs are as long, neither is told.
        const auto runLengths = [](const std::vector<qint64> &sequence) {
            std::vector<qint64> tails;
            std::vector<qsizetype> lengths;
            for (qint64 key : sequence) {
                const auto place = std::lower_bound(tails.begin(), tails.end(), key);
                lengths.push_back(qsizetype(place - tails.begin()) + 1);
                if (place == tails.end())
                    tails.push_back(key);
                else
                    *place = key;
            }
            return lengths;
        };
        const std::vector<qsizetype> ending = runLengths(keys);
        std::vector<qint64> reversed(keys.rbegin(), keys.rend());
        for (qint64 &key : reversed)
            key = ~key; // the order reversed, for every key there is
        std::vector<qsizetype> starting = runLengths(reversed);
        std::reverse(starting.begin(), starting.end());
        qsizetype longest = 0;
        for (qsizetype length : ending)
            longest = qMax(longest, length);
        QHash<qsizetype, int> onLongestAt;
        for (size_t at = 0; at < keys.size(); ++at) {
            if (ending[at] + starting[at] - 1 == longest)
                ++onLongestAt[ending[at]];
        }
        for (size_t at = 0; at < keys.size(); ++at) {
            if (ending[at] + starting[at] - 1 == longest && onLongestAt.value(ending[at]) == 1)
                inPlace[candidates[at]] = true;
        }
        const qsizetype inBounds =
            std::count_if(rows.cbegin(), rows.cend(),
                          [low, high](const StoredRow &row) { return row.key >= low && row.key <= high; });
        const qsizetype ofShape = std::count_if(
            rows.cbegin(), rows.cend(), [&](const StoredRow &row) { return fitsHere(row.values, columns); });
        if (2 * inBounds < rows.size() || 2 * ofShape < rows.size())
            return std::nullopt;
        return inPlace;
    }

    // An inner page no tree reaches is a tree's still, cut off its root by damage: a page it
    // reaches that the list of free pages names is its own by the same rule as above, its keys
    // within the bounds the inner page gives.
    void claimListedChildren(const QByteArray &page, const BtreePage &btree)
    {
        qint64 low = smallestKey;
        const auto claim = [&](quint32 child, qint64 high) {
            if (!m_file.isPage(child) || use(child) != PageUse::free)
                return false;
            const QByteArray bytes = readPage(child);
            return treeTakesListedPage(bytes, readBtreePage(bytes, child, m_file.usableSize()), low, high);
        };
        for (int offset : btree.cells) {
            const std::optional<InteriorCell> cell = readInteriorCell(page, offset, m_file.usableSize());
            // The largest key there is parts no two children, as in a walk.
            if (!cell || cell->key < low || cell->key == largestKey || stopped())
                return;
            if (claim(cell->child, cell->key)) {
                distrustFreeList();
                return;
            }
            low = cell->key + 1;
        }
        if (claim(btree.rightChild, largestKey))
            distrustFreeList();
    }

    // A leaf the list of free pages names whose keys all lie, in order, within a part of a table's
    // keys its tree lost to damage is that tree's page, cut off from it: the loss and the page's
    // keys agree against the list's one entry, which is damaged. (A table whose tree was lost
    // whole tells no part, and proves nothing so.)
    void claimListedLeavesInLostRanges()
    {
        // The parts lost, merged into ranges apart from each other, in key order.
        std::vector<KeyRange> lostParts;
        for (const QList<KeyRange> &lost : std::as_const(m_lost)) {
            for (const KeyRange &range : lost) {
                if (range.low != smallestKey || range.high != largestKey)
                    lostParts.push_back(range);
            }
        }
        if (m_read.freeListDamaged || lostParts.empty())
            return;
        std::sort(lostParts.begin(), lostParts.end(),
                  [](const KeyRange &one, const KeyRange &other) { return one.low < other.low; });
        std::vector<KeyRange> merged;
        for (const KeyRange &range : lostParts) {
            if (!merged.empty() && range.low <= merged.back().high)
                merged.back().high = qMax(merged.back().high, range.high);
            else
                merged.push_back(range);
        }
        for (quint64 number = 2; number <= quint64(m_file.pageCount()) && !stopped(); ++number) {
            if (use(number) != PageUse::free)
                continue;
            const QByteArray page = readPage(number);
            const std::optional<BtreePage> btree = readBtreePage(page, number, m_file.usableSize());
            if (!btree || btree->kind != PageKind::tableLeaf || btree->cells.isEmpty())
                continue;
            const std::optional<LeafCell> first =
                readLeafCell(page, btree->cells.first(), m_file.usableSize(), m_file.pageCount());
            if (!first)
                continue;
            // The one lost range the first key lies in: the page's keys must all lie there.
            const auto after =
                std::upper_bound(merged.cbegin(), merged.cend(), first->key,
                                 [](qint64 key, const KeyRange &range) { return key < range.low; });
            if (after == merged.cbegin())
                continue;
            const KeyRange &range = *(after - 1);
            if (treeTakesListedPage(page, btree, range.low, range.high)) {
                distrustFreeList();
                return;
            }
        }
    }

    // Every leaf of a sound tree lies at one depth: a leaf the tree took at a depth other than
    // most of its leaves' was reached through a pointer that should lead to an inner page, whose
    // leaves held more keys than that one. Its rows stay its table's, and the keys of its place in
    // the tree are lost.
    template<typename Visit, typename DamageAt>
    static void damageAtLeavesOutOfDepth(const std::vector<Visit> &leaves, const DamageAt &damageAt)
    {
        QHash<int, qsizetype> atDepth;
        for (const Visit &leaf : leaves)
            ++atDepth[leaf.depth];
        int commonDepth = 0;
        qsizetype most = 0;
        for (auto depth = atDepth.cbegin(); depth != atDepth.cend(); ++depth) {
            if (depth.value() > most || (depth.value() == most && depth.key() > commonDepth)) {
                most = depth.value();
                commonDepth = depth.key();
            }
        }
        for (const Visit &leaf : leaves) {
            if (leaf.depth != commonDepth)
                damageAt(leaf);
        }
    }

    // The largest key a table gave bounds its keys, unless the divider keys of its tree lie past
    // it: then the pages agree with each other against the one number. A row past it is damage,
    // and so is one below 1, the first key such a table gives.
    std::optional<qint64> keyBound(qsizetype index) const
    {
        const std::optional<qint64> given = m_read.tables[index].largestKeyGiven;
        if (!given || m_largestDividers[index] > *given)
            return std::nullopt;
        return given;
    }

    void leaveOutKeysPastSequence(qsizetype index)
    {
        m_largestDividers[index] = m_largestDivider;
        const std::optional<qint64> bound = keyBound(index);
        SalvagedTable &table = m_read.tables[index];
        if (!bound)
            return;
        while (!table.rows.isEmpty() && table.rows.lastKey() > *bound) {
            table.rows.erase(std::prev(table.rows.end()));
            table.mayMissRows = true;
            ++m_read.rowsLeftOutOfTrees;
        }
    }

    // Chains that end on one page, or on pages of the same bytes (one a copy of the other), carry
    // at most one record whole: the others took bytes that were not their own. One whose record
    // ends before the bytes of its last page do has taken another's, and so has one whose record
    // did not read; a chain that ended before its record did broke on its own length, and the page
    // it ended on is no rival either. A chain whose cell lies on a leaf its tree reached wins over
    // one whose cell lies on a page no tree reaches (a stale copy of a leaf). A page a tree reached
    // where it needed one of its own is no rival: a copy there damaged the tree's page. Where one
    // page of those bytes is left that no such chain explains, its chain keeps it; of two chains
    // that end on it, the one whose claim on the first page they share is the weaker loses (see
    // loserOfSharedPage). Where more are left, none can be told to be the copy: their rows are
    // dropped.
    void dropRowsOfContestedChains()
    {
        QHash<size_t, QList<qint32>> byLastPage;
        for (qint32 chain = 0; chain < qint32(m_chainEnds.size()); ++chain)
            byLastPage[m_chainEnds[size_t(chain)].lastPageHash].append(chain);
        // Every page read of the bytes a chain's last page has, whether a chain reached it or not.
        QHash<size_t, QSet<quint64>> pagesOfBytes;
        for (size_t page = 1; page < m_bytesHash.size(); ++page) {
            if (m_bytesHash[page] != 0 && byLastPage.contains(m_bytesHash[page]))
                pagesOfBytes[m_bytesHash[page]].insert(page);
        }
        for (auto group = byLastPage.cbegin(); group != byLastPage.cend(); ++group) {
            const QList<qint32> &chains = group.value();
            QSet<quint64> unexplained = pagesOfBytes.value(group.key());
            if (chains.size() < 2 && unexplained.size() < 2)
                continue;
            QList<qint32> clean;
            for (qint32 chain : chains) {
                if (m_chainEnds[size_t(chain)].cleanTail)
                    clean.append(chain);
                else
                    dropRowOf(chain);
            }
            const bool anyFromTree = std::any_of(clean.cbegin(), clean.cend(), [this](qint32 chain) {
                return m_chainEnds[size_t(chain)].fromTree;
            });
            if (anyFromTree) {
                clean.removeIf([this](qint32 chain) {
                    if (m_chainEnds[size_t(chain)].fromTree)
                        return false;
                    dropRowOf(chain);
                    return true;
                });
            }
            // A page a tree reached where it needed one of its own, and no chain reached, is no
            // chain's rival: it is the tree's page, damaged.
            unexplained.removeIf([this](quint64 page) { return m_use[size_t(page)] == PageUse::notTree; });
            for (quint64 page : pagesOfBytes.value(group.key())) {
                const bool cleanEnd = std::any_of(clean.cbegin(), clean.cend(), [&](qint32 chain) {
                    return m_chainEnds[size_t(chain)].lastPage == page;
                });
                const bool otherEnd = m_misreadEnds.contains(page) || m_shortChainEnds.contains(page) ||
                                      std::any_of(chains.cbegin(), chains.cend(), [&](qint32 chain) {
                                          return m_chainEnds[size_t(chain)].lastPage == page;
                                      });
                if (!cleanEnd && otherEnd)
                    unexplained.remove(page);
            }
            if (unexplained.size() == 1 && clean.size() == 2) {
                if (const std::optional<qint32> loser = loserOfSharedPage(clean[0], clean[1])) {
                    dropRowOf(*loser);
                    continue;
                }
            }
            if (unexplained.size() > 1 || clean.size() > 1) {
                for (qint32 chain : std::as_const(clean))
                    dropRowOf(chain);
            }
        }
    }

    // How a chain came to the first page it shares with another: through how many pages of its own,
    // and how far from that page lies the page that leads to it (its cell's leaf, or the overflow
    // page before).
    struct SharedPageWay
    {
        quint64 ownPages = 0;
        quint64 gap = 0;
        quint64 before = 0; // the page that leads to the shared one
    };

    // Of two chains that end on one page, the one whose claim on the first page they share is the
    // weaker: each page of a chain is claimed once. A chain whose own way on from there is found,
    // left to no other claim, lost it to a damaged pointer (see lostWayFound). Else a cell's own
    // pointer, its chain's length fitting its payload, claims the page more strongly than the next
    // pointer of another chain's page: the cell names the page itself, where the other chain came
    // to it through one pointer that may be the damaged one. Between claims of one kind, the
    // pointer from the page farther from it loses, as SQLite gives a chain its pages one after the
    // other; none where that does not tell, and both rows go.
    std::optional<qint32> loserOfSharedPage(qint32 chain, qint32 other)
    {
        const SharedPageWay way = wayToSharedPage(chain, other);
        const SharedPageWay otherWay = wayToSharedPage(other, chain);
        const bool lost = lostWayFound(chain, way);
        if (lost != lostWayFound(other, otherWay))
            return lost ? chain : other;
        const bool cellClaims = way.ownPages == 0;
        const bool otherCellClaims = otherWay.ownPages == 0;
        if (cellClaims != otherCellClaims)
            return cellClaims ? other : chain;
        if (way.gap != otherWay.gap)
            return way.gap < otherWay.gap ? other : chain;
        return std::nullopt;
    }

    // A pointer damaged to name a page of another chain leaves the pages it named before to no
    // claim: where pages no tree, chain or list claims carry `chain`'s record on whole from where
    // it met the shared page, its pointer is the damaged one. For a chain page's next pointer that
    // is the page after it, where SQLite gives a chain its next page; for a cell's, the nearest of
    // a few such chains of the length it needs.
    bool lostWayFound(qint32 chain, const SharedPageWay &way)
    {
        const ChainEnd &end = m_chainEnds[size_t(chain)];
        if (way.ownPages >= end.pages)
            return false;
        const quint64 needed = end.pages - way.ownPages;
        if (way.ownPages > 0 && unclaimedChainLength(way.before + 1) != needed)
            return false;
        const std::optional<LeafCell> cell =
            readLeafCell(readPage(end.leafPage), end.cellOffset, m_file.usableSize(), m_file.pageCount());
        if (!cell || cell->overflowPages != end.pages)
            return false;
        if (way.ownPages > 0)
            return recordReadsOver(chain, *cell, way, way.before + 1);
        findUnclaimedChains();
        QList<quint64> starts = m_unclaimedStarts.values(needed);
        const auto distance = [&end](quint64 page) {
            return page > end.leafPage ? page - end.leafPage : end.leafPage - page;
        };
        std::sort(starts.begin(), starts.end(),
                  [&](quint64 one, quint64 another) { return distance(one) < distance(another); });
        constexpr qsizetype mostTried = 4;
        for (qsizetype at = 0; at < starts.size() && at < mostTried; ++at) {
            if (recordReadsOver(chain, *cell, way, starts[at]))
                return true;
        }
        return false;
    }

    // A page read among those no tree reaches, of no tree's kind, that no chain read.
    bool isUnclaimed(quint64 page) const
    {
        return m_file.isPage(page) && m_use[size_t(page)] == PageUse::scanned &&
               m_chainReads[size_t(page)] == 0;
    }

    // The number of pages of the chain from `first` through unclaimed pages only; 0 where it leaves
    // them, does not end or runs in a circle.
    quint64 unclaimedChainLength(quint64 first)
    {
        findUnclaimedChains();
        const quint32 length = m_file.isPage(first) ? m_unclaimedLength[size_t(first)] : unknownLength;
        return length == brokenChain ? 0 : length;
    }

    // The chains through unclaimed pages only, their lengths found once for each page, and those
    // that start where no unclaimed page names them, by length. Nothing claims a page any more
    // once the contests begin, so they are found once.
    void findUnclaimedChains()
    {
        if (!m_unclaimedLength.empty())
            return;
        m_unclaimedLength.assign(size_t(m_file.pageCount() + 1), unknownLength);
        QSet<quint64> named;
        for (quint64 first = 2; first <= quint64(m_file.pageCount()); ++first) {
            if (isUnclaimed(first) && m_nextPage[size_t(first)] != unknownNext)
                named.insert(m_nextPage[size_t(first)]);
            std::vector<quint64> path;
            quint32 length = brokenChain;
            for (quint64 page = first;; page = m_nextPage[size_t(page)]) {
                if (!isUnclaimed(page) || m_nextPage[size_t(page)] == unknownNext ||
                    m_unclaimedLength[size_t(page)] == lengthBeingFound)
                    break; // out of them, or a circle
                if (m_unclaimedLength[size_t(page)] != unknownLength) {
                    length = m_unclaimedLength[size_t(page)];
                    break;
                }
                m_unclaimedLength[size_t(page)] = lengthBeingFound;
                path.push_back(page);
                if (m_nextPage[size_t(page)] == 0) {
                    length = 0; // the last page: the walk back counts it
                    break;
                }
            }
            for (auto at = path.rbegin(); at != path.rend(); ++at) {
                length = length == brokenChain ? brokenChain : length + 1;
                m_unclaimedLength[size_t(*at)] = length;
            }
        }
        for (quint64 page = 2; page <= quint64(m_file.pageCount()); ++page) {
            const quint32 length = m_unclaimedLength[size_t(page)];
            if (length != unknownLength && length != brokenChain && !named.contains(page))
                m_unclaimedStarts.insert(length, page);
        }
    }

    // Whether `chain`'s record reads whole, in the file's encoding, with its own pages up to the
    // shared one and then the chain from `first`, the bytes of its last page past the record zeros.
    bool recordReadsOver(qint32 chain, const LeafCell &cell, const SharedPageWay &way, quint64 first)
    {
        const ChainEnd &end = m_chainEnds[size_t(chain)];
        QByteArray payload = cell.local;
        const quint64 room = quint64(m_file.usableSize() - 4);
        quint64 page = end.firstPage;
        for (quint64 index = 0; index < end.pages; ++index) {
            if (index == way.ownPages)
                page = first;
            const QByteArray bytes = readPage(page);
            if (bytes.isEmpty())
                return false;
            const quint64 part = qMin(cell.payloadSize - quint64(payload.size()), room);
            payload.append(bytes.constData() + 4, qsizetype(part));
            if (index + 1 == end.pages) {
                const QByteArrayView tail(bytes.constData() + 4 + part, qsizetype(room - part));
                if (!std::all_of(tail.cbegin(), tail.cend(), [](char byte) { return byte == 0; }))
                    return false;
            }
            page = m_nextPage[size_t(page)];
        }
        std::optional<QList<StoredValue>> values = readRecord(payload, m_mostValues);
        return quint64(payload.size()) == cell.payloadSize && values && decodeTexts(*values, m_encoding);
    }

    // How `chain` came to the first page it shares with `other`.
    SharedPageWay wayToSharedPage(qint32 chain, qint32 other) const
    {
        QSet<quint64> pagesOfOther;
        for (quint64 page = m_chainEnds[size_t(other)].firstPage; page != 0 && m_file.isPage(page);
             page = m_nextPage[size_t(page)]) {
            if (pagesOfOther.contains(page))
                break;
            pagesOfOther.insert(page);
        }
        quint64 previous = m_chainEnds[size_t(chain)].leafPage;
        QSet<quint64> seen;
        SharedPageWay way;
        for (quint64 page = m_chainEnds[size_t(chain)].firstPage; page != 0 && m_file.isPage(page) && !seen.contains(page);
             page = m_nextPage[size_t(page)]) {
            if (pagesOfOther.contains(page)) {
                way.gap = page > previous ? page - previous : previous - page;
                way.before = previous;
                return way;
            }
            seen.insert(page);
            previous = page;
            ++way.ownPages;
        }
        return {};
    }

    void dropRowOf(qint32 chain)
    {
        m_droppedChains.insert(chain);
        const auto taken = m_takenByChain.constFind(chain);
        if (taken == m_takenByChain.cend())
            return;
        SalvagedTable &table = m_read.tables[taken->table];
        table.rows.remove(taken->key);
        table.mayMissRows = true;
    }

    // Reads the leaf pages no tree reached, nor the list of free pages, in the order of the file.
    void readUnreachedLeaves()
    {
        bool listTrusted = !m_read.freeListDamaged;
        for (quint64 number = 2; number <= quint64(m_file.pageCount()) && !stopped(); ++number) {
            readUnreachedPage(number);
            // The pages the list named before this one, no longer kept from the rest, are read now.
            if (listTrusted && m_read.freeListDamaged) {
                listTrusted = false;
                for (quint64 before = 2; before < number && !stopped(); ++before)
                    readUnreachedPage(before);
            }
        }
    }

    void readUnreachedPage(quint64 number)
    {
        if (use(number) != PageUse::unseen)
            return;
        const QByteArray page = readPage(number);
        if (stopped())
            return;
        const std::optional<BtreePage> btree = readBtreePage(page, number, m_file.usableSize());
        if (!btree || btree->kind != PageKind::tableLeaf) {
            use(number) = PageUse::scanned;
            rememberNextPage(number, page);
            if (btree && btree->kind == PageKind::tableInterior && !m_read.freeListDamaged)
                claimListedChildren(page, *btree);
            return;
        }
        use(number) = PageUse::tree;
        bool whole = true;
        const bool leavesVote = !m_encodingCandidates.isEmpty();
        UnplacedRows rows{rowsOf(number, page, *btree, leavesVote ? Decode::no : Decode::yes, whole)};
        rows.undecoded = leavesVote;
        rows.bytes = bytesHash(page);
        if (!m_read.freeListDamaged && m_file.headerIsSound() && looksLikeAStaleLeaf(rows.rows))
            distrustFreeList();
        if (!rows.rows.isEmpty())
            m_unplaced.append(std::move(rows));
    }

    // Where no statement of the schema read, the texts of every leaf read vote on the file's
    // encoding (see encodingTextsReadIn), and the rows of the pages no tree reached are decoded in
    // it; a row whose texts do not read in it goes to no table.
    void decodeByTheEncodingLeavesRead()
    {
        if (m_encodingCandidates.isEmpty())
            return;
        QList<QList<StoredRow>> leaves;
        for (const UnplacedRows &page : std::as_const(m_unplaced)) {
            if (page.undecoded)
                leaves.append(page.rows); // shared, not copied
        }
        if (leaves.isEmpty())
            return;
        m_encoding = encodingTextsReadIn(leaves, m_encodingCandidates);
        for (UnplacedRows &page : m_unplaced) {
            if (!page.undecoded)
                continue;
            QList<StoredRow> read;
            for (StoredRow &row : page.rows) {
                if (decodeTexts(row.values, m_encoding))
                    read.append(std::move(row));
            }
            page.rows = std::move(read);
            page.undecoded = false;
        }
    }

    // Gives the rows of each page no tree took to the one table whose shape they have. In a sound
    // file every page lies in a tree or on the list of free pages: where that list read whole, such
    // a page was cut off its tree by damage and its rows go back; where it did not, the page may
    // as well be a free one the list no longer names, whose rows were deleted, and its rows go only
    // into key ranges the table's tree lost. A page whose rows fit more than one table as well
    // goes to none. A leaf a tree reached and did not take (see the rules of evidence) gives its
    // rows only into key ranges their table's tree lost.
    void placeUnreachedRows()
    {
        // Where the list of free pages read whole, a page it does not name is no free one: its rows
        // are rows the store holds, whatever the key.
        const bool onlyLiveLeaves = m_file.headerIsSound() && !m_read.freeListDamaged;
        for (UnplacedRows &page : m_unplaced) {
            page.rows.removeIf([this](const StoredRow &row) { return m_droppedChains.contains(row.chain); });
            const std::optional<qsizetype> chosen = tableOf(page.rows);
            if (!chosen || isCopyOfATakenLeaf(page)) {
                ++m_read.pagesLeftOut;
                continue;
            }
            bool tookAny = false;
            bool leftOutOfTree = false;
            const std::optional<qint64> bound = keyBound(*chosen);
            for (StoredRow &row : page.rows) {
                if (fitOf(row.values, m_columns[*chosen].kinds) == Fit::none ||
                    (bound && (row.key > *bound || row.key < 1)))
                    continue;
                if (!placesAnywhere(page, onlyLiveLeaves) && !inRanges(m_lost[*chosen], row.key)) {
                    if (page.reachedBy == *chosen) {
                        leftOutOfTree = true;
                        ++m_read.rowsLeftOutOfTrees;
                    }
                    continue;
                }
                if (!take(*chosen, std::move(row)))
                    continue;
                m_read.tables[*chosen].mayMissRows = true;
                tookAny = true;
                ++m_read.rowsFromUnreachedPages;
            }
            if (!tookAny && !leftOutOfTree)
                ++m_read.pagesLeftOut;
        }
    }

    // A leaf no tree reached, where the list of free pages read whole, is a tree's page cut off by
    // damage, or a free one the list should name: one that holds a row under a key its table's
    // tree gave another row is a stale one, left by a delete, and the list that no longer names it
    // is damaged (rows deleted before may be among those read).
    bool looksLikeAStaleLeaf(const QList<StoredRow> &rows) const
    {
        const std::optional<qsizetype> table = tableOf(rows);
        return table && std::any_of(rows.cbegin(), rows.cend(), [&](const StoredRow &row) {
                   return m_read.tables[*table].rows.contains(row.key);
               });
    }

    // Where the list of free pages read whole, a leaf a tree took that holds a key another of its
    // leaves holds, or a leaf it did not take that looks like a stale one, was left by a delete and
    // is no longer named: the list is damaged, rows deleted before may be among those read, and
    // the rows of pages no tree took go only into key ranges a tree lost.
    void judgeFreeListByStaleLeaves()
    {
        if (m_read.freeListDamaged || !m_file.headerIsSound())
            return;
        const bool staleLeafLeft =
            std::any_of(m_unplaced.cbegin(), m_unplaced.cend(),
                        [this](const UnplacedRows &page) { return looksLikeAStaleLeaf(page.rows); });
        if (m_keyTakenTwice || staleLeafLeft)
            m_read.freeListDamaged = true;
    }

    // A page whose bytes are those of a leaf a tree took is a copy of it: its rows are that
    // table's, where they are, and no other table's of the same shape.
    bool isCopyOfATakenLeaf(const UnplacedRows &page) const
    {
        return page.bytes != 0 && m_takenLeafBytes.contains(page.bytes);
    }

    // Where the rows of `page` may go in the table at `table`: anywhere where the list of free pages
    // read whole and no tree reached the page, else only into the key ranges its tree lost. A row
    // a tree took out of a leaf it reached goes to no table: a leaf of a lone row, or of keys out
    // of order, that the tree reached and did not take holds rows of its table only where the tree
    // lost them, and a key that moved out of its leaf's bounds lies where the tree lost nothing.
    static bool placesAnywhere(const UnplacedRows &page, bool onlyLiveLeaves)
    {
        return onlyLiveLeaves && page.reachedBy < 0;
    }

    // The table whose shape the most of `rows` have, exactly or else as older rows; of tables
    // that fit as many, the one whose tree lost rows. None when no row fits one, or when that
    // still leaves more than one.
    std::optional<qsizetype> tableOf(const QList<StoredRow> &rows) const
    {
        QList<qsizetype> best;
        std::pair<int, int> bestFit{0, 0};
        for (qsizetype table = 0; table < m_read.tables.size(); ++table) {
            std::pair<int, int> fitting{0, 0};
            for (const StoredRow &row : rows) {
                const Fit fit = fitOf(row.values, m_columns[table].kinds);
                fitting.first += fit == Fit::exact ? 1 : 0;
                fitting.second += fit != Fit::none ? 1 : 0;
            }
            if (fitting.second == 0 || fitting < bestFit)
                continue;
            if (fitting > bestFit)
                best.clear();
            bestFit = fitting;
            best.append(table);
        }
        if (best.size() > 1)
            best.removeIf([this](qsizetype table) { return !m_read.tables[table].mayMissRows; });
        if (best.size() != 1)
            return std::nullopt;
        return best.first();
    }

    StoreFile m_file;
    const SalvageControl &m_control;
    SalvageRead &m_read;
    bool m_stopped = false;
    TextEncoding m_encoding = TextEncoding::utf8;
    // Where no statement of the schema read, the encodings the texts of the leaves vote among.
    QList<TextEncoding> m_encodingCandidates;
    int m_mostValues = 0;
    qint64 m_freePages = 0;
    std::vector<PageUse> m_use;
    std::vector<quint32> m_nextPage;    // by page: the next page of its chain, once read
    std::vector<quint32> m_chainLength; // by page: the length of the chain from it, once found
    std::vector<quint8> m_chainReads;   // by page: how many chains read it for its bytes
    std::vector<quint8> m_reads;        // by page: how many times it was read
    std::vector<size_t> m_bytesHash;    // by page read and no tree's: a hash of its bytes
    std::vector<quint32> m_chainLast;   // by page: the last page of the chain from it, once found
    QHash<quint64, QByteArray> m_freshPages; // the pages of the chain at hand read for its length
    QList<TableColumns> m_columns;      // by table, as m_read.tables
    QList<quint64> m_roots;             // by table; 0 where unknown
    QList<qint64> m_largestDividers;    // by table: the largest divider key its tree's inner pages hold
    qint64 m_largestDivider = smallestKey; // of the tree being walked
    QList<QList<KeyRange>> m_lost;      // by table: the key ranges its tree lost
    QList<UnplacedRows> m_unplaced;
    size_t m_leafBytesAtHand = 0;   // a hash of the bytes of the leaf a walk hands on
    QSet<size_t> m_takenLeafBytes; // hashes of the bytes of the leaves trees took
    bool m_keyTakenTwice = false;   // two leaves a tree took hold one key
    std::vector<ChainEnd> m_chainEnds; // by chain
    QHash<qint32, TakenRow> m_takenByChain;
    QSet<qint32> m_droppedChains;
    QSet<quint64> m_misreadEnds; // last pages of chains read whole whose record did not read
    QSet<quint64> m_shortChainEnds; // last pages of chains that ended before their record did
    QList<quint64> m_listedPagesOfChain; // pages the free list names that the chain at hand read
    std::vector<quint32> m_unclaimedLength;         // by page: the length of the unclaimed chain from it
    QMultiHash<quint64, quint64> m_unclaimedStarts; // by length: the first pages of unclaimed chains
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
        printWarning(QStringLiteral("%1 rows were read from pages their table's tree does not reach")
                         .arg(read.rowsFromUnreachedPages));
    if (read.rowsLeftOutOfTrees > 0)
        printWarning(QStringLiteral("%1 rows on pages of their table's tree were left out: their key or "
                                    "record is damaged")
                         .arg(read.rowsLeftOutOfTrees));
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
