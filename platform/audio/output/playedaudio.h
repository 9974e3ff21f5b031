#pragma once

#include "platform/audio/output/audiooutput.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace audio {

// When one stream's audio was last heard, by the output's played position: the frames the stream
// gave are noted by their numbers as they are handed to the output, and count as heard once the
// device has played them out. Output thread only.
class PlayedAudio
{
public:
    // The stream's audio fills frames [first, first + frames).
    void noteWritten(std::uint64_t first, std::size_t frames);
    // The device has played up to `position`: when the stream's audio was last heard, if any of it
    // has been since the last call.
    std::optional<std::chrono::steady_clock::time_point> notePlayed(const OutputPosition &position);
    void clear() { m_count = 0; }

private:
    struct Span
    {
        std::uint64_t from = 0;
        std::uint64_t until = 0;
    };
    // Spans not yet played out, oldest first. Only the device's latency lies between the written
    // and the played position, so a few are pending; when more are, the newest two are joined
    // (the silence between them then counts as the stream's, which only shortens a stall).
    static constexpr std::size_t capacity = 64;
    std::array<Span, capacity> m_spans{};
    std::size_t m_first = 0;
    std::size_t m_count = 0;
};

} // namespace audio
