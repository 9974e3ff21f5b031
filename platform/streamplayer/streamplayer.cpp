#include "platform/streamplayer/streamplayer.h"

#include "platform/audio/channel.h"
#include "platform/audio/decode/streamdecoder.h"
#include "platform/audio/output/nulloutput.h"
#include "platform/audio/output/pulseoutput.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <variant>

extern "C" {
#include <libavutil/log.h>
}

namespace streamplayer {

// What the output saw of the current source in its last pull.
enum class StreamPlayer::Activity : std::uint8_t {
    waiting,  // nothing yet
    sounding, // the stream's audio went out
    stalled,  // the source had too little audio and the output got silence
    ended,    // the source has played out
};

namespace {

constexpr std::string_view hlsRefusal = "HLS streams are not supported by this player";

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An address whose path ends in ".m3u8" names an HLS playlist; others are known only once the
// input has looked at what the server sends.
bool isHlsAddress(const std::string &url)
{
    const std::string path = lowered(url.substr(0, url.find_first_of("?#")));
    static constexpr std::string_view suffix = ".m3u8";
    return path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string trimmedLowered(const char *text)
{
    std::string value = text ? lowered(text) : std::string();
    const auto first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

// HLS is refused by the input itself, as soon as it sees a playlist.
PlayerConfiguration withoutHls(PlayerConfiguration configuration)
{
    configuration.input.openHls = false;
    return configuration;
}

} // namespace

std::string_view stateName(PlayerState state)
{
    switch (state) {
    case PlayerState::ready:
        return "ready";
    case PlayerState::running:
        return "running";
    case PlayerState::playing:
        return "playing";
    case PlayerState::buffering:
        return "buffering";
    case PlayerState::paused:
        return "paused";
    case PlayerState::stopped:
        return "stopped";
    case PlayerState::error:
        return "error";
    case PlayerState::disposed:
        return "disposed";
    }
    return "unknown";
}

PlayerConfiguration PlayerConfiguration::fromEnvironment()
{
    PlayerConfiguration configuration;
    if (trimmedLowered(std::getenv("PELLARIN_AUDIO_OUTPUT")) == "null") {
        configuration.output = audio::OutputKind::Null;
    }
    return configuration;
}

// The decoding stream the output hears, with the play request it belongs to.
struct StreamPlayer::Source
{
    std::shared_ptr<audio::Channel> channel;
    std::uint64_t generation = 0;
};

// One play request between play() and the moment its stream decodes (or fails), opened on a
// thread of its own so that a slow server holds up nothing else.
struct StreamPlayer::OpenRequest
{
    std::uint64_t generation = 0;
    std::string url;
    std::unique_ptr<audio::InputStream> input;
    // Shared with the decoder, which keeps it for its whole life.
    audio::StreamDecoder::AbortFlag aborted = std::make_shared<std::atomic<bool>>(false);
    bool finished = false; // under the player's mutex; the thread is then about to end
    std::thread thread;

    // Under the player's mutex, while not finished.
    void abort()
    {
        aborted->store(true);
        input->abort();
    }
};

// A report waiting for the worker to hand it to the delegate.
struct StreamPlayer::Notice
{
    struct StateChange
    {
        PlayerState state;
        PlayerState previous;
    };
    struct Ended
    {
    };
    std::variant<StateChange, StreamMetadata, PlayerError, Ended> content;
    std::uint64_t play = 0; // the play it concerns
};

StreamPlayer::StreamPlayer(PlayerConfiguration configuration)
    : m_configuration(withoutHls(std::move(configuration)))
    , m_effects(std::make_shared<const EffectList>())
    , m_scratch(audio::AudioOutput::maxFramesPerPull * audio::Library::outputChannels)
{
    // Damaged frames are normal on radio streams; FFmpeg's own complaints would only be noise.
    av_log_set_level(AV_LOG_FATAL);
    if (m_configuration.output == audio::OutputKind::Null) {
        auto null = std::make_unique<audio::NullOutput>(m_configuration.nullCaptureSeconds);
        m_nullOutput = null.get();
        m_output = std::move(null);
    } else {
        m_output = std::make_unique<audio::PulseOutput>(m_configuration.applicationName);
    }
    m_worker = std::thread([this] { workerLoop(); });
}

StreamPlayer::~StreamPlayer()
{
    shutdown();
}

void StreamPlayer::shutdown()
{
    std::vector<std::shared_ptr<OpenRequest>> openers;
    {
        std::lock_guard lock(m_mutex);
        if (m_quitting) {
            return;
        }
        m_quitting = true;
        ++m_generation;
        retireCurrentLocked();
        openers = std::move(m_openers);
        m_openers.clear();
    }
    m_worker.join();
    for (const auto &request : openers) {
        if (request->thread.joinable()) {
            request->thread.join();
        }
    }
    {
        std::lock_guard outputLock(m_outputMutex);
        if (m_outputRunning) {
            m_output->stop();
            m_outputRunning = false;
        }
    }
    for (const auto &channel : m_retired) {
        channel->shutdown();
    }
    m_retired.clear();
    m_state = PlayerState::disposed;
}

void StreamPlayer::setDelegate(StreamPlayerDelegate *delegate)
{
    m_delegate.store(delegate);
}

StreamPlayerDelegate *StreamPlayer::delegate() const
{
    return m_delegate.load();
}

void StreamPlayer::play(const std::string &url)
{
    std::lock_guard lock(m_mutex);
    if (m_quitting) {
        return;
    }
    retireCurrentLocked();
    auto request = std::make_shared<OpenRequest>();
    request->generation = ++m_generation;
    request->url = url;
    request->input = audio::openInput(url, m_configuration.input, false);
    m_url = url;
    m_openDeadline = std::chrono::steady_clock::now() + openTimeout();
    setStateLocked(PlayerState::buffering);
    m_openers.push_back(request);
    // The thread waits for this lock before it finishes, so `thread` is set by then.
    request->thread = std::thread([this, request] { openStream(request); });
}

void StreamPlayer::stop()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_openDeadline.reset();
    retireCurrentLocked();
    setStateLocked(PlayerState::stopped);
}

PlayerState StreamPlayer::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::uint64_t StreamPlayer::latestPlay() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

std::string StreamPlayer::url() const
{
    std::lock_guard lock(m_mutex);
    return m_url;
}

void StreamPlayer::setVolume(float volume)
{
    if (std::isfinite(volume)) {
        m_volume.store(std::clamp(volume, 0.0f, 1.0f));
    }
}

float StreamPlayer::volume() const
{
    return m_volume.load();
}

void StreamPlayer::attach(std::shared_ptr<EffectNode> node)
{
    std::lock_guard lock(m_mutex);
    const std::shared_ptr<const EffectList> current = m_effects.load();
    if (!node || std::find(current->begin(), current->end(), node) != current->end()) {
        return;
    }
    auto next = std::make_shared<EffectList>(*current);
    next->push_back(std::move(node));
    m_effects.store(std::move(next));
}

void StreamPlayer::detach(const std::shared_ptr<EffectNode> &node)
{
    std::lock_guard lock(m_mutex);
    auto next = std::make_shared<EffectList>(*m_effects.load());
    std::erase(*next, node);
    m_effects.store(std::move(next));
}

std::vector<std::shared_ptr<EffectNode>> StreamPlayer::attachedNodes() const
{
    return *m_effects.load();
}

std::optional<audio::NullOutputStats> StreamPlayer::nullOutputStats() const
{
    if (!m_nullOutput) {
        return std::nullopt;
    }
    return m_nullOutput->stats();
}

std::vector<float> StreamPlayer::nullOutputCapture(double seconds) const
{
    return m_nullOutput ? m_nullOutput->capture(seconds) : std::vector<float>{};
}

bool StreamPlayer::isOutputOpen() const
{
    return m_output->isDeviceOpen();
}

void StreamPlayer::resetNullOutput()
{
    if (m_nullOutput) {
        m_nullOutput->reset();
    }
}

// Opener thread.
void StreamPlayer::openStream(const std::shared_ptr<OpenRequest> &request)
{
    std::unique_ptr<audio::StreamDecoder> decoder;
    std::vector<float> firstAudio;
    std::optional<PlayerError> failure;
    if (isHlsAddress(request->url)) {
        failure = PlayerError{audio::ErrorCode::FileFormat, std::string(hlsRefusal)};
    } else if (request->aborted->load()) {
        failure = PlayerError{audio::ErrorCode::Aborted, audio::describe(audio::ErrorCode::Aborted)};
    } else if (const audio::ErrorCode outputError = ensureOutputRunning();
               outputError != audio::ErrorCode::Ok) {
        failure = PlayerError{outputError, "no sound output: " + audio::describe(outputError)};
    } else {
        audio::ErrorCode error = request->input->open();
        if (request->input->isHls()) {
            // A playlist served under another name: the input stopped at its text, and nothing it
            // names has been fetched.
            failure = PlayerError{audio::ErrorCode::FileFormat, std::string(hlsRefusal)};
        } else {
            if (error == audio::ErrorCode::Ok) {
                audio::StreamDecoder::Settings settings;
                settings.resamplerQuality = m_configuration.resamplerQuality;
                // A stream that has played and then gives no audio fails as an open without audio does.
                settings.limits.timeWithoutAudio = openTimeout();
                decoder = audio::StreamDecoder::open(*request->input, request->aborted, settings, error);
            }
            if (decoder && !request->aborted->load()) {
                error = decoder->decodeFirstAudio(firstAudio);
            }
            if (error != audio::ErrorCode::Ok) {
                failure = PlayerError{error, "the stream could not be opened: " + audio::describe(error)};
            }
        }
    }
    finishOpen(request, std::move(decoder), std::move(firstAudio), failure);
}

void StreamPlayer::finishOpen(const std::shared_ptr<OpenRequest> &request,
                              std::unique_ptr<audio::StreamDecoder> decoder, std::vector<float> firstAudio,
                              const std::optional<PlayerError> &failure)
{
    // Whatever is not handed to a channel is freed after the lock is released, the decoder first
    // as it reads from the input.
    std::unique_ptr<audio::InputStream> input;
    std::unique_ptr<audio::StreamDecoder> unusedDecoder = std::move(decoder);
    std::lock_guard lock(m_mutex);
    input = std::move(request->input);
    request->finished = true;
    m_outputCheckDue = true;
    wakeWorkerLocked();
    if (request->generation != m_generation || request->aborted->load()) {
        return; // a stop or a newer play replaced it
    }
    if (failure) {
        m_url.clear();
        failLocked(*failure);
        return;
    }
    auto channel = std::make_shared<audio::Channel>(audio::Handle{0}, audio::StreamFlags{}, std::move(input),
                                                    std::move(unusedDecoder), m_configuration.bufferMs,
                                                    std::move(firstAudio));
    channel->startDecoding({}, m_decoderThreads);
    channel->play();
    auto source = std::make_shared<const Source>(Source{std::move(channel), request->generation});
    m_current = source;
    m_source.store(std::move(source));
    m_lastMetadataBlock.clear();
    m_nextMetadataPoll = std::chrono::steady_clock::now();
}

void StreamPlayer::workerLoop()
{
    std::unique_lock lock(m_mutex);
    while (!m_quitting) {
        if (!m_notices.empty()) {
            const Notice notice = std::move(m_notices.front());
            m_notices.pop_front();
            lock.unlock();
            if (StreamPlayerDelegate *receiver = m_delegate.load()) {
                if (const auto *change = std::get_if<Notice::StateChange>(&notice.content)) {
                    receiver->streamPlayerStateChanged(change->state, change->previous, notice.play);
                } else if (const auto *metadata = std::get_if<StreamMetadata>(&notice.content)) {
                    receiver->streamPlayerMetadataReceived(*metadata);
                } else if (const auto *error = std::get_if<PlayerError>(&notice.content)) {
                    receiver->streamPlayerUnexpectedError(*error, notice.play);
                } else if (std::holds_alternative<Notice::Ended>(notice.content)) {
                    receiver->streamPlayerDidEnd(notice.play);
                }
            }
            lock.lock();
            continue;
        }
        if (handleActivityLocked()) {
            continue;
        }
        if (std::any_of(m_openers.begin(), m_openers.end(),
                        [](const auto &request) { return request->finished; })) {
            joinFinishedOpeners(lock);
            continue;
        }
        if (!m_retired.empty()) {
            releaseRetired(lock);
            continue;
        }
        if (m_outputCheckDue) {
            m_outputCheckDue = false;
            lock.unlock();
            stopOutputIfIdle();
            lock.lock();
            continue;
        }
        if (lookAtSoundLocked()) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_openDeadline && now >= *m_openDeadline) {
            handleOpenDeadlineLocked();
            continue;
        }
        if (m_current && now >= m_nextMetadataPoll) {
            pollMetadata(lock);
            continue;
        }
        std::optional<std::chrono::steady_clock::time_point> wakeAt = m_openDeadline;
        if (m_current && (!wakeAt || m_nextMetadataPoll < *wakeAt)) {
            wakeAt = m_nextMetadataPoll;
        }
        if (const auto runsOut = m_soundWatch ? m_soundWatch->runsOutAt() : std::nullopt;
            runsOut && (!wakeAt || *runsOut < *wakeAt)) {
            wakeAt = *runsOut;
        }
        if (wakeAt) {
            m_wake.wait_until(lock, *wakeAt);
        } else {
            m_wake.wait(lock);
        }
    }
}

// Turns what the output last saw of the current source into the player's state. False when
// there was nothing new.
bool StreamPlayer::handleActivityLocked()
{
    const std::uint64_t observed = m_observed.load();
    if (observed == m_handledObservation) {
        return false;
    }
    m_handledObservation = observed;
    const std::uint64_t generation = observed >> 2;
    const auto activity = static_cast<Activity>(observed & 3);
    if (!m_current || m_current->generation != generation) {
        return true;
    }
    const bool soundedUnseen = m_soundedGeneration.load() == generation && m_playingGeneration != generation;
    if (m_playingGeneration != generation &&
        (activity == Activity::sounding || (activity != Activity::waiting && soundedUnseen))) {
        // Also when it sounded but stalled or ended before the worker looked: it did play.
        setStateLocked(PlayerState::playing);
        m_playingGeneration = generation;
        m_openDeadline.reset();
        m_soundWatch.emplace(std::chrono::steady_clock::now());
    }
    switch (activity) {
    case Activity::waiting:
    case Activity::sounding:
    case Activity::stalled:
        // A stall is told by the sound watch, once it has lasted; the sound's return at once.
        lookAtSoundLocked();
        break;
    case Activity::ended: {
        const audio::ErrorCode reason = m_current->channel->endReason();
        retireCurrentLocked();
        if (reason == audio::ErrorCode::Ok || reason == audio::ErrorCode::Ended) {
            m_notices.push_back(Notice{Notice::Ended{}, m_generation});
            setStateLocked(PlayerState::stopped);
        } else {
            failLocked(PlayerError{reason, "the stream broke off: " + audio::describe(reason)});
        }
        break;
    }
    }
    return true;
}

// Buffering once no audio has reached the output for the watch's gap, playing again once audio
// does. True when that changed the state.
bool StreamPlayer::lookAtSoundLocked()
{
    if (!m_soundWatch || !m_current || m_current->generation != m_playingGeneration ||
        (m_state != PlayerState::playing && m_state != PlayerState::buffering)) {
        return false;
    }
    const bool sounding =
        m_soundWatch->look(lastSoundOf(m_playingGeneration), std::chrono::steady_clock::now());
    const PlayerState state = sounding ? PlayerState::playing : PlayerState::buffering;
    if (state == m_state) {
        return false;
    }
    setStateLocked(state);
    return true;
}

std::optional<std::chrono::steady_clock::time_point> StreamPlayer::lastSoundOf(std::uint64_t generation) const
{
    const std::uint64_t sound = m_lastSound.load();
    if (sound == 0 || (sound & 0xFFFF) != (generation & 0xFFFF)) {
        return std::nullopt;
    }
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(sound >> 16));
}

