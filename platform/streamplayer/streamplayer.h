#pragma once

#include "platform/audio/audiolibrary.h"
#include "platform/audio/input/inputstream.h"
#include "platform/audio/output/playedaudio.h"
#include "platform/audio/soundwatch.h"
#include "platform/streamplayer/effectnode.h"
#include "platform/streamplayer/icymetadata.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace audio {
class AudioOutput;
class Channel;
class NullOutput;
class StreamDecoder;
} // namespace audio

namespace streamplayer {

// What the player is doing. A new player is `ready`; play() makes it `buffering` until the first
// audio of the stream has reached the output, then `playing`; it goes back to `buffering` once no
// audio has reached the output for audio::SoundWatch::gap (300 ms), and is `playing` again as soon
// as audio does. stop() and the end of a stream make it `stopped`, a failure `error`.
// `running`, `paused` and `disposed` belong to the state set callers map, but this player never
// enters them: it has no pause and announces nothing once it is being destroyed.
enum class PlayerState { ready, running, playing, buffering, paused, stopped, error, disposed };

std::string_view stateName(PlayerState state);

struct PlayerError
{
    audio::ErrorCode code = audio::ErrorCode::Unknown;
    std::string message; // English, for diagnostics
};

struct PlayerConfiguration
{
    audio::OutputKind output = audio::OutputKind::Pulse;
    std::string applicationName = "Pellarin"; // shown by the sound server
    int nullCaptureSeconds = 10;              // what the null output keeps for inspection (0: counters only)
    // User agent, network time-outs, playlists. connectTimeoutMs also bounds a whole open: a
    // stream whose audio has not reached the output within it fails with Timeout, and so does a
    // stream that has played and then gives no audio for as long, whatever bytes still come.
    audio::InputConfig input;
    int bufferMs = 5000;                             // decoded audio kept ahead of the output
    int resamplerQuality = 2;                        // 0 (fastest) .. 4 (best)
    std::chrono::milliseconds metadataInterval{250}; // how often the stream's metadata is looked at

    // The defaults, with the output named by PELLARIN_AUDIO_OUTPUT ("null" or "pulse").
    static PlayerConfiguration fromEnvironment();
};

// Receives what the player reports. Every call comes from the player's own thread, one at a
// time and in the order things happened; the player holds no lock meanwhile, so a receiver may
// call back into it.
class StreamPlayerDelegate
{
public:
    virtual ~StreamPlayerDelegate() = default;

    // `play` is the number of the play or stop the change belongs to (see StreamPlayer::latestPlay()).
    virtual void streamPlayerStateChanged(PlayerState state, PlayerState previous, std::uint64_t play) = 0;
    // The fields of a new in-band metadata block, e.g. {"StreamTitle": "Artist - Song"}.
    virtual void streamPlayerMetadataReceived(const StreamMetadata &metadata) = 0;
    // A stream could not be opened or broke off; the `error` state follows. `play` is the number of
    // the play it concerns (see StreamPlayer::latestPlay()).
    virtual void streamPlayerUnexpectedError(const PlayerError &error, std::uint64_t play) = 0;
    // The stream that played ended by itself (its server closed the connection, its body ran
    // out), not by stop() or play(); the `stopped` state follows.
    virtual void streamPlayerDidEnd(std::uint64_t play) { (void)play; }
};

// Plays one HTTP or Icecast audio stream through a small graph of its own:
//
//   stream source -> effect nodes, in the order attached -> volume -> output
//
// The source is the audio library's network input and decoder (MP3, AAC, FLAC, Ogg...; PLS and
// M3U playlists are followed). HLS is not played: such an address ends in the `error` state.
// The output (PulseAudio, or the null output for tests) is open only while a stream is wanted.
// Every operation returns at once and may be called from any thread.
class StreamPlayer
{
public:
    explicit StreamPlayer(PlayerConfiguration configuration = PlayerConfiguration::fromEnvironment());
    // Stops and waits for the player's threads; no delegate call follows.
    ~StreamPlayer();
    // What the destructor does, for an owner that must end the player's threads before the
    // program's libraries go but keeps the object: later plays are ignored. Calling it again
    // does nothing.
    void shutdown();
    StreamPlayer(const StreamPlayer &) = delete;
    StreamPlayer &operator=(const StreamPlayer &) = delete;

    // Not owned; clear it before the receiver goes away.
    void setDelegate(StreamPlayerDelegate *delegate);
    StreamPlayerDelegate *delegate() const;

    // Starts streaming `url`, replacing whatever plays or is still opening.
    void play(const std::string &url);
    // Ends playback at once and drops any request still opening.
    void stop();

    PlayerState state() const;
    // The number of the latest play() or stop(), counted up by each. A report carries the number of
    // the play it concerns: one that no longer matches was overtaken by a newer play or stop.
    std::uint64_t latestPlay() const;
    // The address of the stream playing or being opened; "" when none is.
    std::string url() const;

    // 0..1, applied from the next output period on, also to later streams.
    void setVolume(float volume);
    float volume() const;

