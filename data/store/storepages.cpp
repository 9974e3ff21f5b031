#include "data/store/storepages.h"

#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <QUtf8StringView>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace DamagedStore {

namespace {

constexpr int fileHeaderSize = 100;
constexpr int smallestPageSize = 512;
constexpr int largestPageSize = 65536;
// The fewest bytes of a page SQLite lets hold content.
constexpr int smallestUsableSize = 480;
// The size SQLite gives a new file, and so every store of the program.
constexpr int defaultPageSize = 4096;

const uchar *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const uchar *>(data.constData());
}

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

bool isBtreeKind(quint8 kind)
{
    return kind == quint8(PageKind::indexInterior) || kind == quint8(PageKind::tableInterior) ||
           kind == quint8(PageKind::indexLeaf) || kind == quint8(PageKind::tableLeaf);
}

bool isInterior(quint8 kind)
{
    return kind == quint8(PageKind::indexInterior) || kind == quint8(PageKind::tableInterior);
}

// Whether the 12 bytes at the start of a page of `pageSize` bytes read as a b-tree page header.
bool looksLikeBtreeHeader(const uchar *header, int pageSize)
{
    const quint8 kind = header[0];
    if (!isBtreeKind(kind))
        return false;
    const int headerSize = isInterior(kind) ? 12 : 8;
    const quint32 firstFreeBlock = bigEndian(header + 1, 2);
    const quint32 cellCount = bigEndian(header + 3, 2);
    quint32 contentStart = bigEndian(header + 5, 2);
    if (contentStart == 0)
        contentStart = 65536;
    const quint32 pointersEnd = quint32(headerSize) + 2 * cellCount;
    return pointersEnd <= quint32(pageSize) &&
           (firstFreeBlock == 0 || (firstFreeBlock >= pointersEnd && firstFreeBlock < quint32(pageSize))) &&
           (cellCount == 0 || (contentStart >= pointersEnd && contentStart <= quint32(pageSize))) &&
           header[7] <= 60;
}

// The size the cell at `offset` takes on a page of `kind` whose content ends at `usableSize`, as
// SQLite lays cells out (never less than 4 bytes); 0 when it does not lie within that. Its key (on
// a table's page) goes to `key`; on a leaf, the part of its payload on the page to `local` and the
// payload's whole size to `payloadSize`.
int cellSize(const uchar *bytes, int offset, int usableSize, quint8 kind, qint64 &key, QByteArrayView &local,
             quint64 &payloadSize)
{
    if (offset < 0 || offset + 4 > usableSize)
        return 0;
    const uchar *const end = bytes + usableSize;
    const uchar *at = bytes + offset;
    quint64 value = 0;
    if (kind == quint8(PageKind::tableInterior)) {
        const int used = readVarint(at + 4, end, value);
        key = qint64(value);
        return used == 0 ? 0 : 4 + used;
    }
    if (kind == quint8(PageKind::indexInterior))
        at += 4;
    int used = readVarint(at, end, payloadSize);
    if (used == 0)
        return 0;
    at += used;
    if (kind == quint8(PageKind::tableLeaf)) {
        used = readVarint(at, end, value);
        if (used == 0)
            return 0;
        at += used;
        key = qint64(value);
    }
    const quint64 usable = quint64(usableSize);
    const quint64 most = kind == quint8(PageKind::tableLeaf) ? usable - 35 : (usable - 12) * 64 / 255 - 23;
    const quint64 least = (usable - 12) * 32 / 255 - 23;
    quint64 onPage = payloadSize;
    if (payloadSize > most) {
        const quint64 kept = least + (payloadSize - least) % (usable - 4);
        onPage = kept <= most ? kept : least;
    }
    const quint64 size = quint64(at - (bytes + offset)) + onPage + (onPage < payloadSize ? 4 : 0);
    if (size > quint64(usableSize - offset))
        return 0;
    local = QByteArrayView(reinterpret_cast<const char *>(at), qsizetype(onPage));
    return int(qMax<quint64>(size, 4));
}

