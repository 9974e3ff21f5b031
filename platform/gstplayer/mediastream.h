#pragma once

#include "platform/gstplayer/outputbin.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace gstplayer {

struct BusGate;

// The output named by PELLARIN_AUDIO_OUTPUT: "null" gives AudioOutput::null, anything else pulse.
AudioOutput audioOutputFromEnvironment();

struct MediaStreamOptions
{
    // Extra request headers for the stream's HTTP requests, in order.
    QList<std::pair<QByteArray, QByteArray>> httpHeaders;
    AudioOutput output = audioOutputFromEnvironment();
    // An open (or a new connection after stop()) that has brought no sound to the output by then
    // fails, however slowly bytes keep arriving; and so does a play whose sound has stopped reaching
    // the output for as long (bytes that decode to nothing, such as zeros or a tag without end).
    std::chrono::milliseconds openTimeout{30000};
};

// One stream address in a GStreamer playbin of its own: audio only, software volume. load()
// prerolls it and says whether it can be played; after that it is played, paused and stopped
// through MediaPlayer. Bus messages arrive on GStreamer's threads and are handled on the thread
// that owns this object (the main thread), so every signal is emitted there. The playbin's state
// changes are made on a thread of its own (StateChanges): no call here waits for GStreamer's
// threads, whatever they are doing, and the playbin is freed there once it has reached NULL.
//
// Only http and https addresses are opened, the station's own and every address a playlist
// names, and only the elements of radio streams are plugged (see elementpolicy.h); the stream
// follows redirects only to those schemes. Titles come cleaned as every engine cleans them.
class MediaStream : public QObject
{
    Q_OBJECT

public:
    enum class Status { unknown, readyToPlay, failed };
    Q_ENUM(Status)

    using Clock = std::chrono::steady_clock;

    // Whether `url` is an address this player opens: http or https with a host.
    static bool isPlayableAddress(const QUrl &url);

    // Null when the address is not playable or GStreamer cannot build the player.
    static std::unique_ptr<MediaStream> create(const QUrl &url, MediaStreamOptions options = {});
    ~MediaStream() override;

    QUrl url() const { return m_url; }

    // Connects and prerolls; emits loaded() once, on a later turn: playable when the stream
    // reached its first decoded audio. May be called once.
    void load();
    bool isLoaded() const { return m_loaded; }

    Status status() const { return m_status; }
    bool isPlaybackBufferEmpty() const { return m_bufferEmpty; }
    bool isPlaybackLikelyToKeepUp() const { return m_likelyToKeepUp; }
    QString errorString() const { return m_errorString; }
    // The last title the stream announced (ICY StreamTitle, a title tag), if any.
    std::optional<QString> currentTitle() const { return m_title; }
    // When the first decoded audio reached the output, if it has: when the null output took it at
    // its playback time, or when it reached the sound server's sink once playing.
    std::optional<Clock::time_point> firstSound() const;
    // What the null output has taken so far (nothing for the sound server's output).
    OutputStats outputStats() const;

    // Plays (true) or holds (false) the stream; while no audio reaches the output, playback
    // waits and goes on by itself once it does.
    void setPlaying(bool playing);
    bool isPlayRequested() const { return m_playRequested; }
    // Drops the connection; a later setPlaying(true) connects again.
    void stop();
    // Ends the stream for good: its pipeline goes to NULL. Nothing is emitted afterwards; later
    // plays and stops do nothing.
    void close();
    // Closes every stream of the process, also those let go and waiting for their deletion, and
    // waits at most `wait` until every pipeline has reached NULL, which ends GStreamer's threads:
    // whether they have. For the end of the program, since no thread of GStreamer's may still be
    // plugging elements while the libraries' destructors run. Main thread.
    static bool closeAll(std::chrono::milliseconds wait);

