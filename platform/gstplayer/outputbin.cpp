#include "platform/gstplayer/outputbin.h"

#include "platform/audio/audiolibrary.h"

#include <algorithm>
#include <cmath>
#include <gst/gst.h>

namespace gstplayer {

namespace {

constexpr float silenceThreshold = 1e-4f; // about -80 dBFS
// A first buffer up to this far past the start of its segment plays where it stands.
constexpr GstClockTimeDiff largestLeadIn = GST_SECOND;
// A buffer up to this far past the end of the one before plays where it stands (GStreamer's audio
// sinks take up to 40 ms as the same time).
constexpr GstClockTimeDiff largestGap = 40 * GST_MSECOND;

// Watches the segments and buffers that enter the output. Events and buffers of one pad arrive
// in order on one streaming thread, so the fields need no lock.
struct TimelineAligner
{
    OutputMonitor *monitor = nullptr;
    GstSegment segment{};
    bool awaitingFirstBuffer = false;
    // Where the latest buffer ends, in running time with the pad's offset.
    GstClockTime end = GST_CLOCK_TIME_NONE;
};

GstPad *innerPadOf(GstPad *ghost)
{
    return GST_PAD(gst_proxy_pad_get_internal(GST_PROXY_PAD(ghost)));
}

// Moves the running time of the bin's input so that the first buffer of a segment plays at once
// when it lies far past the segment's start.
void alignFirstBuffer(GstPad *ghost, const GstSegment &segment, GstBuffer *buffer)
{
    GstClockTimeDiff offset = 0;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (segment.format == GST_FORMAT_TIME && segment.rate == 1.0 && GST_CLOCK_TIME_IS_VALID(pts) &&
        pts > segment.start && GstClockTimeDiff(pts - segment.start) > largestLeadIn)
        offset = -GstClockTimeDiff(pts - segment.start);
    // The ghost pad's inner side pushes into the sink; a new offset resends the segment with it.
    GstPad *inner = innerPadOf(ghost);
    if (!inner)
        return;
    if (gst_pad_get_offset(inner) != offset)
        gst_pad_set_offset(inner, offset);
    gst_object_unref(inner);
}

// A stream whose data was lost (a page of an Ogg stream cut by a dropout) goes on with timestamps
// past the end of the audio before: the sink would wait out the difference in silence, as it does
// not for a station that merely paused. So a buffer that lies more than largestGap past the end of
// the one before is moved back to that end, and what follows with it: it plays at once.
void closeGap(GstPad *ghost, TimelineAligner &aligner, GstBuffer *buffer)
{
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (aligner.segment.format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(pts))
        return;
    const guint64 running = gst_segment_to_running_time(&aligner.segment, GST_FORMAT_TIME, pts);
    GstPad *inner = innerPadOf(ghost);
    if (!GST_CLOCK_TIME_IS_VALID(running) || !inner) {
        if (inner)
            gst_object_unref(inner);
        return;
    }
    gint64 offset = gst_pad_get_offset(inner);
    const GstClockTimeDiff start = GstClockTimeDiff(running) + offset;
    if (GST_CLOCK_TIME_IS_VALID(aligner.end) && start - GstClockTimeDiff(aligner.end) > largestGap) {
        offset -= start - GstClockTimeDiff(aligner.end);
        gst_pad_set_offset(inner, offset);
    }
    gst_object_unref(inner);
    const GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
    aligner.end = GstClockTime(GstClockTimeDiff(running) + offset) + duration;
}

// Playback held in pause once its sound ran out: the pipeline's time went on for a while after the
// last audio, and what comes next continues that audio's timestamps, or lies past them where data was
// lost. Either way it would not play when it should: late, the sink drops or rushes it; early, it
// waits in silence. So the first buffer that comes is moved to where the pipeline's time stands.
void alignToPipeline(GstPad *ghost, TimelineAligner &aligner, GstBuffer *buffer)
{
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (aligner.segment.format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(pts))
        return;
    const guint64 running = gst_segment_to_running_time(&aligner.segment, GST_FORMAT_TIME, pts);
    GstObject *top = gst_object_get_parent(GST_OBJECT(ghost));
    while (top) {
        GstObject *parent = gst_object_get_parent(top);
        if (!parent)
            break;
        gst_object_unref(top);
        top = parent;
    }
    const GstClockTime paused =
        top && GST_IS_ELEMENT(top) ? gst_element_get_start_time(GST_ELEMENT(top)) : GST_CLOCK_TIME_NONE;
    if (top)
        gst_object_unref(top);
    GstPad *inner = innerPadOf(ghost);
    if (inner && GST_CLOCK_TIME_IS_VALID(running) && GST_CLOCK_TIME_IS_VALID(paused)) {
        const gint64 offset = GstClockTimeDiff(paused) - GstClockTimeDiff(running);
        if (gst_pad_get_offset(inner) != offset)
            gst_pad_set_offset(inner, offset);
    }
    if (inner)
        gst_object_unref(inner);
}

void noteStreamEnd(TimelineAligner &aligner, GstBuffer *buffer)
{
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (aligner.segment.format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(pts))
        return;
    const GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
    const guint64 end = gst_segment_to_stream_time(&aligner.segment, GST_FORMAT_TIME, pts + duration);
    if (GST_CLOCK_TIME_IS_VALID(end))
        aligner.monitor->noteArrivedEnd(std::int64_t(end));
}

GstPadProbeReturn watchInput(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *aligner = static_cast<TimelineAligner *>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            const GstSegment *segment = nullptr;
            gst_event_parse_segment(event, &segment);
            gst_segment_copy_into(segment, &aligner->segment);
            aligner->awaitingFirstBuffer = true;
            aligner->end = GST_CLOCK_TIME_NONE;
        }
        return GST_PAD_PROBE_OK;
    }
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        aligner->monitor->noteArrival();
        if (aligner->awaitingFirstBuffer) {
            aligner->awaitingFirstBuffer = false;
            alignFirstBuffer(pad, aligner->segment, GST_PAD_PROBE_INFO_BUFFER(info));
        }
        if (aligner->monitor->takeRealign()) {
            alignToPipeline(pad, *aligner, GST_PAD_PROBE_INFO_BUFFER(info));
            aligner->end = GST_CLOCK_TIME_NONE; // measured from this buffer on
        }
        closeGap(pad, *aligner, GST_PAD_PROBE_INFO_BUFFER(info));
        noteStreamEnd(*aligner, GST_PAD_PROBE_INFO_BUFFER(info));
    }
    return GST_PAD_PROBE_OK;
}

