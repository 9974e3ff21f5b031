#include "platform/gstplayer/headerbudget.h"

#include "platform/audio/audioerror.h"

#include <algorithm>
#include <cstring>
#include <gst/gst.h>
#include <vector>

namespace gstplayer {

namespace {

// An Ogg page's fixed header: "OggS", version, flags, granule position, serial, sequence, CRC and
// the number of its segments, whose lacing values follow.
constexpr std::size_t oggPageHeaderSize = 27;
constexpr unsigned char oggFirstPageFlag = 0x02;
// A FLAC body's "fLaC", and each metadata block's header: last-block flag, type, 24-bit length.
constexpr std::size_t flacMarkerSize = 4;
constexpr std::size_t flacBlockHeaderSize = 4;

} // namespace

struct HeaderWalk::Walker
{
    virtual ~Walker() = default;
    virtual void restart() = 0;
    virtual void take(const unsigned char *data, std::size_t size) = 0;

    // Adds `count` bytes to the header being read.
    void count(std::uint64_t added)
    {
        bytes += added;
        exceeded = exceeded || bytes > limit;
    }

    std::uint64_t limit = 0;
    bool counting = true;
    std::uint64_t bytes = 0;
    bool exceeded = false; // a header of this body was larger than `limit`
};

namespace {

// The structure's bytes that tell what follows (a page's header, a block's) are gathered in
// `pending`, up to a few hundred bytes; what they announce is skipped by its size.
struct StructureWalker : HeaderWalk::Walker
{
    std::vector<unsigned char> pending;
    std::uint64_t toSkip = 0; // of the current page or block, after its header
    bool skipCounted = false; // whether those bytes are the header's

    // Moves up to `wanted` bytes of [data, data + size) to `pending`; true once it holds them.
    bool gather(const unsigned char *&data, std::size_t &size, std::size_t wanted)
    {
        const std::size_t moved = std::min(size, wanted - std::min(wanted, pending.size()));
        pending.insert(pending.end(), data, data + moved);
        data += moved;
        size -= moved;
        return pending.size() >= wanted;
    }

    // Passes over what the last header announced; false when the bytes ran out first.
    bool skip(const unsigned char *&data, std::size_t &size)
    {
        const auto skipped = std::size_t(std::min<std::uint64_t>(toSkip, size));
        toSkip -= skipped;
        if (skipCounted)
            count(skipped);
        data += skipped;
        size -= skipped;
        return toSkip == 0;
    }

    void restartWalk()
    {
        pending.clear();
        toSkip = 0;
        skipCounted = false;
        counting = true;
        bytes = 0;
        exceeded = false;
    }
};

// Ogg: a link's header runs from its first page (flagged so) up to its first page of audio, one
// whose granule position is set (header pages have 0, and a page on which no packet ends, -1).
struct OggWalker : StructureWalker
{
    void restart() override { restartWalk(); }

    void take(const unsigned char *data, std::size_t size) override
    {
        while (size > 0) {
            if (!skip(data, size))
                return;
            if (!gather(data, size, oggPageHeaderSize))
                return;
            if (std::memcmp(pending.data(), "OggS", 4) != 0) {
                resync();
                continue;
            }
            if (!gather(data, size, oggPageHeaderSize + pending[oggPageHeaderSize - 1]))
                return;
            beginPage();
        }
    }

    // The page whose header `pending` holds begins.
    void beginPage()
    {
        const std::size_t segments = pending[oggPageHeaderSize - 1];
        std::uint64_t granule = 0;
        for (int at = 13; at >= 6; --at)
            granule = (granule << 8) | pending[std::size_t(at)];
        const bool firstPage = pending[5] & oggFirstPageFlag;
        const bool audio = granule != 0 && granule != ~std::uint64_t(0);
        if (firstPage && !counting) {
            counting = true; // a new link of a chain
            bytes = 0;
        } else if (audio && !firstPage) {
            counting = false;
        }
        toSkip = 0;
        for (std::size_t segment = 0; segment < segments; ++segment)
            toSkip += pending[oggPageHeaderSize + segment];
        skipCounted = counting;
        if (counting)
            count(oggPageHeaderSize + segments);
        pending.clear();
    }

    // Damaged input: the walk goes on at the next capture pattern.
    void resync()
    {
        const auto next = std::find(pending.begin() + 1, pending.end(), 'O');
        pending.erase(pending.begin(), next);
    }
};

// Native FLAC: "fLaC" and the metadata blocks, up to the end of the one flagged last.
struct FlacWalker : StructureWalker
{
    bool markerRead = false;
    bool lastBlock = false;

