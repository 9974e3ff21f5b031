#include "data/store/salvageaccount.h"

#include "data/store/entityschema.h"
#include "data/store/salvageledger.h"
#include "data/store/salvagerulings.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>
#include <unordered_map>

namespace DamagedStore {

namespace {

using namespace Rulings;

bool sameValues(const QList<StoredValue> &one, const QList<StoredValue> &other)
{
    return std::equal(one.cbegin(), one.cend(), other.cbegin(), other.cend(),
                      [](const StoredValue &a, const StoredValue &b) {
                          return a.kind == b.kind && a.integer == b.integer &&
                                 (a.real == b.real || (a.real != a.real && b.real != b.real)) &&
                                 a.bytes == b.bytes;
                      });
}

bool inRanges(const QList<KeyRange> &ranges, qint64 key)
{
    return std::any_of(ranges.cbegin(), ranges.cend(),
                       [key](const KeyRange &range) { return key >= range.low && key <= range.high; });
}

// A table leaf page of the file, and what became of it.
struct LeafPage
{
    // The table whose tree took the page and, by row, whether the row stands in its place there;
    // -1 where no table's tree took it.
    qsizetype takenBy = -1;
    QList<bool> inPlace;
    KeyRange place; // the keys its place in that tree allows
    // A tree other than a table's took it: the schema's, or SQLite's table of keys given.
    bool takenByOtherTree = false;
    // The table whose tree reached it and did not take it, its rows not of a page of its own
    // there (a lone row, keys out of order): they go only where that tree lost keys. -1 where
    // none did, or where its keys rise as a page of its own.
    qsizetype reachedBy = -1;
    enum class Copy : quint8 {
        none,
        ofALeaf,     // its bytes are those of a leaf a tree took, or of another no tree took
        ofAFreePage, // its bytes are those of a page the list of free pages names
    };
    Copy copy = Copy::none;
};

// The rows of a leaf page, decoded, and whether every cell's record read.
struct PageRows
{
    QList<StoredRow> rows;
    bool whole = true;
};

class Account
{
public:
    Account(Ledger &ledger, SalvageRead &read)
        : m_ledger(ledger)
        , m_read(read)
    {}

    void run();

private:
    bool stopped() const { return m_ledger.stopped(); }
    bool listTrusted() const { return m_listWhole && !m_read.freeListDamaged; }

    void readSchema();
    void readOtherTrees(quint64 sequenceRoot, const QList<quint64> &otherRoots);
    void decideEncoding();
    void walkTable(qsizetype table);
    void findUnreachedLeaves();
    void findCopiesOfFreePages();
    void findCopiesOfLeaves();
    void judgeFreeList();
    void placeRows();
    void contestChains();
    void nameLosses();

    std::vector<TreeVisit> walk(quint64 root);
    const PageRows &rowsOf(quint64 page);
    bool take(qsizetype table, const StoredRow &row);
    void loseRange(qsizetype table, KeyRange range);
    void freeListLoses() { m_read.freeListDamaged = true; }
    // Whether the rows of the leaf page are rows the store holds: no copy, and no page of a list
    // of free pages that is trusted.
    bool isLive(quint64 page, const LeafPage &leaf) const;
    QList<bool> tablesMayMissRows() const;

