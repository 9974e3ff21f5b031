/*
 * Reads a damaged file's pages into a ledger of what each page appears to be, then answers
 * questions about tables and overflow chains from that ledger. readPages comes first. It walks the
 * free-list chain that the header names, keeping each trunk's bytes so that page is not read
 * twice. It then records a PageWord for every page, plus the cells of table leaf and interior
 * pages. Last, it works out the length of every overflow chain. walk, chainLength and readRecord
 * all depend on that ledger. The read method caps how many times any one page is read and honours
 * the stop flag.
 */
#include "data/store/salvageledger.h"

#include "data/store/entityschema.h"
#include "data/store/sqlschema.h"

#include <QSet>
#include <algorithm>

namespace DamagedStore {

namespace {

// A page is read once for the ledger and at most twice more, for the chains that run through it.
constexpr quint8 mostReadsOfAPage = 3;

// Marks of a page's chain length while it is being found.
constexpr quint32 unknownLength = 0;
// Real chain lengths count pages to the chain's end, so they are at least 1 and 0 is free to mean
// unknown; the two largest values mark a chain that fails and a page on the path now being
// followed.
constexpr quint32 brokenChain = std::numeric_limits<quint32>::max();
constexpr quint32 lengthBeingFound = brokenChain - 1;

// Reads four bytes starting at `at`, most significant first; the caller must leave four bytes
// there.
quint32 bigEndian(const QByteArray &bytes, int at)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData()) + at;
    return quint32(data[0]) << 24 | quint32(data[1]) << 16 | quint32(data[2]) << 8 | quint32(data[3]);
}

} // namespace

Ledger::Ledger(const QString &path, const SalvageControl &control)
    : m_file(path)
    , m_control(control)
{}

// Computed once: at least 5, otherwise one more than the most columns of any entity schema, so a
// schema with 7 columns gives 8.
int Ledger::mostValues()
{
    // The schema's records have five values; a table's, its key column and the others.
    static const int most = [] {
        int values = 5;
        for (const EntitySchema *schema : allEntitySchemas())
            values = qMax(values, int(SqlSchema::columns(*schema).size()) + 1);
        return values;
    }();
    return most;
}

// m_listed is set only when the free list read whole, so a partial list names no page here.
bool Ledger::listedFree(quint64 number) const
{
    return isPage(number) && m_listed[size_t(number)];
}

// operator[] inserts an empty list for a leaf not yet seen.
QList<CellWord> &Ledger::cells(quint64 leaf)
{
    return m_leafCells[leaf];
}

// A page never read as a table interior gets one shared default InnerWord instead of an inserted
// entry.
const InnerWord &Ledger::inner(quint64 page) const
{
    static const InnerWord none;
    const auto found = m_innerPages.constFind(page);
    return found == m_innerPages.cend() ? none : *found;
}

// A page is counted toward its cap before the stop check, so an attempt that meets the stop flag
// still uses up one read; m_pagesRead counts only reads passed on to the file.
QByteArray Ledger::read(quint64 number)
{
    if (m_stopped || !isPage(number) || m_reads[size_t(number)] >= mostReadsOfAPage)
        return {};
    ++m_reads[size_t(number)];
    if (m_control.onStep)
        m_control.onStep();
    if (m_control.stop && m_control.stop->load(std::memory_order_relaxed)) {
        m_stopped = true;
        return {};
    }
    ++m_pagesRead;
    return m_file.read(number);
}

void Ledger::readPages()
{
    if (!m_file.isOpen())
        return;
    // One slot per page number plus slot 0, so a page number indexes these vectors directly.
    const size_t pages = size_t(m_file.pageCount() + 1);
    m_reads.assign(pages, 0);
    m_words.assign(pages, PageWord());
    m_listed.assign(pages, false);
    // The free list is read first so its trunk pages wait in m_trunks and the loop below takes
    // them instead of reading them again.
    readFreeList();
    for (quint64 number = 1; number <= quint64(m_file.pageCount()) && !m_stopped; ++number) {
        const QByteArray bytes = m_trunks.contains(number) ? m_trunks.take(number) : read(number);
        if (!bytes.isEmpty())
            readPage(number, bytes);
    }
    m_trunks.clear();
    // Chain lengths rest on every page's word, so a stopped read leaves them uncomputed and
    // chainLength then gives 0.
    if (!m_stopped)
        findChainLengths();
}

