#include "platform/gstplayer/mediastream.h"

#include "platform/audio/text/tagtext.h"
#include "platform/gstplayer/elementpolicy.h"
#include "platform/gstplayer/framedaudioguard.h"
#include "platform/gstplayer/gstreamerstart.h"
#include "platform/gstplayer/headerbudget.h"
#include "platform/gstplayer/icytitles.h"
#include "platform/gstplayer/id3guard.h"
#include "platform/gstplayer/lostsegments.h"
#include "platform/gstplayer/statechanges.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <gst/gst.h>
#include <initializer_list>
#include <mutex>
#include <set>

namespace gstplayer {

namespace {

// Connecting and each read of an http source end after this.
constexpr int networkTimeoutSeconds = 30;

// playbin's GstPlayFlags, which it does not install in a public header.
constexpr guint playFlagAudio = 1u << 1;
constexpr guint playFlagSoftVolume = 1u << 4;

QString textOf(const gchar *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

std::atomic<std::shared_ptr<const ElementHold>> &elementHold()
{
    static std::atomic<std::shared_ptr<const ElementHold>> hold;
    return hold;
}

// Every stream that exists, for closeAll().
struct LiveStreams
{
    std::mutex mutex;
    std::set<MediaStream *> streams;
};

LiveStreams &liveStreams()
{
    static auto *streams = new LiveStreams; // never destroyed: streams may outlive static objects
    return *streams;
}

} // namespace

void setElementHoldForTesting(ElementHold hold)
{
    elementHold().store(hold ? std::make_shared<const ElementHold>(std::move(hold)) : nullptr);
}

AudioOutput audioOutputFromEnvironment()
{
    return qgetenv("PELLARIN_AUDIO_OUTPUT").trimmed().toLower() == "null" ? AudioOutput::null
                                                                          : AudioOutput::pulse;
}

// Lets the bus handler, which runs on GStreamer's threads, reach the stream only while it exists.
// Owned by the bus (freed when the bus goes), so a handler call under way never sees it freed.
struct BusGate
{
    std::mutex mutex;
    MediaStream *target = nullptr;
    GstElement *playbin = nullptr;
};

namespace {

// What the source-setup callback and the ICY title reader use, on GStreamer's threads.
struct SourceSettings
{
    QList<std::pair<QByteArray, QByteArray>> httpHeaders;
    std::atomic<bool> icyBody{false}; // titles then come from the ICY reader alone
};

// What the check of every element added to the pipeline uses, on GStreamer's threads.
struct ElementCheck
{
    std::atomic<bool> *icyBody = nullptr;
    const StateChanges *changes = nullptr; // whether the stream is being stopped (see ElementHold)
    HeaderBudget *headerBudget = nullptr;
};

// Whether the factory's class names every one of `parts` ("Demuxer", "Decoder/Audio").
bool factoryIs(GstElementFactory *factory, std::initializer_list<const char *> parts)
{
    const gchar *klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::all_of(parts.begin(), parts.end(),
                                [klass](const char *part) { return std::strstr(klass, part) != nullptr; });
}

} // namespace

// The GStreamer side: the playbin and what its threads touch. It goes on its changes' thread, once
// the playbin has reached NULL, so GStreamer's threads never outlive what they touch.
struct MediaStream::Pipeline
{
    GstElement *playbin = nullptr;
    GstBus *bus = nullptr;
    BusGate *gate = nullptr; // owned by `bus`
    SourceSettings source;
    OutputMonitor output;
    HeaderBudget headerBudget;
    std::shared_ptr<StateChanges> changes;
    ElementCheck elementCheck{&source.icyBody, nullptr, &headerBudget};
    bool closed = false; // main thread

    ~Pipeline()
    {
        if (playbin)
            gst_object_unref(playbin);
        if (bus)
            gst_object_unref(bus);
    }

    // Every state change of the stream goes through here, made on the changes' thread; `done` is
    // called there with the result. A closed pipeline stays in NULL.
    void setState(GstState state, StateChanges::Done done = {})
    {
        if (!closed)
            changes->change(state, std::move(done));
    }

