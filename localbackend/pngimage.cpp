/*
 * Draws small RGB pictures into a byte buffer and encodes them as PNG files, then builds the
 * backend's logos, flags, icons and covers from them. A Picture keeps its pixels as rows of three
 * bytes. Every fill method writes through setPixel, which drops anything outside the picture, so
 * callers may draw shapes partly off an edge. toPng puts a zero filter byte before each row,
 * compresses the rows with qCompress, and wraps header, data and end marker in chunks that carry a
 * length and a CRC. The generators hash their text with SHA-256, so the same code or name always
 * yields the same picture.
 */
#include "localbackend/pngimage.h"

#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QtEndian>
#include <algorithm>
#include <array>

namespace localbackend {
namespace {

// Standard PNG/zlib CRC-32. The table is built once, on the first call, from the reflected
// polynomial. The register starts and ends inverted, as the PNG chunk format requires.
quint32 crc32(const QByteArray &bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// PNG stores every multi-byte integer most significant byte first; this returns the four bytes of
// `value` in that order.
QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Lays out one PNG chunk. The length counts `data` only, while the CRC covers the four type bytes
// plus the data. `type` must point at four readable characters.
QByteArray chunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

// Blends each channel linearly and rounds to nearest. Share 0 gives `from` and share 1 gives `to`.
// For example, channels 200 and 0 with share 0.35 give 200 - 70 + 0.5 = 130.5, which is stored as
// 130.
Rgb mix(Rgb from, Rgb to, double share)
{
    const auto channel = [share](quint8 a, quint8 b) { return quint8(a + (b - a) * share + 0.5); };
    return {channel(from.red, to.red), channel(from.green, to.green), channel(from.blue, to.blue)};
}

// Moves the colour `factor` of the way towards black.
Rgb darker(Rgb colour, double factor)
{
    return mix(colour, Rgb{0, 0, 0}, factor);
}

QByteArray digestOf(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

// Sizes below 1 become 1, so the buffer is never empty.
Picture::Picture(int width, int height, Rgb background)
    : m_width(std::max(1, width))
    , m_height(std::max(1, height))
    , m_pixels(qsizetype(m_width) * m_height * 3, '\0')
{
    fillRect(0, 0, m_width, m_height, background);
}

// Expects x and y inside the picture; unlike setPixel, it does not check them.
Rgb Picture::pixel(int x, int y) const
{
    const qsizetype at = (qsizetype(y) * m_width + x) * 3;
    return {quint8(m_pixels[at]), quint8(m_pixels[at + 1]), quint8(m_pixels[at + 2])};
}

void Picture::setPixel(int x, int y, Rgb colour)
{
    // Pixels off the picture are dropped silently, and every fill relies on this to clip.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    const qsizetype at = (qsizetype(y) * m_width + x) * 3;
    m_pixels[at] = char(colour.red);
    m_pixels[at + 1] = char(colour.green);
    m_pixels[at + 2] = char(colour.blue);
}

void Picture::fillRect(int x, int y, int width, int height, Rgb colour)
{
    // The loop bounds are clipped to the picture, so nothing outside it is visited. A zero or
    // negative width or height draws nothing.
    for (int row = std::max(0, y); row < std::min(m_height, y + height); ++row) {
        for (int column = std::max(0, x); column < std::min(m_width, x + width); ++column)
            setPixel(column, row, colour);
    }
}

void Picture::fillGradient(Rgb top, Rgb bottom)
{
    // Row r gets share r/(height-1), so the first row is exactly `top` and the last is exactly
    // `bottom`. A one-row picture takes `top` and avoids a division by zero.
    for (int row = 0; row < m_height; ++row)
        fillRect(0, row, m_width, 1, mix(top, bottom, m_height > 1 ? double(row) / (m_height - 1) : 0.0));
}

void Picture::fillCircle(int centreX, int centreY, int radius, Rgb colour)
{
    // Scans the bounding square and keeps the points whose squared distance from the centre is at
    // most radius². Radius 0 therefore sets only the centre, and a negative radius draws nothing.
    for (int row = centreY - radius; row <= centreY + radius; ++row) {
        for (int column = centreX - radius; column <= centreX + radius; ++column) {
            const int dx = column - centreX;
            const int dy = row - centreY;
            if (dx * dx + dy * dy <= radius * radius)
                setPixel(column, row, colour);
        }
    }
}

QByteArray Picture::toPng() const
{
    // IHDR data is width, height, bit depth, colour type and three zero method bytes, 13 bytes in
    // all.
    QByteArray header = bigEndian(quint32(m_width)) + bigEndian(quint32(m_height));
    header += char(8);             // bits per channel
    header += char(2);             // truecolour
    header += QByteArray(3, '\0'); // deflate, adaptive filtering, no interlace

    QByteArray rows;
    // Each scanline is one filter byte plus three bytes per pixel. A 60×40 flag, for example,
    // takes 40 × 181 = 7240 bytes.
    rows.reserve(qsizetype(m_height) * (m_width * 3 + 1));
    for (int row = 0; row < m_height; ++row) {
        rows += char(0); // filter: none
        rows += m_pixels.mid(qsizetype(row) * m_width * 3, qsizetype(m_width) * 3);
    }
    // qCompress writes a four-byte length before the zlib stream that PNG expects.
    const QByteArray compressed = qCompress(rows, 9).mid(4);

    // The fixed eight-byte PNG signature comes first, then the header, the image data and an empty
    // end chunk, the order PNG readers require.
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return signature + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", {});
}

// Digest bytes 0–2 each give a channel of 110 plus the byte modulo 130, so every channel lies
// between 110 and 239. A byte of 200 gives 110 + 70 = 180.
Rgb colourFor(const QString &text)
{
    const QByteArray digest = digestOf(text);
    // Pastel: every channel in the upper half.
    return {quint8(110 + quint8(digest[0]) % 130), quint8(110 + quint8(digest[1]) % 130),
            quint8(110 + quint8(digest[2]) % 130)};
}

// Bars read digest bytes 3–11, separate from bytes 0–2 behind the colour. Bar b sits at x = 18 +
// 16·b, is 10 pixels wide and rises 12 to 67 pixels from row 84, so the last bar spans x 146–155.
QByteArray stationLogoPng(const QString &code)
{
    const Rgb base = colourFor(code);
    Picture picture(180, 96);
    picture.fillGradient(base, darker(base, 0.35));
    const QByteArray digest = digestOf(code);
    // Nine bars of a level meter, their heights taken from the code.
    for (int bar = 0; bar < 9; ++bar) {
        const int height = 12 + quint8(digest[3 + bar]) % 56;
        picture.fillRect(18 + bar * 16, 84 - height, 10, height, darker(base, 0.6));
    }
    picture.fillCircle(150, 26, 14, Rgb{250, 250, 245});
    return picture.toPng();
}

QByteArray countryFlagPng(const QString &code)
{
    struct Tricolour
    {
        bool vertical;
        std::array<Rgb, 3> bands;
    };
    static const QHash<QString, Tricolour> known{
        {"fr", {true, {Rgb{0, 85, 164}, Rgb{255, 255, 255}, Rgb{239, 65, 53}}}},
        {"it", {true, {Rgb{0, 146, 70}, Rgb{255, 255, 255}, Rgb{206, 43, 55}}}},
        {"ie", {true, {Rgb{22, 155, 98}, Rgb{255, 255, 255}, Rgb{255, 136, 62}}}},
        {"be", {true, {Rgb{0, 0, 0}, Rgb{253, 218, 36}, Rgb{239, 51, 64}}}},
        {"de", {false, {Rgb{0, 0, 0}, Rgb{221, 0, 0}, Rgb{255, 206, 0}}}},
        {"nl", {false, {Rgb{174, 28, 40}, Rgb{255, 255, 255}, Rgb{33, 70, 139}}}},
        {"at", {false, {Rgb{200, 16, 46}, Rgb{255, 255, 255}, Rgb{200, 16, 46}}}},
        {"ru", {false, {Rgb{255, 255, 255}, Rgb{0, 57, 166}, Rgb{213, 43, 30}}}},
    };
    Picture picture(60, 40);
    // Keys are compared in lower case, so "FR" and "fr" give the same picture, including the
    // generated fallback.
    const QString key = code.toLower();
    if (key == QLatin1String("ch")) {
        picture.fillRect(0, 0, 60, 40, Rgb{218, 41, 28});
        picture.fillRect(26, 8, 8, 24, Rgb{255, 255, 255});
        picture.fillRect(18, 16, 24, 8, Rgb{255, 255, 255});
        return picture.toPng();
    }
    if (key == QLatin1String("us")) {
        // Thirteen stripes of 40/13 + 1 = 4 rows start at row stripe·40/13. The extra row covers
        // rounding gaps, and each stripe overwrites the overlap of the one before. Stripe 12
        // starts at row 36 and reaches the bottom.
        for (int stripe = 0; stripe < 13; ++stripe) {
            const Rgb colour = stripe % 2 ? Rgb{255, 255, 255} : Rgb{178, 34, 52};
            picture.fillRect(0, stripe * 40 / 13, 60, 40 / 13 + 1, colour);
        }
        // The canton is drawn last so that it covers the stripes beneath it.
        picture.fillRect(0, 0, 26, 22, Rgb{60, 59, 110});
        return picture.toPng();
    }
    // Both branches below assign `flag` before it is used.
    Tricolour flag;
    if (auto found = known.constFind(key); found != known.constEnd()) {
        flag = *found;
    } else {
        // Keys not listed get a horizontal tricolour: their own colour, near-white, and that
        // colour 40% darker.
        const Rgb colour = colourFor(key);
        flag = {false, {colour, Rgb{250, 250, 250}, darker(colour, 0.4)}};
    }
    // Vertical bands are 20 columns each. Horizontal bands start at rows 0, 13 and 26 and are 14
    // rows tall, so they meet and reach row 39.
    for (int band = 0; band < 3; ++band) {
        if (flag.vertical)
            picture.fillRect(band * 20, 0, 20, 40, flag.bands[band]);
        else
            picture.fillRect(0, band * 40 / 3, 60, 40 / 3 + 1, flag.bands[band]);
    }
    return picture.toPng();
}

// Draws a ring: a disc of radius 28 in the name's colour with a white hole of radius 12, leaving a
// band 16 pixels wide.
QByteArray iconPng(const QString &name)
{
    const Rgb colour = colourFor(name);
    Picture picture(64, 64, Rgb{255, 255, 255});
    picture.fillCircle(32, 32, 28, colour);
    picture.fillCircle(32, 32, 12, Rgb{255, 255, 255});
    return picture.toPng();
}

QByteArray artworkPng(const QString &seed, int width, int height)
{
    const Rgb top = colourFor(seed);
    // Appending a character changes the digest, so the two ends of the gradient get independent
    // colours.
    const Rgb bottom = colourFor(seed + QLatin1Char('~'));
    // Requested sizes are kept within 1 to 1000 pixels per side.
    Picture picture(std::clamp(width, 1, 1000), std::clamp(height, 1, 1000));
    picture.fillGradient(top, darker(bottom, 0.3));
    // The disc radii scale with the shorter side. A 300×200 cover gives radii 50 and 12; below 16
    // pixels the inner radius is 0, which draws a single pixel.
    const int size = std::min(picture.width(), picture.height());
    picture.fillCircle(picture.width() / 2, picture.height() / 2, size / 4, darker(top, 0.5));
    picture.fillCircle(picture.width() / 2, picture.height() / 2, size / 16, Rgb{245, 245, 240});
    return picture.toPng();
}

} // namespace localbackend
