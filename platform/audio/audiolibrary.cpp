/*
 * Implements the audio Library as a front over one Engine that owns the output, the mixer, the
 * live channels and their effects, all guarded by a single mutex. init starts an output whose
 * callback pulls samples from the mixer. A stream is opened outside the lock under a deadline,
 * then becomes a Channel with its own decoding thread, and it joins the mixer only while playing.
 * Most public calls report their result through a per-thread last error set by fail and succeed.
 * shutdownAll, run by free and by the Engine's destructor, aborts opens in progress, shuts
 * channels and output down outside the lock and waits for remaining decoder threads.
 */
#include "platform/audio/audiolibrary.h"

#include "platform/audio/channel.h"
#include "platform/audio/decode/streamdecoder.h"
#include "platform/audio/input/inputstream.h"
#include "platform/audio/mixer.h"
#include "platform/audio/output/nulloutput.h"
#include "platform/audio/output/pulseoutput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

namespace audio {

namespace {

// Per thread, each call that goes through fail or succeed overwrites this, so lastErrorCode
// reports the most recent such call on the calling thread only.
thread_local ErrorCode t_lastError = ErrorCode::Ok;

// Handles are unique across every library object of the process.
std::atomic<Handle> g_nextHandle{1};

// The counter starts at 1, so 0 never names anything and serves as the failure value. Streams and
// effects draw from the same counter, so an effect handle never equals a stream handle.
Handle newHandle()
{
    return g_nextHandle.fetch_add(1);
}

// Records the error and hands back `value`, so a failure path is a single return statement.
template<typename T>
T fail(ErrorCode code, T value)
{
    t_lastError = code;
    return value;
}

template<typename T>
T succeed(T value)
{
    t_lastError = ErrorCode::Ok;
    return value;
}

// The most end reasons of self-freed streams kept for channelEndReason.
constexpr std::size_t keptEndReasons = 16;

// pluginLoad only checks a name against this list; nothing is loaded.
constexpr std::array<std::string_view, 6> knownPlugins = {"basshls",  "bass_fx",  "bass_aac",
                                                          "bassflac", "bassalac", "tags"};

} // namespace

// A stream request between its start and the moment its channel exists.
struct PendingOpen
{
    // Not owned: it points at the stream held by streamCreateInput for as long as this record sits
    // in `pending`.
    InputStream *input = nullptr;
    // Shared with the decoder, which outlives this record.
    StreamDecoder::AbortFlag aborted = std::make_shared<std::atomic<bool>>(false);
    // Set only by the deadline, so the creator can tell a timeout from any other abort; the
    // deadline also raises `aborted`.
    std::atomic<bool> timedOut{false};

    // The shared flag is raised first so that decoder checks see it, then the input is aborted to
    // end any blocking read. Callers are the deadline thread, shutdownAll and
    // cancelPendingCreates.
    void abort()
    {
        aborted->store(true);
        input->abort();
    }
};

// Aborts an open that has not finished by its deadline: a server that trickles its headers or
// its first bytes, or a live playlist whose segments never arrive, would otherwise hold the
// caller for as long as the bytes keep coming.
class OpenDeadline
{
public:
    // The thread waits until the deadline or until finish sets m_done. It aborts only if time ran
    // out and nobody aborted first. The abort runs while m_mutex is held, so finish cannot set
    // m_done halfway through it.
    OpenDeadline(PendingOpen &open, std::chrono::milliseconds limit)
        : m_thread([this, &open, deadline = std::chrono::steady_clock::now() + limit] {
            std::unique_lock lock(m_mutex);
            if (!m_finished.wait_until(lock, deadline, [this] { return m_done; }) && !open.aborted->load()) {
                open.timedOut = true;
                open.abort();
            }
        })
    {}

    // Joins the thread on every early return. Calling finish twice is harmless: the second call
    // finds the thread already joined.
    ~OpenDeadline() { finish(); }
    OpenDeadline(const OpenDeadline &) = delete;
    OpenDeadline &operator=(const OpenDeadline &) = delete;

