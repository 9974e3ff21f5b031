#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace audio {

// Separates the audio bytes of a Shoutcast/Icecast body from its in-band metadata blocks.
// After every `metaInterval` audio bytes the server sends one length byte (length × 16 bytes of
// metadata follow, NUL-padded); a length of 0 is an empty block that changes nothing. Input may
// arrive split anywhere, also inside the length byte's block.
//
// A "block" that is not metadata (isMetadataBlock()) means the body is not framed as its head
// says: a server whose interval is off, or one that gives an interval and sends plain audio. Its
// bytes are audio then. They are dropped, or, with StrayBlocks::keptAsAudio, given back as audio
// with their length byte, in place, so that such a station loses none of its sound: only a zero
// where a length byte was looked for is taken as an empty block.
class IcyDemuxer
{
public:
    enum class StrayBlocks { dropped, keptAsAudio };

    // `metaInterval` 0 means the body carries no metadata: every byte is audio.
    explicit IcyDemuxer(std::size_t metaInterval = 0, StrayBlocks strayBlocks = StrayBlocks::dropped);

    struct Progress
    {
        std::size_t consumed = 0; // bytes of `input` used
        std::size_t produced = 0; // audio bytes written to `audio`
    };

    // Moves audio bytes from `input` to `audio` (at most `audioCapacity`), swallowing metadata.
    // Stops early when `audio` is full; call again with the rest of the input. Gives no more audio
    // than input, but for a stray block kept as audio: up to its 4,081 bytes more.
    Progress feed(const std::uint8_t *input, std::size_t size, std::uint8_t *audio,
                  std::size_t audioCapacity);
    // A stray block's bytes wait to be given as audio (feed() gives them, also with no input).
    bool hasAudioWaiting() const { return m_strayOffset < m_stray.size(); }

    // The latest complete metadata block (padding removed, as UTF-8 without control characters:
    // see tagText()), once; then empty. Empty blocks and blocks that are not metadata at all
    // (isMetadataBlock()) leave the latest one as it was.
    std::optional<std::string> takeMetadata();

    std::size_t metaInterval() const { return m_metaInterval; }

private:
    std::size_t m_metaInterval;
    StrayBlocks m_strayBlocks;
    std::size_t m_audioLeft;    // audio bytes until the next length byte
    std::size_t m_metaLeft = 0; // metadata bytes still to collect for the current block
    bool m_inMeta = false;
    std::string m_block; // the length byte, then the block's bytes
    std::string m_stray; // a block that was not metadata, given back as audio from m_strayOffset
    std::size_t m_strayOffset = 0;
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
