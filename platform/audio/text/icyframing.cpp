#include "platform/audio/text/icyframing.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace audio {

namespace {

using Bytes = std::span<const std::uint8_t>;

// A container frame's header at some offset: its whole length, and what every frame of the same
// stream shares (format and fixed fields), so a chain of frames is of one stream.
struct Frame
{
    std::size_t length = 0;
    std::uint32_t kind = 0;
};

enum class Read { frame, none, needMore };

struct FrameRead
{
    Read read = Read::none;
    Frame frame;
};

FrameRead needMore()
{
    return {Read::needMore, {}};
}

FrameRead none()
{
    return {Read::none, {}};
}

// An MPEG audio frame (layers I to III, MPEG-1, 2 and 2.5).
FrameRead mpegAudioFrame(Bytes bytes)
{
    if (bytes.size() < 4)
        return needMore();
    const unsigned version = bytes[1] >> 3 & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const unsigned layer = bytes[1] >> 1 & 3;   // 3: I, 2: II, 1: III
    const unsigned bitrateIndex = bytes[2] >> 4;
    const unsigned rateIndex = bytes[2] >> 2 & 3;
    const unsigned padding = bytes[2] >> 1 & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return none();
    static constexpr unsigned bitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2 I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2 II, III
    };
    static constexpr unsigned rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const unsigned rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const unsigned table = mpeg1 ? 3 - layer : layer == 3 ? 3 : 4;
    const unsigned bitrate = bitrates[table][bitrateIndex] * 1000;
    std::size_t length = 0;
    if (layer == 3) {
        length = (12 * bitrate / rate + padding) * 4;
    } else {
        length = (layer == 1 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
    }
    return {Read::frame, {length, 1u << 24 | unsigned(bytes[1] & 0xFE) << 8 | (bytes[2] & 0x0C)}};
}

// An AAC frame in ADTS.
FrameRead adtsFrame(Bytes bytes)
{
    if (bytes.size() < 7)
        return needMore();
    const std::size_t length =
        std::size_t(bytes[3] & 0x03) << 11 | std::size_t(bytes[4]) << 3 | std::size_t(bytes[5]) >> 5;
    const bool protectionAbsent = bytes[1] & 1;
    if (length < (protectionAbsent ? 7u : 9u) || (bytes[2] >> 2 & 0x0F) > 12)
        return none();
    return {Read::frame, {length, 2u << 24 | (bytes[2] & 0xFC)}};
}

// An Ogg page.
FrameRead oggPage(Bytes bytes)
{
    static constexpr std::uint8_t capture[] = {'O', 'g', 'g', 'S', 0};
    const std::size_t known = std::min(bytes.size(), sizeof capture);
    if (!std::equal(capture, capture + known, bytes.begin()))
        return none();
    if (bytes.size() < 27)
        return needMore();
    const std::size_t segments = bytes[26];
    if (bytes.size() < 27 + segments)
        return needMore();
    std::size_t length = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i)
        length += bytes[27 + i];
    return {Read::frame, {length, 3u << 24}};
}

FrameRead frameAt(Bytes bytes, std::size_t offset)
{
    if (offset >= bytes.size())
        return needMore();
    const Bytes from = bytes.subspan(offset);
    if (from[0] == 'O')
        return oggPage(from);
    if (from[0] != 0xFF)
        return none();
    if (from.size() < 2)
        return needMore();
    if ((from[1] & 0xF6) == 0xF0)
        return adtsFrame(from);
    if ((from[1] & 0xE0) == 0xE0)
        return mpegAudioFrame(from);
    return none();
}

bool sameStream(const FrameRead &read, std::uint32_t kind)
{
    return read.read == Read::frame && read.frame.kind == kind;
}

constexpr int lockFrames = 3; // frames in a row that make a stream's frames found

// The first offset from `from` on where `lockFrames` frames of one stream follow each other.
std::optional<std::size_t> findChain(Bytes bytes, std::size_t from)
{
    for (std::size_t offset = from; offset < bytes.size(); ++offset) {
        const FrameRead first = frameAt(bytes, offset);
        if (first.read != Read::frame)
            continue;
        std::size_t next = offset + first.frame.length;
        int chained = 1;
        while (chained < lockFrames && sameStream(frameAt(bytes, next), first.frame.kind)) {
            next += frameAt(bytes, next).frame.length;
            ++chained;
        }
        if (chained == lockFrames)
            return offset;
    }
    return std::nullopt;
}

enum class Crossing { unknown, crossed, broken };

// Whether the container's frames in `reading` run on across each of `joins` (sorted offsets).
std::vector<Crossing> crossings(Bytes reading, const std::vector<std::size_t> &joins)
{
    std::vector<Crossing> result(joins.size(), Crossing::unknown);
    const auto mark = [&](std::size_t after, std::size_t upTo, Crossing crossing) {
        for (std::size_t i = 0; i < joins.size(); ++i) {
            if (joins[i] > after && joins[i] <= upTo && result[i] == Crossing::unknown)
                result[i] = crossing;
        }
    };
    std::size_t searchFrom = 0;
    while (const std::optional<std::size_t> chain = findChain(reading, searchFrom)) {
        std::size_t offset = *chain;
        const std::uint32_t kind = frameAt(reading, offset).frame.kind;
        for (;;) {
            const std::size_t end = offset + frameAt(reading, offset).frame.length;
            const FrameRead next = frameAt(reading, end);
            if (next.read == Read::needMore)
                return result;
            if (!sameStream(next, kind)) {
                mark(offset, end, Crossing::broken);
                searchFrom = offset + 1;
                break;
            }
            mark(offset, end, Crossing::crossed);
            offset = end;
        }
    }
    return result;
}