    // The open is over: the watch ends, and no abort comes after this returns.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_finished.notify_all();
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::thread m_thread; // last: it starts once the fields above exist
};

// Defaults until setConfig changes them. netTimeoutMs serves as the connect, read and open
// deadline, and as the longest time a stream may go without audio.
struct Settings
{
    int netTimeoutMs = 30000;
    int netBufferMs = 5000;
    int netPlaylist = 1;
    int floatDsp = 1;
    int resamplerQuality = 2;
    int resamplerSample = 0;
    std::string userAgent = "Pellarin";
};

class Engine
{
public:
    ~Engine() { shutdownAll(); }

    mutable std::mutex mutex;
    bool initialized = false;
    InitOptions options;
    std::unique_ptr<AudioOutput> output;
    NullOutput *nullOutput = nullptr; // the same object as `output` when it is the null one
    // Created once and never replaced; init's output callback holds its own reference to it.
    std::shared_ptr<Mixer> mixer = std::make_shared<Mixer>();
    std::map<Handle, std::shared_ptr<Channel>> channels;
    // Maps each effect to the stream that owns it; detachLocked drops a stream's effects along
    // with the stream.
    std::map<Handle, Handle> effectOwners; // effect -> channel
    // Why the streams that freed themselves ended, the latest few, for channelEndReason().
    std::map<Handle, ErrorCode> endReasons;
    // Points at PendingOpen records on streamCreateInput's stack. They are inserted and erased
    // under the mutex, so aborting through them is valid only under the lock.
    std::set<PendingOpen *> pending;
    Settings settings;
    InputFactory inputFactory;
    // Shared with the channels' decoder threads; shutdownAll waits until it falls to zero.
    std::shared_ptr<std::atomic<int>> liveThreads = std::make_shared<std::atomic<int>>(0);

    // Takes the channel out of every table; the caller shuts it down outside the lock.
    std::shared_ptr<Channel> detachLocked(Handle handle)
    {
        const auto it = channels.find(handle);
        if (it == channels.end()) {
            return nullptr;
        }
        std::shared_ptr<Channel> channel = it->second;
        channels.erase(it);
        mixer->remove(channel.get());
        std::erase_if(effectOwners, [handle](const auto &entry) { return entry.second == handle; });
        return channel;
    }

    std::shared_ptr<Channel> channelLocked(Handle handle) const
    {
        const auto it = channels.find(handle);
        return it == channels.end() ? nullptr : it->second;
    }

    // Finds the owning stream, then searches that stream's current effect chain; null if either
    // step fails.
    std::shared_ptr<PeakEqualizer> equalizerLocked(Handle fx) const
    {
        const auto owner = effectOwners.find(fx);
        if (owner == effectOwners.end()) {
            return nullptr;
        }
        const std::shared_ptr<Channel> channel = channelLocked(owner->second);
        if (!channel) {
            return nullptr;
        }
        for (const ChannelEffect &effect : *channel->effects()) {
            if (effect.handle == fx) {
                return effect.equalizer;
            }
        }
        return nullptr;
    }

    // Decoder thread of a channel that has played out with auto-free set.
    void onChannelEnded(Handle handle)
    {
        std::lock_guard lock(mutex);
        if (const std::shared_ptr<Channel> channel = detachLocked(handle)) {
            endReasons[handle] = channel->endReason();
            if (endReasons.size() > keptEndReasons) {
                endReasons.erase(endReasons.begin()); // handles only grow: the oldest goes
            }
            channel->releaseThread();
        }
    }

    // One timeout serves both connecting and reading; playlists are followed unless netPlaylist is
    // 0.
    InputConfig inputConfigLocked() const
    {
        InputConfig config;
        config.userAgent = settings.userAgent;
        config.connectTimeoutMs = settings.netTimeoutMs;
        config.readTimeoutMs = settings.netTimeoutMs;
        config.followPlaylists = settings.netPlaylist != 0;
        return config;
    }

