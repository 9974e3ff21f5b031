#include "platform/gstplayer/framedaudioguard.h"

#include "platform/gstplayer/id3guard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gst/gst.h>
#include <optional>
#include <utility>
#include <vector>

namespace gstplayer {

namespace {

// What a tag's start is judged on: its header and the first frame's identifier after it.
constexpr std::size_t judgedBytes = id3HeaderSize + 4;

bool isFrameIdCharacter(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// The size of the ID3v2 tag of more than largestHeldId3Tag that starts with the judgedBytes at
// `bytes`, if one does. Audio holds "ID3" now and then by chance, so the header must be one a tagger
// writes: a known version with only the flags it defines, followed by a frame's identifier, padding
// or an extended header.
std::optional<std::uint64_t> largeTagAt(const unsigned char *bytes)
{
    const std::optional<std::uint64_t> size = id3TagSize(bytes);
    if (!size || *size <= largestHeldId3Tag)
        return std::nullopt;
    const unsigned char version = bytes[3];
    const unsigned char flags = bytes[5];
    constexpr unsigned char definedFlags[] = {0xC0, 0xE0, 0xF0}; // versions 2.2, 2.3 and 2.4
    if (version < 2 || version > 4 || (flags & ~definedFlags[version - 2]) != 0)
        return std::nullopt;
    const unsigned char *frame = bytes + id3HeaderSize;
    const bool extendedHeader = version > 2 && (flags & 0x40);
    const bool frameId = std::all_of(frame, frame + (version == 2 ? 3 : 4), isFrameIdCharacter);
    const bool padding = std::all_of(frame, frame + 4, [](unsigned char byte) { return byte == 0; });
    if (!extendedHeader && !frameId && !padding)
        return std::nullopt;
    return size;
}

struct Guard
{
    std::uint64_t tagLeft = 0; // bytes of a tag still to drop
    std::size_t zeroRun = 0;   // zeros in a row up to here
    // The last bytes of the previous buffer, passed already, where a tag's start may have begun.
    std::vector<unsigned char> tail;

    void restart()
    {
        tagLeft = 0;
        zeroRun = 0;
        tail.clear();
    }
};

// The byte ranges [begin, end) of a buffer that pass, in order.
class KeptRanges
{
public:
    explicit KeptRanges(std::size_t size)
        : m_size(size)
    {}

    void drop(std::size_t begin, std::size_t end)
    {
        if (begin > m_from)
            m_ranges.emplace_back(m_from, begin);
        m_from = end;
    }

    const std::vector<std::pair<std::size_t, std::size_t>> &ranges()
    {
        if (m_from < m_size) {
            m_ranges.emplace_back(m_from, m_size);
            m_from = m_size;
        }
        return m_ranges;
    }

private:
    std::size_t m_size;
    std::size_t m_from = 0;
    std::vector<std::pair<std::size_t, std::size_t>> m_ranges;
};

// A large tag whose start began in the previous buffer's last bytes: drops what is left of it.
void findTagAcrossSeam(Guard &guard, const unsigned char *data, std::size_t size)
{
    if (guard.tagLeft > 0 || guard.tail.empty())
        return;
    std::vector<unsigned char> seam = guard.tail;
    seam.insert(seam.end(), data, data + std::min(size, judgedBytes - 1));
    for (std::size_t start = 0; start < guard.tail.size() && start + judgedBytes <= seam.size(); ++start) {
        if (const std::optional<std::uint64_t> tag = largeTagAt(seam.data() + start)) {
            guard.tagLeft = *tag - (guard.tail.size() - start);
            return;
        }
    }
}

void keepTail(Guard &guard, const unsigned char *data, std::size_t size)
{
    if (guard.tagLeft > 0) {
        guard.tail.clear();
        return;
    }
    guard.tail.insert(guard.tail.end(), data + size - std::min(size, judgedBytes - 1), data + size);
    if (guard.tail.size() > judgedBytes - 1)
        guard.tail.erase(guard.tail.begin(), guard.tail.end() - std::ptrdiff_t(judgedBytes - 1));
}

// Goes through a buffer's bytes: what of it passes.
std::vector<std::pair<std::size_t, std::size_t>> keptRanges(Guard &guard, const unsigned char *data,
                                                            std::size_t size)
{
    KeptRanges kept(size);
    findTagAcrossSeam(guard, data, size);
    std::size_t at = 0;
    while (at < size) {
        if (guard.tagLeft > 0) {
            const auto dropped = std::size_t(std::min<std::uint64_t>(guard.tagLeft, size - at));
            kept.drop(at, at + dropped);
            guard.tagLeft -= dropped;
            guard.zeroRun = 0;
            at += dropped;
        } else if (data[at] == 0) {
            const std::size_t end = std::size_t(
                std::find_if(data + at, data + size, [](unsigned char byte) { return byte != 0; }) - data);
            const std::size_t passed = longestZeroRunPassed - std::min(guard.zeroRun, longestZeroRunPassed);
            if (end - at > passed)
                kept.drop(at + passed, end);
            guard.zeroRun += end - at;
            at = end;
        } else {
            guard.zeroRun = 0;
            // A start too near the end is judged with the next buffer.
            if (data[at] == 'I' && at + judgedBytes <= size) {
                if (const std::optional<std::uint64_t> tag = largeTagAt(data + at)) {
                    guard.tagLeft = *tag;
                    continue;
                }
            }
            ++at;
        }
    }
    keepTail(guard, data, size);
    return kept.ranges();
}

// The bytes of `ranges` of the mapped buffer, as a buffer of their own with the original's flags; its
// timestamps too when it starts where the original started.
GstBuffer *bufferOf(GstBuffer *original, const unsigned char *data,
                    const std::vector<std::pair<std::size_t, std::size_t>> &ranges)
{
    std::size_t size = 0;
    for (const auto &[begin, end] : ranges)
        size += end - begin;
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    std::size_t written = 0;
    for (const auto &[begin, end] : ranges) {
        std::memcpy(map.data + written, data + begin, end - begin);
        written += end - begin;
    }
    gst_buffer_unmap(buffer, &map);
    const bool startsAsBefore = ranges.front().first == 0;
    gst_buffer_copy_into(
        buffer, original,
        GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | (startsAsBefore ? GST_BUFFER_COPY_TIMESTAMPS : 0)), 0, 0);
    GST_BUFFER_OFFSET(buffer) = GST_BUFFER_OFFSET_NONE;
    GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
    return buffer;
}

GstPadProbeReturn onBuffer(Guard &guard, GstPadProbeInfo *info)
{
    GstBuffer *original = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!gst_buffer_map(original, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    const auto ranges = keptRanges(guard, map.data, map.size);
    const bool whole =
        ranges.size() == 1 && ranges.front() == std::pair<std::size_t, std::size_t>(0, map.size);
    GstBuffer *replacement = !whole && !ranges.empty() ? bufferOf(original, map.data, ranges) : nullptr;
    const bool empty = map.size == 0;
    gst_buffer_unmap(original, &map);
    if (whole || empty)
        return GST_PAD_PROBE_OK;
    if (!replacement)
        return GST_PAD_PROBE_DROP;
    info->data = replacement;
    gst_buffer_unref(original);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn watch(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto &guard = *static_cast<Guard *>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
        if (type == GST_EVENT_STREAM_START || type == GST_EVENT_FLUSH_STOP)
            guard.restart();
        return GST_PAD_PROBE_OK;
    }
    return onBuffer(guard, info);
}

} // namespace

void guardFramedAudio(GstPad *pad)
{
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      watch, new Guard, [](gpointer data) { delete static_cast<Guard *>(data); });
}

} // namespace gstplayer
