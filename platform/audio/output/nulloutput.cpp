#include "platform/audio/output/nulloutput.h"

#include <algorithm>
#include <cmath>

namespace audio {

namespace {
constexpr std::size_t periodFrames = Library::outputSampleRate / 100; // 10 ms
constexpr auto period = std::chrono::milliseconds(10);
constexpr auto maxLag = std::chrono::milliseconds(500);
constexpr float silenceThreshold = 1e-4f; // about -80 dBFS
} // namespace

NullOutput::NullOutput(int captureSeconds)
    : m_capture(static_cast<std::size_t>(std::max(1, captureSeconds)) * Library::outputSampleRate *
                Library::outputChannels)
{}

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
    m_thread = std::thread([this] { run(); });
    return ErrorCode::Ok;
}

void NullOutput::stop()
{
    m_running.store(false);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void NullOutput::run()
{
    std::vector<float> buffer(periodFrames * Library::outputChannels);
    auto next = std::chrono::steady_clock::now();
    while (m_running.load()) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        m_render(buffer.data(), periodFrames);
        account(buffer.data(), periodFrames);
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (now - next > maxLag) {
            next = now; // the machine was suspended or badly loaded: do not try to catch up
        }
        std::this_thread::sleep_until(next);
    }
}

void NullOutput::account(const float *samples, std::size_t frames)
{
    std::size_t nonSilent = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::fabs(samples[2 * i]) > silenceThreshold ||
            std::fabs(samples[2 * i + 1]) > silenceThreshold) {
            ++nonSilent;
        }
    }
    std::lock_guard lock(m_captureMutex);
    for (std::size_t i = 0; i < frames * 2; ++i) {
        m_capture[(m_captureWritten + i) % m_capture.size()] = samples[i];
    }
    m_captureWritten += frames * 2;
    m_stats.framesConsumed += frames;
    m_stats.nonSilentFrames += nonSilent;
    if (nonSilent > 0 && !m_stats.firstSound) {
        m_stats.firstSound = std::chrono::steady_clock::now();
    }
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
    const std::size_t count = std::min({wanted, m_capture.size(), m_captureWritten});
    std::vector<float> out(count);
    const std::size_t start = m_captureWritten - count;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = m_capture[(start + i) % m_capture.size()];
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