    // Clearing `initialized` first makes any create still in progress end with Aborted. Channels
    // are shut down after the lock is released, because a decoder thread reaching onChannelEnded
    // takes the same mutex.
    void shutdownAll()
    {
        std::vector<std::shared_ptr<Channel>> closing;
        std::unique_ptr<AudioOutput> closingOutput;
        {
            std::lock_guard lock(mutex);
            initialized = false;
            for (PendingOpen *open : pending) {
                open->abort();
            }
            for (auto &[handle, channel] : channels) {
                closing.push_back(channel);
            }
            channels.clear();
            effectOwners.clear();
            mixer->clear();
            closingOutput = std::move(output);
            nullOutput = nullptr;
        }
        for (const auto &channel : closing) {
            channel->shutdown();
        }
        if (closingOutput) {
            closingOutput->stop();
        }
        // Threads of channels that freed themselves are about to finish; wait for them.
        for (int seen = liveThreads->load(); seen != 0; seen = liveThreads->load()) {
            liveThreads->wait(seen);
        }
    }
};

Library::Library()
    : m_engine(std::make_unique<Engine>())
{}

// Defined here, where Engine is complete; destroying the engine runs shutdownAll.
Library::~Library() = default;

Library &Library::shared()
{
    static auto *library = new Library; // never destroyed: audio threads may outlive static teardown
    return *library;
}

// Fails with Already when already initialised and with Format for any rate other than
// outputSampleRate. The output is stored and `initialized` is set only after start succeeds, so a
// failed start leaves the library uninitialised.
bool Library::init(const InitOptions &options)
{
    Engine &e = *m_engine;
    std::lock_guard lock(e.mutex);
    if (e.initialized) {
        return fail(ErrorCode::Already, false);
    }
    if (options.sampleRate != outputSampleRate) {
        return fail(ErrorCode::Format, false);
    }
    // Damaged frames are normal on radio streams; FFmpeg's own complaints would only be noise.
    av_log_set_level(AV_LOG_FATAL);
    std::unique_ptr<AudioOutput> output;
    NullOutput *nullOutput = nullptr;
    if (options.output == OutputKind::Null) {
        auto null = std::make_unique<NullOutput>(options.nullCaptureSeconds);
        nullOutput = null.get();
        output = std::move(null);
    } else {
        output = std::make_unique<PulseOutput>(options.applicationName);
    }
    std::shared_ptr<Mixer> mixer = e.mixer;
    // A negative rest period is treated as 0.
    output->setRestPeriod(std::chrono::milliseconds(std::max(0, options.outputRestMs)));
    const ErrorCode started =
        output->start([mixer](float *samples, std::size_t frames, const OutputPosition &position) {
            return mixer->render(samples, frames, position);
        });
    if (started != ErrorCode::Ok) {
        return fail(started, false);
    }
    e.output = std::move(output);
    e.nullOutput = nullOutput;
    e.options = options;
    e.initialized = true;
    return succeed(true);
}

// Reads the state before shutdownAll clears it. The shutdown runs either way, but the call reports
// Init when nothing was initialised.
bool Library::free()
{
    const bool wasInitialized = isInitialized();
    m_engine->shutdownAll();
    return wasInitialized ? succeed(true) : fail(ErrorCode::Init, false);
}

bool Library::isInitialized() const
{
    std::lock_guard lock(m_engine->mutex);
    return m_engine->initialized;
}

bool Library::pluginLoad(const std::string &name)
{
    const bool known = std::find(knownPlugins.begin(), knownPlugins.end(), name) != knownPlugins.end();
    return known ? succeed(true) : fail(ErrorCode::Plugin, false);
}

// Keeps the timeout within 100 ms and 10 minutes, the buffer within 500 ms and 60 s, and the
// resampler quality within 0 to 4; other options are stored as given. setConfig(NetTimeoutMs, 50)
// stores 100. Streams read these values when they are created.
bool Library::setConfig(ConfigOption option, int value)
{
    Settings &s = m_engine->settings;
    std::lock_guard lock(m_engine->mutex);
    switch (option) {
    case ConfigOption::NetTimeoutMs:
        s.netTimeoutMs = std::clamp(value, 100, 10 * 60 * 1000);
        break;
    case ConfigOption::NetBufferMs:
        s.netBufferMs = std::clamp(value, 500, 60 * 1000);
        break;
    case ConfigOption::NetPlaylist:
        s.netPlaylist = value;
        break;
    case ConfigOption::FloatDsp:
        s.floatDsp = value;
        break;
    case ConfigOption::ResamplerQuality:
        s.resamplerQuality = std::clamp(value, 0, 4);
        break;
    case ConfigOption::ResamplerSample:
        s.resamplerSample = value;
        break;
    }
    return succeed(true);
}

// Does not touch the last error; a value outside the enumeration gives nullopt.
std::optional<int> Library::getConfig(ConfigOption option) const
{
    const Settings &s = m_engine->settings;
    std::lock_guard lock(m_engine->mutex);
    switch (option) {
    case ConfigOption::NetTimeoutMs:
        return s.netTimeoutMs;
    case ConfigOption::NetBufferMs:
        return s.netBufferMs;
    case ConfigOption::NetPlaylist:
        return s.netPlaylist;
    case ConfigOption::FloatDsp:
        return s.floatDsp;
    case ConfigOption::ResamplerQuality:
        return s.resamplerQuality;
    case ConfigOption::ResamplerSample:
        return s.resamplerSample;
    }
    return std::nullopt;
}

bool Library::setConfigText(TextOption option, const std::string &value)
{
    std::lock_guard lock(m_engine->mutex);
    switch (option) {
    case TextOption::UserAgent:
        // A header value: line breaks would let the text add headers of its own.
        if (value.find_first_of("\r\n") != std::string::npos) {
            return fail(ErrorCode::Parameter, false);
        }
        m_engine->settings.userAgent = value;
        return succeed(true);
    }
    return fail(ErrorCode::Parameter, false);
}

// The input is built under the lock from a snapshot of the settings, using the installed factory
// if there is one. A null input means the address is not supported. streamCreateInput checks
// initialisation again.
Handle Library::streamCreateUrl(const std::string &url, StreamFlags flags)
{
    std::unique_ptr<InputStream> input;
    {
        std::lock_guard lock(m_engine->mutex);
        if (!m_engine->initialized) {
            return fail(ErrorCode::Init, Handle{0});
        }
        const InputConfig config = m_engine->inputConfigLocked();
        input = m_engine->inputFactory ? m_engine->inputFactory(url, config, flags.prescan)
                                       : openInput(url, config, flags.prescan);
    }
    if (!input) {
        return fail(ErrorCode::Unstreamable, Handle{0});
    }
    return streamCreateInput(std::move(input), flags);
}

// Registers the open, connects and decodes the first audio outside the lock within one network
// timeout, then registers a Channel and starts its decoder thread. Each slow step is skipped once
// the open is aborted.
Handle Library::streamCreateInput(std::unique_ptr<InputStream> input, StreamFlags flags)
{
    Engine &e = *m_engine;
    if (!input) {
        return fail(ErrorCode::Parameter, Handle{0});
    }
    PendingOpen open;
    open.input = input.get();
    int resamplerQuality = 0;
    int bufferMs = 0;
    int timeoutMs = 0;
    {
        std::lock_guard lock(e.mutex);
        if (!e.initialized) {
            return fail(ErrorCode::Init, Handle{0});
        }
        // Registering makes the open reachable by shutdownAll and cancelPendingCreates.
        e.pending.insert(&open);
        e.output->wake(); // a resting output opens its device while the stream connects
        resamplerQuality = e.settings.resamplerQuality;
        bufferMs = e.settings.netBufferMs;
        timeoutMs = e.settings.netTimeoutMs;
    }

    // The slow part, outside the lock: connecting, probing and the first audio, within one
    // network time-out.
    OpenDeadline deadline(open, std::chrono::milliseconds(timeoutMs));
    ErrorCode error = input->open();
    std::unique_ptr<StreamDecoder> decoder;
    std::vector<float> firstAudio;
    if (error == ErrorCode::Ok && !open.aborted->load()) {
        StreamDecoder::Settings settings;
        settings.resamplerQuality = resamplerQuality;
        // A stream that has played and then gives no audio fails as an open without audio does.
        settings.limits.timeWithoutAudio = std::chrono::milliseconds(timeoutMs);
        // On failure, `decoder` is null and the reason is left in `error`.
        decoder = StreamDecoder::open(*input, open.aborted, settings, error);
    }
    if (decoder && !open.aborted->load()) {
        error = decoder->decodeFirstAudio(firstAudio);
    }
    // No deadline abort can arrive after this, so the flags read below are final for this open.
    deadline.finish();

    std::lock_guard lock(e.mutex);
    // Erased before any return, because `open` lives on this stack frame.
    e.pending.erase(&open);
    if (!e.initialized) {
        return fail(ErrorCode::Aborted, Handle{0});
    }
    // Checked before `aborted`, since a timeout raises both.
    if (open.timedOut) {
        return fail(ErrorCode::Timeout, Handle{0});
    }
    if (open.aborted->load()) {
        return fail(ErrorCode::Aborted, Handle{0});
    }
    if (error != ErrorCode::Ok || !decoder) {
        // A missing decoder with no reported error still fails, as Unknown.
        return fail(error == ErrorCode::Ok ? ErrorCode::Unknown : error, Handle{0});
    }
    // A handle is taken only on success, so failed opens use none.
    const Handle handle = newHandle();
    auto channel = std::make_shared<Channel>(handle, flags, std::move(input), std::move(decoder), bufferMs,
                                             std::move(firstAudio));
    e.channels.emplace(handle, channel);
    // The raw engine pointer stays valid because destroying the engine waits on liveThreads.
    channel->startDecoding([engine = &e](Handle ended) { engine->onChannelEnded(ended); }, e.liveThreads);
    return succeed(handle);
}

// Only opens still in progress are affected; their creates return Aborted. The last error is not
// changed.
void Library::cancelPendingCreates()
{
    std::lock_guard lock(m_engine->mutex);
    for (PendingOpen *open : m_engine->pending) {
        open->abort();
    }
}

bool Library::streamFree(Handle stream)
{
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(m_engine->mutex);
        channel = m_engine->detachLocked(stream);
    }
    if (!channel) {
        return fail(ErrorCode::Handle, false);
    }
    channel->shutdown();
    return succeed(true);
}