    // Nothing reaches the stream any more, and the pipeline goes to NULL.
    void close()
    {
        if (closed)
            return;
        if (gate) {
            std::lock_guard lock(gate->mutex);
            gate->target = nullptr;
        }
        changes->change(GST_STATE_NULL);
        closed = true;
    }

    // Closes the pipeline and frees it once it has reached NULL.
    static void release(std::unique_ptr<Pipeline> pipeline)
    {
        pipeline->close();
        const std::shared_ptr<StateChanges> changes = pipeline->changes;
        changes->finish([pipeline = pipeline.release()] { delete pipeline; });
    }
};

namespace {

void setUpSource(GstElement *, GstElement *source, gpointer data)
{
    const auto &headers = static_cast<SourceSettings *>(data)->httpHeaders;
    if (headers.isEmpty() || !g_object_class_find_property(G_OBJECT_GET_CLASS(source), "extra-headers"))
        return;
    GstStructure *extra = gst_structure_new_empty("extra-headers");
    for (const auto &[name, value] : headers)
        gst_structure_set(extra, name.constData(), G_TYPE_STRING, value.constData(), nullptr);
    g_object_set(source, "extra-headers", extra, nullptr);
    gst_structure_free(extra);
}

// Keeps `element` from doing anything and fails the stream with `reason`.
void refuse(GstElement *element, const char *reason)
{
    gst_element_set_locked_state(element, TRUE);
    GST_ELEMENT_ERROR(element, STREAM, WRONG_TYPE, ("%s", reason), (nullptr));
}

bool hasPlayableLocation(GstElement *source)
{
    gchar *location = nullptr;
    g_object_get(source, "location", &location, nullptr);
    const bool playable = location && MediaStream::isPlayableAddress(QUrl(QString::fromUtf8(location)));
    g_free(location);
    return playable;
}

// An http source keeps its element for the next address a demuxer gives it: every body it
// starts is checked again.
GstPadProbeReturn recheckLocation(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_STREAM_START)
        return GST_PAD_PROBE_OK;
    GstElement *source = gst_pad_get_parent_element(pad);
    const bool playable = source && hasPlayableLocation(source);
    if (source && !playable)
        refuse(source, "a playlist named an address this player does not open");
    if (source)
        gst_object_unref(source);
    return playable ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void guardPad(GstElement *element, const char *padName, void (*guard)(GstPad *))
{
    if (GstPad *pad = gst_element_get_static_pad(element, padName)) {
        guard(pad);
        gst_object_unref(pad);
    }
}

// http sources share one HTTP session, and its one thread, unless one of their settings differs
// from the default. The classic HLS demuxer then deadlocks when a segment fails while it reloads
// its playlist: the shared thread waits for the demuxer to take the failure, and the demuxer
// waits for the shared thread to bring the playlist. A network time-out of our own (the one the
// other engines use, where the default is 15 s) gives each source a session of its own.
void keepSessionOfItsOwn(GstElement *source)
{
    g_object_set(source, "timeout", guint(networkTimeoutSeconds), nullptr);
}

// The http source reads in blocks that it doubles whenever a read fills one, without a bound: a
// server that sends faster than the station plays (a burst, a long tag sent at once) made blocks of
// half a megabyte and more, each copied on its way (the ICY framing taken off, a tag's bytes
// dropped), and the memory they took and gave back grew with the timing of the reads. Set back to
// at most this before every read, each buffer in flight stays small whatever the server does.
constexpr guint largestRead = 64 * 1024;

GstPadProbeReturn keepReadsSmall(GstPad *pad, GstPadProbeInfo *, gpointer)
{
    GstElement *source = gst_pad_get_parent_element(pad);
    if (!source)
        return GST_PAD_PROBE_OK;
    guint blocksize = 0;
    g_object_get(source, "blocksize", &blocksize, nullptr);
    if (blocksize > largestRead)
        g_object_set(source, "blocksize", largestRead, nullptr);
    gst_object_unref(source);
    return GST_PAD_PROBE_OK;
}

// Every element playbin or a demuxer adds, anywhere in the pipeline, on the thread that adds it.
void checkElement(GstBin *, GstBin *, GstElement *element, gpointer data)
{
    const auto &check = *static_cast<const ElementCheck *>(data);
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory)
        return; // playbin's own inner parts, made without a factory
    const char *name = GST_OBJECT_NAME(factory);
    if (!isRadioElement(name)) {
        refuse(element, "the stream needs an element that is not for radio streams");
        return;
    }
    if (std::strcmp(name, "souphttpsrc") == 0) {
        if (!hasPlayableLocation(element)) {
            refuse(element, "a playlist named an address this player does not open");
            return;
        }
        keepSessionOfItsOwn(element);
        if (isInsideAdaptiveDemuxer(element))
            loseSegmentsThatFail(element);
        // Before the watches that may drop a buffer: it looks at none of its bytes.
        guardPad(element, "src", [](GstPad *pad) {
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, keepReadsSmall, nullptr, nullptr);
        });
        demuxIcyBody(element, check.icyBody); // the watches after it see the audio alone
        guardPad(element, "src", guardId3Tags);
        guardPad(element, "src", [](GstPad *pad) {
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, recheckLocation, nullptr, nullptr);
        });
    } else if (std::strcmp(name, "id3demux") == 0) {
        guardPad(element, "sink", guardId3Tags);
    } else if (std::strcmp(name, "mpegaudioparse") == 0 || std::strcmp(name, "aacparse") == 0) {
        guardPad(element, "sink", guardFramedAudio);
    }
    if (std::strcmp(name, "oggdemux") == 0)
        check.headerBudget->watchContainer(element, HeaderLayout::ogg);
    else if (std::strcmp(name, "flacparse") == 0)
        check.headerBudget->watchContainer(element, HeaderLayout::flac);
    else if (factoryIs(factory, {"Demuxer"}))
        check.headerBudget->watchContainer(element, HeaderLayout::untilAudio);
    else if (factoryIs(factory, {"Decoder", "Audio"}))
        check.headerBudget->watchDecoder(element);
    if (const std::shared_ptr<const ElementHold> hold = elementHold().load())
        (*hold)(name, [changes = check.changes] { return changes->stopping(); });
}