// The cell the pointer in `slot` of the page's pointer array names, when it lies at or past
// `floor`: its offset, its size (0 when it does not read) and its key.
struct PointedCell
{
    int offset = 0;
    int size = 0;
    qint64 key = 0;
};

PointedCell pointedCell(const uchar *bytes, int headerEnd, int slot, int floor, int usableSize, quint8 kind)
{
    PointedCell cell;
    cell.offset = int(bigEndian(bytes + headerEnd + 2 * slot, 2));
    QByteArrayView local;
    quint64 payloadSize = 0;
    if (cell.offset >= floor)
        cell.size = cellSize(bytes, cell.offset, usableSize, kind, cell.key, local, payloadSize);
    return cell;
}

// Whether `local`, the start of a payload of `payloadSize` bytes, starts a record: a header of
// serial types whose values fill the payload exactly.
bool recordHeaderReads(QByteArrayView local, quint64 payloadSize)
{
    const auto *bytes = reinterpret_cast<const uchar *>(local.data());
    quint64 headerSize = 0;
    const int used = readVarint(bytes, bytes + local.size(), headerSize);
    if (used == 0 || headerSize < quint64(used) || headerSize > quint64(local.size()) ||
        headerSize > payloadSize)
        return false;
    static constexpr quint64 widths[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    quint64 total = headerSize;
    for (const uchar *type = bytes + used; type < bytes + headerSize;) {
        quint64 serial = 0;
        const int length = readVarint(type, bytes + headerSize, serial);
        if (length == 0 || serial == 10 || serial == 11)
            return false;
        type += length;
        total += serial < 10 ? widths[serial] : (serial - 12) / 2;
        if (total > payloadSize)
            return false;
    }
    return total == payloadSize;
}

// A cell or free block of a page: the bytes it takes.
struct Span
{
    int start = 0;
    int end = 0;
    int cell = -1; // its index among the page's cells; -1 for a free block
};

struct PageCell
{
    int offset = 0;
    int size = 0;
    qint64 key = 0;
    bool dropped = false; // it shares a byte with another cell or a free block
    bool found = false;   // found in the content area, where no pointer names it
};

// Marks the cells among `spans` that share a byte with another span as dropped; true when any did.
bool dropOverlaps(std::vector<Span> &spans, std::vector<PageCell> &cells)
{
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    bool overlapped = false;
    int reach = 0;
    for (size_t index = 0; index < spans.size(); ++index) {
        const Span &span = spans[index];
        const bool shared = (index > 0 && span.start < reach) ||
                            (index + 1 < spans.size() && spans[index + 1].start < span.end);
        reach = qMax(reach, span.end);
        if (!shared)
            continue;
        overlapped = true;
        if (span.cell >= 0)
            cells[size_t(span.cell)].dropped = true;
    }
    return overlapped;
}

// The runs of bytes from `from` to `usableSize` that no span of `spans` (sorted) uses but those of
// dropped cells.
std::vector<std::pair<int, int>> unusedRuns(const std::vector<Span> &spans,
                                            const std::vector<PageCell> &cells, int from, int usableSize)
{
    std::vector<std::pair<int, int>> runs;
    int at = from;
    for (const Span &span : spans) {
        if (span.cell >= 0 && cells[size_t(span.cell)].dropped)
            continue;
        if (span.start > at)
            runs.emplace_back(at, span.start);
        at = qMax(at, span.end);
    }
    if (usableSize > at)
        runs.emplace_back(at, usableSize);
    return runs;
}

// Takes the cells of a damaged table leaf that its pointers still name past its cell count
// (`countedSlots`), and those that lie in the runs of its content area no cell or free block uses,
// where each reads whole as the start of a record and shares no byte with another cell or a free
// block. Its content begins at `contentStart`, or where its cells begin when that is -1 (the
// header's is no sound one): the bytes before are free space, where rows deleted long ago may lie.
void recoverLeafCells(const uchar *bytes, int headerEnd, int countedSlots, int contentStart, int usableSize,
                      const std::vector<Span> &spans, std::vector<PageCell> &cells)
{
    std::map<int, int> used; // the bytes cells and free blocks take: start, end
    int lowest = usableSize;
    for (const Span &span : spans) {
        if (span.cell >= 0 && cells[size_t(span.cell)].dropped)
            continue;
        used.emplace(span.start, span.end);
        if (span.cell >= 0)
            lowest = qMin(lowest, span.start);
    }
    const auto isFree = [&used](int start, int end) {
        const auto after = used.lower_bound(start);
        if (after != used.end() && after->first < end)
            return false;
        return after == used.begin() || std::prev(after)->second <= start;
    };
    // The cell at `offset` if it reads whole as a record's start, of its size; 0 otherwise.
    const auto wholeCell = [bytes, usableSize](int offset, qint64 &key) {
        QByteArrayView local;
        quint64 payloadSize = 0;
        const int size =
            cellSize(bytes, offset, usableSize, quint8(PageKind::tableLeaf), key, local, payloadSize);
        return size > 0 && recordHeaderReads(local, payloadSize) ? size : 0;
    };

    // The pointers go on where the count stopped, as far as the content area, or where the header
    // does not say where that is, up to the first that names no cell.
    for (int slot = countedSlots;; ++slot) {
        const int slotEnd = headerEnd + 2 * (slot + 1);
        if (slotEnd > (contentStart >= 0 ? contentStart : lowest))
            break;
        const int offset = int(bigEndian(bytes + slotEnd - 2, 2));
        qint64 key = 0;
        const int size = offset >= (contentStart >= 0 ? contentStart : slotEnd) ? wholeCell(offset, key) : 0;
        const auto same = used.find(offset);
        const bool named = size > 0 && same != used.end() && same->second == offset + size;
        if (size > 0 && !named && isFree(offset, offset + size)) {
            used.emplace(offset, offset + size);
            cells.push_back({offset, size, key});
            lowest = qMin(lowest, offset);
        } else if (!named && contentStart < 0) {
            break;
        }
    }

    // Cells lie one after the other, but for fragments of up to three bytes.
    const int from = contentStart >= 0 ? contentStart : lowest;
    std::vector<std::pair<int, int>> runs;
    int at = from;
    for (const auto &[start, end] : used) {
        if (start > at)
            runs.emplace_back(at, start);
        at = qMax(at, end);
    }
    if (usableSize > at)
        runs.emplace_back(at, usableSize);
    for (const auto &[start, end] : runs) {
        for (int offset = start; offset + 4 <= end;) {
            int size = 0;
            qint64 key = 0;
            int skip = 0;
            for (; skip < 4 && offset + skip + 4 <= end; ++skip) {
                size = wholeCell(offset + skip, key);
                if (size > 0 && offset + skip + size <= end)
                    break;
                size = 0;
            }
            if (size == 0)
                break;
            cells.push_back({offset + skip, size, key, false, true});
            offset += skip + size;
        }
    }
}

// Where the content of the page ends by its cells and free blocks, read as if it ended at
// `usableSize`: the largest end of any of them, 0 where none reads.
int contentEnd(const QByteArray &page, quint64 number, int usableSize)
{
    const int headerAt = number == 1 ? fileHeaderSize : 0;
    if (page.size() < usableSize || headerAt + 12 > usableSize)
        return 0;
    const uchar *bytes = bytesOf(page);
    const uchar *header = bytes + headerAt;
    const quint8 kind = header[0];
    if (!isBtreeKind(kind))
        return 0;
    const int headerEnd = headerAt + (isInterior(kind) ? 12 : 8);
    const int pointerSlots = qMin(int(bigEndian(header + 3, 2)), (usableSize - headerEnd) / 2);
    int end = 0;
    for (int slot = 0; slot < pointerSlots; ++slot) {
        const PointedCell cell = pointedCell(bytes, headerEnd, slot, headerEnd, usableSize, kind);
        end = qMax(end, cell.size > 0 ? cell.offset + cell.size : 0);
    }
    const int block = int(bigEndian(header + 1, 2));
    if (block != 0 && block + 4 <= usableSize)
        end = qMax(end, block + int(bigEndian(bytes + block + 2, 2)));
    return end;
}

} // namespace