// The null output's sink hands each buffer over once the clock reaches it.
void onBufferTaken(GstElement *, GstBuffer *buffer, GstPad *pad, gpointer data)
{
    auto *monitor = static_cast<OutputMonitor *>(data);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    const auto *samples = reinterpret_cast<const float *>(map.data);
    const std::size_t count = map.size / sizeof(float);
    const bool sounds = std::any_of(samples, samples + count,
                                    [](float sample) { return std::fabs(sample) > silenceThreshold; });
    gst_buffer_unmap(buffer, &map);

    double seconds = 0;
    if (GST_BUFFER_DURATION_IS_VALID(buffer)) {
        seconds = double(GST_BUFFER_DURATION(buffer)) / GST_SECOND;
    } else if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
        gint rate = 0;
        gint channels = 0;
        const GstStructure *format = gst_caps_get_structure(caps, 0);
        if (gst_structure_get_int(format, "rate", &rate) &&
            gst_structure_get_int(format, "channels", &channels) && rate > 0 && channels > 0)
            seconds = double(count) / (double(rate) * channels);
        gst_caps_unref(caps);
    }
    monitor->noteTaken(seconds, sounds);
}

GstElement *makeNullSink(OutputMonitor &monitor, GstElement *bin)
{
    GstElement *format = gst_element_factory_make("capsfilter", nullptr);
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    if (!format || !sink) {
        if (format)
            gst_object_unref(gst_object_ref_sink(format));
        if (sink)
            gst_object_unref(gst_object_ref_sink(sink));
        return nullptr;
    }
    GstCaps *caps = gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Takes buffers at their playback time, as a sound card would.
    g_object_set(sink, "sync", TRUE, "silent", TRUE, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(onBufferTaken), &monitor);
    gst_bin_add_many(GST_BIN(bin), format, sink, nullptr);
    gst_element_link(format, sink);
    return format;
}