// Title tags as GStreamer decoded them, cleaned as every engine cleans its titles.
QString cleanedTitle(const gchar *title)
{
    return QString::fromStdString(audio::tagText(std::string(title)));
}

} // namespace

bool MediaStream::isPlayableAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

std::unique_ptr<MediaStream> MediaStream::create(const QUrl &url, MediaStreamOptions options)
{
    if (!isPlayableAddress(url))
        return nullptr;
    if (const QString failure = startGStreamer(); !failure.isEmpty()) {
        qWarning("%s", qPrintable(failure));
        return nullptr;
    }

    auto pipeline = std::make_unique<Pipeline>();
    pipeline->playbin = gst_element_factory_make("playbin", nullptr);
    if (!pipeline->playbin)
        return nullptr;
    gst_object_ref_sink(pipeline->playbin);
    GstElement *sink = makeOutputBin(options.output, pipeline->output);
    if (!sink)
        return nullptr;
    pipeline->changes = StateChanges::start(pipeline->playbin);
    pipeline->elementCheck.changes = pipeline->changes.get();
    pipeline->source.httpHeaders = std::move(options.httpHeaders);

    const QByteArray address = url.toEncoded();
    g_object_set(pipeline->playbin, "uri", address.constData(), "flags", playFlagAudio | playFlagSoftVolume,
                 "audio-sink", sink, nullptr);
    g_signal_connect(pipeline->playbin, "source-setup", G_CALLBACK(setUpSource), &pipeline->source);
    g_signal_connect(pipeline->playbin, "deep-element-added", G_CALLBACK(checkElement),
                     &pipeline->elementCheck);
    pipeline->bus = gst_element_get_bus(pipeline->playbin);
    return std::unique_ptr<MediaStream>(new MediaStream(url, std::move(pipeline), options.openTimeout));
}

