#include "data/store/storepages.h"

#include <QString>
#include <QStringDecoder>
#include <QUtf8StringView>
#include <array>
#include <cstring>

namespace DamagedStore {

namespace {

constexpr int fileHeaderSize = 100;
constexpr int smallestPageSize = 512;
constexpr int largestPageSize = 65536;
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

} // namespace

StoreFile::StoreFile(const QString &path)
    : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        return;
    m_headerIsSound = readHeader();
    if (!m_headerIsSound) {
        m_pageSize = pageSizeShownByPages();
        if (m_pageSize == 0)
            m_pageSize = defaultPageSize;
        m_usableSize = m_pageSize;
        m_freeListTrunk = 0;
        m_freePageCount = 0;
        m_headerEncoding.reset();
    }
    m_pageCount = m_file.size() / m_pageSize;
}

bool StoreFile::readHeader()
{
    const QByteArray header = m_file.read(fileHeaderSize);
    if (header.size() < fileHeaderSize || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return false;
    const uchar *bytes = bytesOf(header);
    // The fractions of a page a record may take before it overflows are fixed by the format.
    if (bytes[21] != 64 || bytes[22] != 32 || bytes[23] != 32)
        return false;
    const quint32 written = bigEndian(bytes + 16, 2);
    int headerSize = written == 1 ? largestPageSize : int(written);
    if (headerSize < smallestPageSize || headerSize > largestPageSize || (headerSize & (headerSize - 1)) != 0)
        headerSize = 0;
    // The page count in the header holds only where the header says it was written with it.
    const quint32 headerPages =
        bigEndian(bytes + 92, 4) == bigEndian(bytes + 24, 4) ? bigEndian(bytes + 28, 4) : 0;
    const bool countConfirms = headerSize != 0 && headerPages != 0 &&
                               qint64(headerPages) * headerSize == m_file.size();
    m_pageSize = headerSize;
    if (!countConfirms) {
        const int shown = pageSizeShownByPages();
        if (shown != 0 && shown != headerSize)
            m_pageSize = shown;
        else if (headerSize == 0)
            m_pageSize = defaultPageSize;
    }
    m_usableSize = m_pageSize - bytes[20];
    if (m_usableSize < 480)
        return false;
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
    return true;
}

int StoreFile::pageSizeShownByPages()
{
    // At the right size nearly every page starts with a b-tree header; at half of it only every
    // other one does, at twice it as many as at the size itself: the smallest size that shows
    // nearly as many as the best one is the file's. A few pages of each size tell; where fewer
    // than half of them show a header at any size, the pages do not tell (0).
    constexpr int samples = 32;
    const qint64 fileSize = m_file.size();
    std::array<double, 8> shown{};
    double best = 0;
    int index = 0;
    for (int size = smallestPageSize; size <= largestPageSize; size *= 2, ++index) {
        int sampled = 0;
        int headers = 0;
        for (qint64 page = 1; page <= samples && (page + 1) * size <= fileSize; ++page) {
            uchar header[12] = {};
            if (!m_file.seek(page * size) ||
                m_file.read(reinterpret_cast<char *>(header), sizeof header) != sizeof header)
                break;
            ++sampled;
            headers += looksLikeBtreeHeader(header, size) ? 1 : 0;
        }
        shown[size_t(index)] = sampled > 0 ? double(headers) / sampled : 0;
        best = qMax(best, shown[size_t(index)]);
    }
    if (best < 0.5)
        return 0;
    index = 0;
    for (int size = smallestPageSize; size <= largestPageSize; size *= 2, ++index) {
        if (shown[size_t(index)] >= best * 3 / 4)
            return size;
    }
    return 0;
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
    if (page.size() < usableSize || headerAt + 12 > usableSize)
        return std::nullopt;
    const uchar *bytes = bytesOf(page);
    const uchar *header = bytes + headerAt;
    if (!looksLikeBtreeHeader(header, usableSize))
        return std::nullopt;
    BtreePage btree;
    btree.kind = PageKind(header[0]);
    const bool interior = isInterior(header[0]);
    const int cellCount = int(bigEndian(header + 3, 2));
    const int pointers = headerAt + (interior ? 12 : 8);
    const int pointersEnd = pointers + 2 * cellCount;
    if (pointersEnd > usableSize)
        return std::nullopt;
    btree.cells.reserve(cellCount);
    for (int cell = 0; cell < cellCount; ++cell) {
        const int offset = int(bigEndian(bytes + pointers + 2 * cell, 2));
        if (offset < pointersEnd || offset >= usableSize)
            return std::nullopt;
        btree.cells.append(offset);
    }
    if (interior)
        btree.rightChild = bigEndian(header + 8, 4);
    const int contentStart = int(bigEndian(header + 5, 2));
    btree.contentStart = contentStart == 0 ? 65536 : contentStart;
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
