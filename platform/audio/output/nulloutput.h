#pragma once

#include "platform/audio/audiolibrary.h"
#include "platform/audio/output/audiooutput.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

// For tests: called on the pulling thread of every null output before each pull. It may block, and
// the output is held there meanwhile, taking no audio, as a stalled sound server would be. Empty:
// nothing is held.
void setNullOutputHoldForTesting(std::function<void()> hold);

// "No sound": a thread pulls frames at wall-clock pace and keeps a bounded copy of what it got,
// with counters, for tests and for systems without a sound server.
class NullOutput : public AudioOutput
{
public:
    explicit NullOutput(int captureSeconds);
    ~NullOutput() override;

    ErrorCode start(RenderCallback render) override;
    void stop() override;

    NullOutputStats stats() const;
    std::vector<float> capture(double seconds) const;
    void reset();

private:
    void run();
    // Counts and keeps what one pull got; returns how many of its frames were not silent.
    std::size_t account(const float *samples, std::size_t frames,
                        std::chrono::steady_clock::time_point pulled);

    RenderCallback m_render;
    std::thread m_thread;
    std::atomic<bool> m_running{false};

    mutable std::mutex m_captureMutex; // between the pulling thread and readers; never the library's
    // Circular, interleaved stereo. Left uninitialised: its pages take memory only once written,
    // so an output that never sounds costs nothing; only what was written is ever read.
    std::unique_ptr<float[]> m_capture;
    std::size_t m_captureSize = 0;
    std::size_t m_captureWritten = 0; // samples written since the last reset
    NullOutputStats m_stats;
};

} // namespace audio
