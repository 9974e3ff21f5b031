#pragma once

#include <QString>
#include <optional>

// Texts as they are taken from the backend into records: each bounded at a size that fits what it
// is, and the texts a person reads cleaned as track titles are, so that none turns the text around it.
namespace BackendText {

// Names a person reads on one line: a station, a country, a link, an artist or a track (in UTF-16 units).
inline constexpr qsizetype nameLength = 200;
// Identifiers, codes, types and colours.
inline constexpr qsizetype codeLength = 128;
// Words a list is searched by (the country picker's search words).
inline constexpr qsizetype searchWordsLength = 1000;
// Addresses and expressions. Cut short they would be wrong, so a longer one is dropped instead.
inline constexpr qsizetype addressLength = 8192;
// An account token: a longer one is no token of this backend.
inline constexpr qsizetype tokenLength = 8192;

// Control characters (C0, DEL, C1) left out, but tab, line feed and carriage return become a
// space; the bidirectional embedding, override and isolate characters (U+202A..U+202E,
// U+2066..U+2069) left out.
QString cleaned(const QString &text);

// At most `maxLength` UTF-16 units of `text`, never ending inside a surrogate pair.
QString truncated(const QString &text, qsizetype maxLength);

// A text shown to the listener: cleaned, then truncated to `maxLength`.
QString name(const QString &text, qsizetype maxLength = nameLength);
std::optional<QString> name(const std::optional<QString> &text, qsizetype maxLength = nameLength);

// An identifier or code: truncated to codeLength.
QString code(const QString &text);
std::optional<QString> code(const std::optional<QString> &text);

// An address or an expression: unchanged up to addressLength, else empty.
QString address(const QString &text);
// As address(), but an address too long to use is absent.
std::optional<QString> address(const std::optional<QString> &text);

} // namespace BackendText