// The sound server is handed every station at the rate the other engines play at, whatever the
// station's own (playbin's converter resamples). PulseAudio switches an idle sink to another rate
// for a stream whose rate does not divide the sink's (an 8 or 16 kHz talk station, 48 kHz Opus),
// and a switch costs the start: a sound card is closed and opened again, and a null sink plays the
// new stream only once the two seconds it had played ahead have passed.
GstElement *makeServerRateFilter()
{
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    if (!filter)
        return nullptr;
    GstCaps *caps =
        gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, audio::Library::outputSampleRate, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    return filter;
}

GstElement *makeSoundServerSink(OutputMonitor &monitor, GstElement *bin)
{
    GstElement *filter = makeServerRateFilter();
    GstElement *sink = gst_element_factory_make("pulsesink", nullptr);
    if (!sink)
        sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!filter || !sink) {
        if (filter)
            gst_object_unref(gst_object_ref_sink(filter));
        if (sink)
            gst_object_unref(gst_object_ref_sink(sink));
        return nullptr;
    }
    // The server plays a stream once it holds that much of it (and again after it ran dry).
    gint64 bufferMicroseconds = 200000; // GStreamer's audio sinks' default
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "buffer-time"))
        g_object_get(sink, "buffer-time", &bufferMicroseconds, nullptr);
    monitor.setServerStartsAfter(bufferMicroseconds * GST_USECOND);
    gst_bin_add_many(GST_BIN(bin), filter, sink, nullptr);
    gst_element_link(filter, sink);
    return filter;
}

} // namespace

std::optional<OutputMonitor::Clock::time_point> OutputMonitor::load(const std::atomic<Clock::rep> &ticks)
{
    const Clock::rep value = ticks.load();
    if (value == 0)
        return std::nullopt;
    return Clock::time_point(Clock::duration(value));
}

OutputStats OutputMonitor::stats() const
{
    std::lock_guard lock(m_mutex);
    return m_stats;
}

void OutputMonitor::noteArrival()
{
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep expected = 0;
    m_firstArrival.compare_exchange_strong(expected, now);
    m_lastArrival.store(now);
}

void OutputMonitor::noteHeard()
{
    if (m_awaitingHeard.exchange(false) && m_onHeard)
        m_onHeard();
}

void OutputMonitor::noteTaken(double seconds, bool sounds)
{
    const Clock::time_point now = Clock::now();
    Clock::rep expected = 0;
    m_firstTaken.compare_exchange_strong(expected, now.time_since_epoch().count());
    m_lastTaken.store(now.time_since_epoch().count());
    noteHeard();

    std::lock_guard lock(m_mutex);
    if (m_lastEnd) {
        const double gap = std::chrono::duration<double>(now - *m_lastEnd).count();
        m_stats.longestGapSeconds = std::max(m_stats.longestGapSeconds, gap);
    }
    m_lastEnd = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    m_stats.audioSeconds += seconds;
    if (sounds)
        m_stats.soundSeconds += seconds;
}

GstElement *makeOutputBin(AudioOutput output, OutputMonitor &monitor)
{
    GstElement *bin = gst_bin_new("output");
    monitor.setTakes(output == AudioOutput::null);
    GstElement *entry =
        output == AudioOutput::null ? makeNullSink(monitor, bin) : makeSoundServerSink(monitor, bin);
    GstPad *entryPad = entry ? gst_element_get_static_pad(entry, "sink") : nullptr;
    if (!entryPad) {
        gst_object_unref(gst_object_ref_sink(bin));
        return nullptr;
    }
    GstPad *ghost = gst_ghost_pad_new("sink", entryPad);
    gst_object_unref(entryPad);
    auto *aligner = new TimelineAligner;
    aligner->monitor = &monitor;
    gst_pad_add_probe(ghost, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      watchInput, aligner,
                      [](gpointer data) { delete static_cast<TimelineAligner *>(data); });
    gst_element_add_pad(bin, ghost);
    return bin;
}

} // namespace gstplayer
