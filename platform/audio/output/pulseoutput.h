#pragma once

#include "platform/audio/output/audiooutput.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

struct pa_simple;

namespace audio {

// Playback through the PulseAudio server (PipeWire desktops serve the same protocol). A resting
// output has no stream on the server.
class PulseOutput : public AudioOutput
{
public:
    explicit PulseOutput(std::string applicationName);
    ~PulseOutput() override;

    ErrorCode start(RenderCallback render) override;
    void stop() override;

private:
    // Opens the stream on the server; false when the server cannot be reached.
    bool connect();
    void disconnect();
    void run();
    std::uint64_t playedByServer(std::uint64_t written) const;

    std::string m_applicationName;
    RenderCallback m_render;
    pa_simple *m_connection = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

} // namespace audio
