#include "platform/gstplayer/id3guard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gst/gst.h>
#include <optional>
#include <vector>

namespace gstplayer {

namespace {

// An MP4 body begins with its first box: a 32-bit size, whose first bytes are zeros in a box of
// less than 16 MiB, then the box's type. No other container starts with a zero.
constexpr std::size_t mp4BoxHeaderSize = 8;
constexpr std::size_t mp4SizeBytes = 4;

// The types of the boxes an MP4 body, whole or fragmented, may begin with.
bool isMp4TopLevelBox(const guint8 *type)
{
    static constexpr const char *types[] = {"ftyp", "styp", "moov", "moof", "mdat", "sidx", "free", "skip",
                                            "wide", "uuid", "emsg", "prft", "pdin", "meta", "mfra", "ssix"};
    return std::any_of(std::begin(types), std::end(types),
                       [type](const char *known) { return std::memcmp(type, known, 4) == 0; });
}

// How many of the `zeros` in front of `body` (whose first byte is not a zero, `size` bytes) are the
// first bytes of an MP4 box's size: those that make the bytes after them a box header, with a size
// that a box can have and a type that an MP4 body begins with. The other zeros are none of the
// body's bytes.
std::size_t zerosOfABoxSize(std::uint64_t zeros, const guint8 *body, std::size_t size)
{
    for (std::size_t kept = 1; kept < mp4SizeBytes && kept <= zeros; ++kept) {
        if (size < mp4BoxHeaderSize - kept)
            break;
        std::uint32_t boxSize = 0;
        for (std::size_t at = 0; at < mp4SizeBytes - kept; ++at)
            boxSize = (boxSize << 8) | body[at];
        const bool sizeFits = boxSize >= mp4BoxHeaderSize || boxSize == 1; // 1: a 64-bit size follows
        if (sizeFits && isMp4TopLevelBox(body + mp4SizeBytes - kept))
            return kept;
    }
    return 0;
}

struct Id3Guard
{
    enum class Stage {
        zeros,    // zeros in front of the body are counted as they come, not passed
        header,   // the body's first bytes after them are awaited
        skipping, // an oversized tag's bytes are dropped
        passing,  // everything passes until the next body
    };
    Stage stage = Stage::zeros;
    std::uint64_t zerosInFront = 0;
    std::vector<guint8> held; // a body's first bytes after the zeros while fewer than a header
    std::uint64_t leftToDrop = 0;
    // Bytes were taken out of this body, so the source's byte offsets no longer say where a
    // buffer stands in what flows on: they are cleared (type finding refuses a first buffer that
    // claims to start anywhere but at 0).
    bool rewritten = false;