void Ledger::readFreeList()
{
    // Without the header, the list is not known.
    if (!m_file.headerIsSound())
        return;
    QList<quint64> named;
    QSet<quint64> seen;
    bool whole = true;
    // A trunk holds the next trunk and a leaf count in its first 8 bytes, then 4-byte leaf
    // numbers: a usable size of 4096 leaves room for 1022.
    const quint64 leafRoom = quint64(m_file.usableSize() / 4 - 2);
    for (quint64 trunk = m_file.freeListTrunk(); trunk != 0 && whole;) {
        // The walk gives up on a number out of range, the schema root, a page already named, or
        // more pages than the header counts, which also ends a circle of trunks.
        if (!isPage(trunk) || trunk == schemaRoot || seen.contains(trunk) ||
            quint64(named.size()) >= m_file.freePageCount()) {
            whole = false;
            break;
        }
        const QByteArray page = read(trunk);
        if (page.isEmpty()) {
            whole = false;
            break;
        }
        m_trunks.insert(trunk, page);
        seen.insert(trunk);
        named.append(trunk);
        const quint64 leaves = bigEndian(page, 4);
        if (leaves > leafRoom) {
            whole = false;
            break;
        }
        for (quint64 leaf = 0; leaf < leaves; ++leaf) {
            const quint64 freePage = bigEndian(page, int(8 + 4 * leaf));
            if (!isPage(freePage) || freePage == schemaRoot || seen.contains(freePage)) {
                whole = false;
                break;
            }
            seen.insert(freePage);
            named.append(freePage);
        }
        trunk = bigEndian(page, 0);
    }
    // A list that does not read whole, as long as the header says, is not trusted at all.
    if (m_stopped || !whole || quint64(named.size()) != m_file.freePageCount())
        return;
    m_freeList.whole = true;
    m_freeList.pages = named;
    // Trunks as well as leaves are marked, since both count toward the header's free page count.
    for (quint64 page : std::as_const(named))
        m_listed[size_t(page)] = true;
}

void Ledger::readPage(quint64 number, const QByteArray &bytes)
{
    const int usable = m_file.usableSize();
    PageWord &word = m_words[size_t(number)];
    word.kind = PageWord::Kind::other;
    word.next = nextOverflowPage(bytes);
    // Only the usable bytes are hashed, so the reserved tail of a page does not change the hash.
    word.bytes = qHash(QByteArrayView(bytes.constData(), usable));
    // Scans back from the end; a page of all zeros leaves lastNonZero at PageWord's default.
    for (int at = usable - 1; at >= 0; --at) {
        if (bytes[at] != 0) {
            word.lastNonZero = at;
            break;
        }
    }
    const std::optional<BtreePage> btree = readBtreePage(bytes, number, usable);
    if (!btree)
        return;
    word.damaged = btree->damaged;
    word.withoutCells = btree->cells.isEmpty();
    word.emptyContent = btree->contentStart >= usable;
    switch (btree->kind) {
    case PageKind::tableLeaf: {
        word.kind = PageWord::Kind::tableLeaf;
        QList<CellWord> &cells = m_leafCells[number];
        for (int offset : btree->cells) {
            std::optional<LeafCell> cell = readLeafCell(bytes, offset, usable, m_file.pageCount());
            // A cell that fails to read is dropped, and cellsRead records that the page's list is
            // incomplete.
            if (cell)
                cells.append({std::move(*cell)});
            else
                word.cellsRead = false;
        }
        return;
    }
    case PageKind::tableInterior: {
        word.kind = PageWord::Kind::tableInterior;
        InnerWord &inner = m_innerPages[number];
        inner.rightChild = btree->rightChild;
        for (int offset : btree->cells) {
            const std::optional<InteriorCell> cell = readInteriorCell(bytes, offset, usable);
            if (cell)
                inner.cells.append(*cell);
            else
                inner.cellsRead = false;
        }
        return;
    }
    case PageKind::indexInterior:
    case PageKind::indexLeaf:
        word.kind = PageWord::Kind::indexPage;
        return;
    }
}

