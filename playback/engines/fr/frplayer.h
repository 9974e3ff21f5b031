#pragma once

#include "playback/core/baseplayer.h"
#include "playback/engines/fr/fradioplayer.h"

#include <QUrl>
#include <cstdint>
#include <optional>

// The engine of TypePlayer::frPlayer: plays through the media-player core FRadioPlayer and turns
// its reports into BasePlayerDelegate reports, on a later turn of the main thread. It has no
// equaliser and no side channel. Main thread only.
//
// What it reports follows what can be heard: buffering from a play request until the stream
// sounds (and while it refills), playing while it sounds, stopped when it ends, fails or is
// stopped, paused when paused. A stream that fails or ends by itself is also reported as failed,
// unless a newer play or stop has come before the report.
class FRPlayer : public BasePlayer, public FRadioPlayerDelegate
{
    Q_OBJECT

public:
    // The one instance, on FRadioPlayer::shared(); created on first use, never destroyed.
    static FRPlayer *shared();

    // `player` is not owned and must outlive the engine.
    explicit FRPlayer(FRadioPlayer *player, QObject *parent = nullptr);
    ~FRPlayer() override;

    FRadioPlayer *player() const { return m_player; }
    std::optional<QUrl> url() const { return m_url; }

    void setDelegate(BasePlayerDelegate *delegate) override;
    void setVolume(float volume) override;
    void setURL(const QUrl &url) override;
    void play() override;
    void stop() override;

    // FRadioPlayerDelegate
    void radioPlayerPlayerStateDidChange(FRadioPlayer *player, FRadioPlayerState state) override;
    void radioPlayerPlaybackStateDidChange(FRadioPlayer *player, FRadioPlaybackState state) override;
    void radioPlayerMetadataDidChange(FRadioPlayer *player, const std::optional<QString> &artistName,
                                      const std::optional<QString> &trackName) override;
    void radioPlayerRawMetadataDidChange(FRadioPlayer *player,
                                         const std::optional<QString> &rawValue) override;
    void radioPlayerArtworkDidChange(FRadioPlayer *player, const std::optional<QUrl> &artworkURL) override;

private:
    Playback::PlayState audibleState() const;
    void publishState();
    // On a later turn, unless a play or stop has come meanwhile: the failure was that of a stream
    // that is gone.
    void reportFailureOfThisPlay();
    // Runs `work` (a report) on a later turn, unless the delegate has been set meanwhile: a report
    // is told to the delegate it was made for, and one made while there was none (the controller
    // stops every engine before a start) to no one.
    void later(std::function<void()> work);

    FRadioPlayer *m_player;
    std::optional<QUrl> m_url;
    // Set by play, cleared by stop: a stream that loads is on its way to be heard.
    bool m_playRequested = false;
    // While play or stop runs, the core's passing states are not reported, only where it ends.
    bool m_inOperation = false;
    // Counted up by every play and stop.
    std::uint64_t m_play = 0;
    std::optional<Playback::PlayState> m_reported;
    // Counted up by every setDelegate().
    std::uint64_t m_delegateChanges = 0;
};