    void restart() override
    {
        restartWalk();
        markerRead = false;
        lastBlock = false;
    }

    void take(const unsigned char *data, std::size_t size) override
    {
        while (counting && size > 0) {
            if (!skip(data, size))
                return;
            if (lastBlock) {
                counting = false;
                return;
            }
            if (!markerRead) {
                if (!gather(data, size, flacMarkerSize))
                    return;
                counting = std::memcmp(pending.data(), "fLaC", flacMarkerSize) == 0;
                count(flacMarkerSize);
                markerRead = true;
                pending.clear();
                continue;
            }
            if (!gather(data, size, flacBlockHeaderSize))
                return;
            lastBlock = pending[0] & 0x80;
            toSkip = (std::uint64_t(pending[1]) << 16) | (std::uint64_t(pending[2]) << 8) | pending[3];
            skipCounted = true;
            count(flacBlockHeaderSize);
            pending.clear();
        }
        if (counting && lastBlock && toSkip == 0)
            counting = false;
    }
};

// No layout: every byte counts, until the budget's owner sees audio decoded.
struct UntilAudioWalker : HeaderWalk::Walker
{
    void restart() override
    {
        counting = true;
        bytes = 0;
        exceeded = false;
    }
    void take(const unsigned char *, std::size_t size) override { count(size); }
};

} // namespace

HeaderWalk::HeaderWalk(HeaderLayout layout, std::uint64_t limit)
{
    switch (layout) {
    case HeaderLayout::ogg:
        m_walker = std::make_unique<OggWalker>();
        break;
    case HeaderLayout::flac:
        m_walker = std::make_unique<FlacWalker>();
        break;
    case HeaderLayout::untilAudio:
        m_walker = std::make_unique<UntilAudioWalker>();
        break;
    }
    m_walker->limit = limit;
}

HeaderWalk::~HeaderWalk() = default;

void HeaderWalk::restart()
{
    m_walker->restart();
}

void HeaderWalk::take(const unsigned char *data, std::size_t size)
{
    m_walker->take(data, size);
}

bool HeaderWalk::inHeader() const
{
    return m_walker->counting;
}

std::uint64_t HeaderWalk::headerBytes() const
{
    return m_walker->bytes;
}

bool HeaderWalk::exceeded() const
{
    return m_walker->exceeded;
}

namespace {

// One watched pad's count.
struct ContainerCount
{
    ContainerCount(HeaderBudget *budget, HeaderLayout layout)
        : budget(budget)
        , layout(layout)
        , walk(layout, budget->limit())
    {}

    HeaderBudget *budget;
    HeaderLayout layout;
    HeaderWalk walk;
    std::uint64_t decodedMark = 0; // untilAudio: the decoded buffers when the body began
    bool failed = false;

    void restart()
    {
        failed = false;
        walk.restart();
        decodedMark = budget->decodedBuffers();
    }

    bool audioDecoded() const
    {
        return layout == HeaderLayout::untilAudio && budget->decodedBuffers() != decodedMark;
    }

    void take(GstBuffer *buffer)
    {
        if (layout == HeaderLayout::untilAudio) {
            if (!audioDecoded())
                walk.take(nullptr, gst_buffer_get_size(buffer));
            return;
        }
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        walk.take(map.data, map.size);
        gst_buffer_unmap(buffer, &map);
    }

    bool overBudget() const { return walk.exceeded() && !audioDecoded(); }
};

GstPadProbeReturn countContainerInput(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto &count = *static_cast<ContainerCount *>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
        if (type == GST_EVENT_STREAM_START || type == GST_EVENT_FLUSH_STOP)
            count.restart();
        return GST_PAD_PROBE_OK;
    }
    if (count.failed)
        return GST_PAD_PROBE_DROP;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        count.take(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            count.take(gst_buffer_list_get(list, i));
    }
    if (!count.overBudget())
        return GST_PAD_PROBE_OK;
    count.failed = true;
    if (GstElement *element = gst_pad_get_parent_element(pad)) {
        const std::string text = headerTooLargeText();
        GST_ELEMENT_ERROR(element, STREAM, DEMUX, ("%s", text.c_str()), (nullptr));
        gst_object_unref(element);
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

void HeaderBudget::watchContainer(GstElement *element, HeaderLayout layout)
{
    GstPad *pad = gst_element_get_static_pad(element, "sink");
    if (!pad)
        return;
    auto *count = new ContainerCount(this, layout);
    count->decodedMark = decodedBuffers();
    gst_pad_add_probe(pad,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      countContainerInput, count,
                      [](gpointer data) { delete static_cast<ContainerCount *>(data); });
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