StoreFile::StoreFile(const QString &path)
    : m_file(path)
{
    if (m_file.open(QIODevice::ReadOnly))
        readHeader();
}

void StoreFile::readHeader()
{
    const QByteArray header = m_file.read(fileHeaderSize);
    const uchar *bytes = bytesOf(header);
    if (header.size() == fileHeaderSize) {
        // A damaged byte of the magic text does not make page 1 another page.
        static const QByteArray magic("SQLite format 3\0", 16);
        int matching = 0;
        for (int index = 0; index < magic.size(); ++index)
            matching += header[index] == magic[index] ? 1 : 0;
        m_headerIsSound = matching >= magic.size() - 2;
    }
    int claimedSize = 0;
    bool countConfirms = false;
    int reserved = 0;
    if (m_headerIsSound) {
        const quint32 written = bigEndian(bytes + 16, 2);
        claimedSize = written == 1 ? largestPageSize : int(written);
        if (claimedSize < smallestPageSize || claimedSize > largestPageSize ||
            (claimedSize & (claimedSize - 1)) != 0)
            claimedSize = 0;
        // The page count in the header holds only where the header says it was written with it.
        const quint32 headerPages =
            bigEndian(bytes + 92, 4) == bigEndian(bytes + 24, 4) ? bigEndian(bytes + 28, 4) : 0;
        countConfirms =
            claimedSize != 0 && headerPages != 0 && qint64(headerPages) * claimedSize == m_file.size();
        reserved = bytes[20];
        m_freeListTrunk = bigEndian(bytes + 32, 4);
        m_freePageCount = bigEndian(bytes + 36, 4);
        switch (bigEndian(bytes + 56, 4)) {
        case 1:
            m_headerEncoding = TextEncoding::utf8;
            break;
        case 2:
            m_headerEncoding = TextEncoding::utf16le;
            break;
        case 3:
            m_headerEncoding = TextEncoding::utf16be;
            break;
        default: // none yet (a file without a schema), or damaged
            break;
        }
    }
    m_pageSize = countConfirms ? claimedSize : pageSizeShownByPages(claimedSize);
    // A file of few pages has few to sample: page 1, whose b-tree page lies at a place known
    // whatever the size, accounts for itself at one size only, and denies any other.
    constexpr qint64 fewPages = 16;
    if (!countConfirms && m_file.size() / m_pageSize < fewPages) {
        const int shownByPageOne = pageSizeShownByPageOne();
        if (shownByPageOne != 0)
            m_pageSize = shownByPageOne;
    }
    // A size the file holds no whole page of reads nothing: the largest whose whole pages fill it.
    if (m_file.size() < m_pageSize) {
        int size = smallestPageSize;
        while (size < largestPageSize && size * 2 <= m_file.size() && m_file.size() % (size * 2) == 0)
            size *= 2;
        m_pageSize = size;
    }
    m_pageCount = m_file.size() / m_pageSize;
    if (m_pageCount == 0)
        return;
    const int claimedUsable =
        m_pageSize - reserved >= smallestUsableSize ? m_pageSize - reserved : m_pageSize;
    m_usableSize = usableSizeShownByPages(claimedUsable);
}