// A stream that has not sounded within the time-out fails, however many bytes trickle in: a
// server that sends a byte now and then would otherwise keep the player buffering for ever.
void StreamPlayer::handleOpenDeadlineLocked()
{
    m_openDeadline.reset();
    if (m_state != PlayerState::buffering || m_playingGeneration == m_generation) {
        return;
    }
    retireCurrentLocked();
    failLocked(PlayerError{audio::ErrorCode::Timeout, "no audio within the network time-out"});
}

std::chrono::milliseconds StreamPlayer::openTimeout() const
{
    return std::chrono::milliseconds(std::max(m_configuration.input.connectTimeoutMs, 100));
}

void StreamPlayer::pollMetadata(std::unique_lock<std::mutex> &lock)
{
    const std::shared_ptr<const Source> source = m_current;
    m_nextMetadataPoll = std::chrono::steady_clock::now() + m_configuration.metadataInterval;
    lock.unlock();
    std::string block = source->channel->input().tags().meta;
    lock.lock();
    if (m_current != source || block.empty() || block == m_lastMetadataBlock) {
        return;
    }
    m_notices.push_back(Notice{parseIcyMetadata(block)});
    m_lastMetadataBlock = std::move(block);
}

void StreamPlayer::joinFinishedOpeners(std::unique_lock<std::mutex> &lock)
{
    std::vector<std::thread> finished;
    std::erase_if(m_openers, [&finished](const std::shared_ptr<OpenRequest> &request) {
        if (!request->finished) {
            return false;
        }
        finished.push_back(std::move(request->thread));
        return true;
    });
    lock.unlock();
    for (std::thread &thread : finished) {
        thread.join();
    }
    lock.lock();
}