MediaStream::MediaStream(const QUrl &url, std::unique_ptr<Pipeline> pipeline,
                         std::chrono::milliseconds openTimeout)
    : m_url(url)
    , m_pipeline(std::move(pipeline))
    , m_openTimeout(openTimeout)
{
    // Runs on whichever thread posts; only the messages we act on travel to our own thread. A
    // message the handler drops is its to release.
    const auto forward = [](GstBus *, GstMessage *message, gpointer data) -> GstBusSyncReply {
        auto *gate = static_cast<BusGate *>(data);
        bool wanted = true;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_STATE_CHANGED:
            wanted = GST_MESSAGE_SRC(message) == GST_OBJECT(gate->playbin);
            break;
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_TAG:
        case GST_MESSAGE_ASYNC_DONE:
        case GST_MESSAGE_APPLICATION:
            break;
        default:
            wanted = false;
        }
        if (wanted) {
            std::lock_guard lock(gate->mutex);
            if (MediaStream *self = gate->target) {
                std::shared_ptr<GstMessage> held(gst_message_ref(message), gst_message_unref);
                QMetaObject::invokeMethod(
                    self, [self, held] { self->handleMessage(held.get()); }, Qt::QueuedConnection);
            }
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
    };
    m_pipeline->gate = new BusGate;
    m_pipeline->gate->target = this;
    m_pipeline->gate->playbin = m_pipeline->playbin;
    gst_bus_set_sync_handler(m_pipeline->bus, forward, m_pipeline->gate,
                             [](gpointer gate) { delete static_cast<BusGate *>(gate); });

    m_soundWatch.setSingleShot(true);
    connect(&m_soundWatch, &QTimer::timeout, this, &MediaStream::checkSound);
    m_outputWatch.setSingleShot(true);
    connect(&m_outputWatch, &QTimer::timeout, this, &MediaStream::watchOutput);
    // Before any streaming. The pipeline's threads may outlive this object: they reach it through
    // the gate alone.
    m_pipeline->output.setHeardCallback([gate = m_pipeline->gate] { post(gate, &MediaStream::onHeard); });

    std::lock_guard lock(liveStreams().mutex);
    liveStreams().streams.insert(this);
}

MediaStream::~MediaStream()
{
    {
        std::lock_guard lock(liveStreams().mutex);
        liveStreams().streams.erase(this);
    }
    // First: nothing of GStreamer's threads reaches the rest of this object from here on.
    Pipeline::release(std::move(m_pipeline));
}

void MediaStream::post(BusGate *gate, void (MediaStream::*method)())
{
    std::lock_guard lock(gate->mutex);
    if (MediaStream *self = gate->target)
        QMetaObject::invokeMethod(self, method, Qt::QueuedConnection);
}

void MediaStream::close()
{
    m_playRequested = false;
    m_soundWatch.stop();
    m_outputWatch.stop();
    m_pipeline->close();
}

bool MediaStream::closeAll(std::chrono::milliseconds wait)
{
    std::vector<MediaStream *> streams;
    {
        std::lock_guard lock(liveStreams().mutex);
        streams.assign(liveStreams().streams.cbegin(), liveStreams().streams.cend());
    }
    for (MediaStream *stream : streams)
        stream->close();
    return StateChanges::waitUntilAllMade(wait);
}

std::optional<MediaStream::Clock::time_point> MediaStream::firstSound() const
{
    if (const auto taken = m_pipeline->output.firstTaken())
        return taken; // the null output took it at its playback time
    const auto arrived = m_pipeline->output.firstArrival();
    if (!arrived || !m_firstPlaying)
        return std::nullopt;
    // The first audio reaches the output while prerolling and sounds once playback starts.
    return std::max(*arrived, *m_firstPlaying);
}

OutputStats MediaStream::outputStats() const
{
    return m_pipeline->output.stats();
}