// The second argument is ignored. A channel that refuses to play reports Ended. The output is
// woken so that a resting device reopens.
bool Library::channelPlay(Handle stream, bool)
{
    Engine &e = *m_engine;
    std::lock_guard lock(e.mutex);
    const std::shared_ptr<Channel> channel = e.channelLocked(stream);
    if (!channel) {
        return fail(ErrorCode::Handle, false);
    }
    if (!channel->play()) {
        return fail(ErrorCode::Ended, false);
    }
    e.mixer->add(channel);
    if (e.output) {
        e.output->wake();
    }
    return succeed(true);
}

// Leaving the mixer means the output stops pulling this channel's samples until channelPlay.
bool Library::channelPause(Handle stream)
{
    Engine &e = *m_engine;
    std::lock_guard lock(e.mutex);
    const std::shared_ptr<Channel> channel = e.channelLocked(stream);
    if (!channel) {
        return fail(ErrorCode::Handle, false);
    }
    channel->pause();
    e.mixer->remove(channel.get());
    return succeed(true);
}

bool Library::channelStop(Handle stream)
{
    Engine &e = *m_engine;
    std::lock_guard lock(e.mutex);
    const std::shared_ptr<Channel> channel = e.channelLocked(stream);
    if (!channel) {
        return fail(ErrorCode::Handle, false);
    }
    channel->stop();
    e.mixer->remove(channel.get());
    return succeed(true);
}

