#include "platform/gstplayer/lostsegments.h"

#include <atomic>
#include <cstring>
#include <gst/gst.h>

namespace gstplayer {

namespace {

// Between the source and its bin's bus: the messages of one http source of segments.
struct SegmentRelay
{
    GstBus *binBus = nullptr; // where the source's messages went, its bin's child bus
    // A failed answer was dropped: the data flow's own error that follows it goes too.
    std::atomic<bool> segmentLost{false};

    ~SegmentRelay() { gst_object_unref(binBus); }
};

// The HTTP status an http source's error carries, or 0.
guint httpStatusOf(GstMessage *message)
{
    const GstStructure *details = nullptr;
    gst_message_parse_error_details(message, &details);
    guint status = 0;
    if (details)
        gst_structure_get_uint(details, "http-status-code", &status);
    return status;
}

// Whether `message` is the source's error for a segment the server said it does not have, or the
// end of the data flow that comes of it.
bool losesTheSegment(SegmentRelay &relay, GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED) {
        GstState state = GST_STATE_NULL;
        gst_message_parse_state_changed(message, nullptr, &state, nullptr);
        if (state <= GST_STATE_READY)
            relay.segmentLost = false; // made ready for the next segment
        return false;
    }
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return false;
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    bool lose = false;
    if (error && error->domain == GST_RESOURCE_ERROR && httpStatusOf(message) >= 400) {
        lose = true;
        relay.segmentLost = true;
    } else if (error && error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_FAILED) {
        lose = relay.segmentLost; // the flow's error after the failed answer; an end follows it
    }
    if (error)
        g_error_free(error);
    return lose;
}

GstBusSyncReply relayMessage(GstBus *, GstMessage *message, gpointer data)
{
    auto &relay = *static_cast<SegmentRelay *>(data);
    if (losesTheSegment(relay, message)) {
        GST_INFO_OBJECT(GST_MESSAGE_SRC(message), "segment lost: %" GST_PTR_FORMAT, message);
        gst_message_unref(message);
    } else {
        gst_bus_post(relay.binBus, message);
    }
    return GST_BUS_DROP;
}

} // namespace

bool isInsideAdaptiveDemuxer(GstElement *element)
{
    for (GstObject *parent = gst_object_get_parent(GST_OBJECT(element)); parent;) {
        bool adaptive = false;
        if (GST_IS_ELEMENT(parent)) {
            GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(parent));
            const gchar *klass =
                factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
            adaptive = klass && std::strstr(klass, "Demuxer/Adaptive");
        }
        GstObject *next = adaptive ? nullptr : gst_object_get_parent(parent);
        gst_object_unref(parent);
        if (adaptive)
            return true;
        parent = next;
    }
    return false;
}

void loseSegmentsThatFail(GstElement *source)
{
    GstBus *binBus = gst_element_get_bus(source);
    if (!binBus)
        return;
    auto *relay = new SegmentRelay;
    relay->binBus = binBus;
    // Without a poll of its own: it keeps no message, so it needs no descriptors.
    auto *own = GST_BUS(g_object_new(GST_TYPE_BUS, "enable-async", FALSE, nullptr));
    gst_object_ref_sink(own);
    gst_bus_set_sync_handler(own, relayMessage, relay,
                             [](gpointer data) { delete static_cast<SegmentRelay *>(data); });
    gst_element_set_bus(source, own);
    gst_object_unref(own);
}

} // namespace gstplayer
