#pragma once

#include "platform/audio/text/icyframing.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace audio {

// Separates the audio bytes of a Shoutcast/Icecast body from its in-band metadata blocks.
// After every `metaInterval` audio bytes the server sends one length byte (length × 16 bytes of
// metadata follow, NUL-padded); a length of 0 is an empty block that changes nothing. Input may
// arrive split anywhere, also inside the length byte's block.
//
// Whether the body is framed as its head says is weighed as it plays (icyframing.h), in four
// states:
// - undecided: the bytes from the length byte in question on are held (at most `framingBudget`)
//   until the blocks' evidence leads by two. A first block whose bytes no title holds lets the body
//   go on at once as audio (unframed), weighed on. A length byte of 0 amid `silentRun` zeros on
//   either side tells nothing and is taken as an empty block, one zero fewer among zeros.
// - framed: each block is held until its frame shows it. One whose frame runs on when it is taken
//   out is metadata whatever it holds. Where the frame breaks both with the block taken out and
//   with it left in, the place of the block that makes it run on is looked for at any offset the
//   held bytes show (`earlyReach` bytes before the block wait for one that came early), and the
//   blocks are taken from there. Where it runs on with the block left in, the block is missing.
// - lost (a block was missing): each frame goes on as audio once it runs on; the first that runs
//   on only with a block taken out brings the blocks back at that place. After an interval and a
//   largest block with none, the station stopped framing (unframed).
// - unframed: every byte goes on at once while the frames are followed behind; a frame that runs
//   on only with a block taken out shows the station began framing: the blocks already passed on
//   give their titles, and the next one is in question (undecided).
// Where no container's frames tell, a framed body's block is metadata unless its bytes and the
// next block's say otherwise; then the blocks are looked for nearby by their bytes. The work is
// a few times the body's size whatever the interval (bytesExamined()).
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
    // Stops early when `audio` is full; call again with the rest of the input. While a block is
    // judged it may give less audio than input, and once it is up to audioWaiting() more.
    Progress feed(const std::uint8_t *input, std::size_t size, std::uint8_t *audio,
                  std::size_t audioCapacity);
    // The body has ended: what is held is judged on what there is, and waits to be given as audio.
    void endOfBody();
    // Audio decided on but not given yet (feed() gives it, also with no input).
    std::size_t audioWaiting() const { return releaseEnd() - m_given; }
    bool hasAudioWaiting() const { return audioWaiting() > 0; }

    IcyFraming framing() const;

    // The latest complete metadata block (padding removed, as UTF-8 without control characters:
    // see tagText()), once; then empty. Empty blocks, and blocks whose text has no "Key=" field
    // (behind spaces or a byte-order mark), leave the latest one as it was.
    std::optional<std::string> takeMetadata();

    std::size_t metaInterval() const { return m_metaInterval; }

    // The bytes the judgement of the framing has looked at so far.
    std::size_t bytesExamined() const { return m_work; }

private:
    enum class State { undecided, framed, lost, unframed };

    // How many bytes before the block in question wait once framed, for a block that came early.
    static constexpr std::size_t earlyReach = 256;

    std::size_t take(const std::uint8_t *input, std::size_t size);
    std::size_t give(std::uint8_t *audio, std::size_t capacity);
    std::size_t releaseEnd() const;
    // Appends decided audio, follows its frames (watching them when unframed) and drops what
    // neither the frames nor the audio to give need any more.
    void settle(std::span<const std::uint8_t> audio);
    void followSettled();
    void watchUnframed();
    void dropSettled();

    void judge(bool final);
    bool judgeOnce(bool final);
    bool judgeBlocks(bool final);
    bool judgeLost(bool final);
    bool passOverSilentLengthByte();
    void judgeCutBlock();
    struct HeldBlocks;
    HeldBlocks heldBlocks() const;
    void takeBlocks(std::size_t count, const HeldBlocks &blocks);
    bool heldBlockIsMetadata() const;
    // Looks for the place of the block in question, from `lowest` on and nearest `expected`
    // first, where the frame spanning it (`start`, `frame`) runs on; once followed, the block
    // there is the one in question. Found where it was foretold, it is that block (the frame
    // broke for one after it).
    enum class Slip { followed, foretold, none, needsMore };
    Slip followSlip(std::size_t start, const icy::Frame &frame, std::size_t lowest, std::size_t expected);
    bool followSlipByContent();
    void moveBlockTo(std::size_t settledOffset);
    void becomeLost(std::size_t audioBytes);
    void becomeUnframed();
    void framingBeganAt(std::size_t lengthByte);
    std::size_t heldCap() const;
    void takeBlock(std::span<const std::uint8_t> content);

    std::size_t m_metaInterval;
    State m_state;
    // The audio decided on, from the oldest byte the frames or the listener still need; given out
    // up to m_given.
    std::vector<std::uint8_t> m_settled;
    std::size_t m_given = 0;
    std::size_t m_sinceBlock = 0; // settled bytes since the last block taken
    // The frames of the settled audio, from which each look at the held bytes starts.
    icy::FrameFollower m_frames;
    // The frame they stand on broke just before the block in question.
    bool m_settledFrameBroke = false;
    std::size_t m_searchedFrame = SIZE_MAX; // the frame whose blocks' places were looked for last
    std::size_t m_searchWork = 0;           // the bytes those looks took
    std::size_t m_blocksTaken = 0;
    // Where the places that also fit the last block found put the next one, for the block after it
    // (m_otherPlacesFor blocks taken).
    std::vector<std::ptrdiff_t> m_otherPlaces;
    std::size_t m_otherPlacesFor = SIZE_MAX;
    std::size_t m_watchAgainAt = 0; // unframed: the settled size at which a break is looked at again
    // Bytes of the body held for judging, from the length byte in question on (lost: from the
    // frame in question on).
    std::vector<std::uint8_t> m_held;
    std::size_t m_untilBlock;        // body bytes still to come before the next length byte
    std::size_t m_nextJudgement = 0; // the held size at which they are judged again
    std::size_t m_needed = 0;        // the held size the last judgement would have gone further with
    bool m_blockWhole = true;        // whether the block in question was whole at the last judgement
    std::size_t m_lostFor = 0;       // lost: bytes passed on since the block was missed
    bool m_bodyEnded = false;
    std::optional<std::string> m_pending;
    std::size_t m_work = 0;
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