// Looks at live channels first, then at the kept reasons of self-freed streams; for an unknown
// handle it returns Handle as both result and error.
ErrorCode Library::channelEndReason(Handle stream) const
{
    std::lock_guard lock(m_engine->mutex);
    if (const std::shared_ptr<Channel> channel = m_engine->channelLocked(stream)) {
        return succeed(channel->endReason());
    }
    if (const auto ended = m_engine->endReasons.find(stream); ended != m_engine->endReasons.end()) {
        return succeed(ended->second);
    }
    return fail(ErrorCode::Handle, ErrorCode::Handle);
}

std::optional<std::chrono::steady_clock::time_point> Library::channelLastSound(Handle stream) const
{
    std::lock_guard lock(m_engine->mutex);
    const std::shared_ptr<Channel> channel = m_engine->channelLocked(stream);
    if (!channel) {
        return fail(ErrorCode::Handle, std::optional<std::chrono::steady_clock::time_point>());
    }
    return succeed(channel->lastSound());
}

ActiveState Library::channelIsActive(Handle stream) const
{
    std::lock_guard lock(m_engine->mutex);
    const std::shared_ptr<Channel> channel = m_engine->channelLocked(stream);
    if (!channel) {
        return fail(ErrorCode::Handle, ActiveState::Stopped);
    }
    return succeed(channel->activeState());
}

