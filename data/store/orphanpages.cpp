#include "data/store/orphanpages.h"

#include <QBitArray>
#include <QFile>
#include <algorithm>
#include <cstring>

namespace DamagedStore {

namespace {

// Page types of SQLite's b-trees.
constexpr quint8 tableInterior = 0x05;
constexpr quint8 tableLeaf = 0x0d;
constexpr quint8 indexInterior = 0x02;
constexpr quint8 indexLeaf = 0x0a;

quint32 bigEndian(const uchar *bytes, int size)
{
    quint32 value = 0;
    for (int index = 0; index < size; ++index)
        value = (value << 8) | bytes[index];
    return value;
}

// Reads a variable-length number at `at`; the bytes it took, 0 when it runs past `end`.
int readVarint(const uchar *at, const uchar *end, quint64 &value)
{
    value = 0;
    for (int index = 0; index < 9; ++index) {
        if (at + index >= end)
            return 0;
        if (index == 8) {
            value = (value << 8) | at[index];
            return 9;
        }
        value = (value << 7) | (at[index] & 0x7f);
        if (!(at[index] & 0x80))
            return index + 1;
    }
    return 0;
}

// The store file, read a page at a time.
class PageFile
{
public:
    bool open(const QString &path, const std::function<bool()> &nextStep)
    {
        m_nextStep = &nextStep;
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray header = m_file.read(100);
        if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
            return false;
        const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
        const quint32 size = bigEndian(bytes + 16, 2);
        m_pageSize = size == 1 ? 65536 : int(size);
        if (m_pageSize < 512 || m_pageSize > 65536 || (m_pageSize & (m_pageSize - 1)) != 0)
            return false;
        m_usable = m_pageSize - bytes[20];
        m_pageCount = m_file.size() / m_pageSize;
        m_freeListTrunk = bigEndian(bytes + 32, 4);
        m_freePageCount = bigEndian(bytes + 36, 4);
        // Text in another encoding than UTF-8 is not ours to read.
        return m_usable >= 480 && bigEndian(bytes + 56, 4) <= 1;
    }

    qint64 pageCount() const { return m_pageCount; }
    int usable() const { return m_usable; }
    quint32 freeListTrunk() const { return m_freeListTrunk; }
    quint32 freePageCount() const { return m_freePageCount; }
    bool isPage(quint64 number) const { return number >= 1 && qint64(number) <= m_pageCount; }
    bool stopped() const { return m_stopped; }