void StreamPlayer::releaseRetired(std::unique_lock<std::mutex> &lock)
{
    std::vector<std::shared_ptr<audio::Channel>> retired = std::move(m_retired);
    m_retired.clear();
    lock.unlock();
    for (const auto &channel : retired) {
        channel->shutdown();
    }
    retired.clear();
    lock.lock();
}

void StreamPlayer::setStateLocked(PlayerState state)
{
    if (state == m_state) {
        return;
    }
    m_notices.push_back(Notice{Notice::StateChange{state, m_state}, m_generation});
    m_state = state;
    wakeWorkerLocked();
}

void StreamPlayer::failLocked(const PlayerError &error)
{
    m_openDeadline.reset();
    m_notices.push_back(Notice{error, m_generation});
    setStateLocked(PlayerState::error);
    wakeWorkerLocked();
}

// Silences the current stream at once and leaves its shutdown to the worker; aborts every open.
void StreamPlayer::retireCurrentLocked()
{
    m_source.store(nullptr);
    m_soundWatch.reset();
    if (m_current) {
        m_retired.push_back(m_current->channel);
        m_current.reset();
    }
    for (const auto &request : m_openers) {
        if (!request->finished) {
            request->abort();
        }
    }
    m_url.clear();
    m_lastMetadataBlock.clear();
    m_outputCheckDue = true;
    wakeWorkerLocked();
}