void MediaStream::load()
{
    if (m_loadStarted || m_pipeline->closed)
        return;
    m_loadStarted = true;
    startSoundWatch();
    m_pipeline->setState(GST_STATE_PAUSED, [gate = m_pipeline->gate](int result) {
        // The failure's own error message usually says more; it comes before this on the bus.
        if (result == GST_STATE_CHANGE_FAILURE)
            post(gate, &MediaStream::onOpenFailed);
    });
}

void MediaStream::onOpenFailed()
{
    onError(QStringLiteral("the stream cannot be opened"));
}

std::optional<MediaStream::Clock::time_point> MediaStream::latestSound() const
{
    if (const auto taken = m_pipeline->output.lastTaken())
        return taken;
    if (!m_firstPlaying)
        return std::nullopt;
    return m_pipeline->output.lastArrival();
}

void MediaStream::startSoundWatch()
{
    m_watchStarted = Clock::now();
    m_soundWatch.start(m_openTimeout);
}

void MediaStream::checkSound()
{
    if (m_status == Status::failed || m_pipeline->closed)
        return;
    // However many bytes come in (a trickle, a tag that claims to be huge, zeros after the audio),
    // an open or a play that has brought no sound to the output for the time-out has failed.
    const std::optional<Clock::time_point> sound = latestSound();
    const Clock::time_point since = sound && *sound > m_watchStarted ? *sound : m_watchStarted;
    const Clock::duration silent = Clock::now() - since;
    if (silent < m_openTimeout) {
        m_soundWatch.start(std::chrono::ceil<std::chrono::milliseconds>(m_openTimeout - silent));
        return;
    }
    onError(QStringLiteral("no audio within %1 s").arg(std::chrono::duration<double>(m_openTimeout).count()));
}

void MediaStream::setPlaying(bool playing)
{
    if (m_pipeline->closed)
        return;
    if (playing && m_status == Status::failed) {
        // Tried again after a failure: the new attempt decides.
        m_errorString.clear();
        setStatus(Status::unknown);
    }
    if (playing && (m_stopped || !m_soundWatch.isActive()))
        startSoundWatch(); // connects again, or plays on after a pause
    else if (!playing && m_loaded) {
        m_soundWatch.stop(); // silent by the listener's choice
        m_outputWatch.stop();
        m_buffering = false;
        if (!m_soundRanOut)
            setSoundRanOut(true); // heard again only once it plays
    }
    m_playRequested = playing;
    m_stopped = false;
    applyTargetState();
}

void MediaStream::stop()
{
    if (m_pipeline->closed)
        return;
    m_playRequested = false;
    m_stopped = true;
    m_buffering = false;
    m_soundRanOut = true;
    m_playedPosition.reset();
    m_silentUntil.reset();
    m_soundWatch.stop();
    m_outputWatch.stop();
    m_pipeline->setState(GST_STATE_READY);
    setBufferState(true, false);
}

double MediaStream::volume() const
{
    gdouble volume = 0;
    g_object_get(m_pipeline->playbin, "volume", &volume, nullptr);
    return volume;
}

void MediaStream::setVolume(double volume)
{
    g_object_set(m_pipeline->playbin, "volume", qBound(0.0, volume, 1.0), nullptr);
}

