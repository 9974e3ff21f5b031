#pragma once

#include "platform/streamplayer/equalizernode.h"
#include "platform/streamplayer/streamplayer.h"
#include "playback/core/baseplayer.h"

#include <QList>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

// The engine of TypePlayer::asPlayer: plays a station through the HTTP audio-stream player with
// a 12-band equaliser node attached. It starts a stream at once (no debounce, no timers, no
// side channel); its states and titles come from the stream player's callbacks, which it moves
// to the main thread before it reports them. Its operations are called on the main thread.
class ASPlayer : public BasePlayer, private streamplayer::StreamPlayerDelegate
{
    Q_OBJECT

public:
    // Centre of each equaliser band, 20 Hz first: the BASS engine's table.
    static const std::vector<float> &frequencies();
    static constexpr float bandwidthOctaves = 0.5f;

    // The one instance; created on first use, never destroyed.
    static ASPlayer *shared();

    // Uses a stream player with the default configuration unless one is given.
    explicit ASPlayer(std::unique_ptr<streamplayer::StreamPlayer> player = nullptr,
                      QObject *parent = nullptr);
    ~ASPlayer() override;

    // The stream player's volume, 0..1.
    float volume() const override;
    void setVolume(float volume) override;
    bool isEqualizerAvailable() const override { return true; }
    void setURL(const QUrl &url) override;
    void play() override;
    void stop() override;
    void setEqualizerPresset(const QList<float> &gains) override;

    // How a state of the stream player is reported to the controller.
    static Playback::PlayState reportedState(streamplayer::PlayerState state);

    std::optional<QUrl> url() const { return m_url; }
    const std::vector<float> &presset() const { return m_presset; }
    streamplayer::StreamPlayer &streamPlayer() { return *m_player; }
    const std::shared_ptr<streamplayer::EqualizerNode> &equalizer() const { return m_equalizer; }

signals:
    // A stream failed with the library's error `libraryCode` (an audio::ErrorCode), just before
    // the failure is reported; a stream that ends by itself reports none.
    void streamFailed(int libraryCode);

private:
    // Stream player thread.
    void streamPlayerStateChanged(streamplayer::PlayerState state, streamplayer::PlayerState previous,
                                  std::uint64_t play) override;
    void streamPlayerMetadataReceived(const streamplayer::StreamMetadata &metadata) override;
    void streamPlayerUnexpectedError(const streamplayer::PlayerError &error, std::uint64_t play) override;
    void streamPlayerDidEnd(std::uint64_t play) override;
    // Main thread: a failure of a play that a newer play or stop has overtaken is not reported.
    void reportFailureOf(std::uint64_t play, std::optional<audio::ErrorCode> error);

    void applyPresset();

    std::unique_ptr<streamplayer::StreamPlayer> m_player;
    std::shared_ptr<streamplayer::EqualizerNode> m_equalizer;
    std::optional<QUrl> m_url;
    std::vector<float> m_presset;
    // The stop made while no one listened (the controller stops every engine before a start): its
    // change to stopped, which comes later from the player's thread, is not told to whoever
    // listens by then.
    std::optional<std::uint64_t> m_unheardStop;
};
