/*
 * Builds the BASS-like, audio-stream and media-player engines, each set to the null output and
 * bounded by the given network time-out. It then registers a factory for each in the player
 * registry, and each factory returns the member held here. The destructor detaches and stops all
 * three, and then waits for the BASS engine to go idle before the members are destroyed.
 */
#pragma once

#include "platform/streamplayer/streamplayer.h"
#include "playback/core/playerregistry.h"
#include "playback/engines/as/asplayer.h"
#include "playback/engines/bass/cbplayer.h"
#include "playback/engines/fr/fradioplayer.h"
#include "playback/engines/fr/frplayer.h"

#include <chrono>
#include <memory>
#include <vector>

namespace TestSupport {

// The three engines on their null outputs, with the network time-out given, in the player registry
// as the program registers them. They stop and forget their delegate when it goes.
class RegisteredNullEngines
{
public:
    explicit RegisteredNullEngines(int netTimeoutMs)
    {
        BassEngineConfig bassConfig;
        bassConfig.output = audio::OutputKind::Null;
        bassConfig.nullCaptureSeconds = 0;
        bassConfig.netTimeoutMs = netTimeoutMs;
        CBPlayer::Timing timing;
        timing.debounce = std::chrono::milliseconds(0);
        m_bass = std::make_unique<CBPlayer>(std::make_unique<BassEngine>(m_library, bassConfig), timing);

        auto configuration = streamplayer::PlayerConfiguration::fromEnvironment();
        configuration.output = audio::OutputKind::Null;
        configuration.nullCaptureSeconds = 0;
        // The one time-out bounds both connecting and each read, as the BASS config's single
        // netTimeoutMs does.
        configuration.input.connectTimeoutMs = netTimeoutMs;
        configuration.input.readTimeoutMs = netTimeoutMs;
        m_stream = std::make_unique<ASPlayer>(std::make_unique<streamplayer::StreamPlayer>(configuration));

        m_core = std::make_unique<FRadioPlayer>(gstplayer::AudioOutput::null);
        m_core->setOpenTimeout(std::chrono::milliseconds(netTimeoutMs));
        // FRPlayer gets only a raw pointer to m_core, which stays owned here. m_core is declared
        // before m_media, so it is destroyed after the player that uses it.
        m_media = std::make_unique<FRPlayer>(m_core.get());

        // The factories capture this, so every registry look-up gets the same instance, and this
        // object must outlive those look-ups.
        PlayerRegistry::registerEngine(TypePlayer::cbPlayer,
                                       [this] { return static_cast<BasePlayer *>(m_bass.get()); });
        PlayerRegistry::registerEngine(TypePlayer::asPlayer,
                                       [this] { return static_cast<BasePlayer *>(m_stream.get()); });
        PlayerRegistry::registerEngine(TypePlayer::frPlayer,
                                       [this] { return static_cast<BasePlayer *>(m_media.get()); });
    }

    ~RegisteredNullEngines()
    {
        // The delegate is dropped before each stop, so nothing the stop reports reaches it.
        for (BasePlayer *engine : std::vector<BasePlayer *>{m_bass.get(), m_stream.get(), m_media.get()}) {
            engine->setDelegate(nullptr);
            engine->stop();
        }
        // Waiting here finishes the BASS engine's work while m_library, destroyed last, still
        // exists.
        m_bass->engine().waitForIdle();
    }

    RegisteredNullEngines(const RegisteredNullEngines &) = delete;
    RegisteredNullEngines &operator=(const RegisteredNullEngines &) = delete;

private:
    audio::Library m_library; // before the engine that sets it up
    std::unique_ptr<CBPlayer> m_bass;
    std::unique_ptr<ASPlayer> m_stream;
    std::unique_ptr<FRadioPlayer> m_core;
    std::unique_ptr<FRPlayer> m_media;
};

} // namespace TestSupport