// Depth first with its own stack. Each visit carries the page's allowed key range and its depth,
// and a page met before is recorded as again and not entered, so circles end.
std::vector<TreeVisit> Ledger::walk(quint64 root) const
{
    struct Waiting
    {
        quint64 page;
        qint64 low;
        qint64 high;
        int depth;
    };
    std::vector<TreeVisit> visits;
    std::vector<Waiting> waiting{{root, smallestKey, largestKey, 0}};
    QSet<quint64> met;
    while (!waiting.empty()) {
        const Waiting at = waiting.back();
        waiting.pop_back();
        TreeVisit visit{at.page, at.low, at.high, at.depth};
        // The schema root may only be the root of its own walk; met inside another tree, it counts
        // as out of file.
        if (!isPage(at.page) || (at.page == schemaRoot && root != schemaRoot)) {
            visit.met = TreeVisit::Met::outOfFile;
            visits.push_back(visit);
            continue;
        }
        if (met.contains(at.page)) {
            visit.met = TreeVisit::Met::again;
            visits.push_back(visit);
            continue;
        }
        met.insert(at.page);
        const PageWord &page = word(at.page);
        if (page.kind != PageWord::Kind::tableLeaf && page.kind != PageWord::Kind::tableInterior) {
            visit.met = TreeVisit::Met::notTree;
            visits.push_back(visit);
            continue;
        }
        // Only the root of an empty table is a page without cells: below it SQLite leaves none, an
        // inner page without cells is never written, and the last cell dropped from a page takes
        // the content area with it.
        visit.damaged =
            page.damaged || !page.cellsRead ||
            (page.withoutCells &&
             (at.page != root || page.kind == PageWord::Kind::tableInterior || !page.emptyContent));
        if (page.kind == PageWord::Kind::tableLeaf) {
            visit.met = TreeVisit::Met::leaf;
            visits.push_back(visit);
            continue;
        }
        // An inner page: each child holds the keys above the previous cell's, up to its own. The
        // largest key there is cannot part two children: none lies above it.
        const InnerWord &innerPage = inner(at.page);
        std::vector<Waiting> children;
        qint64 low = at.low;
        bool sound = innerPage.cellsRead;
        for (const InteriorCell &cell : innerPage.cells) {
            // With cell keys 10 and 20 under an unbounded range, the children get smallest to 10,
            // 11 to 20, and the right child 21 to largest. One out-of-order key stops the walk
            // below this page, even for the children before it.
            if (!sound || cell.key < low || cell.key >= at.high) {
                sound = false;
                break;
            }
            children.push_back({cell.child, low, cell.key, at.depth + 1});
            low = cell.key + 1;
        }
        visit.met = sound ? TreeVisit::Met::inner : TreeVisit::Met::unsound;
        visits.push_back(visit);
        if (!sound)
            continue;
        children.push_back({innerPage.rightChild, low, at.high, at.depth + 1});
        // Pushed reversed so the lowest keys are popped and visited first.
        waiting.insert(waiting.end(), children.rbegin(), children.rend());
    }
    return visits;
}

// Only a page that parsed as no b-tree page may be part of an overflow chain.
bool Ledger::mayCarryOn(quint64 page) const
{
    return isPage(page) && page != schemaRoot && word(page).kind == PageWord::Kind::other;
}

