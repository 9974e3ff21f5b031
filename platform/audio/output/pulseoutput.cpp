#include "platform/audio/output/pulseoutput.h"

#include "platform/audio/audiolibrary.h"

#include <algorithm>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <pulse/timeval.h>
#include <vector>

namespace audio {

namespace {
constexpr std::size_t periodFrames = Library::outputSampleRate / 50; // 20 ms per write
constexpr std::uint32_t targetLatencyMs = 100;
} // namespace

PulseOutput::PulseOutput(std::string applicationName)
    : m_applicationName(std::move(applicationName))
{}

PulseOutput::~PulseOutput()
{
    stop();
}

bool PulseOutput::connect()
{
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = Library::outputSampleRate;
    spec.channels = Library::outputChannels;

    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(targetLatencyMs * 1000, &spec));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);

    int error = 0;
    m_connection = pa_simple_new(nullptr, m_applicationName.c_str(), PA_STREAM_PLAYBACK, nullptr, "Radio",
                                 &spec, nullptr, &attributes, &error);
    setDeviceOpen(m_connection != nullptr);
    return m_connection != nullptr;
}

void PulseOutput::disconnect()
{
    if (m_connection) {
        int error = 0;
        pa_simple_flush(m_connection, &error);
        pa_simple_free(m_connection);
        m_connection = nullptr;
    }
    setDeviceOpen(false);
}

ErrorCode PulseOutput::start(RenderCallback render)
{
    if (m_running.load()) {
        return ErrorCode::Already;
    }
    if (!connect()) {
        return ErrorCode::Driver;
    }
    m_render = std::move(render);
    allowResting();
    m_running.store(true);
    m_thread = std::thread([this] { run(); });
    return ErrorCode::Ok;
}

void PulseOutput::stop()
{
    m_running.store(false);
    stopResting();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    disconnect();
}

// What the server has played out of this connection's frames: those written, less the ones it still
// holds (its latency). It starts to play only once it holds enough, and stands still while it
// takes nothing.
std::uint64_t PulseOutput::playedByServer(std::uint64_t written) const
{
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(m_connection, &error);
    if (latency == static_cast<pa_usec_t>(-1)) {
        return 0; // not known yet: nothing counts as played
    }
    const std::uint64_t held = latency * Library::outputSampleRate / PA_USEC_PER_SEC;
    return written > held ? written - held : 0;
}

void PulseOutput::run()
{
    std::vector<float> buffer(periodFrames * Library::outputChannels);
    OutputPosition position{0, 0, std::chrono::steady_clock::now()};
    // Frames written before the current connection: what a closed connection still held was
    // dropped, never played.
    std::uint64_t connectionStart = 0;
    beginPulling();
    while (m_running.load()) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        const bool wanted = m_render(buffer.data(), periodFrames, position);
        int error = 0;
        // Blocks until the server has room, which paces this loop.
        if (pa_simple_write(m_connection, buffer.data(), buffer.size() * sizeof(float), &error) < 0) {
            break;
        }
        position.firstFrame += periodFrames;
        position.played = std::max(position.played,
                                   connectionStart + playedByServer(position.firstFrame - connectionStart));
        position.at = std::chrono::steady_clock::now();
        if (timeToRest(wanted)) {
            disconnect();
            connectionStart = position.firstFrame;
            position.played = position.firstFrame;
            // A server that cannot be reached when something wants to play again leaves the
            // output resting until the next wake-up.
            while (restUntilWoken()) {
                if (connect()) {
                    break;
                }
            }
            if (!m_connection) {
                break;
            }
        }
    }
}

} // namespace audio
