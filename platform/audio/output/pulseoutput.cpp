#include "platform/audio/output/pulseoutput.h"

#include "platform/audio/audiolibrary.h"

#include <algorithm>
#include <pulse/error.h>
#include <pulse/simple.h>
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

void PulseOutput::run()
{
    std::vector<float> buffer(periodFrames * Library::outputChannels);
    beginPulling();
    while (m_running.load()) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        const bool wanted = m_render(buffer.data(), periodFrames);
        int error = 0;
        // Blocks until the server has room, which paces this loop.
        if (pa_simple_write(m_connection, buffer.data(), buffer.size() * sizeof(float), &error) < 0) {
            break;
        }
        if (timeToRest(wanted)) {
            disconnect();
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
