#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

typedef struct _GstElement GstElement;

namespace gstplayer {

// Where a stream's sound goes.
enum class AudioOutput {
    pulse, // the sound server
    null,  // a sink that takes the sound at playback pace and drops it (tests, benchmarks)
};

// What the null output has taken at its playback time since the stream was made.
struct OutputStats
{
    double audioSeconds = 0; // every buffer, silence included
    double soundSeconds = 0; // buffers holding a sample above silence (about -80 dBFS)
    // The longest time the output waited between the end of one buffer and the next, once it
    // had begun: a dropout, with playback held until audio reached the output again.
    double longestGapSeconds = 0;
};

// Filled from GStreamer's streaming threads, read from any thread.
class OutputMonitor
{
public:
    using Clock = std::chrono::steady_clock;

    // When the first buffer reached the output's input, and (null output only) when it was
    // taken at its playback time.
    std::optional<Clock::time_point> firstArrival() const { return load(m_firstArrival); }
    std::optional<Clock::time_point> firstTaken() const { return load(m_firstTaken); }
    // The same for the latest buffer.
    std::optional<Clock::time_point> lastArrival() const { return load(m_lastArrival); }
    std::optional<Clock::time_point> lastTaken() const { return load(m_lastTaken); }
    OutputStats stats() const;
    // `heard` is called, on a streaming thread, the next time the null output takes audio after
    // awaitHeard(): once for each call. Set before the stream starts.
    void setHeardCallback(std::function<void()> heard) { m_onHeard = std::move(heard); }
    void awaitHeard() { m_awaitingHeard = true; }

    // The next buffer that reaches the output plays at the pipeline's running time while it is
    // paused (see makeOutputBin()); for playback held in pause after its sound ran out.
    void realignNextArrival(bool realign) { m_realign = realign; }
    bool takeRealign() { return m_realign.exchange(false); }

    // Where the latest buffer that reached the output ends, in the stream's time (what the sink's
    // position says once it has played it); none before the first.
    std::optional<std::int64_t> arrivedEnd() const
    {
        const std::int64_t end = m_arrivedEnd.load();
        return end >= 0 ? std::optional(end) : std::nullopt;
    }
    void noteArrivedEnd(std::int64_t end) { m_arrivedEnd.store(end); }
    // How much audio the sound server's sink hands the server before it starts to play, in
    // nanoseconds (its buffer time). Set by makeOutputBin().
    std::int64_t serverStartsAfter() const { return m_serverStartsAfter; }
    void setServerStartsAfter(std::int64_t nanoseconds) { m_serverStartsAfter = nanoseconds; }

    // Whether the output takes audio at its playback time (the null output). Set by makeOutputBin().
    void setTakes(bool takes) { m_takes = takes; }
    bool takes() const { return m_takes; }
    void noteArrival();
    void noteTaken(double seconds, bool sounds);

private:
    static std::optional<Clock::time_point> load(const std::atomic<Clock::rep> &ticks);
    void noteHeard();

    bool m_takes = false;
    std::int64_t m_serverStartsAfter = 0;
    std::function<void()> m_onHeard;
    std::atomic<bool> m_awaitingHeard{false};
    std::atomic<bool> m_realign{false};

    std::atomic<Clock::rep> m_firstArrival{0}; // 0 = none yet
    std::atomic<Clock::rep> m_firstTaken{0};
    std::atomic<Clock::rep> m_lastArrival{0};
    std::atomic<Clock::rep> m_lastTaken{0};
    std::atomic<std::int64_t> m_arrivedEnd{-1};
    mutable std::mutex m_mutex;
    OutputStats m_stats;
    std::optional<Clock::time_point> m_lastEnd;
};

// The audio sink for playbin: `output`'s sink behind a ghost pad, reporting to `monitor` (which
// must outlive the bin's streaming). The null output takes 32-bit float sound at playback pace
// and counts it; the sound server is handed every stream at the rate the other engines play at.
//
// A live stream's first buffer may carry a timestamp far past the start of its segment (live HLS
// with fragmented MP4 segments stamps buffers with the stream's age): the sink would wait that
// long in silence. The bin moves such a segment's running time so that its first buffer plays
// at once; and so too for a buffer that lies past the end of the one before (a stream that lost
// data), which plays right after it. After playback was held in pause, the first buffer that comes
// plays where the pipeline's time stands (OutputMonitor::realignNextArrival()).
GstElement *makeOutputBin(AudioOutput output, OutputMonitor &monitor);

} // namespace gstplayer
