#pragma once

#include <string>
#include <string_view>

namespace audio {

// Stations send their titles in whatever encoding their software uses: mostly UTF-8, often
// Windows-1251 (Cyrillic) or Latin-1, now and then a CJK encoding.

// Bytes that are not UTF-8, decoded from the legacy encoding they most likely are in, as UTF-8.
// The detector's guess settles multi-byte encodings; among single-byte ones only Windows-1251,
// KOI8-R and Latin-1 are used (the detector's other single-byte guesses on a short title are
// mostly wrong), chosen by the guess and by the shape of the words.
std::string legacyTextToUtf8(std::string_view bytes);

// `text` without C0 control characters and DEL: tab, line feed and carriage return become a
// space, the others (NUL, ESC, ...) are left out. Nothing a terminal or a label would act on
// reaches a title.
std::string withoutControlCharacters(std::string_view text);

// What a tag is shown as: UTF-8 (see toUtf8) without control characters.
std::string tagText(const std::string &bytes);

} // namespace audio
