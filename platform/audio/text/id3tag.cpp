/*
 * Sizes ID3v2 tag headers and follows one tag's bytes as they stream in, deciding where the tag
 * ends without keeping any of them. The free functions check a header and work out its length.
 * Id3TagReader::feed() drives a stage machine: it hands each stage the bytes not yet taken and
 * adds up what that stage consumes. A trusted tag goes from header to rest. A walked tag goes from
 * header through an optional extended header, then alternates frame header and part, then padding.
 * Either path ends with the footer when the header flags one, and any stage may jump to done once
 * the bytes stop making sense.
 */
#include "platform/audio/text/id3tag.h"

#include <algorithm>
#include <cstring>

namespace audio {

namespace {

// The 2.4 footer repeats the header, so it takes the same ten bytes.
constexpr std::size_t footerSize = 10;

// A 28-bit size in four bytes of seven bits each; none when a byte has its top bit set.
std::optional<std::uint32_t> syncSafe(const std::uint8_t *bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (bytes[i] & 0x80) {
            return std::nullopt;
        }
        // Example: size bytes 00 00 02 01 give 2 << 7 | 1 = 257, so with no footer id3TagLength()
        // returns 10 + 257 = 267.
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
    // Only version 4 defines the footer flag, bit 0x10 of the flags byte; in earlier versions that
    // bit is ignored here.
    return header[3] == 4 && (header[5] & 0x10) != 0;
}

// Whether the frames of a tag with this header can be walked one by one: unsynchronisation before
// 2.4 covers the frame headers too, and a compressed 2.2 tag has no frames to walk.
bool hasWalkableFrames(const std::uint8_t *header)
{
    const std::uint8_t version = header[3];
    const std::uint8_t flags = header[5];
    // In 2.2 flag 0x40 means compression, while in 2.3 and 2.4 it marks an extended header, which
    // readHeader() steps over.
    return (version == 3 || version == 4 || (version == 2 && !(flags & 0x40))) &&
           !(version < 4 && (flags & 0x80));
}

bool isFrameIdCharacter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

std::optional<std::uint64_t> id3TagLength(const std::uint8_t *bytes, std::size_t count)
{
    // A version or revision byte of 0xFF never makes a header. The count check comes first, so the
    // size bytes read next are always present.
    if (count < id3HeaderSize || std::memcmp(bytes, "ID3", 3) != 0 || bytes[3] == 0xFF || bytes[4] == 0xFF) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> size = syncSafe(bytes + 6);
    if (!size) {
        return std::nullopt;
    }
    // The size field counts neither the header nor the footer, so both are added.
    return id3HeaderSize + std::uint64_t(*size) + (hasFooter(bytes) ? footerSize : 0);
}

bool isStrictId3Header(const std::uint8_t *bytes, std::size_t count)
{
    if (!id3TagLength(bytes, count)) {
        return false;
    }
    // The flags each version defines: unsynchronisation, compression (2.2) or extended header
    // (2.3, 2.4), experimental (2.3, 2.4), footer (2.4).
    static constexpr std::uint8_t definedFlags[] = {0xC0, 0xE0, 0xF0};
    const std::uint8_t version = bytes[3];
    // The version range is checked first, so definedFlags is only indexed 0 to 2. Any set bit
    // outside the version's mask rejects the header, for example 0x10 on a 2.3 tag.
    return version >= 2 && version <= 4 && (bytes[5] & ~definedFlags[version - 2]) == 0;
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
        case Stage::part:
            step = skipPart(left);
            break;
        case Stage::padding:
            step = readPadding(at, left);
            break;
        case Stage::rest:
            step = skipRest(left);
            break;
        case Stage::footer:
            step = skipFooter(left);
            break;
        case Stage::done:
            break;
        }
        // A stage that takes nothing but changes the stage has not stalled: padding was found or
        // the extended header measured. The loop then runs again over the same bytes.
        if (step == 0 && m_stage == stage) {
            break; // a header cut off: it comes again with more bytes
        }
        taken += step;
    }
    return taken;
}

