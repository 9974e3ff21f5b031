#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace audio {

constexpr std::size_t id3HeaderSize = 10;

// The whole length (header, body and footer) of the ID3v2 tag that `bytes` begin with; none when
// their first id3HeaderSize bytes are no ID3v2 header (or fewer are given).
std::optional<std::uint64_t> id3TagLength(const std::uint8_t *bytes, std::size_t count);

// Whether `bytes` begin with the header of an ID3v2.2 to 2.4 tag as writers make them: a version
// we know and no flag that version leaves undefined. Stricter than id3TagLength(), for headers
// looked for among audio bytes, where a loose match would come by chance every few hours.
bool isStrictId3Header(const std::uint8_t *bytes, std::size_t count);

// Finds where one ID3v2 tag (versions 2.2 to 2.4) ends as its bytes come, whatever size the tag
// declares, keeping none of them.
//
// A tag of up to `largestTrusted` bytes (largestTrustedTag unless given) is taken at its word: it
// ends where its size says. A larger one is walked frame by frame and ends early where its frames stop making
// sense (a frame header that is none or does not fit, padding that is not zeros): what follows is the audio
// behind a header whose size lies. A larger tag that cannot be walked (whole-tag
// unsynchronisation before version 2.4, compression in 2.2) ends after its header for the same
// reason.
class Id3TagReader
{
public:
    static constexpr std::uint64_t largestTrustedTag = 256 * 1024;

    // 0 walks every tag: for a header found among audio bytes, which may be one by chance and
    // then ends at its first frame header, a few bytes on.
    explicit Id3TagReader(std::uint64_t largestTrusted = largestTrustedTag)
        : m_largestTrusted(largestTrusted)
    {}

    // Takes the tag's next bytes, the first call starting at its header, and returns how many of
    // them belong to the tag. Until the tag ends every byte is taken, but for a header (of the tag
    // or of a frame) cut off at the end of `bytes`: those come again, with more behind them.
    std::size_t feed(const std::uint8_t *bytes, std::size_t count);
    // The tag has ended: no further byte belongs to it.
    bool finished() const { return m_stage == Stage::done; }

private:
    enum class Stage {
        header,
        extendedHeader,
        frameHeader,
        part,    // the bytes of the extended header or of a frame
        padding, // zeros up to the end of the declared body
        rest,    // the rest of the declared body, whatever it holds
        footer,
        done,
    };

    std::size_t readHeader(const std::uint8_t *bytes, std::size_t count);
    std::size_t readExtendedHeader(const std::uint8_t *bytes, std::size_t count);
    std::size_t readFrameHeader(const std::uint8_t *bytes, std::size_t count);
    std::size_t readPadding(const std::uint8_t *bytes, std::size_t count);
    std::size_t skipPart(std::size_t count);
    std::size_t skipRest(std::size_t count);
    std::size_t skipFooter(std::size_t count);
    void partTaken();
    void bodyTaken();
    std::size_t frameHeaderSize() const { return m_version == 2 ? 6 : 10; }

    const std::uint64_t m_largestTrusted;
    Stage m_stage = Stage::header;
    int m_version = 0;
    bool m_footer = false;
    std::uint64_t m_bodyLeft = 0; // declared body bytes not taken yet
    std::uint64_t m_partLeft = 0; // of the extended header, frame or footer being taken
};

} // namespace audio
