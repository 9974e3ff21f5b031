#pragma once

#include "platform/audio/audioerror.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace audio {

class InputStream;

// Places in a feed's reading where a test may hold the decoding thread, to stop or quit right there.
enum class FeedMoment {
    tagBegins,        // a tag's header has been read, and none of its body yet
    manyWithoutAudio, // inside FFmpeg's read, the demuxer has been handed a quarter of its budget
                      // without a frame decoded
    zerosInFront      // zeros in front of what a demuxer reads are being dropped, a chunk of them gone
};
// Called on the decoding thread at each moment; it may block until `stopping()` says the reads
// were stopped (an abort, or the time limit). Empty: nothing is held. For tests only.
using FeedHold = std::function<void(FeedMoment, const std::function<bool()> &stopping)>;
void setFeedHoldForTesting(FeedHold hold);

// What FFmpeg's demuxer is handed of an input. Two things are kept from it by construction, not
// by recognising one byte pattern after another:
//
// - ID3v2 tags, dropped as they come, with the zeros of padding behind them, holding none of
//   their bytes: those in front of what a demuxer reads, and, in raw MP3 and ADTS streams, any
//   that starts later (a server playing files one after another sends each file's tag). FFmpeg's
//   MP3 parser would keep every byte it cannot sync on, a tag of padding whole.
// - Zeros in front of what a demuxer reads, however many (a station that goes on air with seconds
//   of them before its first frame), dropped as they come but for the last three, which may begin
//   an MP4 box's size. Containers look for their first frame or page within a few KiB at most.
// - More than a budget of bytes without a decoded frame coming of them. Past it the demuxer is
//   handed nothing more (spent()); the decoder then lets go of it, with all it holds, and starts a
//   new one on the bytes that follow. Junk or zeros without end cost a bounded amount of memory,
//   whatever they are. While a container's demuxer reads the header in front of its audio (an Ogg
//   stream's comment packet may carry a picture of megabytes), a larger budget holds, which the
//   header must fit: a demuxer that has not finished its header within it never would
//   (headerTooLarge()), and after the header the budget counts from its end.
//
// No audio for the time limit, whatever bytes still come, ends the reads with Timeout, as an open
// that gives no audio ends. All but the abort flag belongs to the decoding thread.
class DemuxerFeed
{
public:
    struct Limits
    {
        std::size_t bytesWithoutAudio = 4 * 1024 * 1024;
        std::chrono::milliseconds timeWithoutAudio{30000};
        // What a container's demuxer may be handed while it reads its header.
        std::size_t bytesOfHeader = 16 * 1024 * 1024;
    };

    struct Counts
    {
        std::uint64_t skipped = 0;             // bytes of ID3v2 tags, of the zeros behind them and in front
        std::size_t largestHeld = 0;           // the most bytes waiting here at once
        std::uint64_t demuxed = 0;             // bytes handed to demuxers, in all
        std::uint64_t largestWithoutAudio = 0; // the most handed to one demuxer without a frame decoded
        int restarts = 0;                      // demuxers let go of for want of audio
    };

    DemuxerFeed(InputStream &input, std::shared_ptr<std::atomic<bool>> abort, Limits limits);

    // A new demuxer reads from here on: its budget is whole, and a tag in front of what it reads is
    // dropped whatever the stream's format. After one that spent its budget, it reads the last
    // bytes that one was handed again: where audio comes back just as the budget ends, what the
    // old demuxer had not made a frame of yet is not lost with it.
    void startDemuxer();
    // The demuxer reads a container's header from here on: until headerRead(), its budget is
    // Limits::bytesOfHeader.
    void beginHeader() { m_readingHeader = true; }
    // The header has been read: the budget counts from here.
    void headerRead();
    // The demuxer was handed the header's budget without finishing the header.
    bool headerTooLarge() const { return m_readingHeader && m_spent; }
    // Tags are looked for wherever they start (raw MP3 and ADTS), or only in front of what a
    // demuxer reads (containers, which may carry ID3 tags inside their own packets).
    void lookForTagsAnywhere(bool anywhere) { m_tagsAnywhere = anywhere; }

    // Up to `count` bytes the demuxer will read first, to judge the format by; fewer when the input
    // ends or fails or the reads stop.
    std::span<const std::uint8_t> front(std::size_t count);
    // Lets go of up to `count` bytes in front, which no demuxer could take.
    void dropFront(std::size_t count);
    // The demuxer's read: at least one byte into `buffer`, 0 at the end of the input or of the
    // budget, -1 once the reads have stopped (failure, abort, time limit).
    long read(std::uint8_t *buffer, std::size_t size);

    // The time limit counts from now.
    void restartClock();
    // A frame was decoded: the budget and the time limit start again.
    void audioDecoded();

    // The abort flag is set or the time limit has passed: nothing more is read.
    bool interrupted();
    // The demuxer has been handed its budget without a frame decoded.
    bool spent() const { return m_spent; }
    // The input has ended, failed, or the reads were stopped.
    bool stopped() const { return m_ended || m_failed || m_timedOut || m_abort->load(); }
    // Why no byte comes any more: Aborted, Timeout, the input's own error, or Ended.
    ErrorCode stopReason() const;

    const Counts &counts() const { return m_counts; }

private:
    bool readMore(std::size_t count);
    std::size_t pendingSize() const { return m_pending.size() - m_offset; }
    const std::uint8_t *pendingData() const { return m_pending.data() + m_offset; }
    void drop(std::size_t count);
    bool startsLikeTag(std::size_t at) const;
    std::size_t bytesBeforeNextTag() const;
    bool dropTagInFront();
    bool dropZerosInFront();
    void skipTag(bool walked);
    void skipZeros();
    void hold(FeedMoment moment);
    void keepServed(const std::uint8_t *bytes, std::size_t count);
    std::size_t budget() const
    {
        return m_readingHeader ? m_limits.bytesOfHeader : m_limits.bytesWithoutAudio;
    }

    InputStream &m_input;
    const std::shared_ptr<std::atomic<bool>> m_abort;
    const Limits m_limits;

    std::vector<std::uint8_t> m_pending; // read, not handed on yet: from m_offset on
    std::size_t m_offset = 0;
    std::vector<std::uint8_t> m_lastServed; // the last bytes handed to the demuxer, oldest first
    bool m_tagsAnywhere = false;
    bool m_servedToDemuxer = false;        // the current demuxer has read a byte
    bool m_readingHeader = false;          // the current demuxer reads a container's header
    std::uint64_t m_givenWithoutAudio = 0; // to the current demuxer since its last frame
    bool m_spent = false;
    bool m_ended = false;
    bool m_failed = false;
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_deadline;
    Counts m_counts;
};

} // namespace audio