    // The software volume the stream plays at, 0.0 to 1.0.
    double volume() const;
    void setVolume(double volume);

signals:
    void loaded(bool playable);
    void statusChanged();
    void playbackBufferEmptyChanged();
    void playbackLikelyToKeepUpChanged();
    // A new title from the stream; repeats of the same title are left out.
    void titleChanged(const QString &title);
    void endReached();

private:
    struct Pipeline;

    // How long the output may go without audio while the stream plays before its sound counts as
    // run out: far longer than any stream's buffers last.
    static constexpr std::chrono::milliseconds soundGap{300};
    // How often the sound server's sink's position is looked at while the stream sounds, and while
    // its sound has run out (or not begun): its return is told that much later at most.
    static constexpr std::chrono::milliseconds positionLook{50};
    static constexpr std::chrono::milliseconds positionLookWhileSilent{20};

    MediaStream(const QUrl &url, std::unique_ptr<Pipeline> pipeline, std::chrono::milliseconds openTimeout);
    // Calls `method` on a later turn of the stream's thread, unless the stream is closed or gone by
    // then. Any thread.
    static void post(BusGate *gate, void (MediaStream::*method)());
    void onOpenFailed();
    void onPausedWithAudioWaiting();
    std::optional<Clock::time_point> latestSound() const;
    std::optional<Clock::time_point> lastHeard(Clock::time_point now);
    // Watches that sound reaches the output (MediaStreamOptions::openTimeout) from now on.
    void startSoundWatch();
    void checkSound();
    void handleMessage(void *message);
    void onError(const QString &text);
    // While the stream plays: whether audio has reached the output since the latest start of
    // playing or since the sound ran out (then it sounds), or nothing has for soundGap (then its
    // sound has run out). Buffering is said from the one to the other, whatever the network buffer
    // holds; meanwhile playback is held, and goes on the moment audio reaches the output again.
    void watchOutput();
    void onHeard();
    void awaitNewSound();
    bool serverStarting() const;
    void setSoundRanOut(bool ranOut);
    // Holds playback (paused) until audio reaches the output, or lets it go on.
    void setRefilling(bool refilling);
    void onPipelineStateChanged(int newState);
    void onAsyncDone();
    void onTitle(const QString &title);
    void finishLoad(bool playable);
    void applyTargetState();
    void setStatus(Status status);
    void setBufferState(bool empty, bool likelyToKeepUp);

    QUrl m_url;
    std::unique_ptr<Pipeline> m_pipeline;
    bool m_loadStarted = false;
    bool m_loaded = false;
    bool m_playRequested = false;
    bool m_buffering = false; // held in pause until audio reaches the output
    // Nothing has been heard since the latest start of playing, or the sound ran out: buffering is
    // said until audio reaches the output.
    bool m_soundRanOut = true;
    bool m_stopped = false;
    Status m_status = Status::unknown;
    bool m_bufferEmpty = true;
    bool m_likelyToKeepUp = false;
    QString m_errorString;
    std::optional<QString> m_title;
    std::optional<Clock::time_point> m_firstPlaying;
    std::chrono::milliseconds m_openTimeout{0};
    QTimer m_soundWatch;
    QTimer m_outputWatch;
    Clock::time_point m_watchStarted;
    Clock::time_point m_playingSince; // the pipeline's latest start of playing
    Clock::time_point m_soundRanOutAt;
    std::optional<std::int64_t> m_playedPosition; // the sound server's sink's, at the latest look
    std::optional<Clock::time_point> m_positionAdvanced;
    std::optional<std::int64_t> m_silentUntil; // see awaitNewSound()
};

// For tests that must make a stop or a quit come at a given moment of an open: called on the thread
// that adds each element to a stream's pipeline (GStreamer's streaming threads once the open is
// under way, the pipeline's state-change thread for the first ones) with the element's factory
// name, and a check that tells whether the stream is being stopped or closed meanwhile. The hold may
// wait there until it is, or not let go at all (a thread busy with its work). None (the default)
// leaves the elements alone.
using ElementHold = std::function<void(std::string_view factory, const std::function<bool()> &stopping)>;
void setElementHoldForTesting(ElementHold hold);

} // namespace gstplayer
