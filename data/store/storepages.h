#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <optional>

// SQLite's file format, read straight from the pages of a store file that SQLite itself reports
// as damaged: the file's header, the pages of its b-trees, their cells, the records they hold and
// the chains of overflow pages that carry a long record on. Nothing here trusts a number it reads:
// every offset, count and page number is checked against the page or the file before it is used.
namespace DamagedStore {

// One value of a stored record, as the file holds it.
struct StoredValue
{
    enum class Kind { null, integer, real, text, blob };
    Kind kind = Kind::null;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // text in the file's encoding until decoded (then UTF-8), or a blob
};

struct StoredRow
{
    qint64 key = 0;
    QList<StoredValue> values; // the record's fields, in the table's column order
    // The overflow chain that carries on the row's record; -1 when it fits its page.
    qint32 chain = -1;
};

enum class TextEncoding { utf8, utf16le, utf16be };

// The kinds of b-tree page, as the first byte of a page's header gives them.
enum class PageKind : quint8 {
    indexInterior = 0x02,
    tableInterior = 0x05,
    indexLeaf = 0x0a,
    tableLeaf = 0x0d,
};

// A b-tree page: its kind, where its cells lie and, on an inner page, its right-most child.
struct BtreePage
{
    PageKind kind = PageKind::tableLeaf;
    // Offsets in the page of the cells that read whole and share no byte with another cell or a
    // free block, in the order of the page's pointers (key order); on a damaged leaf also those
    // its pointers still name past its cell count and those found in its content area.
    QList<int> cells;
    quint32 rightChild = 0;
    // Where the cells' content begins, as the header says: the page's end on a page SQLite left
    // without cells.
    int contentStart = 0;
    // The page does not account for itself: its cells, free blocks and fragments do not fill its
    // content area exactly, or its header's numbers do not hold. Rows of it may be missing.
    bool damaged = false;
};

// A cell of a table's inner page: the child holding the keys up to `key`.
struct InteriorCell
{
    quint32 child = 0;
    qint64 key = 0;
};

// A cell of a table's leaf page: the row's key and the part of its record on the page; the rest,
// `overflowPages` pages of it, lies on the chain that starts at `firstOverflow`.
struct LeafCell
{
    qint64 key = 0;
    quint64 payloadSize = 0;
    QByteArray local;
    quint32 firstOverflow = 0;
    quint64 overflowPages = 0;
};

// A store file, read one page at a time. Each field of its header the reader uses is judged on its
// own evidence, and a field it does not use is no reason to doubt the others. The page size is the
// header's where the header's page count and the file's size agree with it, or where no other size
// is shown by many more of the file's pages and some of its own page starts read as pages; the
// bytes of a page that hold its content are the header's unless many pages account for themselves
// at another size and few at the header's.
class StoreFile
{
public:
    explicit StoreFile(const QString &path);

    bool isOpen() const { return m_pageCount > 0; }
    // Page 1 starts with the file's header (its magic text, but for a damaged byte or two): the
    // header's list of free pages and text encoding are worth reading.
    bool headerIsSound() const { return m_headerIsSound; }
    int pageSize() const { return m_pageSize; }
    // The bytes of a page that hold b-tree content (the page less the bytes reserved at its end).
    int usableSize() const { return m_usableSize; }
    // Whole pages in the file: a page cut short is not one.
    qint64 pageCount() const { return m_pageCount; }
    quint32 freeListTrunk() const { return m_freeListTrunk; }
    quint32 freePageCount() const { return m_freePageCount; }
    // The text encoding the header names, if it names one; what the schema's text reads in decides.
    std::optional<TextEncoding> headerEncoding() const { return m_headerEncoding; }
    bool isPage(quint64 number) const { return number >= 1 && number <= quint64(m_pageCount); }

    // The page `number` (from 1); empty when it is not in the file or cannot be read.
    QByteArray read(quint64 number);

private:
    void readHeader();
    int pageSizeShownByPages(int claimed);
    int pageSizeShownByPageOne();
    int usableSizeShownByPages(int claimed);

    QFile m_file;
    bool m_headerIsSound = false;
    int m_pageSize = 0;
    int m_usableSize = 0;
    qint64 m_pageCount = 0;
    quint32 m_freeListTrunk = 0;
    quint32 m_freePageCount = 0;
    std::optional<TextEncoding> m_headerEncoding;
};

// The b-tree page `page`, the page numbered `number` (page 1's header follows the file header),
// and whether it accounts for itself; none when its first byte names no kind of b-tree page.
std::optional<BtreePage> readBtreePage(const QByteArray &page, quint64 number, int usableSize);

// The cell at `offset` of a table's inner page.
std::optional<InteriorCell> readInteriorCell(const QByteArray &page, int offset, int usableSize);

// The cell at `offset` of a table's leaf page, in a file of `pageCount` pages.
std::optional<LeafCell> readLeafCell(const QByteArray &page, int offset, int usableSize, qint64 pageCount);

// The page that follows an overflow page in its chain (0 after the last).
quint32 nextOverflowPage(const QByteArray &page);

// Splits a record into its values, its texts as the file holds them; none when it is not a sound
// record or has more than `mostValues` values (no table of the program has more columns).
std::optional<QList<StoredValue>> readRecord(const QByteArray &payload, int mostValues);

// Whether `text` reads cleanly in `encoding`: no byte sequence that is not a character, and no NUL,
// which no text of the program holds.
bool textReads(const QByteArray &text, TextEncoding encoding);

// Turns the texts of `values` from `encoding` into UTF-8; false, leaving them as they were, when
// one of them does not read cleanly.
bool decodeTexts(QList<StoredValue> &values, TextEncoding encoding);

} // namespace DamagedStore
