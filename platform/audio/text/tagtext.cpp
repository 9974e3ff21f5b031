#include "platform/audio/text/tagtext.h"

#include "platform/audio/text/icydemuxer.h"

#include <algorithm>
#include <array>
#include <iconv.h>
#include <memory>
#include <optional>
#include <uchardet/uchardet.h>

namespace audio {
namespace {

constexpr std::string_view windows1251 = "WINDOWS-1251";
constexpr std::string_view koi8r = "KOI8-R";

// Encodings of more than one byte per character that the detector names and glibc converts.
constexpr std::array<std::string_view, 7> multiByteEncodings = {"SHIFT_JIS", "EUC-JP", "EUC-KR", "EUC-TW",
                                                                "GB18030",   "BIG5",   "UHC"};

// Single-byte guesses of the detector for Cyrillic text.
constexpr std::array<std::string_view, 5> cyrillicGuesses = {"WINDOWS-1251", "ISO-8859-5", "MAC-CYRILLIC",
                                                             "IBM855", "IBM866"};

struct DetectorDeleter
{
    void operator()(uchardet *detector) const { uchardet_delete(detector); }
};

std::string detectedEncoding(std::string_view bytes)
{
    const std::unique_ptr<uchardet, DetectorDeleter> detector(uchardet_new());
    if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) {
        return {};
    }
    uchardet_data_end(detector.get());
    const char *name = uchardet_get_charset(detector.get());
    return name ? name : "";
}

// `bytes` converted from `encoding` by iconv; nothing when an input sequence is not valid there.
std::optional<std::string> converted(std::string_view bytes, std::string_view encoding)
{
    const iconv_t converter = iconv_open("UTF-8", std::string(encoding).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string result(bytes.size() * 4 + 4, '\0');
    auto *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    char *out = result.data();
    std::size_t outLeft = result.size();
    const std::size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    result.resize(result.size() - outLeft);
    return result;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    std::string result;
    result.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            result.push_back(c);
        } else {
            result.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            result.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return result;
}

// Letters in both Windows-1251 and Latin-1 (А-я and À-ÿ share 0xC0-0xFF; Ё and ё besides).
bool isHighLetter(unsigned char byte)
{
    return byte >= 0xC0 || byte == 0xA8 || byte == 0xB8;
}

bool isAsciiLetter(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// Cyrillic words in Windows-1251 are made of high bytes only ("Кино"), while Latin-1 words carry
// an accented letter among plain ones ("Beyoncé", "Grüße"). True when most high letters stand
// in words of two or more letters that have no plain letter.
bool wordsLookCyrillic(std::string_view bytes)
{
    std::size_t inCyrillicWords = 0;
    std::size_t elsewhere = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t high = 0;
        std::size_t plain = 0;
        while (i < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (isHighLetter(byte)) {
                ++high;
            } else if (isAsciiLetter(byte)) {
                ++plain;
            } else {
                break;
            }
            ++i;
        }
        (plain == 0 && high >= 2 ? inCyrillicWords : elsewhere) += high;
        if (high + plain == 0) {
            ++i;
        }
    }
    return inCyrillicWords > elsewhere;
}

template<std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N> &names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

std::string legacyTextToUtf8(std::string_view bytes)
{
    const std::string guess = detectedEncoding(bytes);
    if (isOneOf(guess, multiByteEncodings) || guess == koi8r) {
        if (auto text = converted(bytes, guess)) {
            return *text;
        }
    }
    if (isOneOf(guess, cyrillicGuesses) || wordsLookCyrillic(bytes)) {
        if (auto text = converted(bytes, windows1251)) {
            return *text;
        }
    }
    return latin1ToUtf8(bytes);
}

std::string withoutControlCharacters(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r') {
            result.push_back(' ');
        } else if (byte >= 0x20 && byte != 0x7F) {
            result.push_back(c);
        }
    }
    return result;
}

std::string tagText(const std::string &bytes)
{
    return withoutControlCharacters(toUtf8(bytes));
}

} // namespace audio
