#pragma once

#include "platform/audio/audioerror.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace audio {

// Where the output's frames stand, counted since it started (rests included, so the counts only
// grow): `firstFrame` is the number of the first frame the render call fills, and the device had
// played out `played` frames by `at`, the moment the last of them was heard. Audio is heard when
// the device plays it, not when it is handed over: a sound server holds what it is given for its
// latency, and starts only once it holds enough.
struct OutputPosition
{
    std::uint64_t firstFrame = 0;
    std::uint64_t played = 0;
    std::chrono::steady_clock::time_point at;
};

// Fills `frames` interleaved stereo frames at 44.1 kHz. Called on the output's own thread.
// Returns whether anything is to be heard (a stream plays or waits for data); while nothing is,
// the output may rest.
using RenderCallback =
    std::function<bool(float *interleaved, std::size_t frames, const OutputPosition &position)>;

// A sink that pulls audio at its own pace from a render callback.
//
// An output that has had nothing to play for its rest period closes its device (a sound server
// stream held open costs wake-ups and keeps the sound card from suspending) and its thread
// sleeps until wake(), which opens the device again.
class AudioOutput
{
public:
    static constexpr std::size_t maxFramesPerPull = 2048;
    static constexpr std::chrono::milliseconds defaultRest{3000};

    virtual ~AudioOutput() = default;

    // Opens the device and starts pulling. Ok, or the reason it cannot play.
    virtual ErrorCode start(RenderCallback render) = 0;
    // Stops pulling and closes the device; the callback is not called after this returns.
    virtual void stop() = 0;

    // Something is about to play: a resting output opens its device again, and a running one
    // keeps it open for at least another rest period.
    void wake();
    void setRestPeriod(std::chrono::milliseconds period) { m_restMs.store(period.count()); }
    // True while the device is open: started, and neither resting nor stopped.
    bool isDeviceOpen() const { return m_deviceOpen.load(); }

protected:
    // Output thread, once pulling starts.
    void beginPulling();
    // Output thread, after each pull: true when nothing has been wanted for the rest period.
    bool timeToRest(bool wanted);
    // Output thread, with the device closed: sleeps until wake() or stopResting(). False when
    // the output is stopping.
    bool restUntilWoken();
    // stop(): ends a rest at once, and every rest to come.
    void stopResting();
    // start(): rests end only through wake() again.
    void allowResting();
    void setDeviceOpen(bool open) { m_deviceOpen.store(open); }

private:
    std::atomic<std::int64_t> m_restMs{defaultRest.count()};
    std::atomic<bool> m_deviceOpen{false};

    std::mutex m_mutex;
    std::condition_variable m_woken;
    std::uint64_t m_wakeups = 0; // under m_mutex
    bool m_stopping = false;     // under m_mutex

    // Output thread only.
    std::uint64_t m_seenWakeups = 0;
    std::chrono::steady_clock::time_point m_lastWanted;
};

} // namespace audio
