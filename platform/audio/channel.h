#pragma once

#include "platform/audio/audiolibrary.h"
#include "platform/audio/dsp/peakequalizer.h"
#include "platform/audio/dsp/sampleringbuffer.h"
#include "platform/audio/output/playedaudio.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace audio {

class InputStream;
class StreamDecoder;

// An effect attached to a channel, in processing order.
struct ChannelEffect
{
    Handle handle = 0;
    int priority = 0;
    std::shared_ptr<PeakEqualizer> equalizer;
};
using EffectChain = std::vector<ChannelEffect>;

// One opened stream: its input, its decoder thread filling a ring of decoded audio, and what
// the output thread does with that audio (effects, volume). Control calls come from the library
// under its lock; mix() comes from the output thread and never blocks.
class Channel : public std::enable_shared_from_this<Channel>
{
public:
    // Called on the decoder thread when a channel that was playing has run out by itself.
    using EndedCallback = std::function<void(Handle)>;

    // `firstAudio`: what the opener already decoded; it plays before the decoder's own output.
    Channel(Handle handle, StreamFlags flags, std::unique_ptr<InputStream> input,
            std::unique_ptr<StreamDecoder> decoder, int bufferMs, std::vector<float> firstAudio = {});
    ~Channel();
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    Handle handle() const { return m_handle; }
    const StreamFlags &flags() const { return m_flags; }
    const InputStream &input() const { return *m_input; }

    // Starts the decoder thread; `liveThreads` counts it until it has finished.
    void startDecoding(EndedCallback onEnded, std::shared_ptr<std::atomic<int>> liveThreads);
    // Aborts the input and joins the decoder thread; the channel is silent afterwards.
    void shutdown();
    // For the decoder thread freeing its own channel: it lets the thread run out by itself.
    void releaseThread();

    bool play();
    void pause();
    void stop();
    bool hasEnded() const { return m_ended.load(); }
    // The decoder has given all it will; what is buffered still plays out.
    bool inputEnded() const { return m_inputEnded.load(); }
    // Once the input has ended: why (Ended, or the failure that ended it); Ok before.
    ErrorCode endReason() const;
    ActiveState activeState() const;
    // When the stream's audio was last heard: played out by the output's device; none before.
    std::optional<std::chrono::steady_clock::time_point> lastSound() const;

    void setVolume(float volume) { m_volume.store(volume); }
    float volume() const { return m_volume.load(); }

    void setEffects(std::shared_ptr<const EffectChain> chain) { m_effects.store(std::move(chain)); }
    std::shared_ptr<const EffectChain> effects() const { return m_effects.load(); }

    // Output thread: adds up to `frames` processed frames into `mix`, using `scratch`. Returns
    // how many frames of the stream went in (0 while it buffers).
    std::size_t mix(float *mix, float *scratch, std::size_t frames);
    // Output thread: the frames mix() gave went to the output from frame `first` on; and the
    // output's device has played up to `position`.
    void noteWritten(std::uint64_t first, std::size_t frames) { m_played.noteWritten(first, frames); }
    void notePlayed(const OutputPosition &position);

private:
    enum class State { Idle, Playing, Paused, Stopped };

    void decodeLoop(const EndedCallback &onEnded);
    bool push(const std::vector<float> &samples);
    void wake();

    const Handle m_handle;
    const StreamFlags m_flags;
    std::unique_ptr<InputStream> m_input;
    std::unique_ptr<StreamDecoder> m_decoder;
    std::vector<float> m_firstAudio; // handed to the ring by the decoder thread first
    SampleRingBuffer m_ring;
    const std::size_t m_resumeSamples; // how much must be buffered before sound (re)starts
    const std::size_t m_refillSamples; // how much room a full ring needs before the decoder goes on

    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_inputEnded{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_buffering{true};
    std::atomic<State> m_state{State::Idle};
    std::atomic<std::uint32_t> m_wakeups{0};    // the decoder thread sleeps on this
    std::atomic<bool> m_producerWaiting{false}; // the decoder found the ring full

    std::atomic<std::chrono::steady_clock::rep> m_lastSound{0}; // 0: none
    PlayedAudio m_played;                                       // output thread only

    std::atomic<float> m_volume{1.0f};
    float m_appliedVolume = 1.0f;            // output thread only
    std::atomic<bool> m_startAtTarget{true}; // the first frames after play() skip the volume ramp
    std::atomic<std::shared_ptr<const EffectChain>> m_effects;
};

} // namespace audio
