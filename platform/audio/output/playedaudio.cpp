/*
 * Tracks which output frames carried this audio as a ring of spans, so that the moment the latest
 * of them was heard can be worked out from the output's position.
 */
#include "platform/audio/output/playedaudio.h"

#include "platform/audio/audiolibrary.h"

#include <algorithm>

namespace audio {

void PlayedAudio::noteWritten(std::uint64_t first, std::size_t frames)
{
    if (frames == 0) {
        return;
    }
    const std::uint64_t until = first + frames;
    if (m_count > 0) {
        Span &last = m_spans[(m_first + m_count - 1) % capacity];
        // A contiguous write extends the last span. Once the ring is full, the last span is
        // stretched over any gap instead.
        if (last.until == first || m_count == capacity) {
            last.until = until;
            return;
        }
    }
    m_spans[(m_first + m_count) % capacity] = Span{first, until};
    ++m_count;
}

std::optional<std::chrono::steady_clock::time_point> PlayedAudio::notePlayed(const OutputPosition &position)
{
    std::optional<std::chrono::steady_clock::time_point> heard;
    while (m_count > 0) {
        Span &span = m_spans[m_first];
        if (span.from >= position.played) {
            break;
        }
        // The last played frame of this span sounded as long before `at` as the frames after it took.
        const std::uint64_t end = std::min(span.until, position.played);
        const auto after =
            std::chrono::duration<double>(double(position.played - end) / Library::outputSampleRate);
        heard = position.at - std::chrono::duration_cast<std::chrono::steady_clock::duration>(after);
        if (span.until > position.played) {
            // A span that is only partly played keeps just its unplayed frames.
            span.from = position.played;
            break;
        }
        m_first = (m_first + 1) % capacity;
        --m_count;
    }
    return heard;
}

} // namespace audio