int StoreFile::pageSizeShownByPages(int claimed)
{
    // A page starts at each multiple of the page size, and most pages are b-tree pages with a
    // header at their start; between those starts a page's content lies, which rarely reads as
    // such a header. So the offsets that are odd multiples of a size (a level) show headers at
    // about the same rate at every level from the file's page size up, and rarely below it. Each
    // size is weighed by how likely the headers shown at every level are under it; the header's
    // size yields only to one that many pages show better.
    constexpr int levels = 8;
    constexpr int samples = 32;
    // Fewer than one offset in ten thousand inside a store's pages reads as a b-tree header; a
    // rate taken far above that keeps a few chance ones from counting for much.
    constexpr double noise = 1.0 / 256;
    // Two pages or so that show a header where the header's size has none, and more in a file of
    // more pages: each shows it by chance about once in 256 times.
    constexpr double margin = 10;
    // Pages that show headers at a size, as no chance in a file's content shows them.
    constexpr int manyPages = 8;
    // The header's size, whose own page starts were sampled this often and none read as a page,
    // is shown by no page: the file's pages are larger, or smaller and the starts fell amid them.
    const auto noStartReadsAsAPage = [](int sampledStarts, int shownStarts) {
        return sampledStarts >= manyPages && shownStarts == 0;
    };
    const qint64 fileSize = m_file.size();
    std::array<int, levels> sampled{};
    std::array<int, levels> shown{};
    for (int level = 0; level < levels; ++level) {
        const qint64 size = qint64(smallestPageSize) << level;
        const qint64 step = level + 1 < levels ? 2 * size : size;
        for (qint64 offset = size; sampled[size_t(level)] < samples && offset + size <= fileSize;
             offset += step) {
            uchar header[12] = {};
            if (!m_file.seek(offset) ||
                m_file.read(reinterpret_cast<char *>(header), sizeof header) != sizeof header)
                break;
            ++sampled[size_t(level)];
            shown[size_t(level)] += looksLikeBtreeHeader(header, int(size)) ? 1 : 0;
        }
    }
    const auto sampledAtOrAbove = [&sampled](int from) {
        int count = 0;
        for (int level = from; level < levels; ++level)
            count += sampled[size_t(level)];
        return count;
    };
    const auto likelihood = [](int count, int of, double rate) {
        return count * std::log(rate) + (of - count) * std::log(1 - rate);
    };
    std::array<double, levels> score{};
    std::array<double, levels> rate{};
    std::array<int, levels> shownAtOrAbove{};
    for (int candidate = 0; candidate < levels; ++candidate) {
        int count = 0;
        int of = 0;
        for (int level = candidate; level < levels; ++level) {
            count += shown[size_t(level)];
            of += sampled[size_t(level)];
        }
        rate[size_t(candidate)] = of > 0 ? double(count) / of : 0;
        shownAtOrAbove[size_t(candidate)] = count;
        const double pageRate = qBound(noise, rate[size_t(candidate)], 0.99);
        double total = 0;
        for (int level = 0; level < levels; ++level)
            total += likelihood(shown[size_t(level)], sampled[size_t(level)],
                                level < candidate ? noise : pageRate);
        score[size_t(candidate)] = total;
    }
    int best = -1;
    for (int candidate = 0; candidate < levels; ++candidate) {
        if (best < 0 || score[size_t(candidate)] > score[size_t(best)])
            best = candidate;
    }
    int claimedLevel = -1;
    for (int level = 0; level < levels; ++level) {
        if (claimed == smallestPageSize << level)
            claimedLevel = level;
    }
    // Where the file holds pages of the header's size, it yields only to a size many more pages
    // show, unless none of the page starts sampled that only it has read as a page.
    if (claimedLevel >= 0 && sampledAtOrAbove(claimedLevel) > 0 &&
        !(score[size_t(best)] > score[size_t(claimedLevel)] + margin) &&
        !noStartReadsAsAPage(sampled[size_t(claimedLevel)], shown[size_t(claimedLevel)]))
        return claimed;
    // Else the pages tell where a good part of them show headers, or many pages do (in a file of
    // long records most pages carry records on, and show none).
    if (shownAtOrAbove[size_t(best)] < 2 ||
        (rate[size_t(best)] < 0.25 && shownAtOrAbove[size_t(best)] < manyPages))
        return claimed != 0 ? claimed : defaultPageSize;
    return smallestPageSize << best;
}