    void restart()
    {
        stage = Stage::zeros;
        zerosInFront = 0;
        held.clear();
        leftToDrop = 0;
        rewritten = false;
    }
};

// A tag header of the same version that declares no frames, followed by `rest`.
GstBuffer *emptyTagFollowedBy(const guint8 *header, const guint8 *rest, std::size_t restSize)
{
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, id3HeaderSize + restSize, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    std::memset(map.data, 0, id3HeaderSize);
    std::memcpy(map.data, header, 5); // "ID3" and the version; no flags, size 0
    if (restSize > 0)
        std::memcpy(map.data + id3HeaderSize, rest, restSize);
    gst_buffer_unmap(buffer, &map);
    return buffer;
}

void clearOffsets(GstBuffer *buffer)
{
    GST_BUFFER_OFFSET(buffer) = GST_BUFFER_OFFSET_NONE;
    GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
}

void replaceBuffer(GstPadProbeInfo *info, GstBuffer *replacement)
{
    GstBuffer *original = GST_PAD_PROBE_INFO_BUFFER(info);
    gst_buffer_copy_into(replacement, original, GST_BUFFER_COPY_FLAGS, 0, 0);
    clearOffsets(replacement);
    info->data = replacement;
    gst_buffer_unref(original);
}

// A buffer of a body that was rewritten passes without the source's byte offsets.
GstPadProbeReturn pass(const Id3Guard &guard, GstPadProbeInfo *info)
{
    if (!guard.rewritten)
        return GST_PAD_PROBE_OK;
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    clearOffsets(buffer);
    info->data = buffer;
    return GST_PAD_PROBE_OK;
}

// Drops what is left of an oversized tag from the buffer in `info`.
GstPadProbeReturn skip(Id3Guard &guard, GstPadProbeInfo *info)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const std::size_t size = gst_buffer_get_size(buffer);
    if (size <= guard.leftToDrop) {
        guard.leftToDrop -= size;
        if (guard.leftToDrop == 0)
            guard.stage = Id3Guard::Stage::passing;
        return GST_PAD_PROBE_DROP;
    }
    const auto offset = std::size_t(guard.leftToDrop);
    guard.leftToDrop = 0;
    guard.stage = Id3Guard::Stage::passing;
    replaceBuffer(info, gst_buffer_copy_region(buffer, GST_BUFFER_COPY_ALL, offset, size - offset));
    return GST_PAD_PROBE_OK;
}

// Counts the zeros in front of a body off [begin, end) and returns where the body starts: `end`
// while only zeros have come.
const guint8 *dropZerosInFront(Id3Guard &guard, const guint8 *begin, const guint8 *end)
{
    const guint8 *body = std::find_if(begin, end, [](guint8 byte) { return byte != 0; });
    guard.zerosInFront += std::uint64_t(body - begin);
    if (body != end)
        guard.stage = Id3Guard::Stage::header;
    return body;
}

// The zeros in front that belong to the body (an MP4 box's size) put back in front of `start`,
// the body's first bytes; the others are left out.
void putBackZerosOfTheBody(Id3Guard &guard, std::vector<guint8> &start)
{
    const std::size_t kept = zerosOfABoxSize(guard.zerosInFront, start.data(), start.size());
    start.insert(start.begin(), kept, 0);
    if (kept != guard.zerosInFront)
        guard.rewritten = true;
}

// Judges the start of a body once a header's worth of bytes is there.
GstPadProbeReturn judgeStart(Id3Guard &guard, GstPadProbeInfo *info)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    const guint8 *body = map.data;
    const guint8 *end = map.data + map.size;
    if (guard.stage == Id3Guard::Stage::zeros) {
        body = dropZerosInFront(guard, body, end);
        if (body == end) {
            gst_buffer_unmap(buffer, &map);
            return GST_PAD_PROBE_DROP;
        }
    }
    std::vector<guint8> start = std::move(guard.held);
    guard.held.clear();
    start.insert(start.end(), body, end);
    gst_buffer_unmap(buffer, &map);
    if (start.size() < id3HeaderSize) {
        guard.held = std::move(start);
        return GST_PAD_PROBE_DROP;
    }

    const std::optional<std::uint64_t> tagSize = id3TagSize(start.data());
    if (!tagSize || *tagSize <= largestHeldId3Tag) {
        guard.stage = Id3Guard::Stage::passing;
        putBackZerosOfTheBody(guard, start);
        // Bytes held back from earlier buffers, or zeros left out.
        if (start.size() != gst_buffer_get_size(buffer)) {
            replaceBuffer(info, gst_buffer_new_memdup(start.data(), start.size()));
            return GST_PAD_PROBE_OK;
        }
        return pass(guard, info);
    }
    const std::size_t tagBytesHere = std::size_t(std::min<std::uint64_t>(*tagSize, start.size()));
    guard.leftToDrop = *tagSize - tagBytesHere;
    guard.rewritten = true;
    guard.stage = guard.leftToDrop > 0 ? Id3Guard::Stage::skipping : Id3Guard::Stage::passing;
    replaceBuffer(info,
                  emptyTagFollowedBy(start.data(), start.data() + tagBytesHere, start.size() - tagBytesHere));
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn watch(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto &guard = *static_cast<Id3Guard *>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
        if (type == GST_EVENT_STREAM_START || type == GST_EVENT_FLUSH_STOP)
            guard.restart();
        return GST_PAD_PROBE_OK;
    }
    switch (guard.stage) {
    case Id3Guard::Stage::zeros:
    case Id3Guard::Stage::header:
        return judgeStart(guard, info);
    case Id3Guard::Stage::skipping:
        return skip(guard, info);
    case Id3Guard::Stage::passing:
        return pass(guard, info);
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

std::optional<std::uint64_t> id3TagSize(const unsigned char *header)
{
    if (std::memcmp(header, "ID3", 3) != 0 || header[3] == 0xFF || header[4] == 0xFF)
        return std::nullopt;
    std::uint64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (header[i] & 0x80)
            return std::nullopt;
        size = (size << 7) | header[i];
    }
    const bool footer = header[5] & 0x10;
    return id3HeaderSize + size + (footer ? id3HeaderSize : 0);
}

void guardId3Tags(GstPad *pad)
{
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      watch, new Id3Guard, [](gpointer data) { delete static_cast<Id3Guard *>(data); });
}

} // namespace gstplayer
