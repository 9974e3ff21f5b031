#include "platform/gstplayer/icytitles.h"

#include "platform/audio/text/icydemuxer.h"

#include <algorithm>
#include <gst/gst.h>
#include <vector>

namespace gstplayer {

namespace {

constexpr const char *titleMessageName = "pellarin-icy-title";

struct IcyTitleReader
{
    GstElement *source = nullptr; // not owned: the reader goes with the source's pad
    std::atomic<bool> *isIcyBody = nullptr;
    std::optional<audio::IcyDemuxer> demuxer; // while the body is ICY-framed
};

// Caps of an ICY-framed body start its demuxing and go no further: handled here, so that the pad
// does not send them again before every buffer as it would a dropped event. Others end it.
GstPadProbeReturn onCaps(IcyTitleReader &reader, GstEvent *event)
{
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure *format =
        caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    gint interval = 0;
    if (!format || !gst_structure_has_name(format, "application/x-icy") ||
        !gst_structure_get_int(format, "metadata-interval", &interval) || interval <= 0) {
        reader.demuxer.reset();
        return GST_PAD_PROBE_OK;
    }
    reader.demuxer.emplace(std::size_t(interval));
    reader.isIcyBody->store(true);
    gst_event_unref(event);
    return GST_PAD_PROBE_HANDLED;
}

void postTitle(IcyTitleReader &reader, const std::string &title)
{
    GstStructure *content =
        gst_structure_new(titleMessageName, "title", G_TYPE_STRING, title.c_str(), nullptr);
    gst_element_post_message(reader.source, gst_message_new_application(GST_OBJECT(reader.source), content));
}

// The buffer in `info` goes on as its audio bytes alone, without the source's byte offsets; one
// that holds none is dropped. While the framing is judged the reader holds bytes back, and gives
// them all at once when it is decided.
GstPadProbeReturn onBytes(IcyTitleReader &reader, GstPadProbeInfo *info)
{
    GstBuffer *framed = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo in;
    if (!gst_buffer_map(framed, &in, GST_MAP_READ))
        return GST_PAD_PROBE_DROP;
    std::vector<std::uint8_t> audio(in.size + reader.demuxer->audioWaiting());
    std::size_t produced = 0;
    std::size_t consumed = 0;
    for (;;) {
        const auto progress = reader.demuxer->feed(in.data + consumed, in.size - consumed,
                                                   audio.data() + produced, audio.size() - produced);
        consumed += progress.consumed;
        produced += progress.produced;
        if (consumed == in.size && !reader.demuxer->hasAudioWaiting())
            break;
        audio.resize(produced + std::max<std::size_t>(reader.demuxer->audioWaiting(), 64 * 1024));
    }
    gst_buffer_unmap(framed, &in);
    if (const std::optional<std::string> block = reader.demuxer->takeMetadata()) {
        if (const std::optional<std::string> title = audio::streamTitleOf(*block))
            postTitle(reader, *title);
    }
    if (produced == 0)
        return GST_PAD_PROBE_DROP;
    GstBuffer *out = gst_buffer_new_allocate(nullptr, produced, nullptr);
    gst_buffer_fill(out, 0, audio.data(), produced);
    gst_buffer_copy_into(out, framed, GST_BUFFER_COPY_FLAGS, 0, 0);
    info->data = out;
    gst_buffer_unref(framed);
    return GST_PAD_PROBE_OK;
}

// The body has ended: what the reader still holds is judged on what there is and goes on, as
// the last buffer before the end.
void onEndOfBody(IcyTitleReader &reader, GstPad *pad)
{
    audio::IcyDemuxer &demuxer = *reader.demuxer;
    demuxer.endOfBody();
    std::vector<std::uint8_t> audio(demuxer.audioWaiting());
    std::size_t produced = 0;
    while (produced < audio.size())
        produced += demuxer.feed(nullptr, 0, audio.data() + produced, audio.size() - produced).produced;
    if (const std::optional<std::string> block = demuxer.takeMetadata()) {
        if (const std::optional<std::string> title = audio::streamTitleOf(*block))
            postTitle(reader, *title);
    }
    reader.demuxer.reset();
    GstPad *peer = gst_pad_get_peer(pad);
    if (!peer)
        return;
    if (!audio.empty()) {
        // The source's pad has stored the end already and takes no more data: straight to the pad
        // it feeds, which the end has not reached yet.
        GstBuffer *out = gst_buffer_new_allocate(nullptr, audio.size(), nullptr);
        gst_buffer_fill(out, 0, audio.data(), audio.size());
        gst_pad_chain(peer, out);
    }
    gst_object_unref(peer);
}

GstPadProbeReturn watch(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto &reader = *static_cast<IcyTitleReader *>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_STREAM_START:
            reader.demuxer.reset(); // a new body, whose caps tell whether it is framed
            return GST_PAD_PROBE_OK;
        case GST_EVENT_CAPS:
            return onCaps(reader, event);
        case GST_EVENT_EOS:
            if (reader.demuxer)
                onEndOfBody(reader, pad);
            return GST_PAD_PROBE_OK;
        default:
            return GST_PAD_PROBE_OK;
        }
    }
    return reader.demuxer ? onBytes(reader, info) : GST_PAD_PROBE_OK;
}

} // namespace

void demuxIcyBody(GstElement *source, std::atomic<bool> *isIcyBody)
{
    GstPad *pad = gst_element_get_static_pad(source, "src");
    if (!pad)
        return;
    auto *reader = new IcyTitleReader;
    reader->source = source;
    reader->isIcyBody = isIcyBody;
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      watch, reader, [](gpointer data) { delete static_cast<IcyTitleReader *>(data); });
    gst_object_unref(pad);
}

std::optional<QString> icyTitleOf(GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_APPLICATION)
        return std::nullopt;
    const GstStructure *content = gst_message_get_structure(message);
    if (!content || !gst_structure_has_name(content, titleMessageName))
        return std::nullopt;
    const gchar *title = gst_structure_get_string(content, "title");
    return title ? std::optional(QString::fromUtf8(title)) : std::nullopt;
}

} // namespace gstplayer
