#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace audio {

constexpr std::size_t id3HeaderSize = 10;

// The whole length (header, body and footer) of the ID3v2 tag that `bytes` begin with; none when
// their first id3HeaderSize bytes are no ID3v2 header (or fewer are given).
std::optional<std::uint64_t> id3TagLength(const std::uint8_t *bytes, std::size_t count);

// Reads one ID3v2 tag (versions 2.2 to 2.4) as its bytes come, holding no more than a frame header
// and the text of its title frames, whatever size the tag declares.
//
// A tag of up to largestTrustedTag bytes is taken at its word: it ends where its size says. A
// larger one is read frame by frame and ends early where its frames stop making sense (a frame
// header that is none or does not fit, padding that is not zeros): what follows is the audio
// behind a header whose size lies. A larger tag that cannot be read frame by frame (whole-tag
// unsynchronisation before version 2.4, compression in 2.2) ends after its header for the same
// reason.
class Id3TagReader
{
public:
    static constexpr std::uint64_t largestTrustedTag = 256 * 1024;
    // The most bytes kept of one title frame (its text encoding byte included); longer titles are
    // cut.
    static constexpr std::size_t largestKeptFrame = 1024;

    // Takes the tag's next bytes, the first call starting at its header, and returns how many of
    // them belong to the tag. Until the tag ends every byte is taken, but for a header (of the tag
    // or of a frame) cut off at the end of `bytes`: those come again, with more behind them.
    std::size_t feed(const std::uint8_t *bytes, std::size_t count);
    // The tag has ended: no further byte belongs to it.
    bool finished() const { return m_stage == Stage::done; }

    // "Artist - Title" (TPE1 and TIT2; TP1 and TT2 in version 2.2), just the title without an
    // artist, empty without a title; UTF-8 without control characters.
    std::string title() const;
    // What the reader holds of the tag: the kept title frames.
    std::size_t heldBytes() const { return m_title.size() + m_artist.size(); }

private:
    enum class Stage {
        header,
        extendedHeader,
        frameHeader,
        frameBody,
        padding,
        rest,   // the rest of the declared body, whatever it holds
        footer, // the footer's bytes
        done,
    };
    enum class Keep { nothing, title, artist };

    std::size_t readHeader(const std::uint8_t *bytes, std::size_t count);
    std::size_t readExtendedHeader(const std::uint8_t *bytes, std::size_t count);
    std::size_t readFrameHeader(const std::uint8_t *bytes, std::size_t count);
    std::size_t readFrameBody(const std::uint8_t *bytes, std::size_t count);
    std::size_t readPadding(const std::uint8_t *bytes, std::size_t count);
    std::size_t skip(std::size_t count);
    // The body holds something that is not a tag's: a trusted tag skips its rest, a larger one
    // ends here.
    void notATagFromHere();
    void bodyTaken();
    std::size_t frameHeaderSize() const { return m_version == 2 ? 6 : 10; }

    Stage m_stage = Stage::header;
    int m_version = 0;
    bool m_trusted = false;
    bool m_footer = false;
    bool m_unsynchronised = false; // every frame of a 2.4 tag
    std::uint64_t m_bodyLeft = 0;  // declared body bytes not taken yet
    std::uint64_t m_partLeft = 0;  // of the extended header, frame body or footer being taken
    std::size_t m_frameSkip = 0;   // bytes in front of a kept frame's text (grouping, data length)
    bool m_frameUnsynchronised = false;
    Keep m_keep = Keep::nothing;
    std::string m_title;
    std::string m_artist;
};

} // namespace audio
