#include "platform/gstplayer/icytitles.h"

#include "platform/audio/text/icydemuxer.h"

#include <gst/gst.h>
#include <vector>

namespace gstplayer {

namespace {

constexpr const char *titleMessageName = "pellarin-icy-title";

struct IcyTitleReader
{
    GstElement *source = nullptr; // not owned: the reader goes with the source's pad
    std::atomic<bool> *isIcyBody = nullptr;
    std::optional<audio::IcyDemuxer> demuxer;
    std::vector<std::uint8_t> audio =
        std::vector<std::uint8_t>(16 * 1024); // what the demuxer lets through, unused
};

void onCaps(IcyTitleReader &reader, GstEvent *event)
{
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure *format =
        caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    gint interval = 0;
    if (!format || !gst_structure_has_name(format, "application/x-icy") ||
        !gst_structure_get_int(format, "metadata-interval", &interval) || interval <= 0) {
        reader.demuxer.reset();
        return;
    }
    reader.demuxer.emplace(std::size_t(interval));
    reader.isIcyBody->store(true);
}

void postTitle(IcyTitleReader &reader, const std::string &title)
{
    GstStructure *content =
        gst_structure_new(titleMessageName, "title", G_TYPE_STRING, title.c_str(), nullptr);
    gst_element_post_message(reader.source, gst_message_new_application(GST_OBJECT(reader.source), content));
}

void onBytes(IcyTitleReader &reader, GstBuffer *buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    std::size_t done = 0;
    while (done < map.size) {
        const audio::IcyDemuxer::Progress progress =
            reader.demuxer->feed(map.data + done, map.size - done, reader.audio.data(), reader.audio.size());
        if (progress.consumed == 0 && progress.produced == 0)
            break;
        done += progress.consumed;
    }
    gst_buffer_unmap(buffer, &map);
    if (const std::optional<std::string> block = reader.demuxer->takeMetadata()) {
        if (const std::optional<std::string> title = audio::streamTitleOf(*block))
            postTitle(reader, *title);
    }
}

GstPadProbeReturn watch(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto &reader = *static_cast<IcyTitleReader *>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS)
            onCaps(reader, event);
    } else if (reader.demuxer) {
        onBytes(reader, GST_PAD_PROBE_INFO_BUFFER(info));
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

void readIcyTitles(GstElement *source, std::atomic<bool> *isIcyBody)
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