    // The page `number` (from 1); empty when it is not in the file or the reading is to stop.
    QByteArray page(quint64 number)
    {
        if (!isPage(number) || m_stopped)
            return {};
        if (!(*m_nextStep)()) {
            m_stopped = true;
            return {};
        }
        if (!m_file.seek(qint64(number - 1) * m_pageSize))
            return {};
        QByteArray bytes = m_file.read(m_pageSize);
        return bytes.size() == m_pageSize ? bytes : QByteArray();
    }

private:
    QFile m_file;
    const std::function<bool()> *m_nextStep = nullptr;
    int m_pageSize = 0;
    int m_usable = 0;
    qint64 m_pageCount = 0;
    quint32 m_freeListTrunk = 0;
    quint32 m_freePageCount = 0;
    bool m_stopped = false;
};

// The children of an inner page, when every one of its pointers is sound; none otherwise, so a
// damaged inner page claims nothing below it.
QList<quint64> childrenOf(const QByteArray &page, int headerOffset, const PageFile &file)
{
    const auto *bytes = reinterpret_cast<const uchar *>(page.constData());
    const int cellCount = int(bigEndian(bytes + headerOffset + 3, 2));
    const int pointers = headerOffset + 12;
    if (pointers + 2 * cellCount > file.usable())
        return {};
    QList<quint64> children{bigEndian(bytes + headerOffset + 8, 4)};
    for (int cell = 0; cell < cellCount; ++cell) {
        const int offset = int(bigEndian(bytes + pointers + 2 * cell, 2));
        if (offset < pointers + 2 * cellCount || offset + 4 > file.usable())
            return {};
        children.append(bigEndian(bytes + offset, 4));
    }
    for (quint64 child : children) {
        if (child < 2 || !file.isPage(child))
            return {};
    }
    return children;
}

// Marks every page that the tree at `root` reaches through sound pages.
void claimTree(PageFile &file, quint64 root, QBitArray &claimed)
{
    QList<quint64> waiting{root};
    while (!waiting.isEmpty()) {
        const quint64 number = waiting.takeLast();
        if (!file.isPage(number) || claimed.testBit(qsizetype(number)))
            continue;
        const QByteArray page = file.page(number);
        if (page.isEmpty())
            continue;
        const int headerOffset = number == 1 ? 100 : 0;
        const quint8 type = quint8(page[headerOffset]);
        if (type == tableLeaf || type == indexLeaf) {
            claimed.setBit(qsizetype(number));
        } else if (type == tableInterior || type == indexInterior) {
            const QList<quint64> children = childrenOf(page, headerOffset, file);
            if (children.isEmpty())
                continue;
            claimed.setBit(qsizetype(number));
            waiting.append(children);
        }
    }
}

// Marks the pages of the list of free pages; false when the list is damaged (it does not hold as
// many pages as the file's header says).
bool claimFreePages(PageFile &file, QBitArray &claimed)
{
    quint64 counted = 0;
    for (quint64 trunk = file.freeListTrunk(); trunk != 0;) {
        if (!file.isPage(trunk) || claimed.testBit(qsizetype(trunk)))
            return false;
        const QByteArray page = file.page(trunk);
        if (page.isEmpty())
            return false;
        claimed.setBit(qsizetype(trunk));
        ++counted;
        const auto *bytes = reinterpret_cast<const uchar *>(page.constData());
        const quint32 leaves = bigEndian(bytes + 4, 4);
        if (leaves > quint32(file.usable() / 4 - 2))
            return false;
        for (quint32 leaf = 0; leaf < leaves; ++leaf) {
            const quint64 number = bigEndian(bytes + 8 + 4 * leaf, 4);
            if (!file.isPage(number))
                return false;
            claimed.setBit(qsizetype(number));
            ++counted;
        }
        trunk = bigEndian(bytes, 4);
    }
    return counted == file.freePageCount();
}

// The payload of the cell at `offset` of a table leaf page, with the part on overflow pages; false
// when it cannot be read whole.
bool readCell(PageFile &file, const QByteArray &page, int offset, StoredRow &row, QByteArray &payload)
{
    const auto *bytes = reinterpret_cast<const uchar *>(page.constData());
    const uchar *const end = bytes + file.usable();
    const uchar *at = bytes + offset;
    quint64 size = 0;
    quint64 key = 0;
    int used = readVarint(at, end, size);
    if (used == 0)
        return false;
    at += used;
    used = readVarint(at, end, key);
    if (used == 0)
        return false;
    at += used;
    row.key = qint64(key);
    const quint64 usable = quint64(file.usable());
    if (size > usable * quint64(file.pageCount()))
        return false;
    // How much of the payload lies on the page itself (SQLite's file format).
    const quint64 most = usable - 35;
    quint64 local = size;
    if (size > most) {
        const quint64 least = (usable - 12) * 32 / 255 - 23;
        const quint64 kept = least + (size - least) % (usable - 4);
        local = kept <= most ? kept : least;
    }
    const bool overflows = local < size;
    if (at + local + (overflows ? 4 : 0) > end)
        return false;
    payload = QByteArray(reinterpret_cast<const char *>(at), qsizetype(local));
    quint64 next = overflows ? bigEndian(at + local, 4) : 0;
    for (qint64 pages = 0; quint64(payload.size()) < size; ++pages) {
        if (pages >= file.pageCount() || !file.isPage(next))
            return false;
        const QByteArray overflow = file.page(next);
        if (overflow.isEmpty())
            return false;
        const quint64 part = qMin(size - quint64(payload.size()), usable - 4);
        payload.append(overflow.constData() + 4, qsizetype(part));
        next = bigEndian(reinterpret_cast<const uchar *>(overflow.constData()), 4);
    }
    return true;
}

// Splits a record into its values; false when it is not a sound record.
bool readRecord(const QByteArray &payload, StoredRow &row)
{
    const auto *bytes = reinterpret_cast<const uchar *>(payload.constData());
    const uchar *const end = bytes + payload.size();
    quint64 headerSize = 0;
    int used = readVarint(bytes, end, headerSize);
    if (used == 0 || headerSize > quint64(payload.size()))
        return false;
    const uchar *type = bytes + used;
    const uchar *const headerEnd = bytes + headerSize;
    const uchar *value = headerEnd;
    while (type < headerEnd) {
        quint64 serial = 0;
        used = readVarint(type, headerEnd, serial);
        if (used == 0)
            return false;
        type += used;
        StoredValue stored;
        quint64 length = 0;
        if (serial == 0) {
            stored.kind = StoredValue::Kind::null;
        } else if (serial <= 6 || serial == 8 || serial == 9) {
            static constexpr int widths[] = {0, 1, 2, 3, 4, 6, 8};
            stored.kind = StoredValue::Kind::integer;
            length = serial <= 6 ? quint64(widths[serial]) : 0;
            if (value + length > end)
                return false;
            if (serial >= 8) {
                stored.integer = serial == 9 ? 1 : 0;
            } else {
                quint64 raw = 0;
                for (quint64 index = 0; index < length; ++index)
                    raw = (raw << 8) | value[index];
                // Sign-extend from the stored width.
                const int unused = int(64 - 8 * length);
                stored.integer = qint64(raw << unused) >> unused;
            }
        } else if (serial == 7) {
            stored.kind = StoredValue::Kind::real;
            length = 8;
            if (value + length > end)
                return false;
            quint64 raw = 0;
            for (int index = 0; index < 8; ++index)
                raw = (raw << 8) | value[index];
            std::memcpy(&stored.real, &raw, sizeof raw);
        } else if (serial >= 12) {
            stored.kind = serial % 2 == 0 ? StoredValue::Kind::blob : StoredValue::Kind::text;
            length = (serial - (serial % 2 == 0 ? 12 : 13)) / 2;
            if (length > quint64(end - value))
                return false;
            stored.bytes = QByteArray(reinterpret_cast<const char *>(value), qsizetype(length));
        } else {
            return false; // 10 and 11 are not used in stores
        }
        value += length;
        row.values.append(stored);
    }
    return value <= end;
}

// Whether `row` can be a row of a table of `shape`. SQLite writes every column into a record, so a
// record has as many values as its table had columns when it was written: as many as now, or
// fewer for a row older than a column added since (`older`).
bool fits(const StoredRow &row, const TableShape &shape, bool older)
{
    const qsizetype count = row.values.size();
    if (count == 0 || (older ? count >= shape.columns.size() : count != shape.columns.size()))
        return false;
    for (qsizetype index = 0; index < count; ++index) {
        const StoredValue::Kind kind = row.values[index].kind;
        if (kind == StoredValue::Kind::null)
            continue;
        switch (shape.columns[index]) {
        case TableShape::Column::key:
            return false; // the key lives in the cell, its column holds nothing
        case TableShape::Column::integer:
            if (kind != StoredValue::Kind::integer)
                return false;
            break;
        case TableShape::Column::real:
            if (kind != StoredValue::Kind::integer && kind != StoredValue::Kind::real)
                return false;
            break;
        case TableShape::Column::text:
            if (kind != StoredValue::Kind::text)
                return false;
            break;
        }
    }
    return true;
}

// The rows of a table leaf page; false when a cell of it cannot be read.
bool readLeaf(PageFile &file, const QByteArray &page, QList<StoredRow> &rows)
{
    const auto *bytes = reinterpret_cast<const uchar *>(page.constData());
    const int cellCount = int(bigEndian(bytes + 3, 2));
    const int pointers = 8;
    if (pointers + 2 * cellCount > file.usable())
        return false;
    for (int cell = 0; cell < cellCount; ++cell) {
        const int offset = int(bigEndian(bytes + pointers + 2 * cell, 2));
        if (offset < pointers + 2 * cellCount || offset >= file.usable())
            return false;
        StoredRow row;
        QByteArray payload;
        if (!readCell(file, page, offset, row, payload) || !readRecord(payload, row))
            return false;
        rows.append(row);
    }
    return true;
}

// The one table that every row fits, by the rows' present shape or else by an older one; -1 when
// none or several do, or when that one lost nothing.
qsizetype tableOf(const QList<StoredRow> &rows, const QList<TableShape> &shapes)
{
    for (const bool older : {false, true}) {
        qsizetype found = -1;
        for (qsizetype table = 0; table < shapes.size(); ++table) {
            const bool all = std::all_of(rows.cbegin(), rows.cend(), [&](const StoredRow &row) {
                return fits(row, shapes[table], older);
            });
            if (!all)
                continue;
            if (found >= 0)
                return -1;
            found = table;
        }
        if (found >= 0)
            return shapes[found].lostRows ? found : -1;
    }
    return -1;
}

} // namespace

OrphanOutcome readOrphanRows(const QString &path, const QList<qint64> &rootPages,
                             const QList<TableShape> &shapes, const std::function<bool()> &nextStep,
                             const std::function<void(qsizetype table, const StoredRow &row)> &take)
{
    OrphanOutcome outcome;
    PageFile file;
    if (!file.open(path, nextStep))
        return outcome;
    QBitArray claimed(qsizetype(file.pageCount() + 1));
    claimTree(file, 1, claimed); // the schema's
    claimed.setBit(1);
    for (qint64 root : rootPages)
        claimTree(file, quint64(root), claimed);
    if (!claimFreePages(file, claimed))
        outcome.freeListDamaged = !file.stopped();
    if (file.stopped() || outcome.freeListDamaged) {
        outcome.stopped = file.stopped();
        return outcome;
    }
    for (qint64 number = 2; number <= file.pageCount(); ++number) {
        if (claimed.testBit(qsizetype(number)))
            continue;
        const QByteArray page = file.page(quint64(number));
        if (file.stopped()) {
            outcome.stopped = true;
            return outcome;
        }
        if (page.isEmpty() || quint8(page[0]) != tableLeaf)
            continue;
        QList<StoredRow> rows;
        const qsizetype table = readLeaf(file, page, rows) && !rows.isEmpty() ? tableOf(rows, shapes) : -1;
        if (file.stopped()) {
            outcome.stopped = true;
            return outcome;
        }
        if (table < 0) {
            ++outcome.pagesLeft;
            continue;
        }
        for (const StoredRow &row : std::as_const(rows))
            take(table, row);
        outcome.rows += rows.size();
    }
    return outcome;
}

} // namespace DamagedStore
