#pragma once

#include "platform/audio/text/icyframing.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audio {

// Separates the audio bytes of a Shoutcast/Icecast body from its in-band metadata blocks.
// After every `metaInterval` audio bytes the server sends one length byte (length × 16 bytes of
// metadata follow, NUL-padded); a length of 0 is an empty block that changes nothing. Input may
// arrive split anywhere, also inside the length byte's block.
//
// Whether the body is framed as its head says is decided for the stream (icyframing.h): the bytes
// from the first length byte in question on are held (at most `framingBudget` of them) until a few
// blocks agree. A framed body then loses every block, whatever bytes it holds; an unframed one (a
// server that gives an interval and sends plain audio) goes on whole, its "length bytes" and
// "blocks" included. A length byte of 0 amid `silentRun` zeros on either side (a station that goes
// on air with zeros, a tag's padding) tells nothing either way: it is taken as an empty block, one
// zero fewer among zeros, and nothing is held for it.
//
// The verdict is not final against later evidence: once framed, each block is held until its own
// votes and the next one's (icyFramingBlockVotes()) show it. A block whose frames run on when it is
// taken out is metadata whatever it holds; where two blocks' frames run on only at a place up to
// `slipReach` bytes off, the blocks slipped and are taken from there; where two break where they
// are taken out and run on where kept, the station stopped framing and every byte from there on is
// audio. Nothing is settled on less: what the bytes leave open after `reviewSpan()` is metadata.
class IcyDemuxer
{
public:
    // Bytes held after the first length byte in question at most; then the votes so far decide.
    static constexpr std::size_t framingBudget = 256 * 1024;
    static constexpr std::size_t silentRun = 1024;

    // `metaInterval` 0 means the body carries no metadata: every byte is audio.
    explicit IcyDemuxer(std::size_t metaInterval = 0);

    struct Progress
    {
        std::size_t consumed = 0; // bytes of `input` used
        std::size_t produced = 0; // audio bytes written to `audio`
    };

    // Moves audio bytes from `input` to `audio` (at most `audioCapacity`), swallowing metadata.
    // Stops early when `audio` is full; call again with the rest of the input. While the framing
    // is undecided it may give less audio than input, and once decided up to audioWaiting() more.
    Progress feed(const std::uint8_t *input, std::size_t size, std::uint8_t *audio,
                  std::size_t audioCapacity);
    // The body has ended: what is held is judged on what there is, and waits to be given as audio.
    void endOfBody();
    // Audio decided on but not given yet (feed() gives it, also with no input).
    std::size_t audioWaiting() const { return m_waiting.size() - m_waitingOffset; }
    bool hasAudioWaiting() const { return audioWaiting() > 0; }

    IcyFraming framing() const { return m_framing; }

    // The latest complete metadata block (padding removed, as UTF-8 without control characters:
    // see tagText()), once; then empty. Empty blocks, and blocks whose text has no "Key=" field
    // (behind spaces or a byte-order mark), leave the latest one as it was.
    std::optional<std::string> takeMetadata();

    std::size_t metaInterval() const { return m_metaInterval; }

private:
    // How far a block may have slipped from its place and still be found once the stream is framed.
    static constexpr std::size_t slipReach = 4;

    std::size_t giveWaiting(std::uint8_t *audio, std::size_t capacity);
    Progress feedHeld(const std::uint8_t *input, std::size_t size, std::uint8_t *audio,
                      std::size_t audioCapacity);
    // Passes over a length byte of 0 amid zeros in front of the held bytes; false when the bytes
    // around it are not all there yet or it tells something.
    bool passOverSilentLengthByte();
    std::size_t releaseEnd() const;
    // Judges the length byte in question on the bytes held; true when it was settled.
    bool judge(bool final);
    struct Lead
    {
        int votes = 0;                    // framed votes less unframed ones
        bool byFrames = false;            // some of them the container's frames gave
        bool firstFramedByFrames = false; // the first block's frames run on only when it is taken out
    };
    // The votes of the two blocks from `lengthByte` on.
    Lead leadOfNextBlocks(std::size_t lengthByte) const;
    std::size_t reviewSpan() const;
    // The block at the length byte in question is whole and holds "Key=" fields.
    bool heldBlockIsMetadata() const;
    void becomeUnframed();
    // Takes the block at the length byte in question out of the held bytes; the next one is
    // looked for an interval on.
    void takeHeldBlock();
    void takeBlock();

    std::size_t m_metaInterval;
    IcyFraming m_framing;
    // Bytes from the start of a run of audio (framed: with the blocks before the one in question
    // taken out); the length byte in question at m_firstLengthByte, the bytes before it given as
    // audio up to m_released.
    std::vector<std::uint8_t> m_window;
    std::size_t m_firstLengthByte = 0;
    std::size_t m_released = 0;
    std::size_t m_nextJudgement = 0; // the window's size at which it is judged again
    std::string m_block;
    // Audio decided on, given from m_waitingOffset on.
    std::vector<std::uint8_t> m_waiting;
    std::size_t m_waitingOffset = 0;
    std::optional<std::string> m_pending;
};

// Whether the bytes of a block are in-band metadata: "Key=..." fields followed by nothing but NUL
// padding. When a server's interval does not match what it sends, every length byte is read from
// the audio and the "blocks" are audio bytes, which never take that shape.
bool isMetadataBlock(std::string_view block);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(const std::string &text);
// `text` itself when it is valid UTF-8, otherwise decoded from its most likely legacy encoding
// (see legacyTextToUtf8()).
std::string toUtf8(const std::string &text);

// The value of StreamTitle='...'; in a metadata block, if present.
std::optional<std::string> streamTitleOf(const std::string &metadata);

} // namespace audio