void MediaStream::applyTargetState()
{
    if (!m_loaded && !m_playRequested)
        return; // the load's own preroll is under way
    const bool play = m_playRequested && !m_buffering;
    m_pipeline->setState(play ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

void MediaStream::handleMessage(void *opaque)
{
    if (m_pipeline->closed)
        return; // posted before the stream was closed
    auto *message = static_cast<GstMessage *>(opaque);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const QString text = error ? textOf(error->message) : QStringLiteral("unknown error");
        if (error)
            g_error_free(error);
        g_free(debug);
        onError(text);
        break;
    }
    case GST_MESSAGE_EOS:
        if (m_loaded && !m_stopped)
            emit endReached();
        else if (!m_loaded)
            onError(QStringLiteral("the stream ended before any sound"));
        break;
    case GST_MESSAGE_TAG: {
        GstTagList *tags = nullptr;
        gst_message_parse_tag(message, &tags);
        gchar *title = nullptr;
        if (!m_pipeline->source.icyBody && tags && gst_tag_list_get_string(tags, GST_TAG_TITLE, &title) &&
            title)
            onTitle(cleanedTitle(title));
        g_free(title);
        if (tags)
            gst_tag_list_unref(tags);
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        onAsyncDone();
        break;
    case GST_MESSAGE_APPLICATION:
        if (const std::optional<QString> title = icyTitleOf(message))
            onTitle(*title);
        break;
    case GST_MESSAGE_STATE_CHANGED: {
        GstState oldState = GST_STATE_NULL;
        GstState newState = GST_STATE_NULL;
        gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
        onPipelineStateChanged(newState);
        break;
    }
    default:
        break;
    }
}

void MediaStream::onError(const QString &text)
{
    if (m_status == Status::failed || (m_loaded && m_stopped) || m_pipeline->closed)
        return;
    m_errorString = text;
    m_playRequested = false;
    m_pipeline->setState(GST_STATE_READY);
    if (!m_loaded) {
        m_status = Status::failed;
        finishLoad(false);
        return;
    }
    setBufferState(true, false);
    setStatus(Status::failed);
}

void MediaStream::watchOutput()
{
    if (!m_playRequested || m_buffering || m_stopped || m_status == Status::failed || m_pipeline->closed)
        return;
    const Clock::time_point now = Clock::now();
    const std::optional<Clock::time_point> heard = lastHeard(now);
    // A start of playing is no sound: what reached the output before it was prerolled, and a live
    // stream's pipeline may play long before its first audio comes.
    const Clock::time_point since =
        std::max(m_soundRanOut ? m_soundRanOutAt : Clock::time_point(), m_playingSince);
    const bool heardSince = heard && *heard > since;
    if (m_soundRanOut && heardSince)
        setSoundRanOut(false);
    const Clock::time_point lastAudio = heardSince ? *heard : since;
    if (now - lastAudio >= soundGap && !serverStarting()) {
        if (!m_soundRanOut)
            setSoundRanOut(true);
        setRefilling(true);
        return; // watched again once it plays
    }
    auto next =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(lastAudio + soundGap - now, Clock::duration()));
    if (m_pipeline->output.takes()) {
        if (m_soundRanOut)
            m_pipeline->output.awaitHeard();
    } else {
        // The sound server's sink tells nothing as it plays: its position is looked at.
        next = m_soundRanOut ? positionLookWhileSilent : std::min(next, positionLook);
    }
    m_outputWatch.start(next);
}

// When audio was last heard: taken by the null output at its playback time, or, on the sound
// server, when the sink's position (what the server has played out) was last seen to advance.
// Audio handed to the sink is not heard yet: the server holds it for its latency, and starts to
// play only once it holds enough.
std::optional<MediaStream::Clock::time_point> MediaStream::lastHeard(Clock::time_point now)
{
    if (m_pipeline->output.takes())
        return m_pipeline->output.lastTaken();
    gint64 position = -1;
    if (gst_element_query_position(m_pipeline->playbin, GST_FORMAT_TIME, &position) && position >= 0) {
        // A position that went back starts a new timeline (a new segment): what the server needs
        // to begin counts from there.
        if (m_playedPosition && position < *m_playedPosition && m_silentUntil)
            m_silentUntil = std::min(*m_silentUntil, position + m_pipeline->output.serverStartsAfter());
        if (m_playedPosition && position > *m_playedPosition && (!m_silentUntil || position > *m_silentUntil))
            m_positionAdvanced = now;
        m_playedPosition = position;
    }
    return m_positionAdvanced;
}

// The sound server's sink's clock is interpolated between the server's reports: it runs from the
// start of playing, before the server has begun to play, and for a while after it ran dry. The
// server begins (and goes on after running dry) only once it holds the sink's buffer time of
// audio. So once the sound has run out, or before it has begun, the position counts as heard only
// past that much audio after what the sink had by then.
// Playing while the sound server has not been handed enough audio to begin: holding playback in
// pause then would stop what it waits for.
bool MediaStream::serverStarting() const
{
    if (m_pipeline->output.takes() || !m_soundRanOut || !m_silentUntil)
        return false;
    const std::optional<std::int64_t> arrived = m_pipeline->output.arrivedEnd();
    return !arrived || *arrived < *m_silentUntil;
}