// From each start page, next pointers are followed until a page of known length, a page already on
// this path, a page that cannot carry on, or a next of 0. The path is then numbered backwards, so
// each page is walked once over all starts: with 5 pointing to 9 and 9 ending, 9 gets 1 and 5 gets
// 2. A circle or a bad page gives every page on the path brokenChain.
void Ledger::findChainLengths()
{
    m_chainLength.assign(size_t(m_file.pageCount() + 1), unknownLength);
    for (quint64 first = 2; first <= quint64(m_file.pageCount()); ++first) {
        std::vector<quint64> path;
        quint32 length = brokenChain;
        for (quint64 page = first;; page = word(page).next) {
            if (!mayCarryOn(page))
                break;
            const quint32 known = m_chainLength[size_t(page)];
            if (known == lengthBeingFound)
                break; // a circle
            if (known != unknownLength) {
                length = known;
                break;
            }
            m_chainLength[size_t(page)] = lengthBeingFound;
            path.push_back(page);
            if (word(page).next == 0) {
                length = 0; // the last page: the walk back counts it
                break;
            }
        }
        for (auto at = path.rbegin(); at != path.rend(); ++at) {
            length = length == brokenChain ? brokenChain : length + 1;
            m_chainLength[size_t(*at)] = length;
        }
    }
}

quint64 Ledger::chainLength(quint64 first) const
{
    // A length of 0 never matches a cell's nonzero overflow count, so readRecord treats the chain
    // as unreadable.
    if (!mayCarryOn(first) || m_chainLength.empty())
        return 0;
    const quint32 length = m_chainLength[size_t(first)];
    return length == brokenChain || length == lengthBeingFound ? 0 : length;
}

QList<quint64> Ledger::pagesNamed(const LeafCell &cell) const
{
    QList<quint64> pages;
    // Stops at the cell's own page count, at a repeat, or at a page that cannot carry on, so the
    // list may be shorter than the cell claims.
    for (quint64 page = cell.firstOverflow;
         quint64(pages.size()) < cell.overflowPages && mayCarryOn(page) && !pages.contains(page);
         page = word(page).next)
        pages.append(page);
    return pages;
}

bool Ledger::readRecord(CellWord &cell)
{
    // The outcome is kept, so later calls read no pages again.
    if (cell.record != CellWord::Record::unread)
        return cell.record == CellWord::Record::reads;
    std::optional<QList<StoredValue>> values;
    if (cell.cell.overflowPages == 0) {
        values = DamagedStore::readRecord(cell.cell.local, mostValues());
    } else if (chainLength(cell.cell.firstOverflow) == cell.cell.overflowPages) {
        const QList<quint64> pages = pagesNamed(cell.cell);
        bool cleanTail = false;
        const std::optional<QByteArray> payload = payloadOver(
            cell.cell, pages, m_file.usableSize(), [this](quint64 page) { return read(page); }, cleanTail);
        if (payload)
            values = DamagedStore::readRecord(*payload, mostValues());
        if (values)
            cell.chain = {pages, cleanTail};
    }
    if (m_stopped)
        return false; // unread still: a stopped salvage uses nothing it read
    cell.record = values ? CellWord::Record::reads : CellWord::Record::unreadable;
    if (values)
        cell.values = std::move(*values);
    return bool(values);
}

// The local bytes come first. Each page then adds the bytes after its 4-byte next pointer, at most
// usableSize - 4 and no more than is still missing: with usable 4096, payload 5000 and 1000 local,
// one page adds 4000 and leaves a 92-byte tail. cleanTail says whether that tail on the last page
// is all zero, and is left untouched when no pages are given.
std::optional<QByteArray> payloadOver(const LeafCell &cell, const QList<quint64> &pages, int usableSize,
                                      const std::function<QByteArray(quint64)> &readPage, bool &cleanTail)
{
    QByteArray payload = cell.local;
    const quint64 room = quint64(usableSize - 4);
    for (qsizetype index = 0; index < pages.size(); ++index) {
        const QByteArray page = readPage(pages[index]);
        if (page.isEmpty())
            return std::nullopt;
        const quint64 part = qMin(cell.payloadSize - quint64(payload.size()), room);
        payload.append(page.constData() + 4, qsizetype(part));
        if (index + 1 == pages.size()) {
            const QByteArrayView tail(page.constData() + 4 + part, qsizetype(room - part));
            cleanTail = std::all_of(tail.cbegin(), tail.cend(), [](char byte) { return byte == 0; });
        }
    }
    // Any page that reads empty, or a total other than the cell's payload size, gives no payload.
    if (quint64(payload.size()) != cell.payloadSize)
        return std::nullopt;
    return payload;
}

} // namespace DamagedStore
