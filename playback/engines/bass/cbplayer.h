#pragma once

#include "platform/audio/soundwatch.h"
#include "playback/core/baseplayer.h"
#include "playback/engines/bass/bassengine.h"
#include "playback/metadata/metadatamanager.h"

#include <QDateTime>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

struct CBPlayerTiming
{
    std::chrono::milliseconds debounce{1000};  // play requests closer than this start once
    std::chrono::milliseconds startPause{100}; // between the debounce and the stream start
    std::chrono::milliseconds tagInterval{1000};
    std::chrono::milliseconds hlsTagInterval{3000};
    // How often a stream whose sound has run out is looked at, to say it plays again.
    std::chrono::milliseconds soundLookInterval{100};
};

// The engine of TypePlayer::cbPlayer: plays a station through BassEngine. Lives on the main
// thread. Play requests are debounced; the start runs step by step on the engine and is dropped
// at the next step once a stop or a newer start has replaced it; while a stream plays its tags
// are polled. It is reported as playing once its audio is heard (played out by the output's device),
// as buffering once none has been for audio::SoundWatch::gap (300 ms), until audio is heard again.
class CBPlayer : public BasePlayer
{
    Q_OBJECT

public:
    using Timing = CBPlayerTiming;

    // The one instance, on the shared audio library; created on first use, never destroyed.
    static CBPlayer *shared();

    // Creates its own BassEngine on the shared library unless one is given.
    explicit CBPlayer(std::unique_ptr<BassEngine> engine = nullptr, Timing timing = Timing(),
                      QObject *parent = nullptr);
    ~CBPlayer() override;

    void setVolume(float volume) override;
    bool isEqualizerAvailable() const override { return true; }
    void setCustomMetadata(const std::optional<QString> &url, const std::optional<QString> &regex) override;
    void setURL(const QUrl &url) override;
    void play() override;
    void playRequestedEarlier(std::chrono::milliseconds waited) override;
    void stop() override;
    void setEqualizerPresset(const QList<float> &gains) override;
    // What the program's quit does: stops, and ends the library's threads before it returns, so
    // none is reading or decoding while the program's libraries go. Later plays do nothing.
    void shutdown();

    static bool isHLSStream(const QUrl &url);

    std::optional<QUrl> currentURL() const { return m_currentURL; }
    bool isHLS() const { return m_isHLS; }
    std::optional<MetadataManager::CustomMetadata> customMetadata() const { return m_customMetadata; }
    QDateTime needPlay() const { return m_needPlay; }
    BassEngine &engine() { return *m_bass; }

signals:
    // The debounce has fired and the stream start begins (after the short pause).
    void startingPlayback();
    // The current start failed (reported as stopped); `libraryCode` is the audio library's
    // audio::ErrorCode, -1 when there was no stream to start.
    void streamFailed(int libraryCode);

private:
    void startPlayback();
    void playStream(quint64 start, const QUrl &url);
    void onStreamCreated(quint64 start, const BassStreamResult &result);
    void onChannelStarted(quint64 start, const std::optional<BassError> &error);
    void onTagTick();
    void lookAtSound();
    void scheduleSoundLook();
    void onStreamEnded(audio::ErrorCode reason);
    void startMetadataTimer();
    void stopMetadataTimer();
    bool isCurrent(quint64 start) const { return start == m_startGeneration; }
    void reportState(Playback::PlayState state);
    void reportTitle(const TrackTitle &title);

    const Timing m_timing;
    std::optional<QUrl> m_currentURL;
    QTimer m_timer; // tag polling
    bool m_isHLS = false;
    std::optional<MetadataManager::CustomMetadata> m_customMetadata;
    std::unique_ptr<BassEngine> m_bass;
    // Bumped by every stop and every start (when the debounce fires); a start step that returns
    // to find it changed belongs to a replaced start and ends quietly.
    quint64 m_startGeneration = 0;
    std::vector<float> m_presset;
    // Whether the playing stream sounds, from its start on; buffering was reported until it is first
    // heard and while it has run out (m_stalled), playing follows when it sounds.
    std::optional<audio::SoundWatch> m_soundWatch;
    QTimer m_soundTimer;
    bool m_stalled = false;
    std::optional<Playback::PlayState> m_reported; // each state is told once, when it changes
    QDateTime m_needPlay;
    QTimer m_debounce;
    bool m_shutDown = false;
};
