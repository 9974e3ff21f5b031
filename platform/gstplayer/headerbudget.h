#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

typedef struct _GstElement GstElement;

namespace gstplayer {

// The most a container's header may take in front of its audio, as in the other engines: an Ogg
// stream's comment or a FLAC picture block may carry a picture of megabytes, which the demuxer
// holds whole, and the decoder and the tags made of it copy again, before any audio.
constexpr std::size_t largestContainerHeader = 16 * 1024 * 1024;

// The failure of a stream whose header is larger: the audio library's HeaderTooLarge, as the other
// engines name it.
std::string headerTooLargeText();

// How a container's header is told from its audio, in the bytes as they come.
enum class HeaderLayout {
    ogg,        // each link's pages from its first (BOS) page up to its first page of audio
    flac,       // "fLaC" and the metadata blocks, up to the last one's end
    untilAudio, // no layout known: every byte until audio comes out of a decoder
};

// Walks a container's layout over its bytes as they come and counts its header, as the other
// engines count it: the bytes their demuxer is handed from the start of a body up to the end of
// its header (and in Ogg from the start of every link of a chain, each of which brings a header of
// its own). Pages and blocks are told by their sizes, so no part of the header is held here.
class HeaderWalk
{
public:
    // `limit`: the budget, see exceeded().
    HeaderWalk(HeaderLayout layout, std::uint64_t limit);
    ~HeaderWalk();
    HeaderWalk(const HeaderWalk &) = delete;
    HeaderWalk &operator=(const HeaderWalk &) = delete;

    // A new body starts: its first bytes are a header's.
    void restart();
    // The next bytes of the body.
    void take(const unsigned char *data, std::size_t size);
    // Whether a header is being read, and its bytes so far (those of the last one once it ended).
    bool inHeader() const;
    std::uint64_t headerBytes() const;
    // Whether a header of this body (of any link of it) has been larger than the limit.
    bool exceeded() const;

    struct Walker; // one per layout, in headerbudget.cpp

private:
    std::unique_ptr<Walker> m_walker;
};

// Holds one stream's container headers to largestContainerHeader. Every demuxer (and the FLAC
// parser, which reads a native FLAC body) counts its header's bytes as HeaderWalk tells them;
// where no layout is known, every byte from the start of a body until audio comes out of a decoder.
// A header past the budget fails the stream at once with headerTooLargeText() and its demuxer is
// handed nothing more, so what the header costs stays bounded by the budget and a stop finds no
// header of megabytes being taken apart. Used from GStreamer's streaming threads; must outlive the
// pipeline's streaming.
class HeaderBudget
{
public:
    explicit HeaderBudget(std::size_t limit = largestContainerHeader)
        : m_limit(limit)
    {}

    // The sink pad of `element`, a demuxer or the FLAC parser, is counted.
    void watchContainer(GstElement *element, HeaderLayout layout);
    // A decoder's source pad: audio out of it ends every header counted untilAudio.
    void watchDecoder(GstElement *decoder);

    std::size_t limit() const { return m_limit; }
    // Audio buffers decoded so far.
    std::uint64_t decodedBuffers() const { return m_decoded.load(std::memory_order_relaxed); }
    void noteDecoded() { m_decoded.fetch_add(1, std::memory_order_relaxed); }

private:
    const std::size_t m_limit;
    std::atomic<std::uint64_t> m_decoded{0};
};

} // namespace gstplayer
