#pragma once

#include "data/store/damagedstore.h"

#include <QHash>
#include <QList>
#include <limits>
#include <optional>
#include <vector>

// The first step of a salvage: every part of a damaged store file says what it claims, in one pass
// over its pages. Each page says what its own bytes are (a leaf and its cells, an inner page and
// the children it names, or a page whose first four bytes would name the next page of an overflow
// chain); the list of free pages says which pages it names; a tree says which pages its root
// leads to, with the keys each place allows; a cell says which chain carries its record on. The
// ledger judges none of them: the rulings do (salvagerulings.h), and the account places the rows
// (salvageaccount.h).
namespace DamagedStore {

constexpr qint64 smallestKey = std::numeric_limits<qint64>::min();
constexpr qint64 largestKey = std::numeric_limits<qint64>::max();
constexpr quint64 schemaRoot = 1;

// A range of keys of a table, both ends in it.
struct KeyRange
{
    qint64 low = smallestKey;
    qint64 high = largestKey;
};

// What a page's own bytes say it is.
struct PageWord
{
    enum class Kind : quint8 {
        unread,        // not read: out of the file, unreadable, or the salvage stopped first
        tableLeaf,     // a leaf of a table's tree
        tableInterior, // an inner page of a table's tree
        indexPage,     // a page of an index's tree
        other,         // no b-tree page: an overflow page, a free one, or damage
    };
    Kind kind = Kind::unread;
    // A b-tree page whose cells, free blocks and fragments do not fill its content exactly.
    bool damaged = false;
    // A b-tree page without cells, and whether its content area is empty too, as SQLite leaves
    // only the root of an empty table.
    bool withoutCells = false;
    bool emptyContent = false;
    // A table leaf whose every cell reads.
    bool cellsRead = true;
    // Its first four bytes: the next page of its chain, were it an overflow page.
    quint32 next = 0;
    // Where its last byte that is not zero lies; -1 where every byte is zero.
    int lastNonZero = -1;
    // A hash of its bytes, to know a copy of it.
    size_t bytes = 0;
};

// The overflow chain that carries a cell's record on, as far as it was read.
struct ChainWord
{
    QList<quint64> pages; // in the chain's order
    // The bytes of its last page past the record are zeros, as SQLite leaves a page it fills.
    bool cleanTail = false;
};

// A cell of a table's leaf page, and its record once read.
struct CellWord
{
    LeafCell cell;
    enum class Record : quint8 { unread, reads, unreadable };
    Record record = Record::unread;
    QList<StoredValue> values; // the record's values, its texts in the file's encoding
    ChainWord chain;           // its pages, where the record runs onto some and was read whole
};

// A table's inner page: the children its cells name and its right-most child.
struct InnerWord
{
    QList<InteriorCell> cells; // those that read, in the page's order
    quint32 rightChild = 0;
    bool cellsRead = true; // every cell read
};

// The list of free pages, as far as it reads.
struct FreeListWord
{
    QList<quint64> pages; // its trunk pages and the pages they name
    // Read to its end, naming as many pages as the header counts, each once and none of them
    // page 1. Where the header is not sound, the list is not known: never whole.
    bool whole = false;
};

// A page a tree's walk met, with the keys its place in the tree allows.
struct TreeVisit
{
    enum class Met : quint8 {
        leaf,      // a table leaf
        inner,     // a table inner page whose dividers stand in order within its bounds
        unsound,   // a table inner page whose dividers do not: its children were not followed
        notTree,   // a page of no table's tree
        outOfFile, // no page of the file, or page 1 below another root
        again,     // a page this walk met before
    };
    quint64 page = 0;
    qint64 low = smallestKey;
    qint64 high = largestKey;
    int depth = 0;
    Met met = Met::leaf;
    // The page does not account for itself, or has no cells where SQLite leaves some.
    bool damaged = false;
};

// Every claim of a damaged file, read in one pass over its pages: the list of free pages first,
// then each page once, in the file's order. A cell's chain is read when its record is asked for;
// a page is read at most three times, whatever asks (a page of two chains is read for each), and
// a read past that is refused, as damage there.
class Ledger
{
public:
    Ledger(const QString &path, const SalvageControl &control);

    void readPages();

    bool stopped() const { return m_stopped; }
    qint64 pagesRead() const { return m_pagesRead; }
    qint64 pageCount() const { return m_file.pageCount(); }
    const StoreFile &file() const { return m_file; }
    bool isPage(quint64 number) const { return m_file.isPage(number); }

    const PageWord &word(quint64 number) const { return m_words[size_t(number)]; }
    const FreeListWord &freeList() const { return m_freeList; }
    bool listedFree(quint64 number) const;
    // The cells of a table leaf that read, in key order; none for another page.
    QList<CellWord> &cells(quint64 leaf);
    const InnerWord &inner(quint64 page) const;

    // The pages the tree from `root` leads to, in key order: a page is followed once, and an inner
    // page's children only where its dividers stand in order within its bounds.
    std::vector<TreeVisit> walk(quint64 root) const;

    // Reads the record of `cell`, its overflow chain too: whole only where the chain has as many
    // pages as the payload needs, each one no b-tree page, the last naming none.
    bool readRecord(CellWord &cell);
    // Reads the page `number` (from 1), as a step; empty where it is no page of the file, was read
    // three times already or the salvage stopped.
    QByteArray read(quint64 number);
    // The number of pages of the chain from `first` by the next page each names, through pages that
    // may be overflow pages; 0 where it leaves them, does not end or runs in a circle.
    quint64 chainLength(quint64 first) const;
    // The pages the chain of `cell` runs through, by the next page each names, as far as its payload
    // needs and through pages that may be overflow pages only, each once.
    QList<quint64> pagesNamed(const LeafCell &cell) const;
    // Whether `page` may be a page of an overflow chain: a page of the file, but page 1, whose bytes
    // are no b-tree page's.
    bool mayCarryOn(quint64 page) const;

    // The most values a record of the program's tables or of the schema has.
    static int mostValues();

private:
    void readFreeList();
    void readPage(quint64 number, const QByteArray &bytes);
    void findChainLengths();

    StoreFile m_file;
    const SalvageControl &m_control;
    bool m_stopped = false;
    qint64 m_pagesRead = 0;
    std::vector<quint8> m_reads; // by page: how many times it was read
    std::vector<PageWord> m_words;
    QHash<quint64, QList<CellWord>> m_leafCells;
    QHash<quint64, InnerWord> m_innerPages;
    QHash<quint64, QByteArray> m_trunks; // the free list's trunk pages, read before the rest
    FreeListWord m_freeList;
    std::vector<bool> m_listed;
    std::vector<quint32> m_chainLength; // by page: the pages of the chain from it (see chainLength)
};

// The payload of `cell` where its chain is the `pages` given, each read by `readPage`; none where a
// page cannot be read or they do not hold the payload's length. Sets `cleanTail` to whether the
// bytes of the last page past the payload are zeros.
std::optional<QByteArray> payloadOver(const LeafCell &cell, const QList<quint64> &pages, int usableSize,
                                      const std::function<QByteArray(quint64)> &readPage, bool &cleanTail);

} // namespace DamagedStore
