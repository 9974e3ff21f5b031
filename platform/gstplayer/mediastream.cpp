#include "platform/gstplayer/mediastream.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <gst/gst.h>
#include <mutex>

namespace gstplayer {

namespace {

// playbin's GstPlayFlags, which it does not install in a public header.
constexpr guint playFlagAudio = 1u << 1;
constexpr guint playFlagSoftVolume = 1u << 4;

void initGStreamer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        // The newer adaptive demuxers outrank the classic ones but need a streams-aware parent,
        // which playbin's decoder is not: plugged there they fail now and then and leave the
        // stream stuck while it loads. playbin gets the classic HLS demuxer instead.
        GstRegistry *registry = gst_registry_get();
        for (const char *name : {"hlsdemux2", "dashdemux2", "mssdemux2"}) {
            if (GstPluginFeature *feature = gst_registry_lookup_feature(registry, name)) {
                gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
                gst_object_unref(feature);
            }
        }
    });
}

QString textOf(const gchar *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

GstElement *makeAudioSink(AudioOutput output)
{
    if (output == AudioOutput::null) {
        // Takes buffers at their playback time, as a sound card would.
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        if (sink)
            g_object_set(sink, "sync", TRUE, "silent", TRUE, nullptr);
        return sink;
    }
    if (GstElement *pulse = gst_element_factory_make("pulsesink", nullptr))
        return pulse;
    return gst_element_factory_make("autoaudiosink", nullptr);
}

} // namespace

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

// The GStreamer side: the playbin and what its threads touch.
struct MediaStream::Pipeline
{
    GstElement *playbin = nullptr;
    GstBus *bus = nullptr;
    BusGate *gate = nullptr;                              // owned by `bus`
    QList<std::pair<QByteArray, QByteArray>> httpHeaders; // read by the source-setup callback
    std::atomic<Clock::rep> firstSound{0};                // 0 = none yet

    ~Pipeline()
    {
        if (gate) {
            std::lock_guard lock(gate->mutex);
            gate->target = nullptr;
        }
        if (playbin) {
            // Joins every streaming thread.
            gst_element_set_state(playbin, GST_STATE_NULL);
            gst_object_unref(playbin);
        }
        if (bus)
            gst_object_unref(bus);
    }
};

namespace {

void setUpSource(GstElement *, GstElement *source, gpointer data)
{
    const auto &headers = static_cast<const QList<std::pair<QByteArray, QByteArray>> *>(data);
    if (headers->isEmpty() || !g_object_class_find_property(G_OBJECT_GET_CLASS(source), "extra-headers"))
        return;
    GstStructure *extra = gst_structure_new_empty("extra-headers");
    for (const auto &[name, value] : *headers)
        gst_structure_set(extra, name.constData(), G_TYPE_STRING, value.constData(), nullptr);
    g_object_set(source, "extra-headers", extra, nullptr);
    gst_structure_free(extra);
}

GstPadProbeReturn onFirstSound(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *firstSound = static_cast<std::atomic<MediaStream::Clock::rep> *>(data);
    MediaStream::Clock::rep expected = 0;
    const auto now = MediaStream::Clock::now().time_since_epoch().count();
    firstSound->compare_exchange_strong(expected, now);
    return GST_PAD_PROBE_REMOVE;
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
    initGStreamer();

    auto pipeline = std::make_unique<Pipeline>();
    pipeline->playbin = gst_element_factory_make("playbin", nullptr);
    if (!pipeline->playbin)
        return nullptr;
    gst_object_ref_sink(pipeline->playbin);
    GstElement *sink = makeAudioSink(options.output);
    if (!sink)
        return nullptr;
    // Notes the first audio at the output, then removes itself; it goes with the sink otherwise.
    if (GstPad *sinkPad = gst_element_get_static_pad(sink, "sink")) {
        gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, onFirstSound, &pipeline->firstSound, nullptr);
        gst_object_unref(sinkPad);
    }
    pipeline->httpHeaders = std::move(options.httpHeaders);

    const QByteArray address = url.toEncoded();
    g_object_set(pipeline->playbin, "uri", address.constData(), "flags", playFlagAudio | playFlagSoftVolume,
                 "audio-sink", sink, nullptr);
    g_signal_connect(pipeline->playbin, "source-setup", G_CALLBACK(setUpSource), &pipeline->httpHeaders);
    pipeline->bus = gst_element_get_bus(pipeline->playbin);
    return std::unique_ptr<MediaStream>(new MediaStream(url, std::move(pipeline)));
}