int StoreFile::pageSizeShownByPageOne()
{
    // At its size page 1's cells, free blocks and fragments end where its usable bytes do, up to
    // 255 reserved bytes before its end; at a larger size they end far before it, at a smaller
    // one its cells lie past it.
    int shown = 0;
    for (qint64 size = smallestPageSize; size <= largestPageSize && size <= m_file.size(); size *= 2) {
        if (!m_file.seek(0))
            return 0;
        const QByteArray page = m_file.read(size);
        if (page.size() != size)
            return 0;
        const int end = contentEnd(page, 1, int(size));
        if (end < qMax<qint64>(smallestUsableSize, size - 255) || end > size)
            continue;
        const std::optional<BtreePage> btree = readBtreePage(page, 1, end);
        if (!btree || btree->damaged || btree->cells.isEmpty())
            continue;
        if (shown != 0)
            return 0;
        shown = int(size);
    }
    return shown;
}

int StoreFile::usableSizeShownByPages(int claimed)
{
    // A b-tree page's cells, free blocks and fragments fill its content area to the last usable
    // byte, and the size of a cell whose record overflows depends on that byte too: at the right
    // size nearly every b-tree page accounts for itself, one byte off nearly none does. Pages
    // spread over the file tell; each names the size at which its content ends.
    constexpr qint64 samples = 64;
    std::vector<std::pair<quint64, QByteArray>> pages;
    QList<int> candidates{claimed};
    const qint64 step = qMax<qint64>(1, m_pageCount / samples);
    for (qint64 number = 1; number <= m_pageCount && qint64(pages.size()) < samples; number += step) {
        QByteArray page = read(quint64(number));
        const int end = contentEnd(page, quint64(number), m_pageSize);
        if (end == 0)
            continue;
        if (end >= qMax(smallestUsableSize, m_pageSize - 255) && !candidates.contains(end))
            candidates.append(end);
        pages.emplace_back(quint64(number), std::move(page));
    }
    const auto accounting = [&pages](int usableSize) {
        int count = 0;
        for (const auto &[number, page] : pages) {
            const std::optional<BtreePage> btree = readBtreePage(page, number, usableSize);
            count += btree && !btree->damaged ? 1 : 0;
        }
        return count;
    };
    const int claimedCount = accounting(claimed);
    int best = claimed;
    int bestCount = claimedCount;
    for (int candidate : std::as_const(candidates)) {
        const int count = accounting(candidate);
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    // The header's size yields only where many pages deny it and few confirm it.
    return bestCount >= claimedCount + 3 && bestCount > 2 * claimedCount ? best : claimed;
}

QByteArray StoreFile::read(quint64 number)
{
    if (!isPage(number) || !m_file.seek(qint64(number - 1) * m_pageSize))
        return {};
    QByteArray bytes = m_file.read(m_pageSize);
    return bytes.size() == m_pageSize ? bytes : QByteArray();
}

std::optional<BtreePage> readBtreePage(const QByteArray &page, quint64 number, int usableSize)
{
    const int headerAt = number == 1 ? fileHeaderSize : 0;
    if (usableSize < smallestUsableSize || page.size() < usableSize || headerAt + 12 > usableSize)
        return std::nullopt;
    const uchar *bytes = bytesOf(page);
    const uchar *header = bytes + headerAt;
    const quint8 kind = header[0];
    if (!isBtreeKind(kind))
        return std::nullopt;
    BtreePage btree;
    btree.kind = PageKind(kind);
    const bool interior = isInterior(kind);
    if (interior)
        btree.rightChild = bigEndian(header + 8, 4);
    const int headerEnd = headerAt + (interior ? 12 : 8);
    const int cellCount = int(bigEndian(header + 3, 2));
    const int writtenStart = int(bigEndian(header + 5, 2));
    btree.contentStart = writtenStart == 0 ? 65536 : writtenStart;
    const int pointersEnd = headerEnd + 2 * cellCount;
    const bool contentKnown = pointersEnd <= btree.contentStart && btree.contentStart <= usableSize;
    bool damaged = !contentKnown;
    // No cell or free block lies before the content area, nor among the pointers.
    const int floor = contentKnown ? btree.contentStart : qMin(pointersEnd, usableSize);

    std::vector<Span> spans;
    for (int block = int(bigEndian(header + 1, 2)), hops = 0; block != 0; ++hops) {
        if (hops > usableSize / 4 || block < floor || block + 4 > usableSize) {
            damaged = true;
            break;
        }
        const int next = int(bigEndian(bytes + block, 2));
        const int size = int(bigEndian(bytes + block + 2, 2));
        if (size < 4 || block + size > usableSize) {
            damaged = true;
            break;
        }
        spans.push_back({block, block + size, -1});
        // Free blocks lie in the page's order, and never touch: two that did would be one.
        if (next != 0 && next < block + size + 4) {
            damaged = true;
            break;
        }
        block = next;
    }

    std::vector<PageCell> cells;
    const int pointerSlots = qMin(cellCount, (usableSize - headerEnd) / 2);
    damaged = damaged || pointerSlots < cellCount;
    QSet<int> offsets;
    for (int slot = 0; slot < pointerSlots; ++slot) {
        const PointedCell cell = pointedCell(bytes, headerEnd, slot, floor, usableSize, kind);
        // Two pointers to one cell: it is read once.
        if (cell.size == 0 || offsets.contains(cell.offset)) {
            damaged = true;
            continue;
        }
        offsets.insert(cell.offset);
        spans.push_back({cell.offset, cell.offset + cell.size, int(cells.size())});
        cells.push_back({cell.offset, cell.size, cell.key});
    }
    damaged = dropOverlaps(spans, cells) || damaged;
    if (!damaged) {
        // The bytes of the content area that no cell or free block uses are its fragments.
        int unused = 0;
        for (const auto &[from, to] : unusedRuns(spans, cells, btree.contentStart, usableSize))
            unused += to - from;
        damaged = unused != header[7];
    }
    btree.damaged = damaged;
    if (damaged && kind == quint8(PageKind::tableLeaf))
        recoverLeafCells(bytes, headerEnd, pointerSlots, contentKnown ? btree.contentStart : -1, usableSize,
                         spans, cells);
    // The cells found in the content area go among the others by their keys.
    std::vector<const PageCell *> found;
    for (const PageCell &cell : cells) {
        if (cell.found)
            found.push_back(&cell);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const PageCell *a, const PageCell *b) { return a->key < b->key; });
    auto next = found.cbegin();
    btree.cells.reserve(qsizetype(cells.size()));
    for (const PageCell &cell : cells) {
        if (cell.dropped || cell.found)
            continue;
        for (; next != found.cend() && (*next)->key < cell.key; ++next)
            btree.cells.append((*next)->offset);
        btree.cells.append(cell.offset);
    }
    for (; next != found.cend(); ++next)
        btree.cells.append((*next)->offset);
    return btree;
}

