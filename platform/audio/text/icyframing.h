#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace audio {

// Whether a body whose head gives an ICY metadata interval is framed by it (a length byte L and
// L × 16 bytes of metadata after every `interval` audio bytes) or is plain audio all the same.
//
// It is a claim about the whole stream, so it is judged from what several blocks agree on, never
// from what one block holds: a framed stream's blocks are metadata whatever bytes they hold (a
// title behind a space or a byte-order mark, a NUL inside, 4,080 spaces), and an unframed one's
// "blocks" are audio. At each length byte both readings are tried:
// - the container's frames (MP3, AAC in ADTS, Ogg pages) run on across the block when it is taken
//   out (framed), or across the length byte when it is left in (unframed): where they run on in one
//   reading and break in the other, that block gives the one two votes (its frames, found as a
//   chain of several, agree); where the other reading tells nothing, frames running on in one, or
//   breaking in it, give one vote;
// - where no container's frames tell, the block's bytes do: text (or an empty block amid audio
//   that is not zeros) speaks for framed, bytes no text holds for unframed.
// A length byte of 0 amid zeros tells nothing (both readings give the same zeros).
enum class IcyFraming { undecided, framed, unframed };

struct IcyFramingVotes
{
    int framed = 0;
    int unframed = 0;
    int containerVotes = 0; // of both, those that the container's frames gave
};

// The votes of the length bytes in `body` from `firstLengthByte` on, read as framed (each one
// after `interval` audio bytes behind the block before it). The bytes before `firstLengthByte` are
// audio under both readings; they let the container's frames be found before the first block. A
// block not whole in `body`, or whose crossing the bytes do not show yet, does not vote.
IcyFramingVotes icyFramingVotes(std::span<const std::uint8_t> body, std::size_t firstLengthByte,
                                std::size_t interval);
// The same votes block by block, in the body's order.
std::vector<IcyFramingVotes> icyFramingBlockVotes(std::span<const std::uint8_t> body,
                                                  std::size_t firstLengthByte, std::size_t interval);

// Whether the frames of a container the votes know run on anywhere in `bytes`.
bool icyFramesFound(std::span<const std::uint8_t> bytes);

// The verdict on these votes: a reading wins once it leads by two (two blocks of text agree, or
// the frames of one);
// with `final` (the bytes held are all that can be held, or the body ended) the one that leads
// wins, and a body that gives framing no lead is audio, so that no sound is lost.
IcyFraming icyFramingVerdict(const IcyFramingVotes &votes, bool final);

} // namespace audio