// Bytes that a title in any encoding holds: no control characters but whitespace, NUL as padding
// or anywhere.
bool isTextByte(std::uint8_t byte)
{
    return byte >= 0x20 ? byte != 0x7F : byte == 0 || byte == '\t' || byte == '\n' || byte == '\r';
}

bool allZeros(Bytes bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

struct Block
{
    std::size_t lengthByte = 0; // offset in the body
    std::size_t size = 0;       // metadata bytes after the length byte
};

} // namespace

std::vector<IcyFramingVotes> icyFramingBlockVotes(Bytes body, std::size_t firstLengthByte,
                                                  std::size_t interval)
{
    std::vector<Block> blocks;
    for (std::size_t at = firstLengthByte; at < body.size();) {
        const Block block{at, std::size_t(body[at]) * 16};
        if (at + 1 + block.size > body.size())
            break;
        blocks.push_back(block);
        at += 1 + block.size + interval;
    }
    // The framed reading (blocks out) and where each block was in it; the unframed reading is the
    // body itself, and the framed reading's blocks begin at their length bytes there.
    std::vector<std::uint8_t> framed(body.begin(),
                                     body.begin() + std::ptrdiff_t(std::min(firstLengthByte, body.size())));
    std::vector<std::size_t> framedJoins;
    std::vector<std::size_t> unframedJoins;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        framedJoins.push_back(framed.size());
        unframedJoins.push_back(blocks[i].lengthByte);
        const std::size_t audioStart = blocks[i].lengthByte + 1 + blocks[i].size;
        const std::size_t audioEnd = i + 1 < blocks.size() ? blocks[i + 1].lengthByte : body.size();
        framed.insert(framed.end(), body.begin() + std::ptrdiff_t(audioStart),
                      body.begin() + std::ptrdiff_t(audioEnd));
    }
    const std::vector<Crossing> asFramed = crossings(framed, framedJoins);
    const std::vector<Crossing> asUnframed = crossings(body, unframedJoins);

    std::vector<IcyFramingVotes> result(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        IcyFramingVotes &votes = result[i];
        const Crossing f = asFramed[i];
        const Crossing u = asUnframed[i];
        // Frames that run on across the block in one reading and break in the other show what
        // several frames agree on: worth two blocks of text.
        if (f == Crossing::crossed && u == Crossing::broken) {
            votes.framed += 2;
            ++votes.containerVotes;
            continue;
        }
        if (u == Crossing::crossed && f == Crossing::broken) {
            votes.unframed += 2;
            ++votes.containerVotes;
            continue;
        }
        // Frames on one side only: running on there, or breaking on the other side.
        if ((f == Crossing::crossed && u == Crossing::unknown) ||
            (u == Crossing::broken && f == Crossing::unknown)) {
            ++votes.framed;
            ++votes.containerVotes;
            continue;
        }
        if ((u == Crossing::crossed && f == Crossing::unknown) ||
            (f == Crossing::broken && u == Crossing::unknown)) {
            ++votes.unframed;
            ++votes.containerVotes;
            continue;
        }
        if (f != Crossing::unknown || u != Crossing::unknown)
            continue; // frames running on in both readings, or breaking in both: damage, no vote
        const Block &block = blocks[i];
        const Bytes content = body.subspan(block.lengthByte + 1, block.size);
        if (block.size == 0) {
            const std::size_t around = std::min<std::size_t>(8, interval);
            const std::size_t before = block.lengthByte >= around ? block.lengthByte - around : 0;
            const Bytes neighbourhood =
                body.subspan(before, std::min(body.size(), block.lengthByte + 1 + around) - before);
            if (!allZeros(neighbourhood))
                ++votes.framed;
        } else if (std::all_of(content.begin(), content.end(), isTextByte)) {
            ++votes.framed;
        } else {
            ++votes.unframed;
        }
    }
    return result;
}

IcyFramingVotes icyFramingVotes(Bytes body, std::size_t firstLengthByte, std::size_t interval)
{
    IcyFramingVotes sum;
    for (const IcyFramingVotes &votes : icyFramingBlockVotes(body, firstLengthByte, interval)) {
        sum.framed += votes.framed;
        sum.unframed += votes.unframed;
        sum.containerVotes += votes.containerVotes;
    }
    return sum;
}

bool icyFramesFound(Bytes bytes)
{
    return findChain(bytes, 0).has_value();
}

IcyFraming icyFramingVerdict(const IcyFramingVotes &votes, bool final)
{
    if (votes.framed >= votes.unframed + 2)
        return IcyFraming::framed;
    if (votes.unframed >= votes.framed + 2)
        return IcyFraming::unframed;
    if (!final)
        return IcyFraming::undecided;
    return votes.framed > votes.unframed ? IcyFraming::framed : IcyFraming::unframed;
}

} // namespace audio
