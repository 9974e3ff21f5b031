#include "platform/audio/text/icyframing.h"

#include <algorithm>
#include <cstring>

namespace audio::icy {

namespace {

FrameRead needMore(std::size_t needed)
{
    return {Read::needMore, {}, needed};
}

FrameRead none()
{
    return {Read::none, {}, 0};
}

// An MPEG audio frame (layers I to III, MPEG-1, 2 and 2.5).
FrameRead mpegAudioFrame(Bytes bytes)
{
    if (bytes.size() < 4)
        return needMore(4);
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
    Frame frame;
    frame.length = length;
    frame.headerLength = 4;
    frame.kind = 1u << 24 | unsigned(bytes[1] & 0xFE) << 8 | (bytes[2] & 0x0C);
    return {Read::frame, frame, 0};
}

// An AAC frame in ADTS.
FrameRead adtsFrame(Bytes bytes)
{
    if (bytes.size() < 7)
        return needMore(7);
    const std::size_t length =
        std::size_t(bytes[3] & 0x03) << 11 | std::size_t(bytes[4]) << 3 | std::size_t(bytes[5]) >> 5;
    const bool protectionAbsent = bytes[1] & 1;
    if (length < (protectionAbsent ? 7u : 9u) || (bytes[2] >> 2 & 0x0F) > 12)
        return none();
    Frame frame;
    frame.length = length;
    frame.headerLength = 7;
    frame.kind = 2u << 24 | (bytes[2] & 0xFC);
    return {Read::frame, frame, 0};
}

std::uint32_t littleEndian32(Bytes bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

constexpr std::uint32_t oggKind = 3u << 24;
constexpr std::uint32_t oggChecksumPolynomial = 0x04C11DB7u;
constexpr std::size_t oggChecksumOffset = 22;
constexpr std::size_t largestHeader = 27 + 255;

// An Ogg page.
FrameRead oggPage(Bytes bytes)
{
    static constexpr std::uint8_t capture[] = {'O', 'g', 'g', 'S', 0};
    const std::size_t known = std::min(bytes.size(), sizeof capture);
    if (!std::equal(capture, capture + known, bytes.begin()))
        return none();
    if (bytes.size() < 27)
        return needMore(27);
    const std::size_t segments = bytes[26];
    if (bytes.size() < 27 + segments)
        return needMore(27 + segments);
    Frame frame;
    frame.length = 27 + segments;
    frame.headerLength = frame.length;
    for (std::size_t i = 0; i < segments; ++i)
        frame.length += bytes[27 + i];
    frame.kind = oggKind;
    frame.serial = littleEndian32(bytes.subspan(14, 4));
    frame.sequence = littleEndian32(bytes.subspan(18, 4));
    frame.beginsStream = bytes[5] & 0x02;
    return {Read::frame, frame, 0};
}

struct ChecksumTable
{
    std::array<std::uint32_t, 256> entries{};

    constexpr ChecksumTable()
    {
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            std::uint32_t crc = byte << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = crc & 0x80000000u ? crc << 1 ^ oggChecksumPolynomial : crc << 1;
            entries[byte] = crc;
        }
    }
};

constexpr ChecksumTable checksumTable;

bool isTextByte(std::uint8_t byte)
{
    return byte >= 0x20 ? byte != 0x7F : byte == 0 || byte == '\t' || byte == '\n' || byte == '\r';
}

// Whether the `size` bytes from `from` open with a "Key=" field, behind spaces or a byte-order
// mark: a block of metadata whatever else it holds, as a title may carry control characters.
template<typename Bytes>
bool opensWithAField(const Bytes &bytes, std::size_t from, std::size_t size)
{
    const std::size_t end = std::min<std::size_t>(from + size, bytes.size());
    std::size_t at = from;
    while (at < end && bytes[at] == ' ')
        ++at;
    if (at + 3 <= end && bytes[at] == 0xEF && bytes[at + 1] == 0xBB && bytes[at + 2] == 0xBF)
        at += 3;
    const auto isLetter = [](std::uint8_t byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; };
    if (at >= end || !isLetter(bytes[at]))
        return false;
    while (at < end && (isLetter(bytes[at]) || (bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == '_' ||
                        bytes[at] == '-'))
        ++at;
    return at < end && bytes[at] == '=';
}

// The headers read before one is trusted: a chain of this many frames of one stream.
constexpr int lockFrames = 3;

} // namespace

FrameRead frameAt(Bytes bytes)
{
    if (bytes.empty())
        return needMore(4);
    if (bytes[0] == 'O')
        return oggPage(bytes);
    if (bytes[0] != 0xFF)
        return none();
    if (bytes.size() < 2)
        return needMore(4);
    if ((bytes[1] & 0xF6) == 0xF0)
        return adtsFrame(bytes);
    if ((bytes[1] & 0xE0) == 0xE0)
        return mpegAudioFrame(bytes);
    return none();
}

bool isOggPage(const Frame &frame)
{
    return frame.kind == oggKind;
}

bool follows(const Frame &previous, const Frame &next)
{
    if (next.kind != previous.kind)
        return false;
    if (!isOggPage(previous))
        return true;
    return next.beginsStream || (next.serial == previous.serial && next.sequence == previous.sequence + 1);
}

std::uint32_t oggChecksum(Bytes page, std::uint32_t crc, std::size_t pageOffset)
{
    for (std::size_t i = 0; i < page.size(); ++i) {
        const std::size_t at = pageOffset + i;
        const std::uint8_t byte = at >= oggChecksumOffset && at < oggChecksumOffset + 4 ? 0 : page[i];
        crc = crc << 8 ^ checksumTable.entries[(crc >> 24 ^ byte) & 0xFF];
    }
    return crc;
}

Bytes Reading::view(std::size_t offset, std::size_t count) const
{
    if (offset >= size())
        return {};
    count = std::min({count, size() - offset, m_gathered.size()});
    if (offset + count <= m_settled.size())
        return m_settled.subspan(offset, count);
    if (offset >= m_settled.size())
        return m_held.subspan(offset - m_settled.size(), count);
    const std::size_t fromSettled = m_settled.size() - offset;
    std::memcpy(m_gathered.data(), m_settled.data() + offset, fromSettled);
    std::memcpy(m_gathered.data() + fromSettled, m_held.data(), count - fromSettled);
    return Bytes(m_gathered.data(), count);
}

bool Reading::oggChecksumHolds(std::size_t offset, const Frame &page) const
{
    const std::size_t end = offset + page.length;
    if (end > size())
        return false;
    std::uint32_t crc = 0;
    if (offset < m_settled.size()) {
        const std::size_t count = std::min(end, m_settled.size()) - offset;
        crc = oggChecksum(m_settled.subspan(offset, count), crc, 0);
    }
    if (end > m_settled.size()) {
        const std::size_t from = std::max(offset, m_settled.size());
        crc = oggChecksum(m_held.subspan(from - m_settled.size(), end - from), crc, from - offset);
    }
    return crc == littleEndian32(view(offset + oggChecksumOffset, 4));
}

void Joins::mark(std::size_t frameStart, const Frame &frame, Crossing crossing)
{
    while (firstUnmarked < offsets.size() && offsets[firstUnmarked] <= frameStart)
        ++firstUnmarked;
    for (; firstUnmarked < offsets.size() && offsets[firstUnmarked] <= frameStart + frame.length;
         ++firstUnmarked)
        marks[firstUnmarked] = {crossing, frameStart, frame};
}

FrameRead FrameFollower::readAt(const Reading &reading, std::size_t offset, std::size_t &work)
{
    const FrameRead read = frameAt(reading.view(offset, largestHeader));
    work += read.read == Read::frame ? 4 : 1;
    return read;
}

void FrameFollower::searchFrom(std::size_t offset)
{
    m_onFrame = false;
    m_offset = offset;
}

void FrameFollower::drop(std::size_t count)
{
    m_offset -= std::min(m_offset, count);
    m_needs -= std::min(m_needs, count);
}

bool FrameFollower::findChain(const Reading &reading, std::size_t &work)
{
    for (; m_offset < reading.size(); ++m_offset) {
        const FrameRead first = readAt(reading, m_offset, work);
        if (first.read == Read::needMore) {
            m_needs = m_offset + first.needed;
            return false;
        }
        if (first.read == Read::none)
            continue;
        std::size_t at = m_offset;
        Frame frame = first.frame;
        int chained = 1;
        while (chained < lockFrames) {
            const FrameRead next = readAt(reading, at + frame.length, work);
            if (next.read == Read::needMore) {
                m_needs = at + frame.length + next.needed;
                return false;
            }
            if (next.read != Read::frame || !follows(frame, next.frame))
                break;
            at += frame.length;
            frame = next.frame;
            ++chained;
        }
        if (chained == lockFrames) {
            m_onFrame = true;
            m_frame = first.frame;
            return true;
        }
    }
    m_needs = reading.size() + 1;
    return false;
}

std::optional<FrameFollower::Break> FrameFollower::follow(const Reading &reading, Joins *joins,
                                                          std::size_t &work, bool stopAtBreak, bool ended)
{
    for (;;) {
        if (!m_onFrame && !findChain(reading, work))
            return std::nullopt;
        const std::size_t end = m_offset + m_frame.length;
        // The last frame of a body that ends with it runs on into the end.
        const bool last = ended && end == reading.size();
        const FrameRead next = readAt(reading, end, work);
        if (next.read == Read::needMore && !last) {
            m_needs = end + next.needed;
            return std::nullopt;
        }
        bool runsOn = last || (next.read == Read::frame && follows(m_frame, next.frame));
        if (runsOn && isOggPage(m_frame)) {
            work += m_frame.length;
            runsOn = reading.oggChecksumHolds(m_offset, m_frame);
        }
        if (joins)
            joins->mark(m_offset, m_frame, runsOn ? Crossing::crossed : Crossing::broken);
        if (runsOn && last) {
            searchFrom(end);
            m_needs = end + 1;
            return std::nullopt;
        }
        if (runsOn) {
            m_offset = end;
            m_frame = next.frame;
            continue;
        }
        if (stopAtBreak)
            return Break{m_offset, m_frame};
        searchFrom(m_offset + 1);
    }
}

namespace {

// The audio bytes of a frame's raw bytes when the first block lies at `firstBlock` and one more
// follows every `interval` audio bytes.
class PhaseWalk
{
public:
    // With `firstOnly`, no block follows the first: those after it lie elsewhere.
    PhaseWalk(Bytes raw, std::size_t interval, std::size_t firstBlock, std::size_t &work,
              bool firstOnly = false)
        : m_raw(raw)
        , m_interval(interval)
        , m_block(firstBlock)
        , m_firstOnly(firstOnly)
        , m_work(work)
    {}