std::optional<InteriorCell> readInteriorCell(const QByteArray &page, int offset, int usableSize)
{
    if (offset < 0 || offset + 5 > usableSize || page.size() < usableSize)
        return std::nullopt;
    const uchar *bytes = bytesOf(page);
    InteriorCell cell;
    cell.child = bigEndian(bytes + offset, 4);
    quint64 key = 0;
    if (readVarint(bytes + offset + 4, bytes + usableSize, key) == 0)
        return std::nullopt;
    cell.key = qint64(key);
    return cell;
}

std::optional<LeafCell> readLeafCell(const QByteArray &page, int offset, int usableSize, qint64 pageCount)
{
    if (offset < 0 || offset >= usableSize || page.size() < usableSize)
        return std::nullopt;
    const uchar *bytes = bytesOf(page);
    const uchar *const end = bytes + usableSize;
    const uchar *at = bytes + offset;
    LeafCell cell;
    quint64 key = 0;
    int used = readVarint(at, end, cell.payloadSize);
    if (used == 0)
        return std::nullopt;
    at += used;
    used = readVarint(at, end, key);
    if (used == 0)
        return std::nullopt;
    at += used;
    cell.key = qint64(key);
    // A payload longer than the file holds is no payload.
    const quint64 usable = quint64(usableSize);
    if (cell.payloadSize > usable * quint64(pageCount))
        return std::nullopt;
    // How much of the payload lies on the page itself, as SQLite's file format lays it out.
    const quint64 most = usable - 35;
    quint64 local = cell.payloadSize;
    if (cell.payloadSize > most) {
        const quint64 least = (usable - 12) * 32 / 255 - 23;
        const quint64 kept = least + (cell.payloadSize - least) % (usable - 4);
        local = kept <= most ? kept : least;
    }
    const quint64 rest = cell.payloadSize - local;
    cell.overflowPages = (rest + usable - 5) / (usable - 4);
    if (cell.overflowPages >= quint64(pageCount) || quint64(end - at) < local + (rest > 0 ? 4 : 0))
        return std::nullopt;
    cell.local = QByteArray(reinterpret_cast<const char *>(at), qsizetype(local));
    if (rest > 0)
        cell.firstOverflow = bigEndian(at + local, 4);
    return cell;
}

