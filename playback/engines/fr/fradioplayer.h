#pragma once

#include "platform/gstplayer/mediaplayer.h"
#include "platform/gstplayer/mediastream.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class FRadioPlayer;

// Load state of FRadioPlayer.
enum class FRadioPlayerState { urlNotSet = 0, readyToPlay = 1, loading = 2, loadingFinished = 3, error = 4 };
// Playback state of FRadioPlayer.
enum class FRadioPlaybackState { playing = 0, paused = 1, stopped = 2 };

QString description(FRadioPlayerState state);
QString description(FRadioPlaybackState state);
// The state with that raw value; none outside the cases.
std::optional<FRadioPlayerState> fradioPlayerStateFromRaw(int raw);
std::optional<FRadioPlaybackState> fradioPlaybackStateFromRaw(int raw);

// Receiver of FRadioPlayer's reports, on the main thread. The two state callbacks are required;
// the others do nothing unless overridden.
class FRadioPlayerDelegate
{
public:
    virtual ~FRadioPlayerDelegate() = default;

    virtual void radioPlayerPlayerStateDidChange(FRadioPlayer *player, FRadioPlayerState state) = 0;
    virtual void radioPlayerPlaybackStateDidChange(FRadioPlayer *player, FRadioPlaybackState state) = 0;
    virtual void radioPlayerItemDidChange(FRadioPlayer *, const std::optional<QUrl> &) {}
    // Artist and track as split from the title, each none when there is no title.
    virtual void radioPlayerMetadataDidChange(FRadioPlayer *, const std::optional<QString> &,
                                              const std::optional<QString> &)
    {}
    // The title as the stream sent it.
    virtual void radioPlayerRawMetadataDidChange(FRadioPlayer *, const std::optional<QString> &) {}
    virtual void radioPlayerArtworkDidChange(FRadioPlayer *, const std::optional<QUrl> &) {}
};

// A small radio-stream player on the platform media player: given a stream address it loads the
// stream, checks that it holds playable audio, puts it in the player, follows its status and
// buffering, and reads the stream's title. It knows nothing of stations; FRPlayer wraps it.
// Main thread only.
class FRadioPlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(FRadioPlayerState state READ state NOTIFY stateChanged)
    Q_PROPERTY(FRadioPlaybackState playbackState READ playbackState NOTIFY playbackStateChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playbackStateChanged)

public:
    using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

    static FRadioPlayer *shared();

    explicit FRadioPlayer(gstplayer::AudioOutput output = gstplayer::audioOutputFromEnvironment(),
                          QObject *parent = nullptr);
    ~FRadioPlayer() override;

    // Not owned; whoever sets it clears it before going away.
    FRadioPlayerDelegate *delegate() const { return m_delegate; }
    void setDelegate(FRadioPlayerDelegate *delegate) { m_delegate = delegate; }

    std::optional<QUrl> radioURL() const { return m_radioURL; }
    // Every assignment, also of the same address, stops and loads the stream anew.
    void setRadioURL(const std::optional<QUrl> &url);

    bool isAutoPlay() const { return m_isAutoPlay; }
    void setAutoPlay(bool autoPlay) { m_isAutoPlay = autoPlay; }
    bool enableArtwork() const { return m_enableArtwork; }
    void setEnableArtwork(bool enable) { m_enableArtwork = enable; }
    std::optional<HttpHeaders> httpHeaderFields() const { return m_httpHeaderFields; }
    void setHttpHeaderFields(const std::optional<HttpHeaders> &headers) { m_httpHeaderFields = headers; }

    FRadioPlayerState state() const { return m_state; }
    FRadioPlaybackState playbackState() const { return m_playbackState; }
    bool isPlaying() const { return m_playbackState == FRadioPlaybackState::playing; }

    // The player's volume; none while there is no player.
    std::optional<float> volume() const;
    // Values outside 0...1 are ignored. A value set while there is no player is kept for the
    // next one.
    void setVolume(float volume);

    void play();
    void pause();
    void stop();
    void togglePlaying();

    // Ends the threads of every stream for good, for the end of the program; the application's
    // aboutToQuit calls it. The player lives as long as the program, but GStreamer's threads must
    // not: one still plugging an element of an open while the libraries' destructors run brings the
    // program down as it quits. It waits for them EngineQuit::wait at most, and says so there when
    // one outlasts that. Nothing is reported afterwards, and later addresses and plays are ignored.
    // Calling it again does nothing.
    void shutdown();

    // How long a stream may take from its open to its first sound before it fails, however slowly
    // bytes keep coming: the network time-out the other engines use, 30 s, unless set.
    std::chrono::milliseconds openTimeout() const { return m_openTimeout; }
    void setOpenTimeout(std::chrono::milliseconds timeout) { m_openTimeout = timeout; }

    // The platform player and its current stream, for measurements; null while there is none.
    gstplayer::MediaPlayer *mediaPlayer() const { return m_player.get(); }
    std::shared_ptr<gstplayer::MediaStream> playerItem() const { return m_playerItem; }

signals:
    void stateChanged();
    void playbackStateChanged();

private:
    void radioURLDidChange();
    void onLoaded(gstplayer::MediaStream *stream, bool playable);
    void setupPlayer(std::shared_ptr<gstplayer::MediaStream> stream);
    void playerItemDidChange();
    void dropPlayer();
    void failLoading();
    void observe(gstplayer::MediaStream *item);
    void onStatusChanged();
    void onBufferEmptyChanged();
    void onLikelyToKeepUpChanged();
    void onEndReached();
    void timedMetadataDidChange(const std::optional<QString> &rawValue);
    void setState(FRadioPlayerState state);
    void setPlaybackState(FRadioPlaybackState state);
    bool isCurrentItem(QObject *sender) const;

    const gstplayer::AudioOutput m_output;
    FRadioPlayerDelegate *m_delegate = nullptr;
    std::optional<QUrl> m_radioURL;
    bool m_isAutoPlay = true;
    bool m_enableArtwork = true;
    std::optional<HttpHeaders> m_httpHeaderFields;
    FRadioPlayerState m_state = FRadioPlayerState::urlNotSet;
    FRadioPlaybackState m_playbackState = FRadioPlaybackState::stopped;
    std::unique_ptr<gstplayer::MediaPlayer> m_player;
    std::shared_ptr<gstplayer::MediaStream> m_lastPlayerItem;
    std::shared_ptr<gstplayer::MediaStream> m_playerItem;
    // The stream being loaded; replaced or dropped by a new address and by stop, so a load that
    // finishes late never plays.
    std::shared_ptr<gstplayer::MediaStream> m_loadingItem;
    // The volume for the next player, remembered while there is none.
    float m_volume = 1.0f;
    std::chrono::milliseconds m_openTimeout = gstplayer::MediaStreamOptions().openTimeout;
    bool m_shutDown = false;
};
