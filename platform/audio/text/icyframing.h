#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace audio {

// Whether a body whose head gives an ICY metadata interval is framed by it (a length byte L and
// L × 16 bytes of metadata after every `interval` audio bytes) or is plain audio all the same.
// It is a claim about the stream that what the blocks show can overturn in either direction, so it
// is weighed from the evidence of several blocks, never from what one block holds (see
// icydemuxer.h for how the bytes are held meanwhile):
// - the container's frames (MPEG audio, AAC in ADTS, Ogg pages) are followed through two readings
//   of the held bytes, with the blocks taken out (framed) and with them left in (unframed); at
//   each block, the reading whose frame runs on across it into the next frame of the stream wins
//   and the one whose frame breaks there loses. An Ogg page runs on only when its checksum holds.
// - where no container's frames tell, the block's bytes do: text, or an empty block amid audio
//   that is not zeros, for framed; bytes no title holds against it; an empty block amid zeros tells
//   nothing.
// - where frames break under both readings, the frames themselves show where the audio resumes:
//   the place of the block that makes the frame run on is looked for at every offset the bytes
//   show (icy::blockPlace()).
// Every look is one pass over the bytes held, and a search for a block's place has a budget of
// bytes, so the work stays a few times the body's size whatever the interval.
enum class IcyFraming { undecided, framed, unframed };

namespace icy {

using Bytes = std::span<const std::uint8_t>;

// The header of one frame of a container whose frames show where its audio runs on.
struct Frame
{
    std::size_t length = 0;       // the whole frame, header included
    std::size_t headerLength = 0; // the bytes its length is read from
    std::uint32_t kind = 0;       // what every frame of one stream shares: the format and fixed fields
    // Of an Ogg page: its logical stream, its number in it, and whether it begins the stream.
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    bool beginsStream = false;
};

enum class Read { frame, none, needMore };

struct FrameRead
{
    Read read = Read::none;
    Frame frame;
    std::size_t needed = 0; // with needMore: the bytes the header takes
};

// The frame whose header starts at bytes[0].
FrameRead frameAt(Bytes bytes);
// Whether `next` is the frame after `previous` in the same stream (a new Ogg stream may begin).
bool follows(const Frame &previous, const Frame &next);
// The CRC an Ogg page's header carries, computed over `page` (its checksum field read as zeros).
std::uint32_t oggChecksum(Bytes page, std::uint32_t crc = 0, std::size_t pageOffset = 0);
bool isOggPage(const Frame &frame);

// One reading of the body: the audio settled so far, then the bytes held as this reading takes
// them. Offsets count from the first settled byte kept.
class Reading
{
public:
    Reading(Bytes settled, Bytes held)
        : m_settled(settled)
        , m_held(held)
    {}

    std::size_t size() const { return m_settled.size() + m_held.size(); }
    std::uint8_t operator[](std::size_t offset) const
    {
        return offset < m_settled.size() ? m_settled[offset] : m_held[offset - m_settled.size()];
    }
    // Up to `count` bytes from `offset` in one piece (fewer where the reading ends): a header's
    // bytes, gathered where they cross from the settled to the held bytes.
    Bytes view(std::size_t offset, std::size_t count) const;
    // Whether the checksum of the Ogg page at `offset` holds.
    bool oggChecksumHolds(std::size_t offset, const Frame &page) const;

private:
    Bytes m_settled;
    Bytes m_held;
    mutable std::array<std::uint8_t, 27 + 255> m_gathered{};
};

enum class Crossing { unknown, crossed, broken };

// Places in a reading (sorted offsets) where a block was taken out or is in question, and what
// the frames say of each: a place is crossed or broken by the frame that spans it (the place just
// after a frame's last byte counts as spanned by it), and the first word on it stands.
struct Joins
{
    struct Mark
    {
        Crossing crossing = Crossing::unknown;
        std::size_t frameStart = 0; // the frame that spans it
        Frame frame;
    };

    std::vector<std::size_t> offsets;
    std::vector<Mark> marks;
    std::size_t firstUnmarked = 0;