quint32 nextOverflowPage(const QByteArray &page)
{
    return page.size() >= 4 ? bigEndian(bytesOf(page), 4) : 0;
}

std::optional<QList<StoredValue>> readRecord(const QByteArray &payload, int mostValues)
{
    const uchar *bytes = bytesOf(payload);
    const uchar *const end = bytes + payload.size();
    quint64 headerSize = 0;
    int used = readVarint(bytes, end, headerSize);
    if (used == 0 || headerSize < quint64(used) || headerSize > quint64(payload.size()))
        return std::nullopt;
    const uchar *type = bytes + used;
    const uchar *const headerEnd = bytes + headerSize;
    const uchar *value = headerEnd;
    QList<StoredValue> values;
    while (type < headerEnd) {
        if (values.size() == mostValues)
            return std::nullopt;
        quint64 serial = 0;
        used = readVarint(type, headerEnd, serial);
        if (used == 0)
            return std::nullopt;
        type += used;
        StoredValue stored;
        quint64 length = 0;
        if (serial == 0) {
            stored.kind = StoredValue::Kind::null;
        } else if (serial <= 6 || serial == 8 || serial == 9) {
            static constexpr int widths[] = {0, 1, 2, 3, 4, 6, 8};
            stored.kind = StoredValue::Kind::integer;
            length = serial <= 6 ? quint64(widths[serial]) : 0;
            if (length > quint64(end - value))
                return std::nullopt;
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
            if (length > quint64(end - value))
                return std::nullopt;
            quint64 raw = 0;
            for (int index = 0; index < 8; ++index)
                raw = (raw << 8) | value[index];
            std::memcpy(&stored.real, &raw, sizeof raw);
        } else if (serial >= 12) {
            const bool text = serial % 2 == 1;
            stored.kind = text ? StoredValue::Kind::text : StoredValue::Kind::blob;
            length = (serial - (text ? 13 : 12)) / 2;
            if (length > quint64(end - value))
                return std::nullopt;
            stored.bytes = QByteArray(reinterpret_cast<const char *>(value), qsizetype(length));
        } else {
            return std::nullopt; // 10 and 11 are kept for SQLite's own use, never in a file
        }
        value += length;
        values.append(stored);
    }
    // A record fills its payload exactly.
    if (value != end)
        return std::nullopt;
    return values;
}

bool textReads(const QByteArray &text, TextEncoding encoding)
{
    if (encoding == TextEncoding::utf8)
        return !text.contains('\0') && QUtf8StringView(text).isValidUtf8();
    if (text.size() % 2 != 0)
        return false;
    QStringDecoder decoder(encoding == TextEncoding::utf16le ? QStringConverter::Utf16LE
                                                              : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(text);
    return !decoder.hasError() && !decoded.contains(QChar(u'\0'));
}

bool decodeTexts(QList<StoredValue> &values, TextEncoding encoding)
{
    for (const StoredValue &value : std::as_const(values)) {
        if (value.kind == StoredValue::Kind::text && !textReads(value.bytes, encoding))
            return false;
    }
    if (encoding == TextEncoding::utf8)
        return true;
    const QStringConverter::Encoding from =
        encoding == TextEncoding::utf16le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
    for (StoredValue &value : values) {
        if (value.kind != StoredValue::Kind::text)
            continue;
        QStringDecoder decoder(from, QStringConverter::Flag::Stateless);
        const QString decoded = decoder.decode(value.bytes);
        value.bytes = decoded.toUtf8();
    }
    return true;
}

} // namespace DamagedStore