std::size_t Id3TagReader::readHeader(const std::uint8_t *bytes, std::size_t count)
{
    // With fewer than ten bytes nothing is taken, so feed() stops and the whole header arrives
    // again with the next call.
    if (count < id3HeaderSize) {
        return 0;
    }
    const std::optional<std::uint64_t> length = id3TagLength(bytes, count);
    if (!length) {
        m_stage = Stage::done;
        return 0;
    }
    m_version = bytes[3];
    m_bodyLeft = *syncSafe(bytes + 6);
    m_footer = hasFooter(bytes);
    // A tag within the trusted size is skipped whole in rest, and its frames are never looked at.
    if (*length <= m_largestTrusted) {
        m_stage = Stage::rest;
    } else if (!hasWalkableFrames(bytes)) {
        m_stage = Stage::done;
        return id3HeaderSize;
    } else if (m_version >= 3 && (bytes[5] & 0x40)) {
        m_stage = Stage::extendedHeader;
    } else {
        m_stage = Stage::frameHeader;
    }
    // An empty declared body goes straight to the footer or to done.
    if (m_bodyLeft == 0) {
        bodyTaken();
    }
    return id3HeaderSize;
}

std::size_t Id3TagReader::readExtendedHeader(const std::uint8_t *bytes, std::size_t count)
{
    if (m_bodyLeft < 4) {
        m_stage = Stage::done;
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
    // Under six bytes cannot be a valid extended header, and a size beyond the body would reach
    // into the audio. A 2.4 size with a top bit set leaves size at 0 and is rejected here too.
    if (size < 6 || size > m_bodyLeft) {
        m_stage = Stage::done;
        return 0;
    }
    // The part is counted from the extended header's first byte, so nothing is returned here.
    // skipPart() takes the size field along with the rest and lowers m_bodyLeft as it goes.
    m_partLeft = size;
    m_stage = Stage::part;
    return 0;
}

std::size_t Id3TagReader::readFrameHeader(const std::uint8_t *bytes, std::size_t count)
{
    const std::size_t headerSize = frameHeaderSize();
    // A zero byte where a frame ID would start, or too little body left for a header, begins the
    // padding. The stage change lets feed() go on with the same bytes.
    if (m_bodyLeft < headerSize || bytes[0] == 0) {
        m_stage = Stage::padding;
        return 0;
    }
    if (count < headerSize) {
        return 0;
    }
    const std::size_t idSize = m_version == 2 ? 3 : 4;
    if (!std::all_of(bytes, bytes + idSize, isFrameIdCharacter)) {
        m_stage = Stage::done;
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
    // The check above keeps m_bodyLeft at least headerSize, so this subtraction cannot wrap.
    if (size > m_bodyLeft - headerSize) {
        m_stage = Stage::done;
        return 0;
    }
    m_bodyLeft -= headerSize;
    m_partLeft = size;
    m_stage = Stage::part;
    // A frame with no data goes straight back to reading the next frame header.
    if (size == 0) {
        partTaken();
    }
    return headerSize;
}

std::size_t Id3TagReader::readPadding(const std::uint8_t *bytes, std::size_t count)
{
    const auto taken = std::size_t(std::min<std::uint64_t>(count, m_bodyLeft));
    const auto *nonZero = std::find_if(bytes, bytes + taken, [](std::uint8_t b) { return b != 0; });
    if (nonZero != bytes + taken) {
        m_stage = Stage::done; // padding that is not: the audio behind a lying header
        // The zeros before the first non-zero byte still belong to the tag, and the audio starts
        // at that byte.
        return std::size_t(nonZero - bytes);
    }
    m_bodyLeft -= taken;
    if (m_bodyLeft == 0) {
        bodyTaken();
    }
    return taken;
}

std::size_t Id3TagReader::skipPart(std::size_t count)
{
    const auto taken = std::size_t(std::min<std::uint64_t>(count, m_partLeft));
    m_partLeft -= taken;
    m_bodyLeft -= taken;
    if (m_partLeft == 0) {
        partTaken();
    }
    return taken;
}

std::size_t Id3TagReader::skipRest(std::size_t count)
{
    const auto taken = std::size_t(std::min<std::uint64_t>(count, m_bodyLeft));
    m_bodyLeft -= taken;
    if (m_bodyLeft == 0) {
        bodyTaken();
    }
    return taken;
}

std::size_t Id3TagReader::skipFooter(std::size_t count)
{
    // m_partLeft counts down the ten footer bytes that bodyTaken() set.
    const auto taken = std::size_t(std::min<std::uint64_t>(count, m_partLeft));
    m_partLeft -= taken;
    if (m_partLeft == 0) {
        m_stage = Stage::done;
    }
    return taken;
}

void Id3TagReader::partTaken()
{
    m_stage = Stage::frameHeader;
    if (m_bodyLeft == 0) {
        bodyTaken();
    }
}

void Id3TagReader::bodyTaken()
{
    // m_partLeft is reset even when there is no footer, because only the footer stage reads it
    // afterwards.
    m_partLeft = footerSize;
    m_stage = m_footer ? Stage::footer : Stage::done;
}

} // namespace audio