    // Passes `count` audio bytes, handing each run of them to `each`; false where the raw bytes
    // end first.
    template<typename Each>
    bool pass(std::size_t count, Each &&each)
    {
        while (count > 0) {
            if (!passBlocks())
                return false;
            const std::size_t run = std::min(count, m_block - m_position);
            if (m_position + run > m_raw.size())
                return false;
            each(m_raw.subspan(m_position, run));
            ++m_work;
            m_position += run;
            count -= run;
        }
        return true;
    }

    std::size_t blocksPassed() const { return m_blocksPassed; }

    // Up to `count` audio bytes from where the walk stands.
    std::size_t gather(std::uint8_t *into, std::size_t count)
    {
        std::size_t gathered = 0;
        while (gathered < count && passBlocks() && m_position < m_raw.size()) {
            const std::size_t run =
                std::min({count - gathered, m_block - m_position, m_raw.size() - m_position});
            std::memcpy(into + gathered, m_raw.data() + m_position, run);
            m_work += run;
            gathered += run;
            m_position += run;
        }
        return gathered;
    }

private:
    // Steps over the blocks that begin where the walk stands.
    bool passBlocks()
    {
        while (m_position == m_block) {
            if (m_position >= m_raw.size())
                return false;
            m_position += 1 + std::size_t(m_raw[m_position]) * 16;
            m_block = m_firstOnly ? SIZE_MAX : m_position + m_interval;
            ++m_blocksPassed;
            ++m_work;
        }
        return m_position <= m_raw.size();
    }

