/*
 * Plays one opened stream: a decoder thread pushes the opener's first audio and then the decoder's
 * samples into a ring, while the output thread's mix() drains that ring, runs the effect chain and
 * a volume ramp, and adds the result to the mix. The two threads share only atomics: m_wakeups is
 * a counter the decoder thread sleeps on, m_producerWaiting lets mix() wake it only once enough
 * room exists, and m_buffering holds back sound until enough is queued. When decoding stops, the
 * input is aborted and m_inputEnded is set; mix() drains the ring and sets m_ended, which lets the
 * thread finish and, for auto-free streams, report the end.
 */
#include "platform/audio/channel.h"

#include "platform/audio/decode/streamdecoder.h"
#include "platform/audio/input/inputstream.h"

#include <algorithm>
#include <utility>

namespace audio {

namespace {
// 44100 * 2 / 1000 truncates to 88 interleaved samples per millisecond, so a 500 ms ring asks for
// 44000 samples.
constexpr std::size_t samplesPerMs = Library::outputSampleRate * Library::outputChannels / 1000;
constexpr int minBufferMs = 500;
constexpr int resumeMs = 200;
constexpr int refillMs = 100;
} // namespace

Channel::Channel(Handle handle, StreamFlags flags, std::unique_ptr<InputStream> input,
                 std::unique_ptr<StreamDecoder> decoder, int bufferMs, std::vector<float> firstAudio)
    : m_handle(handle)
    , m_flags(flags)
    , m_input(std::move(input))
    , m_decoder(std::move(decoder))
    , m_firstAudio(std::move(firstAudio))
    , m_ring(static_cast<std::size_t>(std::max(bufferMs, minBufferMs)) * samplesPerMs)
    , m_resumeSamples(std::min<std::size_t>(resumeMs * samplesPerMs, m_ring.capacity() / 2))
    , m_refillSamples(std::min<std::size_t>(refillMs * samplesPerMs, m_ring.capacity() / 4))
    , m_effects(std::make_shared<const EffectChain>())
{}

Channel::~Channel()
{
    shutdown();
}

void Channel::startDecoding(EndedCallback onEnded, std::shared_ptr<std::atomic<int>> liveThreads)
{
    // Counted before the thread exists, so anyone waiting for the count to reach zero cannot miss
    // this thread.
    liveThreads->fetch_add(1);
    // The thread keeps its channel alive: a channel freed by its own thread outlives the call.
    m_thread = std::thread([self = shared_from_this(), onEnded = std::move(onEnded), liveThreads]() mutable {
        self->decodeLoop(onEnded);
        // Dropping the reference first may destroy the channel here; the count falls only
        // afterwards, so zero means the channel is gone too.
        self.reset();
        liveThreads->fetch_sub(1);
        liveThreads->notify_all();
    });
}

void Channel::wake()
{
    // Bumping the counter before notifying wakes a waiter even if the notify lands between its
    // load and its wait.
    m_wakeups.fetch_add(1);
    m_wakeups.notify_all();
}

void Channel::shutdown()
{
    // The stop flag comes first so push() and decodeLoop() exit; the aborts unblock a read in
    // progress before the join.
    m_stopRequested.store(true);
    m_state.store(State::Stopped);
    m_decoder->abort();
    m_input->abort();
    wake();
    if (m_thread.joinable()) {
        // A thread cannot join itself (the destructor may run on the decoder thread), so it is
        // detached instead.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }
}

void Channel::releaseThread()
{
    m_state.store(State::Stopped);
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

bool Channel::play()
{
    if (m_ended.load() || m_stopRequested.load()) {
        return false;
    }
    // Only a change into Playing makes the next mix() start at the target volume instead of
    // ramping from the old one.
    if (m_state.exchange(State::Playing) != State::Playing) {
        m_startAtTarget.store(true);
    }
    wake();
    return true;
}

void Channel::pause()
{
    if (m_state.load() == State::Playing) {
        m_state.store(State::Paused);
    }
}

void Channel::stop()
{
    m_state.store(State::Stopped);
}

ErrorCode Channel::endReason() const
{
    return m_inputEnded.load() ? m_decoder->endReason() : ErrorCode::Ok;
}

ActiveState Channel::activeState() const
{
    if (m_ended.load()) {
        return ActiveState::Stopped;
    }
    switch (m_state.load()) {
    case State::Playing:
        // Once the input has ended, a short ring is draining rather than waiting, so it reports
        // Playing.
        return m_buffering.load() && !m_inputEnded.load() ? ActiveState::Stalled : ActiveState::Playing;
    case State::Paused:
        return ActiveState::Paused;
    case State::Idle:
    case State::Stopped:
        break;
    }
    return ActiveState::Stopped;
}

std::optional<std::chrono::steady_clock::time_point> Channel::lastSound() const
{
    const std::chrono::steady_clock::rep at = m_lastSound.load();
    if (at == 0) {
        return std::nullopt;
    }
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
}

void Channel::notePlayed(const OutputPosition &position)
{
    if (const auto heard = m_played.notePlayed(position)) {
        m_lastSound.store(std::max(m_lastSound.load(), heard->time_since_epoch().count()));
    }
}

bool Channel::push(const std::vector<float> &samples)
{
    std::size_t offset = 0;
    while (offset < samples.size()) {
        // Read before the checks, so a wake arriving after them changes the counter and wait()
        // returns at once.
        const std::uint32_t seen = m_wakeups.load();
        if (m_stopRequested.load()) {
            return false;
        }
        const std::size_t written = m_ring.write(samples.data() + offset, samples.size() - offset);
        offset += written;
        if (offset < samples.size()) {
            // Until the output has made room for a good piece, or a stop: waking for every
            // pull of the output would cost a thread switch each time for a few samples.
            m_producerWaiting.store(true);
            // With enough room already, the loop writes again without sleeping.
            if (m_ring.space() < m_refillSamples) {
                m_wakeups.wait(seen);
            }
            m_producerWaiting.store(false);
        }
    }
    return true;
}

void Channel::decodeLoop(const EndedCallback &onEnded)
{
    // The opener's first audio, then the decoder's.
    std::vector<float> samples = std::exchange(m_firstAudio, {});
    samples.reserve(16384);
    while (!m_stopRequested.load() && push(samples)) {
        samples.clear();
        // A false return ends decoding, whether at end of stream, on failure or on abort.
        if (!m_decoder->decode(samples)) {
            break;
        }
    }
    // Nothing more is taken from the server, also when the decoder gave up on the stream.
    m_input->abort();
    m_inputEnded.store(true);

    // Let the output play out what is buffered; mix() marks the end.
    while (!m_stopRequested.load() && !m_ended.load()) {
        const std::uint32_t seen = m_wakeups.load();
        if (m_stopRequested.load() || m_ended.load()) {
            break;
        }
        m_wakeups.wait(seen);
    }
    // Only a stream that played out by itself, was not shut down and asked for auto-free triggers
    // the callback.
    if (m_ended.load() && !m_stopRequested.load() && m_flags.autoFree && onEnded) {
        onEnded(m_handle);
    }
}

std::size_t Channel::mix(float *mix, float *scratch, std::size_t frames)
{
    if (m_state.load() != State::Playing) {
        return 0;
    }
    const bool inputEnded = m_inputEnded.load();
    const std::size_t wanted = frames * Library::outputChannels;
    if (m_buffering.load()) {
        // After the input has ended, whatever is left plays even if it is below the resume amount.
        if (m_ring.available() < m_resumeSamples && !inputEnded) {
            return 0;
        }
        m_buffering.store(false);
    }
    const std::size_t got = m_ring.read(scratch, wanted);
    bool ended = false;
    if (got < wanted) {
        // A short read with input still coming turns into buffering (Stalled); the frames that did
        // arrive are still mixed.
        if (inputEnded && m_ring.available() == 0) {
            m_ended.store(true);
            m_state.store(State::Stopped);
            ended = true;
        } else {
            m_buffering.store(true);
        }
    }
    // A decoder blocked in decodeLoop waits for m_ended, and one blocked in push() waits for room.
    if (ended || (m_producerWaiting.load() && m_ring.space() >= m_refillSamples)) {
        wake();
    }
    const std::size_t gotFrames = got / Library::outputChannels;
    if (gotFrames == 0) {
        return 0;
    }

    // Taking a snapshot means a concurrent setEffects() cannot change the chain halfway through
    // this block.
    const std::shared_ptr<const EffectChain> chain = m_effects.load();
    for (const ChannelEffect &effect : *chain) {
        effect.equalizer->process(scratch, gotFrames);
    }

    // A short ramp from the last volume avoids clicks when it changes.
    const float target = m_volume.load();
    const float start = m_startAtTarget.exchange(false) ? target : m_appliedVolume;
    // Example: a start of 1.0, a target of 0.5 and 4 frames give a step of -0.125, so the gains
    // are 0.875, 0.75, 0.625 and 0.5, ending exactly on the target.
    const float step = (target - start) / static_cast<float>(gotFrames);
    for (std::size_t i = 0; i < gotFrames; ++i) {
        const float gain = start + step * static_cast<float>(i + 1);
        mix[2 * i] += scratch[2 * i] * gain;
        mix[2 * i + 1] += scratch[2 * i + 1] * gain;
    }
    m_appliedVolume = target;
    return gotFrames;
}

} // namespace audio