// Non-finite values are rejected before clamping; a volume of 1.5 is stored as 1.0.
bool Library::channelSetAttribute(Handle stream, Attribute attribute, float value)
{
    std::lock_guard lock(m_engine->mutex);
    const std::shared_ptr<Channel> channel = m_engine->channelLocked(stream);
    if (!channel) {
        return fail(ErrorCode::Handle, false);
    }
    if (!std::isfinite(value)) {
        return fail(ErrorCode::Parameter, false);
    }
    switch (attribute) {
    case Attribute::Volume:
        channel->setVolume(std::clamp(value, 0.0f, 1.0f));
        return succeed(true);
    }
    return fail(ErrorCode::Parameter, false);
}

std::optional<float> Library::channelGetAttribute(Handle stream, Attribute attribute) const
{
    std::lock_guard lock(m_engine->mutex);
    const std::shared_ptr<Channel> channel = m_engine->channelLocked(stream);
    if (!channel) {
        return fail(ErrorCode::Handle, std::optional<float>{});
    }
    switch (attribute) {
    case Attribute::Volume:
        return succeed(std::optional<float>(channel->volume()));
    }
    return fail(ErrorCode::Parameter, std::optional<float>{});
}

// Copies the chain, appends the new equalizer and sorts by descending priority, then installs the
// whole chain. The channel's current chain is never changed in place. The stable sort keeps equal
// priorities in the order they were added.
Handle Library::channelSetPeakEq(Handle stream, int priority)
{
    Engine &e = *m_engine;
    std::lock_guard lock(e.mutex);
    const std::shared_ptr<Channel> channel = e.channelLocked(stream);
    if (!channel) {
        return fail(ErrorCode::Handle, Handle{0});
    }
    const Handle fx = newHandle();
    auto chain = std::make_shared<EffectChain>(*channel->effects());
    chain->push_back({fx, priority, std::make_shared<PeakEqualizer>(outputSampleRate)});
    std::stable_sort(chain->begin(), chain->end(),
                     [](const ChannelEffect &a, const ChannelEffect &b) { return a.priority > b.priority; });
    channel->setEffects(std::move(chain));
    e.effectOwners.emplace(fx, stream);
    return succeed(fx);
}