    void add(std::size_t offset)
    {
        offsets.push_back(offset);
        marks.emplace_back();
    }
    // Marks the places after `frameStart` up to the frame's end.
    void mark(std::size_t frameStart, const Frame &frame, Crossing crossing);
};

// Follows a container's frames through a reading: it stands on a frame whose header it trusts
// (found as a chain of three, then frame after frame), or looks for such a chain from an offset.
class FrameFollower
{
public:
    struct Break
    {
        std::size_t start = 0; // the frame that did not run on
        Frame frame;
    };

    // Follows the frames of `reading` from where it stands as far as its bytes go, marking the
    // places in `joins` its frames span. A frame that does not run on is marked broken and the
    // search begins again after its first byte; with `stopAtBreak` it stands on it and tells it.
    // When the body has `ended` with the reading, a frame that ends with it runs on.
    std::optional<Break> follow(const Reading &reading, Joins *joins, std::size_t &work,
                                bool stopAtBreak = false, bool ended = false);

    bool onFrame() const { return m_onFrame; }
    std::size_t frameStart() const { return m_offset; }
    const Frame &frame() const { return m_frame; }
    // The first offset whose bytes it still needs: a place below it (or at the start of the
    // frame it stands on) has all the frames will tell of it.
    std::size_t passed() const { return m_onFrame ? m_offset + 1 : m_offset; }
    // The reading's size at which it takes its next step.
    std::size_t needs() const { return m_needs; }
    // The earliest offset it may read again.
    std::size_t keepsFrom() const { return m_offset; }

    // Looks for frames again from `offset`.
    void searchFrom(std::size_t offset);
    // The first `count` bytes of the reading were dropped.
    void drop(std::size_t count);

private:
    FrameRead readAt(const Reading &reading, std::size_t offset, std::size_t &work);
    bool findChain(const Reading &reading, std::size_t &work);

    bool m_onFrame = false;
    std::size_t m_offset = 0; // the frame stood on, or where the search goes on
    Frame m_frame;
    std::size_t m_needs = 0;
};

// Where blocks lie in a frame's bytes as the body sent them (`raw`, the frame's header at raw[0])
// so that, taken out, the frame runs on into the next frame of its stream (two more for MPEG
// audio and ADTS, the next with the page's checksum holding for an Ogg page): the offset of the
// first of them, from `lowest` on, the one nearest `expected` first, and a block after each
// `interval` audio bytes from there. Where several places fit, those whose bytes read as a block
// go first, then one whose offset from `expected` the blocks before put among `agreed`, then one
// whose next block runs on where it says as far as `raw` shows; where nothing tells, the nearest.
// Each place costs a few bytes looked at, and the search stops after a budget of bytes a few times
// the frame's size.
struct BlockPlace
{
    std::optional<std::size_t> place;
    bool needsMore = false; // none found, and some places need bytes after `raw` to tell
    // Where, from the next block that `place` foretells, the other places that fit foretell it.
    std::vector<std::ptrdiff_t> others;
};
BlockPlace blockPlace(Bytes raw, const Frame &frame, std::size_t interval, std::size_t lowest,
                      std::size_t expected, std::span<const std::ptrdiff_t> agreed, std::size_t &work);

// What a block's bytes say of it where no container's frames tell: +1 that it is one (text, or an
// empty block amid audio that is not zeros), -1 that it is not (bytes no title holds), 0 nothing
// (an empty block amid zeros). `raw` holds the bytes as the body sent them around the block.
int blockContentVote(const Reading &raw, std::size_t lengthByte, std::size_t interval);

// What one block in question shows.
struct BlockEvidence
{
    Crossing framed = Crossing::unknown;   // the frames with it taken out
    Crossing unframed = Crossing::unknown; // the frames with it left in
    int content = 0;                       // blockContentVote()
};

// Votes for framed (positive) or unframed (negative): the frames of one reading running on across
// the block and breaking in the other are two; one reading's frames alone are one; frames that run
// on or break in both tell nothing; where frames tell nothing the block's bytes vote.
int framingVotes(const BlockEvidence &evidence);

} // namespace icy

} // namespace audio
