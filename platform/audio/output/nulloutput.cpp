#include "platform/audio/output/nulloutput.h"

#include <algorithm>
#include <cmath>

namespace audio {

namespace {
// Each wake-up costs a thread switch; a sound card's period is of the same order. While nothing
// sounds the periods are short, so that a stream that starts is heard without waiting long.
constexpr auto period = std::chrono::milliseconds(20);
constexpr auto quietPeriod = std::chrono::milliseconds(5);

constexpr std::size_t framesIn(std::chrono::milliseconds length)
{
    return Library::outputSampleRate * static_cast<std::size_t>(length.count()) / 1000;
}
constexpr auto maxLag = std::chrono::milliseconds(500);
constexpr float silenceThreshold = 1e-4f; // about -80 dBFS

std::mutex holdMutex;
std::shared_ptr<const std::function<void()>> testHold;

std::shared_ptr<const std::function<void()>> currentHold()
{
    std::lock_guard lock(holdMutex);
    return testHold;
}
} // namespace

void setNullOutputHoldForTesting(std::function<void()> hold)
{
    std::lock_guard lock(holdMutex);
    testHold = hold ? std::make_shared<const std::function<void()>>(std::move(hold)) : nullptr;
}

NullOutput::NullOutput(int captureSeconds)
    : m_captureSize(static_cast<std::size_t>(std::max(0, captureSeconds)) * Library::outputSampleRate *
                    Library::outputChannels)
{
    if (m_captureSize > 0)
        m_capture.reset(new float[m_captureSize]);
}

NullOutput::~NullOutput()
{
    stop();
}

ErrorCode NullOutput::start(RenderCallback render)
{
    if (m_running.exchange(true)) {
        return ErrorCode::Already;
    }
    m_render = std::move(render);
    allowResting();
    setDeviceOpen(true);
    m_thread = std::thread([this] { run(); });
    return ErrorCode::Ok;
}

void NullOutput::stop()
{
    m_running.store(false);
    stopResting();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    setDeviceOpen(false);
}

void NullOutput::run()
{
    std::vector<float> buffer(framesIn(period) * Library::outputChannels);
    auto next = std::chrono::steady_clock::now();
    bool sounding = false;
    // Paced: every frame pulled before has been played out, the last of them by the end of its pull.
    OutputPosition position{0, 0, next};
    auto pullEnds = next;
    beginPulling();
    while (m_running.load()) {
        if (const std::shared_ptr<const std::function<void()>> hold = currentHold()) {
            (*hold)();
        }
        const auto length = sounding ? period : quietPeriod;
        const std::size_t frames = framesIn(length);
        std::fill_n(buffer.begin(), frames * Library::outputChannels, 0.0f);
        const auto pulled = std::chrono::steady_clock::now(); // when the first of these frames sounds
        position.played = position.firstFrame;
        position.at = std::min(pulled, pullEnds);
        const bool wanted = m_render(buffer.data(), frames, position);
        position.firstFrame += frames;
        pullEnds = pulled + std::chrono::nanoseconds(frames * 1'000'000'000 / Library::outputSampleRate);
        sounding = account(buffer.data(), frames, pulled) > 0;
        if (timeToRest(wanted)) {
            setDeviceOpen(false);
            if (!restUntilWoken()) {
                break;
            }
            setDeviceOpen(true);
            next = std::chrono::steady_clock::now();
            continue;
        }
        // Paced by the frames taken, so that the rate stays exact whatever the period.
        next += std::chrono::nanoseconds(frames * 1'000'000'000 / Library::outputSampleRate);
        const auto now = std::chrono::steady_clock::now();
        if (now - next > maxLag) {
            next = now; // the machine was suspended or badly loaded: do not try to catch up
        }
        std::this_thread::sleep_until(next);
    }
}

std::size_t NullOutput::account(const float *samples, std::size_t frames,
                                std::chrono::steady_clock::time_point pulled)
{
    std::size_t nonSilent = 0;
    std::size_t firstNonSilent = frames;
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::fabs(samples[2 * i]) > silenceThreshold ||
            std::fabs(samples[2 * i + 1]) > silenceThreshold) {
            ++nonSilent;
            firstNonSilent = std::min(firstNonSilent, i);
        }
    }
    std::lock_guard lock(m_captureMutex);
    const std::size_t count = frames * 2;
    if (m_captureSize > 0) {
        const std::size_t start = m_captureWritten % m_captureSize;
        const std::size_t first = std::min(count, m_captureSize - start);
        std::copy_n(samples, first, m_capture.get() + start);
        std::copy_n(samples + first, count - first, m_capture.get());
    }
    m_captureWritten += count;
    m_stats.framesConsumed += frames;
    m_stats.nonSilentFrames += nonSilent;
    if (nonSilent > 0 && !m_stats.firstSound) {
        // The frames of one pull sound one after another from the moment of the pull.
        m_stats.firstSound =
            pulled + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(double(firstNonSilent) / Library::outputSampleRate));
    }
    return nonSilent;
}

NullOutputStats NullOutput::stats() const
{
    std::lock_guard lock(m_captureMutex);
    return m_stats;
}

std::vector<float> NullOutput::capture(double seconds) const
{
    std::lock_guard lock(m_captureMutex);
    const auto wanted = static_cast<std::size_t>(std::max(0.0, seconds) * Library::outputSampleRate) * 2;
    const std::size_t count = std::min({wanted, m_captureSize, m_captureWritten});
    std::vector<float> out(count);
    const std::size_t start = m_captureWritten - count;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = m_capture[(start + i) % m_captureSize];
    }
    return out;
}

void NullOutput::reset()
{
    std::lock_guard lock(m_captureMutex);
    m_captureWritten = 0;
    m_stats = {};
}

} // namespace audio