    // A node attached twice stays in the graph once; detaching one that is not attached does
    // nothing.
    void attach(std::shared_ptr<EffectNode> node);
    void detach(const std::shared_ptr<EffectNode> &node);
    std::vector<std::shared_ptr<EffectNode>> attachedNodes() const;

    // The null output's counters and its last `seconds` of interleaved stereo; none / empty with
    // another output.
    std::optional<audio::NullOutputStats> nullOutputStats() const;
    std::vector<float> nullOutputCapture(double seconds) const;
    void resetNullOutput();
    // Whether the output holds its device open: only while a stream plays or is being opened.
    bool isOutputOpen() const;

private:
    struct Source;
    struct OpenRequest;
    struct Notice;
    enum class Activity : std::uint8_t;
    using EffectList = std::vector<std::shared_ptr<EffectNode>>;

    void openStream(const std::shared_ptr<OpenRequest> &request);
    void finishOpen(const std::shared_ptr<OpenRequest> &request,
                    std::unique_ptr<audio::StreamDecoder> decoder, std::vector<float> firstAudio,
                    const std::optional<PlayerError> &failure);
    void workerLoop();
    bool handleActivityLocked();
    bool lookAtSoundLocked();
    std::optional<std::chrono::steady_clock::time_point> lastSoundOf(std::uint64_t generation) const;
    void pollMetadata(std::unique_lock<std::mutex> &lock);
    void handleOpenDeadlineLocked();
    std::chrono::milliseconds openTimeout() const;
    void joinFinishedOpeners(std::unique_lock<std::mutex> &lock);
    void releaseRetired(std::unique_lock<std::mutex> &lock);

    void setStateLocked(PlayerState state);
    void failLocked(const PlayerError &error);
    void retireCurrentLocked();
    void wakeWorkerLocked();

    audio::ErrorCode ensureOutputRunning();
    void stopOutputIfIdle();

    // Output thread.
    void render(float *interleaved, std::size_t frames, const audio::OutputPosition &position);
    void publishActivity(std::uint64_t generation, Activity activity);
    void wakeFromOutput();
    void applyVolume(float *interleaved, std::size_t frames);

    const PlayerConfiguration m_configuration;
    std::atomic<StreamPlayerDelegate *> m_delegate{nullptr};
    std::atomic<float> m_volume{1.0f};
    std::atomic<std::shared_ptr<const EffectList>> m_effects;
    std::atomic<std::shared_ptr<const Source>> m_source; // what the output hears
    // The generation and activity of the source as the output last saw it (see render()).
    std::atomic<std::uint64_t> m_observed{0};
    // The generation whose sound the output has reported. Kept apart from m_observed, which only
    // holds the latest activity: a short stream can sound and end between two looks of the worker.
    std::atomic<std::uint64_t> m_soundedGeneration{0};
    // When the stream's audio was last heard (played out by the output's device), in microseconds of the
    // steady clock, shifted up by 16 bits over the low bits of its generation; 0: none.
    std::atomic<std::uint64_t> m_lastSound{0};

    mutable std::mutex m_mutex; // everything below up to the output; never held while blocking
    std::condition_variable m_wake;
    bool m_quitting = false;
    std::uint64_t m_generation = 0; // bumped by every play and stop
    PlayerState m_state = PlayerState::ready;
    std::string m_url;
    std::shared_ptr<const Source> m_current;
    std::vector<std::shared_ptr<OpenRequest>> m_openers;
    std::vector<std::shared_ptr<audio::Channel>> m_retired; // to be shut down by the worker
    std::deque<Notice> m_notices;
    std::uint64_t m_handledObservation = 0;
    std::uint64_t m_playingGeneration = 0; // the generation last reported as playing
    // Whether the stream of m_playingGeneration sounds, from its first sound on.
    std::optional<audio::SoundWatch> m_soundWatch;
    // When the newest play request fails unless it has sounded by then.
    std::optional<std::chrono::steady_clock::time_point> m_openDeadline;
    std::string m_lastMetadataBlock;
    std::chrono::steady_clock::time_point m_nextMetadataPoll;
    bool m_outputCheckDue = false;
    std::shared_ptr<std::atomic<int>> m_decoderThreads = std::make_shared<std::atomic<int>>(0);
    std::thread m_worker;

    std::mutex m_outputMutex; // start and stop of the output; taken before m_mutex, never by render()
    std::unique_ptr<audio::AudioOutput> m_output;
    audio::NullOutput *m_nullOutput = nullptr; // the same object as m_output when it is the null one
    bool m_outputRunning = false;

    // Output thread only.
    std::vector<float> m_scratch;
    float m_appliedVolume = 1.0f;
    std::uint64_t m_renderGeneration = 0;
    Activity m_renderActivity{};
    Activity m_publishedActivity{};
    bool m_renderHasSounded = false;
    std::chrono::steady_clock::time_point m_renderLastSound;
    audio::PlayedAudio m_renderPlayed; // the current stream's audio on its way through the output
};

} // namespace streamplayer