MediaStream::MediaStream(const QUrl &url, std::unique_ptr<Pipeline> pipeline)
    : m_url(url)
    , m_pipeline(std::move(pipeline))
{
    // Runs on whichever thread posts; only the messages we act on travel to our own thread.
    const auto forward = [](GstBus *, GstMessage *message, gpointer data) -> GstBusSyncReply {
        auto *gate = static_cast<BusGate *>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_STATE_CHANGED:
            if (GST_MESSAGE_SRC(message) != GST_OBJECT(gate->playbin))
                return GST_BUS_DROP;
            break;
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_BUFFERING:
        case GST_MESSAGE_TAG:
        case GST_MESSAGE_ASYNC_DONE:
            break;
        default:
            return GST_BUS_DROP;
        }
        std::lock_guard lock(gate->mutex);
        if (MediaStream *self = gate->target) {
            std::shared_ptr<GstMessage> held(gst_message_ref(message), gst_message_unref);
            QMetaObject::invokeMethod(
                self, [self, held] { self->handleMessage(held.get()); }, Qt::QueuedConnection);
        }
        return GST_BUS_DROP;
    };
    m_pipeline->gate = new BusGate;
    m_pipeline->gate->target = this;
    m_pipeline->gate->playbin = m_pipeline->playbin;
    gst_bus_set_sync_handler(m_pipeline->bus, forward, m_pipeline->gate,
                             [](gpointer gate) { delete static_cast<BusGate *>(gate); });
}

MediaStream::~MediaStream()
{
    m_pipeline.reset(); // first: GStreamer's threads end while the rest of this object is whole
}

std::optional<MediaStream::Clock::time_point> MediaStream::firstSound() const
{
    const Clock::rep ticks = m_pipeline->firstSound.load();
    if (ticks == 0 || !m_firstPlaying)
        return std::nullopt;
    // The first audio reaches the output while prerolling and sounds once playback starts.
    return std::max(Clock::time_point(Clock::duration(ticks)), *m_firstPlaying);
}

void MediaStream::load()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    if (gst_element_set_state(m_pipeline->playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        // The failure's own error message usually says more; give it the chance to arrive.
        QMetaObject::invokeMethod(
            this, [this] { onError(QStringLiteral("the stream cannot be opened")); }, Qt::QueuedConnection);
    }
}

void MediaStream::setPlaying(bool playing)
{
    if (playing && m_status == Status::failed) {
        // Tried again after a failure: the new attempt decides.
        m_errorString.clear();
        setStatus(Status::unknown);
    }
    m_playRequested = playing;
    m_stopped = false;
    applyTargetState();
}

void MediaStream::stop()
{
    m_playRequested = false;
    m_stopped = true;
    m_buffering = false;
    m_bufferWasFull = false;
    gst_element_set_state(m_pipeline->playbin, GST_STATE_READY);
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
    gst_element_set_state(m_pipeline->playbin, play ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

void MediaStream::handleMessage(void *opaque)
{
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
    case GST_MESSAGE_BUFFERING: {
        gint percent = 0;
        gst_message_parse_buffering(message, &percent);
        onBuffering(percent);
        break;
    }
    case GST_MESSAGE_TAG: {
        GstTagList *tags = nullptr;
        gst_message_parse_tag(message, &tags);
        gchar *title = nullptr;
        if (tags && gst_tag_list_get_string(tags, GST_TAG_TITLE, &title) && title)
            onTitle(textOf(title));
        g_free(title);
        if (tags)
            gst_tag_list_unref(tags);
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        onAsyncDone();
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
    if (m_status == Status::failed || (m_loaded && m_stopped))
        return;
    m_errorString = text;
    m_playRequested = false;
    gst_element_set_state(m_pipeline->playbin, GST_STATE_READY);
    if (!m_loaded) {
        m_status = Status::failed;
        finishLoad(false);
        return;
    }
    setBufferState(true, false);
    setStatus(Status::failed);
}

void MediaStream::onBuffering(int percent)
{
    if (m_stopped || m_status == Status::failed)
        return;
    // The buffer's first filling is not waited for: a live stream arrives at playback pace and
    // may take half a minute to fill it, while the preroll already holds sound to start with.
    // Once it has been full, a drop means the network fell behind: playback waits until it
    // is full again.
    if (percent >= 100)
        m_bufferWasFull = true;
    const bool refilling = m_bufferWasFull && percent < 100;
    if (refilling == m_buffering)
        return;
    m_buffering = refilling;
    setBufferState(refilling && percent == 0, !refilling);
    if (m_loaded)
        applyTargetState();
}

void MediaStream::onAsyncDone()
{
    if (m_loaded || m_status == Status::failed)
        return;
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
    if (!m_buffering)
        setBufferState(false, true);
    setStatus(Status::readyToPlay);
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