    Ledger &m_ledger;
    SalvageRead &m_read;
    TextEncoding m_encoding = TextEncoding::utf8;
    // No statement of the schema read: the texts of the leaves decide the encoding.
    bool m_encodingByLeaves = false;
    bool m_listWhole = false;
    QList<TableColumns> m_columns;        // by table, as m_read.tables
    QList<quint64> m_roots;               // by table; 0 where unknown
    QList<QList<KeyRange>> m_lost;        // by table: the key ranges its tree lost
    QList<qint64> m_largestDividers;      // by table: the largest divider key its tree's inner pages hold
    std::vector<bool> m_reached;          // by page: a tree's walk met it
    std::map<quint64, LeafPage> m_leaves; // every table leaf page a walk met or none reached
    std::unordered_map<quint64, PageRows> m_rows; // by leaf page, once read (its nodes stay put)
    std::vector<const CellWord *> m_cellsOfRows;  // the cells of the rows whose records run onto chains
};

void Account::run()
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
    m_read.pageCount = m_ledger.pageCount();
    if (!m_ledger.file().isOpen()) {
        for (qsizetype table = 0; table < m_read.tables.size(); ++table)
            loseRange(table, {});
        m_read.schemaLost = true;
        return;
    }
    m_ledger.readPages();
    m_reached.assign(size_t(m_ledger.pageCount() + 1), false);
    m_listWhole = m_ledger.freeList().whole;
    // Without the header, the list is not known: a page no tree reaches may be a free one.
    m_read.freeListDamaged = !m_listWhole;
    if (!stopped())
        readSchema();
    if (!stopped())
        decideEncoding();
    for (qsizetype table = 0; table < m_read.tables.size() && !stopped(); ++table) {
        if (m_roots[table] != 0)
            walkTable(table);
    }
    for (void (Account::*step)() :
         {&Account::findUnreachedLeaves, &Account::findCopiesOfFreePages, &Account::findCopiesOfLeaves,
          &Account::judgeFreeList, &Account::placeRows, &Account::contestChains, &Account::nameLosses}) {
        if (!stopped())
            (this->*step)();
    }
    m_read.pagesRead = m_ledger.pagesRead();
    m_read.stopped = stopped();
}

std::vector<TreeVisit> Account::walk(quint64 root)
{
    std::vector<TreeVisit> visits = m_ledger.walk(root);
    for (const TreeVisit &visit : visits) {
        if (m_ledger.isPage(visit.page))
            m_reached[size_t(visit.page)] = true;
    }
    return visits;
}

void Account::loseRange(qsizetype table, KeyRange range)
{
    m_read.tables[table].mayMissRows = true;
    m_lost[table].append(range);
}

QList<bool> Account::tablesMayMissRows() const
{
    QList<bool> flags;
    for (const SalvagedTable &table : m_read.tables)
        flags.append(table.mayMissRows);
    return flags;
}

const PageRows &Account::rowsOf(quint64 page)
{
    const auto found = m_rows.find(page);
    if (found != m_rows.end())
        return found->second;
    PageRows read;
    read.whole = m_ledger.word(page).cellsRead;
    for (CellWord &cell : m_ledger.cells(page)) {
        if (!m_ledger.readRecord(cell)) {
            read.whole = false;
            continue;
        }
        StoredRow row{cell.cell.key, cell.values};
        if (!decodeTexts(row.values, m_encoding)) {
            read.whole = false;
            continue;
        }
        if (!cell.chain.pages.isEmpty()) {
            row.chain = qint32(m_cellsOfRows.size());
            m_cellsOfRows.push_back(&cell);
        }
        read.rows.append(std::move(row));
    }
    return m_rows.emplace(page, std::move(read)).first->second;
}

// Reads the schema from page 1: where each table's tree begins and the columns it has. Its texts
// are SQL, so the encoding they read in is the file's. A table the schema does not list (where it
// cannot be read, none) may have lost rows anywhere.
void Account::readSchema()
{
    QList<StoredRow> schemaRows;
    QList<std::pair<quint64, qsizetype>> schemaLeaves; // each leaf page and its first row's index
    bool walkWhole = false;
    if (m_ledger.file().headerIsSound()) {
        walkWhole = true;
        for (const TreeVisit &visit : walk(schemaRoot)) {
            const bool listed = m_ledger.listedFree(visit.page);
            if (listed && listTrusted()) {
                if (!treeTakesListedPage(m_ledger, visit, false)) {
                    walkWhole = false;
                    continue;
                }
                freeListLoses();
            }
            walkWhole = walkWhole && !visit.damaged &&
                        (visit.met == TreeVisit::Met::leaf || visit.met == TreeVisit::Met::inner);
            if (visit.met != TreeVisit::Met::leaf)
                continue;
            schemaLeaves.append({visit.page, schemaRows.size()});
            walkWhole = walkWhole && m_ledger.word(visit.page).cellsRead;
            for (CellWord &cell : m_ledger.cells(visit.page)) {
                if (m_ledger.readRecord(cell))
                    schemaRows.append({cell.cell.key, cell.values});
                else
                    walkWhole = false;
            }
        }
    }
    if (stopped())
        return;
    const std::optional<TextEncoding> statements =
        encodingOfStatements(schemaRows, m_ledger.file().headerEncoding());
    m_encodingByLeaves = !statements;
    m_encoding =
        statements ? *statements : encodingTextsReadIn({schemaRows}, m_ledger.file().headerEncoding());

    struct Entry
    {
        quint64 root = 0;
        QString sql;
    };
    QHash<QString, Entry> tables;
    const QList<ColumnKind> schemaColumns{ColumnKind::text, ColumnKind::text, ColumnKind::text,
                                          ColumnKind::integer, ColumnKind::text};
    static const QList<QByteArray> kinds{"table", "index", "view", "trigger"};
    for (qsizetype leaf = 0; leaf < schemaLeaves.size(); ++leaf) {
        const qsizetype end =
            leaf + 1 < schemaLeaves.size() ? schemaLeaves[leaf + 1].second : schemaRows.size();
        bool allSchemaRows = true;
        for (qsizetype at = schemaLeaves[leaf].second; at < end; ++at) {
            QList<StoredValue> values = schemaRows[at].values;
            if (!decodeTexts(values, m_encoding)) {
                walkWhole = false;
                continue;
            }
            // Rows of other trees a damaged pointer led to may have the schema's shape too.
            if (fitOf(values, schemaColumns) != Fit::exact || !kinds.contains(values[0].bytes) ||
                values[1].kind != StoredValue::Kind::text) {
                allSchemaRows = false;
                continue;
            }
            if (values[0].bytes == "table" && values[3].integer > 0)
                tables.insert(QString::fromUtf8(values[1].bytes),
                              {quint64(values[3].integer), QString::fromUtf8(values[4].bytes)});
        }
        // A page of other rows is read as a leaf no table's tree reached.
        if (allSchemaRows)
            m_leaves[schemaLeaves[leaf].first].takenByOtherTree = true;
        else {
            m_leaves[schemaLeaves[leaf].first];
            walkWhole = false;
        }
    }
    // An empty schema is sound only in a file of no other pages than the free ones.
    const bool schemaWhole =
        walkWhole && (!tables.isEmpty() || m_ledger.pageCount() == 1 + m_ledger.freeList().pages.size());

    QSet<quint64> programRoots;
    for (qsizetype index = 0; index < m_read.tables.size(); ++index) {
        SalvagedTable &table = m_read.tables[index];
        const auto entry = tables.constFind(QString::fromUtf8(table.schema->name));
        if (entry == tables.cend()) {
            // The program gives its store every table it has: one a schema does not list was lost
            // from it, unless the store is empty.
            if (!schemaWhole || !tables.isEmpty())
                loseRange(index, {});
        } else {
            m_roots[index] = entry->root;
            programRoots.insert(entry->root);
            m_columns[index] = columnsOfStatement(entry->sql, m_columns[index]);
        }
        table.columns = m_columns[index].names;
    }
    m_read.schemaLost = programRoots.isEmpty() && !schemaWhole;
    QList<quint64> others;
    for (auto entry = tables.cbegin(); entry != tables.cend(); ++entry) {
        if (!programRoots.contains(entry->root) && entry.key() != QLatin1String("sqlite_sequence"))
            others.append(entry->root);
    }
    readOtherTrees(tables.value(QStringLiteral("sqlite_sequence")).root, others);
}

// Reads the largest key each table gave from SQLite's own table of them, and walks the trees of
// the tables the program does not know, so their pages are not taken for pages no tree reaches.
void Account::readOtherTrees(quint64 sequenceRoot, const QList<quint64> &otherRoots)
{
    const QList<ColumnKind> sequenceColumns{ColumnKind::text, ColumnKind::integer};
    if (sequenceRoot != 0) {
        for (const TreeVisit &visit : walk(sequenceRoot)) {
            if (visit.met != TreeVisit::Met::leaf || (m_ledger.listedFree(visit.page) && listTrusted()))
                continue;
            bool allSequenceRows = true;
            for (CellWord &cell : m_ledger.cells(visit.page)) {
                QList<StoredValue> values;
                if (m_ledger.readRecord(cell))
                    values = cell.values;
                if (!decodeTexts(values, m_encoding) || fitOf(values, sequenceColumns) != Fit::exact) {
                    allSequenceRows = false;
                    continue;
                }
                for (SalvagedTable &table : m_read.tables) {
                    if (values[0].bytes == table.schema->name)
                        table.largestKeyGiven = values[1].integer;
                }
            }
            m_leaves[visit.page].takenByOtherTree = allSequenceRows;
        }
    }
    for (quint64 root : otherRoots) {
        for (const TreeVisit &visit : walk(root)) {
            if (visit.met == TreeVisit::Met::leaf)
                m_leaves[visit.page].takenByOtherTree = true;
        }
    }
}

// Where no statement of the schema read, the texts of every leaf vote on the file's encoding (see
// encodingTextsReadIn), but those of pages a trusted list of free pages names.
void Account::decideEncoding()
{
    if (!m_encodingByLeaves)
        return;
    QList<QList<StoredRow>> leaves;
    for (quint64 page = 2; page <= quint64(m_ledger.pageCount()); ++page) {
        if (m_ledger.word(page).kind != PageWord::Kind::tableLeaf ||
            (m_ledger.listedFree(page) && listTrusted()))
            continue;
        QList<StoredRow> rows;
        for (CellWord &cell : m_ledger.cells(page)) {
            if (m_ledger.readRecord(cell))
                rows.append({cell.cell.key, cell.values});
        }
        leaves.append(rows);
    }
    m_encoding = encodingTextsReadIn(leaves, m_ledger.file().headerEncoding());
}

// Every leaf no tree reached is in the account, the list's pages too: should the list be damaged,
// they are pages no tree reaches like the others.
void Account::findUnreachedLeaves()
{
    for (quint64 page = 2; page <= quint64(m_ledger.pageCount()); ++page) {
        if (m_ledger.word(page).kind == PageWord::Kind::tableLeaf && !m_reached[size_t(page)])
            m_leaves[page];
    }
}

void Account::walkTable(qsizetype index)
{
    SalvagedTable &table = m_read.tables[index];
    const std::vector<TreeVisit> visits = walk(m_roots[index]);
    std::vector<const TreeVisit *> leaves;
    qint64 largestDivider = smallestKey;
    for (const TreeVisit &visit : visits) {
        const bool listed = m_ledger.listedFree(visit.page) && listTrusted();
        if (visit.met == TreeVisit::Met::inner) {
            for (const InteriorCell &cell : m_ledger.inner(visit.page).cells)
                largestDivider = qMax(largestDivider, cell.key);
            if (listed && treeTakesListedPage(m_ledger, visit, false))
                freeListLoses();
        }
        if (visit.met != TreeVisit::Met::leaf && visit.met != TreeVisit::Met::inner) {
            loseRange(index, {visit.low, visit.high});
            continue;
        }
        if (visit.damaged)
            loseRange(index, {visit.low, visit.high});
        if (visit.met != TreeVisit::Met::leaf)
            continue;
        // A leaf another table's tree took already was led to by a damaged pointer.
        const auto known = m_leaves.find(visit.page);
        if (known != m_leaves.end() && (known->second.takenBy >= 0 || known->second.takenByOtherTree)) {
            loseRange(index, {visit.low, visit.high});
            continue;
        }
        if (!rowsOf(visit.page).whole)
            table.mayMissRows = true;
        leaves.push_back(&visit);
    }
    m_largestDividers[index] = largestDivider;
    // Every leaf of a sound tree lies at one depth: a leaf at another depth than most was reached
    // through a pointer that should lead to an inner page, whose leaves held more keys than that
    // one. Its rows stay its table's, and the keys of its place in the tree are lost.
    std::vector<int> depths;
    for (const TreeVisit *leaf : leaves)
        depths.push_back(leaf->depth);
    const int depth = commonDepth(depths);
    // The leaves are judged once the walk met them all: a leaf's neighbours speak for its keys.
    std::vector<LeafMet> met;
    for (const TreeVisit *leaf : leaves)
        met.push_back({rowsOf(leaf->page).rows, leaf->low, leaf->high});
    for (size_t at = 0; at < leaves.size(); ++at) {
        const TreeVisit &visit = *leaves[at];
        if (visit.depth != depth)
            loseRange(index, {visit.low, visit.high});
        const qint64 low = table.largestKeyGiven ? qMax<qint64>(visit.low, 1) : visit.low;
        const std::optional<QList<bool>> inPlace =
            rowsInPlace(met, at, low, m_columns[index].kinds, m_columns);
        const bool listed = m_ledger.listedFree(visit.page) && listTrusted();
        if (listed) {
            if (!treeTakesListedPage(m_ledger, visit, inPlace.has_value())) {
                // The list's page: the pointer that led there is damage.
                loseRange(index, {visit.low, visit.high});
                m_leaves[visit.page].reachedBy = index;
                continue;
            }
            freeListLoses();
        }
        LeafPage &leaf = m_leaves[visit.page];
        if (!inPlace) {
            loseRange(index, {visit.low, visit.high});
            leaf.reachedBy = isPageOfItsOwn(met[at].rows) ? -1 : index;
            continue;
        }
        leaf.takenBy = index;
        leaf.reachedBy = -1;
        leaf.inPlace = *inPlace;
        leaf.place = {visit.low, visit.high};
    }
}

// A leaf whose bytes are those of a page the list of free pages names, and no tree took, is a copy
// of a freed page: its rows were deleted. A tree that took it lost the rows of its place.
void Account::findCopiesOfFreePages()
{
    if (!m_listWhole)
        return;
    QSet<size_t> freedLeaves;
    for (quint64 page : m_ledger.freeList().pages) {
        const auto leaf = m_leaves.find(page);
        if (m_ledger.word(page).kind == PageWord::Kind::tableLeaf &&
            (leaf == m_leaves.end() || (leaf->second.takenBy < 0 && !leaf->second.takenByOtherTree)))
            freedLeaves.insert(m_ledger.word(page).bytes);
    }
    for (auto &[page, leaf] : m_leaves) {
        if (m_ledger.listedFree(page) || m_ledger.cells(page).isEmpty() ||
            !freedLeaves.contains(m_ledger.word(page).bytes))
            continue;
        leaf.copy = LeafPage::Copy::ofAFreePage;
        ++m_read.pagesCopiedFromFreePages;
        if (leaf.takenBy >= 0) {
            loseRange(leaf.takenBy, leaf.place);
            leaf.takenBy = -1;
        }
    }
}

// Leaves of the same bytes, one a copy of another: the one a tree took is the page, the others its
// copies, and where no tree took any, the first is.
void Account::findCopiesOfLeaves()
{
    QHash<size_t, quint64> original;
    for (const auto &[page, leaf] : m_leaves) {
        if (leaf.copy == LeafPage::Copy::none && (leaf.takenBy >= 0 || leaf.takenByOtherTree) &&
            !m_ledger.cells(page).isEmpty())
            original.insert(m_ledger.word(page).bytes, page);
    }
    for (auto &[page, leaf] : m_leaves) {
        if (leaf.copy != LeafPage::Copy::none || leaf.takenBy >= 0 || leaf.takenByOtherTree ||
            m_ledger.cells(page).isEmpty())
            continue;
        const size_t bytes = m_ledger.word(page).bytes;
        if (original.contains(bytes))
            leaf.copy = LeafPage::Copy::ofALeaf;
        else
            original.insert(bytes, page);
    }
}

// The list of free pages is judged by what it names: where a part of the file that reads whole
// claims a page it names, or a page it should name is left, it is damaged, and none of the pages
// it names is kept from the rest any more.
void Account::judgeFreeList()
{
    if (!listTrusted())
        return;
    // A tree's inner page cut off its root by damage leads to a page the list names.
    for (quint64 page = 2; page <= quint64(m_ledger.pageCount()) && listTrusted(); ++page) {
        if (m_ledger.word(page).kind == PageWord::Kind::tableInterior && !m_reached[size_t(page)] &&
            !m_ledger.listedFree(page) && cutOffPageTakesListedChild(m_ledger, page))
            freeListLoses();
    }
    // A leaf the list names lies in a part of a table's keys its tree lost. (A table whose tree was
    // lost whole tells no part, and proves nothing so.)
    std::vector<KeyRange> lostParts;
    for (const QList<KeyRange> &lost : std::as_const(m_lost)) {
        for (const KeyRange &range : lost) {
            if (range.low != smallestKey || range.high != largestKey)
                lostParts.push_back(range);
        }
    }
    std::sort(lostParts.begin(), lostParts.end(),
              [](const KeyRange &one, const KeyRange &other) { return one.low < other.low; });
    std::vector<KeyRange> merged;
    for (const KeyRange &range : lostParts) {
        if (!merged.empty() && range.low <= merged.back().high)
            merged.back().high = qMax(merged.back().high, range.high);
        else
            merged.push_back(range);
    }
    for (quint64 page : m_ledger.freeList().pages) {
        if (listTrusted() && !merged.empty() && !m_reached[size_t(page)] &&
            listedLeafLiesInLostPart(m_ledger, page, merged))
            freeListLoses();
    }
    // A chain that reads whole, in order, to a length that fits its record, and whose record reads,
    // takes the pages the list names, as a tree's page is its own where its keys fit their bounds.
    // A leaf no tree took that holds a key a tree gave another row is a stale page, left by a
    // delete, that the list no longer names; so is one of two leaves trees took that hold one key.
    QList<QSet<qint64>> takenKeys(m_read.tables.size());
    bool keyTakenTwice = false;
    for (const auto &[page, leaf] : m_leaves) {
        if (leaf.takenBy < 0)
            continue;
        const QList<StoredRow> &rows = rowsOf(page).rows;
        for (qsizetype at = 0; at < rows.size(); ++at) {
            if (leaf.inPlace[at] && takenKeys[leaf.takenBy].contains(rows[at].key))
                keyTakenTwice = true;
            else if (leaf.inPlace[at])
                takenKeys[leaf.takenBy].insert(rows[at].key);
        }
    }
    const QList<bool> mayMissRows = tablesMayMissRows();
    for (auto &[page, leaf] : m_leaves) {
        if (!listTrusted() || leaf.copy != LeafPage::Copy::none || m_ledger.listedFree(page))
            continue;
        const PageRows &rows = rowsOf(page);
        for (const StoredRow &row : rows.rows) {
            if (row.chain < 0)
                continue;
            const QList<quint64> &pages = m_cellsOfRows[size_t(row.chain)]->chain.pages;
            if (std::any_of(pages.cbegin(), pages.cend(),
                            [this](quint64 at) { return m_ledger.listedFree(at); }))
                freeListLoses();
        }
        if (leaf.takenBy < 0 && !leaf.takenByOtherTree && !m_reached[size_t(page)] &&
            holdsAKeyTaken(rows.rows, m_columns, takenKeys, mayMissRows))
            freeListLoses();
    }
    if (keyTakenTwice)
        freeListLoses();
}

bool Account::isLive(quint64 page, const LeafPage &leaf) const
{
    return leaf.copy == LeafPage::Copy::none && !leaf.takenByOtherTree &&
           !(m_ledger.listedFree(page) && listTrusted());
}

bool Account::take(qsizetype table, const StoredRow &row)
{
    SalvagedTable &salvaged = m_read.tables[table];
    if (salvaged.rows.contains(row.key))
        return false;
    salvaged.rows.insert(row.key, row.values);
    return true;
}

// Gives the rows of each leaf page to its table: a page a tree took gives the rows that stand in
// their place; a page no tree took gives its rows to the one table whose shape they have. In a
// sound file every page lies in a tree or on the list of free pages: where that list read whole,
// such a page was cut off its tree by damage and its rows go back; where it did not, the page may
// as well be a free one the list no longer names, whose rows were deleted, and its rows go only
// into key ranges the table's tree lost. A leaf a tree reached and did not take, its rows not of a
// page of its own, gives its rows only into key ranges its tree lost.
void Account::placeRows()
{
    for (auto &[page, leaf] : m_leaves) {
        if (!isLive(page, leaf))
            continue;
        const QList<StoredRow> &rows = rowsOf(page).rows;
        if (leaf.takenBy >= 0) {
            const std::optional<qint64> bound =
                keyBound(m_read.tables[leaf.takenBy].largestKeyGiven, m_largestDividers[leaf.takenBy]);
            for (qsizetype at = 0; at < rows.size(); ++at) {
                // A row past the largest key its table gave, or out of its place, is damage.
                if (!leaf.inPlace[at] || (bound && rows[at].key > *bound)) {
                    ++m_read.rowsLeftOutOfTrees;
                    m_read.tables[leaf.takenBy].mayMissRows = true;
                    continue;
                }
                take(leaf.takenBy, rows[at]);
            }
            continue;
        }
        const std::optional<qsizetype> chosen = tableOf(rows, m_columns, tablesMayMissRows());
        if (!chosen) {
            ++m_read.pagesLeftOut;
            continue;
        }
        const std::optional<qint64> bound =
            keyBound(m_read.tables[*chosen].largestKeyGiven, m_largestDividers[*chosen]);
        const bool anywhere = listTrusted() && m_ledger.file().headerIsSound() && leaf.reachedBy < 0;
        for (const StoredRow &row : rows) {
            if (fitOf(row.values, m_columns[*chosen].kinds) == Fit::none ||
                (bound && (row.key > *bound || row.key < 1)))
                continue;
            if (!anywhere && !inRanges(m_lost[*chosen], row.key)) {
                if (leaf.reachedBy == *chosen)
                    ++m_read.rowsLeftOutOfTrees;
                continue;
            }
            if (!take(*chosen, row))
                continue;
            m_read.tables[*chosen].mayMissRows = true;
            ++m_read.rowsFromUnreachedPages;
        }
    }
}

// Each page of a chain is claimed once: of two chains of kept rows that claim one page, the one
// the rules of evidence name loses (see chainContest), and so do those that end on a copy of
// another's last page (see losersOfCopiedEnds). A row whose chain lost goes, and its table is
// named: no row is kept with bytes of a page another's claim won.
void Account::contestChains()
{
    struct Kept
    {
        qsizetype table;
        qint64 key;
        const CellWord *cell;
    };
    std::vector<Kept> kept;
    std::vector<bool> claimed = m_reached;
    QHash<quint64, QList<qsizetype>> byPage;
    for (const auto &[page, leaf] : m_leaves) {
        if (!isLive(page, leaf))
            continue;
        // A chain that broke claims the pages it ran through too: they are no rival's.
        for (const CellWord &cell : m_ledger.cells(page)) {
            for (quint64 chainPage : m_ledger.pagesNamed(cell.cell))
                claimed[size_t(chainPage)] = true;
        }
        for (const StoredRow &row : rowsOf(page).rows) {
            if (row.chain < 0)
                continue;
            const CellWord *cell = m_cellsOfRows[size_t(row.chain)];
            for (qsizetype table = 0; table < m_read.tables.size(); ++table) {
                const auto held = m_read.tables[table].rows.constFind(row.key);
                if (held == m_read.tables[table].rows.cend() || !sameValues(*held, row.values))
                    continue;
                for (quint64 chainPage : cell->chain.pages) {
                    claimed[size_t(chainPage)] = true;
                    byPage[chainPage].append(qsizetype(kept.size()));
                }
                kept.push_back({table, row.key, cell});
                break;
            }
        }
    }
    if (listTrusted()) {
        for (quint64 page : m_ledger.freeList().pages)
            claimed[size_t(page)] = true;
    }
    QSet<qsizetype> losers;
    QSet<std::pair<qsizetype, qsizetype>> contested;
    Continuations continuations(m_ledger, claimed, m_encoding);
    for (auto page = byPage.cbegin(); page != byPage.cend() && !stopped(); ++page) {
        const QList<qsizetype> &chains = page.value();
        for (qsizetype one = 0; one < chains.size(); ++one) {
            for (qsizetype other = one + 1; other < chains.size(); ++other) {
                const std::pair<qsizetype, qsizetype> pair{qMin(chains[one], chains[other]),
                                                           qMax(chains[one], chains[other])};
                if (pair.first == pair.second || contested.contains(pair))
                    continue;
                contested.insert(pair);
                switch (chainContest(continuations, *kept[size_t(pair.first)].cell,
                                     *kept[size_t(pair.second)].cell)) {
                case Loser::first:
                    losers.insert(pair.first);
                    break;
                case Loser::second:
                    losers.insert(pair.second);
                    break;
                case Loser::both:
                    losers += {pair.first, pair.second};
                    break;
                }
            }
        }
    }
    QList<const CellWord *> cells;
    for (size_t at = 0; at < kept.size() && !stopped(); ++at) {
        cells.append(kept[at].cell);
        if (!losers.contains(qsizetype(at)) && chainLostToUnclaimedPage(continuations, *kept[at].cell))
            losers.insert(qsizetype(at));
    }
    for (qsizetype loser : losersOfCopiedEnds(m_ledger, cells, claimed))
        losers.insert(loser);
    for (qsizetype loser : std::as_const(losers)) {
        SalvagedTable &table = m_read.tables[kept[size_t(loser)].table];
        table.rows.remove(kept[size_t(loser)].key);
        table.mayMissRows = true;
    }
}

// The last pass: a page whose rows are rows the store holds, and whose rows were not all kept as
// they stand there, names its table.
void Account::nameLosses()
{
    const QList<bool> mayMissRows = tablesMayMissRows();
    for (const auto &[page, leaf] : m_leaves) {
        if (!isLive(page, leaf))
            continue;
        const PageRows &rows = rowsOf(page);
        const std::optional<qsizetype> table = leaf.takenBy >= 0 ? std::optional<qsizetype>(leaf.takenBy)
                                                                 : tableOf(rows.rows, m_columns, mayMissRows);
        if (!table)
            continue;
        SalvagedTable &salvaged = m_read.tables[*table];
        const bool allKept =
            rows.whole && std::all_of(rows.rows.cbegin(), rows.rows.cend(), [&](const StoredRow &row) {
                const auto held = salvaged.rows.constFind(row.key);
                return held != salvaged.rows.cend() && sameValues(*held, row.values);
            });
        if (!allKept)
            salvaged.mayMissRows = true;
    }
}

} // namespace

void accountForPages(Ledger &ledger, SalvageRead &read)
{
    Account(ledger, read).run();
}

} // namespace DamagedStore