// Fails unless the effect exists and belongs to this very stream; the chain is replaced with a
// copy, as when adding.
bool Library::channelRemoveFx(Handle stream, Handle fx)
{
    Engine &e = *m_engine;
    std::lock_guard lock(e.mutex);
    const auto owner = e.effectOwners.find(fx);
    const std::shared_ptr<Channel> channel = e.channelLocked(stream);
    if (!channel || owner == e.effectOwners.end() || owner->second != stream) {
        return fail(ErrorCode::Handle, false);
    }
    auto chain = std::make_shared<EffectChain>(*channel->effects());
    std::erase_if(*chain, [fx](const ChannelEffect &effect) { return effect.handle == fx; });
    channel->setEffects(std::move(chain));
    e.effectOwners.erase(owner);
    return succeed(true);
}

bool Library::fxSetPeakEqBand(Handle fx, const PeakEqBand &band)
{
    std::lock_guard lock(m_engine->mutex);
    const std::shared_ptr<PeakEqualizer> equalizer = m_engine->equalizerLocked(fx);
    if (!equalizer) {
        return fail(ErrorCode::Handle, false);
    }
    // A band the equalizer rejects is reported as Parameter.
    return equalizer->setBand(band) ? succeed(true) : fail(ErrorCode::Parameter, false);
}

std::optional<PeakEqBand> Library::fxGetPeakEqBand(Handle fx, int band) const
{
    std::lock_guard lock(m_engine->mutex);
    const std::shared_ptr<PeakEqualizer> equalizer = m_engine->equalizerLocked(fx);
    if (!equalizer) {
        return fail(ErrorCode::Handle, std::optional<PeakEqBand>{});
    }
    const std::optional<PeakEqBand> result = equalizer->band(band);
    return result ? succeed(result) : fail(ErrorCode::Parameter, result);
}

// Icy headers and HLS entries come back as lists, the metadata as at most one string. An empty
// result is reported as NotAvailable.
std::optional<std::vector<std::string>> Library::channelGetTags(Handle stream, TagType type) const
{
    using Tags = std::optional<std::vector<std::string>>;
    std::lock_guard lock(m_engine->mutex);
    const std::shared_ptr<Channel> channel = m_engine->channelLocked(stream);
    if (!channel) {
        return fail(ErrorCode::Handle, Tags{});
    }
    InputTags tags = channel->input().tags();
    std::vector<std::string> result;
    switch (type) {
    case TagType::Icy:
        result = std::move(tags.icyHeaders);
        break;
    case TagType::Meta:
        if (!tags.meta.empty()) {
            result.push_back(std::move(tags.meta));
        }
        break;
    case TagType::HlsExtinf:
        result = std::move(tags.hlsExtinf);
        break;
    }
    if (result.empty()) {
        return fail(ErrorCode::NotAvailable, Tags{});
    }
    return succeed(Tags(std::move(result)));
}

ErrorCode Library::lastErrorCode()
{
    return t_lastError;
}

bool Library::isOutputOpen() const
{
    std::lock_guard lock(m_engine->mutex);
    return m_engine->output && m_engine->output->isDeviceOpen();
}

// Used only by streamCreateUrl; an empty factory brings back openInput.
void Library::setInputFactory(InputFactory factory)
{
    std::lock_guard lock(m_engine->mutex);
    m_engine->inputFactory = std::move(factory);
}

// Only a library started with the null output has these; otherwise the result is nullopt or an
// empty capture.
std::optional<NullOutputStats> Library::nullOutputStats() const
{
    std::lock_guard lock(m_engine->mutex);
    if (!m_engine->nullOutput) {
        return std::nullopt;
    }
    return m_engine->nullOutput->stats();
}

std::vector<float> Library::nullOutputCapture(double seconds) const
{
    std::lock_guard lock(m_engine->mutex);
    return m_engine->nullOutput ? m_engine->nullOutput->capture(seconds) : std::vector<float>{};
}

void Library::resetNullOutput()
{
    std::lock_guard lock(m_engine->mutex);
    if (m_engine->nullOutput) {
        m_engine->nullOutput->reset();
    }
}

} // namespace audio