    Bytes m_raw;
    std::size_t m_interval;
    std::size_t m_block;
    bool m_firstOnly;
    std::size_t m_position = 0;
    std::size_t m_blocksPassed = 0;
    std::size_t &m_work;
};

// The frame read at the walk's place, gathering no more of its header than it takes.
FrameRead frameFromWalk(PhaseWalk walk)
{
    std::array<std::uint8_t, largestHeader> header{};
    std::size_t gathered = walk.gather(header.data(), 4);
    for (;;) {
        const FrameRead read = frameAt(Bytes(header.data(), gathered));
        if (read.read != Read::needMore || read.needed <= gathered)
            return read;
        const std::size_t more = walk.gather(header.data() + gathered, read.needed - gathered);
        if (more == 0)
            return read;
        gathered += more;
    }
}

// The checksum of an Ogg page read from its raw bytes around blocks, run by run, each run's from
// the checksums of the raw bytes' beginnings: the checksum is linear, and that of A then B is A's
// followed by |B| zero bytes, added to B's.
class PageChecksums
{
public:
    PageChecksums(Bytes raw, std::size_t &work)
        : m_raw(raw)
        , m_work(work)
    {
        m_beginnings.push_back(0);
        std::uint32_t power = 0x100; // x^8: one zero byte
        for (std::uint32_t &entry : m_zeroBytePowers) {
            entry = power;
            power = multiply(power, power);
        }
    }

