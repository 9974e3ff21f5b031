/*
 * Bounds and cleans texts taken from the backend. cleaned() filters one UTF-16 unit at a time,
 * truncated() cuts without splitting a surrogate pair, and name(), code() and address() apply them
 * with the header's limits.
 */
#include "data/records/backendtext.h"

#include <algorithm>

namespace {

bool isControl(char16_t c)
{
    // Below 0x20 is C0; 0x7F to 0x9F covers DEL and C1.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isBidiEmbeddingOrOverride(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

namespace BackendText {

QString cleaned(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        // Works on UTF-16 units; surrogate halves lie outside every filtered range, so pairs pass
        // through whole.
        const char16_t code = c.unicode();
        if (code == u'\t' || code == u'\n' || code == u'\r')
            result.append(QLatin1Char(' '));
        else if (!isControl(code) && !isBidiEmbeddingOrOverride(code))
            result.append(c);
    }
    return result;
}

QString truncated(const QString &text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    // A negative maxLength gives an empty text.
    qsizetype end = std::max<qsizetype>(maxLength, 0);
    // A high surrogate as the last kept unit would lose its low half, so it goes too. With a pair
    // at indices 4 and 5 and maxLength 5, only 4 units are kept.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

// With the default limit, at most 4 × 200 = 800 units are cleaned.
QString name(const QString &text, qsizetype maxLength)
{
    // Cut before cleaning as well, so that a huge text costs no more than a long one.
    return truncated(cleaned(truncated(text, 4 * maxLength)), maxLength);
}

std::optional<QString> name(const std::optional<QString> &text, qsizetype maxLength)
{
    return text ? std::optional<QString>(name(*text, maxLength)) : std::nullopt;
}

QString code(const QString &text)
{
    return truncated(text, codeLength);
}

std::optional<QString> code(const std::optional<QString> &text)
{
    return text ? std::optional<QString>(code(*text)) : std::nullopt;
}

QString address(const QString &text)
{
    // Too long gives an empty text, never a cut one.
    return text.size() <= addressLength ? text : QString();
}

std::optional<QString> address(const std::optional<QString> &text)
{
    if (!text || text->size() > addressLength)
        return std::nullopt;
    return text;
}

} // namespace BackendText
