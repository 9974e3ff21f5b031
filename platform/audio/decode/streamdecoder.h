#pragma once

#include "platform/audio/audioerror.h"
#include "platform/audio/decode/demuxerfeed.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class InputStream;

// Demuxes and decodes the bytes of an opened input with FFmpeg and converts them to 44.1 kHz
// interleaved float stereo. open() runs on the creating thread, decode() on the stream's thread.
//
// What FFmpeg is handed goes through a DemuxerFeed: ID3v2 tags never reach it, and input that has
// given no audio is held to a budget. Past it the demuxer is let go of, with all it holds, and a
// new one looks for audio in the bytes that follow, as at the open; no audio for the time limit
// ends the stream with Timeout. A container's header has a larger budget of its own; one that does
// not fit ends the stream with HeaderTooLarge at once.
class StreamDecoder
{
public:
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;

    using AbortFlag = std::shared_ptr<std::atomic<bool>>;

    struct Settings
    {
        int resamplerQuality = 2; // 0 (fastest) .. 4 (best)
        DemuxerFeed::Limits limits;
    };

    // Probes the input until the codec is known. Setting `abort` makes a blocked probe or read
    // give up at once, whatever FFmpeg holds; the decoder keeps the flag for its whole life. On
    // failure returns nullptr and sets `error` (NotAudio, FileFormat, Codec, HeaderTooLarge, Timeout
    // when the time limit passed, or the input's own error such as Aborted).
    static std::unique_ptr<StreamDecoder> open(InputStream &input, AbortFlag abort, const Settings &settings,
                                               ErrorCode &error);

    // Any thread: makes a blocked decode() return.
    void abort();

    // Appends the next decoded samples to `out`. False at the end of the input; endReason()
    // then says whether it ended normally (Ended) or failed (Timeout after the time limit without
    // audio, HeaderTooLarge, Aborted, the input's error, Codec).
    bool decode(std::vector<float> &out);
    ErrorCode endReason() const { return m_endReason; }
    // The first decode(), on the opening thread: Ok with audio in `out`, or why there is none
    // (Timeout or Aborted from the input, FileFormat for a stream that ends without audio).
    ErrorCode decodeFirstAudio(std::vector<float> &out);

    // "mp3", "aac", "flac", ...: the decoder's short name.
    std::string codecName() const;

    // What came in front of the audio, counted while the stream opened.
    struct LeadIn
    {
        std::uint64_t skipped = 0;            // bytes of ID3v2 tags (and zeros behind them) dropped
        std::size_t largestHeld = 0;          // the most bytes held at once while dropping them
        std::uint64_t demuxedBeforeAudio = 0; // bytes FFmpeg read up to the first decoded audio
    };
    const LeadIn &leadIn() const;
    // What the feed has done so far (decoding thread).
    const DemuxerFeed::Counts &inputCounts() const;

private:
    struct Context;

    explicit StreamDecoder(std::unique_ptr<Context> context);
    bool convert(std::vector<float> &out);

    std::unique_ptr<Context> m_context;
    ErrorCode m_endReason = ErrorCode::Ok;
    LeadIn m_leadIn;
};

} // namespace audio
