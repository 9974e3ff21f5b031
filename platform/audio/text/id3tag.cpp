#include "platform/audio/text/id3tag.h"

#include "platform/audio/text/tagtext.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace audio {

namespace {

constexpr std::size_t footerSize = 10;

// A 28-bit size in four bytes of seven bits each; none when a byte has its top bit set.
std::optional<std::uint32_t> syncSafe(const std::uint8_t *bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (bytes[i] & 0x80) {
            return std::nullopt;
        }
        value = value << 7 | bytes[i];
    }
    return value;
}

std::uint32_t bigEndian(const std::uint8_t *bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

bool hasFooter(const std::uint8_t *header)
{
    return header[3] == 4 && (header[5] & 0x10) != 0;
}

bool isFrameIdCharacter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// What an unsynchronised frame's bytes were before each 0xFF got a 0x00 behind it.
std::string resynchronised(const std::string &bytes)
{
    std::string result;
    result.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        result.push_back(bytes[i]);
        if (static_cast<std::uint8_t>(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0') {
            ++i;
        }
    }
    return result;
}

// `text` without a UTF-8 sequence that the end cuts short.
std::string_view withoutCutSequence(std::string_view text)
{
    std::size_t start = text.size(); // of the last sequence, once its lead byte is counted
    for (int continuation = 0; start > 0 && continuation < 3; ++continuation) {
        if ((static_cast<std::uint8_t>(text[start - 1]) & 0xC0) != 0x80) {
            break;
        }
        --start;
    }
    if (start == 0) {
        return text;
    }
    const auto lead = static_cast<std::uint8_t>(text[start - 1]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.size() - (start - 1) < length ? text.substr(0, start - 1) : text;
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// UTF-16 up to its first NUL, as UTF-8; a byte-order mark in front decides the byte order.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndianUnits)
{
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<std::uint8_t>(bytes[0]);
        const auto b1 = static_cast<std::uint8_t>(bytes[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
            bigEndianUnits = b0 == 0xFE;
            bytes.remove_prefix(2);
        }
    }
    std::string out;
    char32_t high = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<std::uint8_t>(bytes[i]);
        const auto b1 = static_cast<std::uint8_t>(bytes[i + 1]);
        const char32_t unit = bigEndianUnits ? char32_t(b0 << 8 | b1) : char32_t(b1 << 8 | b0);
        if (unit == 0) {
            break;
        }
        if (unit >= 0xD800 && unit < 0xDC00) {
            high = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit < 0xE000) {
            if (high != 0) {
                appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            }
            high = 0;
            continue;
        }
        high = 0;
        appendUtf8(out, unit);
    }
    return out;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The first text of a kept text frame (its encoding byte, then the text), as UTF-8.
std::string frameText(const std::string &frame, bool cut)
{
    if (frame.empty()) {
        return {};
    }
    std::string_view text = std::string_view(frame).substr(1);
    switch (static_cast<std::uint8_t>(frame[0])) {
    case 0: // Latin-1 by the book; stations' tools write their own code page or UTF-8 there too
    case 3: // UTF-8
        text = text.substr(0, text.find('\0'));
        if (cut && text.size() + 1 == frame.size()) {
            text = withoutCutSequence(text);
        }
        return trimmed(tagText(std::string(text)));
    case 1: // UTF-16 behind a byte-order mark
        return trimmed(withoutControlCharacters(utf16ToUtf8(text, true)));
    case 2: // UTF-16 big-endian
        return trimmed(withoutControlCharacters(utf16ToUtf8(text, true)));
    default:
        return {};
    }
}

} // namespace

std::optional<std::uint64_t> id3TagLength(const std::uint8_t *bytes, std::size_t count)
{
    if (count < id3HeaderSize || std::memcmp(bytes, "ID3", 3) != 0 || bytes[3] == 0xFF || bytes[4] == 0xFF) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> size = syncSafe(bytes + 6);
    if (!size) {
        return std::nullopt;
    }
    return id3HeaderSize + std::uint64_t(*size) + (hasFooter(bytes) ? footerSize : 0);
}

std::size_t Id3TagReader::feed(const std::uint8_t *bytes, std::size_t count)
{
    std::size_t taken = 0;
    while (taken < count && m_stage != Stage::done) {
        const Stage stage = m_stage;
        const std::uint8_t *at = bytes + taken;
        const std::size_t left = count - taken;
        std::size_t step = 0;
        switch (m_stage) {
        case Stage::header:
            step = readHeader(at, left);
            break;
        case Stage::extendedHeader:
            step = readExtendedHeader(at, left);
            break;
        case Stage::frameHeader:
            step = readFrameHeader(at, left);
            break;
        case Stage::frameBody:
            step = readFrameBody(at, left);
            break;
        case Stage::padding:
            step = readPadding(at, left);
            break;
        case Stage::rest:
        case Stage::footer:
            step = skip(left);
            break;
        case Stage::done:
            break;
        }
        if (step == 0 && m_stage == stage) {
            break; // a header cut off: it comes again with more bytes
        }
        taken += step;
    }
    return taken;
}

std::size_t Id3TagReader::readHeader(const std::uint8_t *bytes, std::size_t count)
{
    const std::optional<std::uint64_t> length = id3TagLength(bytes, count);
    if (count < id3HeaderSize) {
        return 0;
    }
    if (!length) {
        m_stage = Stage::done;
        return 0;
    }
    m_version = bytes[3];
    const std::uint8_t flags = bytes[5];
    m_bodyLeft = *syncSafe(bytes + 6);
    m_footer = hasFooter(bytes);
    m_trusted = *length <= largestTrustedTag;
    m_unsynchronised = m_version == 4 && (flags & 0x80) != 0;
    // Unsynchronisation before 2.4 covers the frame headers too, and a compressed 2.2 tag has
    // nothing to read: such tags can only be taken whole.
    const bool framed = (m_version == 3 || m_version == 4 || (m_version == 2 && !(flags & 0x40))) &&
                        !(m_version < 4 && (flags & 0x80));
    if (!framed) {
        m_stage = m_trusted ? Stage::rest : Stage::done;
    } else if (m_version >= 3 && (flags & 0x40)) {
        m_stage = Stage::extendedHeader;
    } else {
        m_stage = Stage::frameHeader;
    }
    if (m_stage != Stage::done && m_bodyLeft == 0) {
        bodyTaken();
    }
    return id3HeaderSize;
}

std::size_t Id3TagReader::readExtendedHeader(const std::uint8_t *bytes, std::size_t count)
{
    if (m_bodyLeft < 4) {
        notATagFromHere();
        return 0;
    }
    if (count < 4) {
        return 0;
    }
    std::uint64_t size = 0;
    if (m_version == 3) {
        size = std::uint64_t(bigEndian(bytes, 4)) + 4; // the size leaves out its own four bytes
    } else if (const std::optional<std::uint32_t> safe = syncSafe(bytes)) {
        size = *safe;
    }
    if (size < 6 || size > m_bodyLeft) {
        notATagFromHere();
        return 0;
    }
    m_keep = Keep::nothing;
    m_partLeft = size;
    m_stage = Stage::frameBody;
    return 0;
}

std::size_t Id3TagReader::readFrameHeader(const std::uint8_t *bytes, std::size_t count)
{
    const std::size_t headerSize = frameHeaderSize();
    if (m_bodyLeft < headerSize || bytes[0] == 0) {
        m_stage = Stage::padding;
        return 0;
    }
    if (count < headerSize) {
        return 0;
    }
    const std::size_t idSize = m_version == 2 ? 3 : 4;
    if (!std::all_of(bytes, bytes + idSize, isFrameIdCharacter)) {
        notATagFromHere();
        return 0;
    }
    std::uint64_t size = 0;
    if (m_version == 2) {
        size = bigEndian(bytes + 3, 3);
    } else if (m_version == 3) {
        size = bigEndian(bytes + 4, 4);
    } else {
        // Some writers put plain sizes into 2.4 tags; a byte with its top bit set gives them away.
        size = syncSafe(bytes + 4).value_or(bigEndian(bytes + 4, 4));
    }
    if (size > m_bodyLeft - headerSize) {
        notATagFromHere();
        return 0;
    }

    const std::string_view id(reinterpret_cast<const char *>(bytes), idSize);
    m_keep = id == "TIT2" || id == "TT2"   ? Keep::title
             : id == "TPE1" || id == "TP1" ? Keep::artist
                                           : Keep::nothing;
    m_frameSkip = 0;
    m_frameUnsynchronised = m_unsynchronised;
    const std::uint8_t format = m_version == 2 ? 0 : bytes[9];
    if (m_version == 3) {
        if (format & 0xC0) { // compressed or encrypted
            m_keep = Keep::nothing;
        }
        m_frameSkip = (format & 0x20) ? 1 : 0; // group
    } else if (m_version == 4) {
        if (format & 0x0C) { // compressed or encrypted
            m_keep = Keep::nothing;
        }
        m_frameSkip = ((format & 0x40) ? 1 : 0) + ((format & 0x01) ? 4 : 0); // group, data length
        m_frameUnsynchronised = m_frameUnsynchronised || (format & 0x02);
    }
    if (m_keep == Keep::title) {
        m_title.clear();
    } else if (m_keep == Keep::artist) {
        m_artist.clear();
    }
    m_bodyLeft -= headerSize;
    m_partLeft = size;
    m_stage = Stage::frameBody;
    if (size == 0) {
        readFrameBody(bytes, 0);
    }
    return headerSize;
}

std::size_t Id3TagReader::readFrameBody(const std::uint8_t *bytes, std::size_t count)
{
    const auto taken = std::size_t(std::min<std::uint64_t>(count, m_partLeft));
    if (m_keep != Keep::nothing) {
        std::string &kept = m_keep == Keep::title ? m_title : m_artist;
        const std::size_t skipped = std::min(taken, m_frameSkip);
        m_frameSkip -= skipped;
        const std::size_t room = largestKeptFrame - kept.size();
        kept.append(reinterpret_cast<const char *>(bytes + skipped), std::min(taken - skipped, room));
    }
    m_partLeft -= taken;
    m_bodyLeft -= taken;
    if (m_partLeft == 0) {
        if (m_keep != Keep::nothing && m_frameUnsynchronised) {
            std::string &kept = m_keep == Keep::title ? m_title : m_artist;
            kept = resynchronised(kept);
        }
        m_keep = Keep::nothing;
        m_stage = Stage::frameHeader;
        if (m_bodyLeft == 0) {
            bodyTaken();
        }
    }
    return taken;
}

std::size_t Id3TagReader::readPadding(const std::uint8_t *bytes, std::size_t count)
{
    auto taken = std::size_t(std::min<std::uint64_t>(count, m_bodyLeft));
    if (!m_trusted) {
        const auto *nonZero = std::find_if(bytes, bytes + taken, [](std::uint8_t b) { return b != 0; });
        if (nonZero != bytes + taken) {
            m_stage = Stage::done; // padding that is not: the audio behind a lying header
            return std::size_t(nonZero - bytes);
        }
    }
    m_bodyLeft -= taken;
    if (m_bodyLeft == 0) {
        bodyTaken();
    }
    return taken;
}

std::size_t Id3TagReader::skip(std::size_t count)
{
    if (m_stage == Stage::footer) {
        const auto taken = std::size_t(std::min<std::uint64_t>(count, m_partLeft));
        m_partLeft -= taken;
        if (m_partLeft == 0) {
            m_stage = Stage::done;
        }
        return taken;
    }
    const auto taken = std::size_t(std::min<std::uint64_t>(count, m_bodyLeft));
    m_bodyLeft -= taken;
    if (m_bodyLeft == 0) {
        bodyTaken();
    }
    return taken;
}

void Id3TagReader::notATagFromHere()
{
    m_keep = Keep::nothing;
    m_stage = m_trusted ? Stage::rest : Stage::done;
    if (m_stage == Stage::rest && m_bodyLeft == 0) {
        bodyTaken();
    }
}

void Id3TagReader::bodyTaken()
{
    m_partLeft = footerSize;
    m_stage = m_footer ? Stage::footer : Stage::done;
}

std::string Id3TagReader::title() const
{
    const std::string title = frameText(m_title, m_title.size() == largestKeptFrame);
    if (title.empty()) {
        return {};
    }
    const std::string artist = frameText(m_artist, m_artist.size() == largestKeptFrame);
    return artist.empty() ? title : artist + " - " + title;
}

} // namespace audio
