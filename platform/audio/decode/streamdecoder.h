#pragma once

#include "platform/audio/audioerror.h"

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
class StreamDecoder
{
public:
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;

    using AbortFlag = std::shared_ptr<std::atomic<bool>>;

    // Probes the input until the codec is known. Setting `abort` makes a blocked probe or read
    // give up; the decoder keeps the flag for its whole life. On failure returns nullptr and sets
    // `error` (NotAudio, FileFormat, Codec, or the input's own error such as Timeout or Aborted).
    static std::unique_ptr<StreamDecoder> open(InputStream &input, AbortFlag abort, int resamplerQuality,
                                               ErrorCode &error);

    // Any thread: makes a blocked decode() return.
    void abort();

    // Appends the next decoded samples to `out`. False at the end of the input; endReason()
    // then says whether it ended normally (Ended) or failed.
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

private:
    struct Context;

    explicit StreamDecoder(std::unique_ptr<Context> context);
    bool convert(std::vector<float> &out);

    std::unique_ptr<Context> m_context;
    ErrorCode m_endReason = ErrorCode::Ok;
};

} // namespace audio