    // The checksum of what `checksum` was taken of, followed by raw[from, to).
    std::uint32_t append(std::uint32_t checksum, std::size_t from, std::size_t to)
    {
        return followedByZeros(checksum ^ beginning(from), to - from) ^ beginning(to);
    }

private:
    // a × b modulo the checksum's polynomial.
    static std::uint32_t multiply(std::uint32_t a, std::uint32_t b)
    {
        std::uint32_t product = 0;
        for (int bit = 31; bit >= 0; --bit) {
            product = product & 0x80000000u ? product << 1 ^ oggChecksumPolynomial : product << 1;
            if (b >> bit & 1)
                product ^= a;
        }
        return product;
    }

    // The checksum of raw[0, end), those before it worked out once.
    std::uint32_t beginning(std::size_t end)
    {
        for (std::size_t i = m_beginnings.size() - 1; i < end; ++i) {
            m_beginnings.push_back(oggChecksum(m_raw.subspan(i, 1), m_beginnings.back(), i));
            ++m_work;
        }
        return m_beginnings[end];
    }

    std::uint32_t followedByZeros(std::uint32_t checksum, std::size_t count) const
    {
        for (std::size_t bit = 0; count >> bit != 0; ++bit) {
            if (count >> bit & 1)
                checksum = multiply(checksum, m_zeroBytePowers[bit]);
        }
        return checksum;
    }