void MediaStream::awaitNewSound()
{
    const std::optional<std::int64_t> arrived = m_pipeline->output.arrivedEnd();
    m_silentUntil = arrived.value_or(0) + m_pipeline->output.serverStartsAfter();
}

void MediaStream::onHeard()
{
    if (m_soundRanOut)
        watchOutput();
}

void MediaStream::setSoundRanOut(bool ranOut)
{
    m_soundRanOut = ranOut;
    if (ranOut) {
        m_soundRanOutAt = Clock::now();
        awaitNewSound();
    } else {
        m_silentUntil.reset();
    }
    setBufferState(ranOut, !ranOut);
    if (!ranOut)
        setStatus(Status::readyToPlay);
}

void MediaStream::setRefilling(bool refilling)
{
    m_buffering = refilling;
    m_outputWatch.stop();
    if (!m_loaded || m_pipeline->closed)
        return;
    if (!refilling) {
        // After the pause asked before, which sets it.
        m_pipeline->changes->run([&output = m_pipeline->output] { output.realignNextArrival(false); });
        applyTargetState();
        return;
    }
    // Paused, the pipeline's time stands still while nothing comes, so what comes next plays from
    // where it stands, and its sink prerolls the first audio that reaches it: the stream plays on
    // at that (onAsyncDone()), not once some amount of it has been buffered.
    m_pipeline->setState(GST_STATE_PAUSED,
                         [gate = m_pipeline->gate, &output = m_pipeline->output](int result) {
                             output.realignNextArrival(true);
                             if (result == GST_STATE_CHANGE_SUCCESS || result == GST_STATE_CHANGE_NO_PREROLL)
                                 post(gate, &MediaStream::onPausedWithAudioWaiting);
                         });
}

void MediaStream::onPausedWithAudioWaiting()
{
    if (m_buffering)
        setRefilling(false);
}

void MediaStream::onAsyncDone()
{
    if (m_status == Status::failed)
        return;
    if (m_loaded) {
        // Held in pause, the sink has prerolled audio that came: it plays on.
        if (m_buffering)
            setRefilling(false);
        return;
    }
    // Prerolled: the first decoded audio waits at the output. Without any audio stream (a
    // page, a picture) there is nothing for this player to play.
    gint audioStreams = 0;
    g_object_get(m_pipeline->playbin, "n-audio", &audioStreams, nullptr);
    if (audioStreams <= 0) {
        onError(QStringLiteral("the address holds no audio"));
        return;
    }
    finishLoad(true);
}

void MediaStream::onPipelineStateChanged(int newState)
{
    if (newState != GST_STATE_PLAYING || !m_loaded)
        return;
    if (!m_firstPlaying)
        m_firstPlaying = Clock::now();
    m_playingSince = Clock::now();
    if (m_soundRanOut && !m_silentUntil)
        awaitNewSound(); // the first start of playing
    if (m_playRequested && !m_buffering)
        watchOutput();
}

void MediaStream::onTitle(const QString &title)
{
    if (title.isEmpty() || title == m_title)
        return;
    m_title = title;
    emit titleChanged(title);
}

void MediaStream::finishLoad(bool playable)
{
    m_loaded = playable;
    if (playable && m_playRequested)
        applyTargetState();
    emit loaded(playable);
}

void MediaStream::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void MediaStream::setBufferState(bool empty, bool likelyToKeepUp)
{
    const bool emptyChanged = empty != m_bufferEmpty;
    const bool keepUpChanged = likelyToKeepUp != m_likelyToKeepUp;
    m_bufferEmpty = empty;
    m_likelyToKeepUp = likelyToKeepUp;
    if (emptyChanged)
        emit playbackBufferEmptyChanged();
    if (keepUpChanged)
        emit playbackLikelyToKeepUpChanged();
}

} // namespace gstplayer
