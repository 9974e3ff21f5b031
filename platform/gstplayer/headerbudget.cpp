#include "platform/gstplayer/headerbudget.h"

#include "platform/audio/audioerror.h"

#include <algorithm>
#include <cstring>
#include <gst/gst.h>

namespace gstplayer {

namespace {

// "OggS", the version (0) and the header type, whose second bit marks a stream's first page.
constexpr std::size_t oggPatternSize = 6;

// One demuxer's count.
struct DemuxerCount
{
    HeaderBudget *budget = nullptr;
    bool ogg = false;
    bool counting = true;          // a header is being read
    std::uint64_t bytes = 0;       // of the header, so far
    std::uint64_t decodedMark = 0; // the decoded buffers when the header began
    bool failed = false;
    std::string carry; // see holdsOggFirstPage()

    void beginHeader()
    {
        counting = true;
        bytes = 0;
        decodedMark = budget->decodedBuffers();
    }
};

std::size_t sizeOf(GstPadProbeInfo *info)
{
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
        return gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        return gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    return 0;
}

bool beginsOggStream(DemuxerCount &count, GstPadProbeInfo *info)
{
    const auto holds = [&count](GstBuffer *buffer) {
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return false;
        const bool found = holdsOggFirstPage(map.data, map.size, count.carry);
        gst_buffer_unmap(buffer, &map);
        return found;
    };
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
        return holds(GST_PAD_PROBE_INFO_BUFFER(info));
    bool found = false;
    GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    for (guint i = 0; i < gst_buffer_list_length(list); ++i)
        found = holds(gst_buffer_list_get(list, i)) || found;
    return found;
}

GstPadProbeReturn countDemuxerInput(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto &count = *static_cast<DemuxerCount *>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
        if (type == GST_EVENT_STREAM_START || type == GST_EVENT_FLUSH_STOP) {
            count.failed = false;
            count.carry.clear();
            count.beginHeader();
        }
        return GST_PAD_PROBE_OK;
    }
    if (count.failed)
        return GST_PAD_PROBE_DROP;
    if (count.counting && count.budget->decodedBuffers() != count.decodedMark)
        count.counting = false; // audio came of it: the header has been read
    if (count.ogg && beginsOggStream(count, info) && !count.counting)
        count.beginHeader();
    if (!count.counting)
        return GST_PAD_PROBE_OK;
    count.bytes += sizeOf(info);
    if (count.bytes <= count.budget->limit())
        return GST_PAD_PROBE_OK;
    count.failed = true;
    if (GstElement *demuxer = gst_pad_get_parent_element(pad)) {
        const std::string text = headerTooLargeText();
        GST_ELEMENT_ERROR(demuxer, STREAM, DEMUX, ("%s", text.c_str()), (nullptr));
        gst_object_unref(demuxer);
    }
    return GST_PAD_PROBE_DROP;
}

GstPadProbeReturn countDecoderOutput(GstPad *, GstPadProbeInfo *, gpointer data)
{
    static_cast<HeaderBudget *>(data)->noteDecoded();
    return GST_PAD_PROBE_OK;
}

} // namespace

std::string headerTooLargeText()
{
    constexpr audio::ErrorCode code = audio::ErrorCode::HeaderTooLarge;
    return audio::nameOf(code) + " (" + std::to_string(int(code)) + "): " + audio::describe(code) +
           " (more than " + std::to_string(largestContainerHeader / (1024 * 1024)) + " MiB)";
}

bool holdsOggFirstPage(const unsigned char *data, std::size_t size, std::string &carry)
{
    const auto isFirstPage = [](const unsigned char *at) {
        return std::memcmp(at, "OggS", 4) == 0 && at[4] == 0 && (at[5] & 0x02);
    };
    bool found = false;
    // Where a page began in the previous buffer's last bytes.
    if (!carry.empty()) {
        std::string seam = carry;
        seam.append(reinterpret_cast<const char *>(data), std::min(size, oggPatternSize - 1));
        for (std::size_t at = 0; at < carry.size() && at + oggPatternSize <= seam.size(); ++at)
            found = found || isFirstPage(reinterpret_cast<const unsigned char *>(seam.data()) + at);
    }
    for (const unsigned char *at = data;
         !found && size >= oggPatternSize && at <= data + size - oggPatternSize; ++at) {
        at = static_cast<const unsigned char *>(std::memchr(at, 'O', std::size_t(data + size - at)));
        if (!at || at > data + size - oggPatternSize)
            break;
        found = isFirstPage(at);
    }
    carry.append(reinterpret_cast<const char *>(data) + size - std::min(size, oggPatternSize - 1),
                 std::min(size, oggPatternSize - 1));
    if (carry.size() > oggPatternSize - 1)
        carry.erase(0, carry.size() - (oggPatternSize - 1));
    return found;
}

void HeaderBudget::watchDemuxer(GstElement *demuxer, bool ogg)
{
    GstPad *pad = gst_element_get_static_pad(demuxer, "sink");
    if (!pad)
        return;
    auto *count = new DemuxerCount;
    count->budget = this;
    count->ogg = ogg;
    count->decodedMark = decodedBuffers();
    gst_pad_add_probe(pad,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      countDemuxerInput, count,
                      [](gpointer data) { delete static_cast<DemuxerCount *>(data); });
    gst_object_unref(pad);
}

void HeaderBudget::watchDecoder(GstElement *decoder)
{
    GstPad *pad = gst_element_get_static_pad(decoder, "src");
    if (!pad)
        return;
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      countDecoderOutput, this, nullptr);
    gst_object_unref(pad);
}

} // namespace gstplayer