    Bytes m_raw;
    std::size_t &m_work;
    std::vector<std::uint32_t> m_beginnings;          // of raw[0, i)
    std::array<std::uint32_t, 32> m_zeroBytePowers{}; // x^(8 × 2^i)
};

enum class Fit { runsOn, breaks, needMore };

// Walks over `frame` and reads the frame after it: runsOn, with `frame` now that one, when it
// follows; breaks when it does not; needMore when the bytes end first.
Fit stepToNextFrame(PhaseWalk &walk, Frame &frame)
{
    if (!walk.pass(frame.length, [](Bytes) {}))
        return Fit::needMore;
    const FrameRead next = frameFromWalk(walk);
    if (next.read == Read::needMore)
        return Fit::needMore;
    if (next.read != Read::frame || !follows(frame, next.frame))
        return Fit::breaks;
    frame = next.frame;
    return Fit::runsOn;
}

// Whether `frame`, at raw[0], runs on into two more frames of its stream (into the next, with its
// checksum holding, for an Ogg page) when the first block lies at `place`. A block amid its header
// leaves the header to be read around it.
Fit fitWithBlockAt(Bytes raw, Frame frame, std::size_t interval, std::size_t place, bool firstOnly,
                   std::optional<PageChecksums> &checksums, std::size_t &work)
{
    if (place < frame.headerLength) {
        const FrameRead header = frameFromWalk(PhaseWalk(raw, interval, place, work, firstOnly));
        if (header.read == Read::needMore)
            return Fit::needMore;
        if (header.read != Read::frame || header.frame.kind != frame.kind ||
            header.frame.serial != frame.serial || header.frame.sequence != frame.sequence)
            return Fit::breaks;
        frame = header.frame;
    }
    PhaseWalk walk(raw, interval, place, work, firstOnly);
    Frame next = frame;
    if (const Fit fit = stepToNextFrame(walk, next); fit != Fit::runsOn)
        return fit;
    if (checksums) {
        // Blocks after the page's header, with long runs between them: run by run, from the
        // checksums of beginnings.
        if (place >= frame.headerLength && interval >= 64) {
            std::uint32_t crc = 0;
            PhaseWalk page(raw, interval, place, work, firstOnly);
            page.pass(frame.length, [&](Bytes run) {
                const std::size_t from = std::size_t(run.data() - raw.data());
                crc = checksums->append(crc, from, from + run.size());
                work += 16;
            });
            return crc == littleEndian32(raw.subspan(oggChecksumOffset, 4)) ? Fit::runsOn : Fit::breaks;
        }
        PhaseWalk page(raw, interval, place, work, firstOnly);
        std::uint32_t crc = 0;
        std::array<std::uint8_t, oggChecksumOffset + 4> head{};
        std::size_t at = 0;
        page.pass(frame.length, [&](Bytes run) {
            for (std::size_t i = 0; i < run.size() && at + i < head.size(); ++i)
                head[at + i] = run[i];
            crc = oggChecksum(run, crc, at);
            at += run.size();
            work += run.size();
        });
        return crc == littleEndian32(Bytes(head).subspan(oggChecksumOffset, 4)) ? Fit::runsOn : Fit::breaks;
    }
    return stepToNextFrame(walk, next);
}

// Whether the frames run on from `frame`, at raw[0], until one has run on across the block after
// the one at `place`: which of several places that fit the frame alone is the blocks' own.
Fit fitUntilNextBlock(Bytes raw, Frame frame, std::size_t interval, std::size_t place, std::size_t &work)
{
    PhaseWalk walk(raw, interval, place, work);
    for (;;) {
        if (const Fit fit = stepToNextFrame(walk, frame); fit != Fit::runsOn)
            return fit;
        if (walk.blocksPassed() >= 2)
            return Fit::runsOn;
    }
}

} // namespace

BlockPlace blockPlace(Bytes raw, const Frame &frame, std::size_t interval, std::size_t lowest,
                      std::size_t expected, std::span<const std::ptrdiff_t> agreed, std::size_t &work)
{
    // A block lies in the frame or right after its last byte.
    const std::size_t highest = std::min(frame.length, raw.empty() ? 0 : raw.size() - 1);
    if (lowest > highest)
        return {};
    expected = std::clamp(expected, lowest, highest);
    // Each place costs a few bytes: a run or two of the walk and the next header's first bytes
    // (an Ogg page's checksum where they fit), within a budget a few times the frame's size.
    const std::size_t budget = work + 32 * (frame.length + largestHeader);
    std::optional<PageChecksums> checksums;
    if (isOggPage(frame))
        checksums.emplace(raw, work);
    // The places that fit, nearest first.
    std::vector<std::size_t> fitting;
    bool needsMore = false;
    const auto tryPlace = [&](std::size_t place) {
        Fit fit = fitWithBlockAt(raw, frame, interval, place, false, checksums, work);
        // A frame that spans the next block too: that one may lie elsewhere.
        if (fit == Fit::breaks && place + interval < frame.length)
            fit = fitWithBlockAt(raw, frame, interval, place, true, checksums, work);
        needsMore = needsMore || fit == Fit::needMore;
        if (fit == Fit::runsOn)
            fitting.push_back(place);
    };
    for (std::size_t distance = 0; work < budget; ++distance) {
        const bool later = expected + distance <= highest;
        const bool earlier = distance > 0 && expected >= lowest + distance;
        if (!later && !earlier)
            break;
        if (later)
            tryPlace(expected + distance);
        if (earlier)
            tryPlace(expected - distance);
    }
    if (fitting.empty())
        return {std::nullopt, needsMore, {}};
    // Several places fit the frame (an empty block where other zeros lie, a length byte that
    // another byte matches, a block amid a run of equal bytes that an Ogg page's checksum cannot
    // tell): those whose bytes read as a block first; then one the blocks before agree on; then
    // the one whose next block the bytes held show where it says; where nothing tells, the
    // nearest, and the next block is told where the others would put it. Waiting for that block
    // would stop the sound for an interval.
    const auto readsAsText = [&](std::size_t place) {
        const std::size_t size = std::size_t(raw[place]) * 16;
        return place + 1 + size <= raw.size() &&
               (std::all_of(raw.begin() + std::ptrdiff_t(place + 1),
                            raw.begin() + std::ptrdiff_t(place + 1 + size), isTextByte) ||
                opensWithAField(raw, place + 1, size));
    };
    if (std::any_of(fitting.begin(), fitting.end(), readsAsText))
        std::erase_if(fitting, [&](std::size_t place) { return !readsAsText(place); });
    const auto choose = [&] {
        for (const std::size_t place : fitting) {
            if (std::find(agreed.begin(), agreed.end(), std::ptrdiff_t(place) - std::ptrdiff_t(expected)) !=
                agreed.end())
                return place;
        }
        for (const std::size_t place : fitting) {
            if (fitting.size() == 1 || work >= budget + 32 * (frame.length + largestHeader))
                break;
            if (fitUntilNextBlock(raw, frame, interval, place, work) == Fit::runsOn)
                return place;
        }
        return fitting.front();
    };
    BlockPlace result{choose(), false, {}};
    const auto after = [&raw](std::size_t place) {
        return std::ptrdiff_t(place + 1 + std::size_t(raw[place]) * 16);
    };
    for (const std::size_t place : fitting) {
        if (place != *result.place)
            result.others.push_back(after(place) - after(*result.place));
    }
    return result;
}

int blockContentVote(const Reading &raw, std::size_t lengthByte, std::size_t interval)
{
    const std::size_t size = std::size_t(raw[lengthByte]) * 16;
    if (size == 0) {
        const std::size_t around = std::min<std::size_t>(8, interval);
        const std::size_t from = lengthByte >= around ? lengthByte - around : 0;
        const std::size_t to = std::min(raw.size(), lengthByte + 1 + around);
        for (std::size_t at = from; at < to; ++at) {
            if (raw[at] != 0)
                return 1;
        }
        return 0;
    }
    if (lengthByte + size < raw.size() && opensWithAField(raw, lengthByte + 1, size))
        return 1;
    for (std::size_t at = lengthByte + 1; at <= lengthByte + size; ++at) {
        if (!isTextByte(raw[at]))
            return -1;
    }
    return 1;
}

int framingVotes(const BlockEvidence &evidence)
{
    const Crossing f = evidence.framed;
    const Crossing u = evidence.unframed;
    // Frames that run on across the block in one reading and break in the other show what
    // several frames agree on: worth two blocks of text.
    if (f == Crossing::crossed && u == Crossing::broken)
        return 2;
    if (u == Crossing::crossed && f == Crossing::broken)
        return -2;
    // Frames on one side only: running on there, or breaking on the other side.
    if ((f == Crossing::crossed && u == Crossing::unknown) ||
        (u == Crossing::broken && f == Crossing::unknown))
        return 1;
    if ((u == Crossing::crossed && f == Crossing::unknown) ||
        (f == Crossing::broken && u == Crossing::unknown))
        return -1;
    if (f != Crossing::unknown || u != Crossing::unknown)
        return 0; // frames running on in both readings, or breaking in both: damage
    return evidence.content;
}

} // namespace audio::icy
