/*
 * Turns the raw titles engines report into artist and track parts that may be shown. Bytes are
 * decoded, percent escapes undone, and control and direction characters dropped by the backend's
 * cleaning rule; then the title is cut at its hyphens. Each engine has its own split function. All
 * but the media-player one pass every part through decodedPart, which decodes before cleaning so
 * that characters hidden in escapes are removed as well.
 */
#include "playback/core/titles.h"

#include "data/records/backendtext.h"
#include "platform/audio/text/icydemuxer.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QStringList>

namespace {

// Value of one hex digit in either case; -1 marks a non-digit, and percentDecoded then copies the
// "%" as it is.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Artist from the first piece, track from the last, so a single piece becomes both.
TrackTitle firstAndLast(const QStringList &pieces)
{
    if (pieces.isEmpty())
        return {};
    return {Titles::decodedPart(pieces.first()), Titles::decodedPart(pieces.last())};
}

} // namespace

namespace Titles {

QString cleaned(const QString &text)
{
    // Station names from the backend are cleaned by the same rule.
    return BackendText::cleaned(text);
}

QString fromStationBytes(QByteArrayView bytes)
{
    const std::string utf8 = audio::toUtf8(std::string(bytes.data(), std::size_t(bytes.size())));
    return cleaned(QString::fromStdString(utf8));
}

std::optional<QString> decodedPart(const std::optional<QString> &part)
{
    if (!part)
        return std::nullopt;
    return cleaned(percentDecoded(*part));
}

QString percentDecoded(const QString &text)
{
    if (!text.contains(u'%'))
        return text;

    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // Works on the UTF-8 bytes. An escape needs two bytes after the "%", so a "%" among the
        // last two bytes is copied unchanged.
        if (utf8[i] == '%' && i + 2 < utf8.size()) {
            const int high = hexValue(static_cast<unsigned char>(utf8[i + 1]));
            const int low = hexValue(static_cast<unsigned char>(utf8[i + 2]));
            if (high >= 0 && low >= 0) {
                // For example, "%4A" gives 4*16+10 = 74, the letter J, and i skips past both
                // digits.
                bytes.append(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.append(utf8[i]);
    }

    // A stateless decoder keeps hasError about this buffer alone; bytes that are not valid UTF-8,
    // such as a lone "%FF", return the original text.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return text;
    return decoded;
}

std::optional<QString> percentDecoded(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return percentDecoded(*text);
}

QString firstTitleSegment(const QString &title)
{
    const QStringList pieces = title.split(QStringLiteral(" | "), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

QString withoutBracketedParts(const QString &title)
{
    // The lazy ".*?" ends each part at its first closing bracket. The expression is static, so it
    // is compiled once.
    static const QRegularExpression bracketed(QStringLiteral(R"((\(.*?\)\w*)|(\[.*?\]\w*))"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    QString cleaned = title;
    cleaned.remove(bracketed);
    return cleaned;
}

QStringList hyphenPieces(const QString &title)
{
    static const QRegularExpression spacedHyphen(QStringLiteral("(?<= )-(?= )"));
    // The lookbehind and lookahead match only the hyphen, leaving the blanks on the pieces;
    // "Jay-Z" keeps its inner hyphen because only spaced hyphens split.
    if (title.contains(QStringLiteral(" - ")))
        return title.split(spacedHyphen);
    return title.split(u'-');
}

TrackTitle splitBassTitle(const QString &title)
{
    const QStringList pieces = hyphenPieces(title);
    // Without any hyphen the whole title is the artist and there is no track.
    if (pieces.size() < 2)
        return {decodedPart(title), std::nullopt};
    return firstAndLast(pieces);
}

TrackTitle splitStreamTitle(const std::optional<QString> &streamTitle)
{
    if (!streamTitle)
        return {};
    return firstAndLast(hyphenPieces(*streamTitle));
}

TrackTitle splitMediaPlayerTitle(const std::optional<QString> &title)
{
    if (!title)
        return {};
    const QStringList pieces = withoutBracketedParts(*title).split(QStringLiteral(" - "));
    // split never returns an empty list, so first and last always exist; without " - " both are
    // the whole title.
    return {pieces.first(), pieces.last()};
}

} // namespace Titles
