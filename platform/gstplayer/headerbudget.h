#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

typedef struct _GstElement GstElement;

namespace gstplayer {

// The most a container's header may take in front of its audio, as in the other engines: an Ogg
// stream's comment may carry a picture of megabytes, which the demuxer holds whole, and the decoder
// and the tags made of it copy again, before any audio.
constexpr std::size_t largestContainerHeader = 16 * 1024 * 1024;

// The failure of a stream whose header is larger: the audio library's HeaderTooLarge, as the other
// engines name it.
std::string headerTooLargeText();

// Holds one stream's container headers to largestContainerHeader. Every demuxer counts the bytes
// it is handed from the start of a body (and, in Ogg, from every stream's first page: a chained
// stream brings a new header with each track) until audio comes out of a decoder. A demuxer handed
// more fails the stream at once with headerTooLargeText() and is handed nothing more, so what the
// header costs stays bounded by the budget and a stop finds no header of megabytes being taken
// apart. Used from GStreamer's streaming threads; must outlive the pipeline's streaming.
class HeaderBudget
{
public:
    explicit HeaderBudget(std::size_t limit = largestContainerHeader)
        : m_limit(limit)
    {}

    // A demuxer's sink pad is counted; `ogg` also watches for a stream's first page.
    void watchDemuxer(GstElement *demuxer, bool ogg);
    // A decoder's source pad: audio out of it ends every header being counted.
    void watchDecoder(GstElement *decoder);

    std::size_t limit() const { return m_limit; }
    // Audio buffers decoded so far.
    std::uint64_t decodedBuffers() const { return m_decoded.load(std::memory_order_relaxed); }
    void noteDecoded() { m_decoded.fetch_add(1, std::memory_order_relaxed); }

private:
    const std::size_t m_limit;
    std::atomic<std::uint64_t> m_decoded{0};
};

// Whether `data` holds the first page of an Ogg stream: its capture pattern, version 0 and the
// flag of a stream's first page. `carry` holds the last bytes of the previous buffer of the same
// flow (a page may begin there) and is updated.
bool holdsOggFirstPage(const unsigned char *data, std::size_t size, std::string &carry);

} // namespace gstplayer