void StreamPlayer::wakeWorkerLocked()
{
    m_wake.notify_all();
}

audio::ErrorCode StreamPlayer::ensureOutputRunning()
{
    std::lock_guard lock(m_outputMutex);
    if (m_outputRunning) {
        return audio::ErrorCode::Ok;
    }
    // Wanted all along: the worker stops the output itself as soon as nothing plays.
    const audio::ErrorCode started = m_output->start(
        [this](float *interleaved, std::size_t frames, const audio::OutputPosition &position) {
            render(interleaved, frames, position);
            return true;
        });
    m_outputRunning = started == audio::ErrorCode::Ok;
    return started;
}

// An output left running with nothing to play would wake up for silence all the time.
void StreamPlayer::stopOutputIfIdle()
{
    std::lock_guard outputLock(m_outputMutex);
    {
        std::lock_guard lock(m_mutex);
        const bool opening = std::any_of(m_openers.begin(), m_openers.end(),
                                         [](const auto &request) { return !request->finished; });
        if (m_current || opening) {
            return;
        }
    }
    if (m_outputRunning) {
        m_output->stop();
        m_outputRunning = false;
    }
}

// Output thread: source, effect nodes, volume.
void StreamPlayer::render(float *interleaved, std::size_t frames, const audio::OutputPosition &position)
{
    const std::shared_ptr<const Source> source = m_source.load();
    const std::uint64_t generation = source ? source->generation : 0;
    if (generation != m_renderGeneration) {
        m_renderGeneration = generation;
        m_renderActivity = Activity::waiting;
        m_publishedActivity = Activity::waiting;
        m_renderHasSounded = false;
        m_renderLastSound = {};
        m_renderPlayed.clear();
    } else if (source) {
        // The stream's audio counts once the output's device has played it out, so "playing" is
        // never announced for audio that has only been handed over.
        if (const auto heard = m_renderPlayed.notePlayed(position)) {
            const bool backAfterGap = *heard - m_renderLastSound >= audio::SoundWatch::gap;
            m_renderLastSound = *heard;
            const auto microseconds =
                std::chrono::duration_cast<std::chrono::microseconds>(heard->time_since_epoch()).count();
            m_lastSound.store(std::uint64_t(microseconds) << 16 | (generation & 0xFFFF));
            if (m_publishedActivity != Activity::sounding && m_publishedActivity != Activity::ended) {
                publishActivity(generation, Activity::sounding);
                m_publishedActivity = Activity::sounding;
            } else if (backAfterGap) {
                wakeFromOutput(); // the worker may have said buffering meanwhile
            }
        }
        // A stall or the end is told as the output sees it; the sound when it is heard.
        if (m_renderActivity != Activity::sounding && m_renderActivity != m_publishedActivity) {
            publishActivity(generation, m_renderActivity);
            m_publishedActivity = m_renderActivity;
        }
    }

    if (source) {
        audio::Channel &channel = *source->channel;
        std::size_t streamFrames = 0;
        for (std::size_t done = 0; done < frames;) {
            const std::size_t chunk = std::min(frames - done, audio::AudioOutput::maxFramesPerPull);
            streamFrames +=
                channel.mix(interleaved + done * audio::Library::outputChannels, m_scratch.data(), chunk);
            done += chunk;
        }
        if (channel.hasEnded()) {
            m_renderActivity = Activity::ended;
        } else if (streamFrames == 0) {
            m_renderActivity = Activity::stalled;
        } else if (!m_renderHasSounded || m_renderActivity != Activity::stalled || !channel.inputEnded()) {
            // What the decoder still had when a stream that stalled midway broke off does not
            // count as playing again.
            m_renderActivity = Activity::sounding;
            m_renderHasSounded = true;
            m_renderPlayed.noteWritten(position.firstFrame, streamFrames);
        }
    }

    const std::shared_ptr<const EffectList> effects = m_effects.load();
    for (const std::shared_ptr<EffectNode> &node : *effects) {
        node->process(interleaved, frames);
    }
    applyVolume(interleaved, frames);
}

void StreamPlayer::publishActivity(std::uint64_t generation, Activity activity)
{
    if (activity == Activity::sounding)
        m_soundedGeneration.store(generation);
    m_observed.store(generation << 2 | static_cast<std::uint64_t>(activity));
    wakeFromOutput();
}

void StreamPlayer::wakeFromOutput()
{
    // Taking the lock orders this with the worker's look before it sleeps. It is held only for
    // short bookkeeping, and this happens a few times per stream.
    {
        std::lock_guard lock(m_mutex);
    }
    m_wake.notify_all();
}

void StreamPlayer::applyVolume(float *interleaved, std::size_t frames)
{
    const float target = m_volume.load();
    const float start = m_appliedVolume;
    m_appliedVolume = target;
    if (start == target) {
        if (target != 1.0f) {
            for (std::size_t i = 0; i < frames * audio::Library::outputChannels; ++i) {
                interleaved[i] *= target;
            }
        }
        return;
    }
    // A ramp over one period from the last volume avoids a click.
    const float step = (target - start) / static_cast<float>(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float gain = start + step * static_cast<float>(i + 1);
        interleaved[2 * i] *= gain;
        interleaved[2 * i + 1] *= gain;
    }
}

} // namespace streamplayer
