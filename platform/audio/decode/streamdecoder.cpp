#include "platform/audio/decode/streamdecoder.h"

#include "platform/audio/audiolibrary.h"
#include "platform/audio/input/inputstream.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace audio {

namespace {

constexpr int ioBufferSize = 16 * 1024;
constexpr std::size_t peekBytes = 2048;              // what we look at before handing over to FFmpeg
constexpr std::int64_t probeBytes = 64 * 1024;       // enough for a few frames of any radio codec
constexpr std::int64_t analyzeMicroseconds = 200000; // keeps the time to first sound short

// The only demuxers a radio stream may reach: whatever else a server sends (a DASH or HLS
// manifest, an SDP description, a module or game-music file) would have FFmpeg fetch addresses,
// bind ports or read files by itself. "wav" covers plain PCM streams, "mov" AAC and ALAC in MP4.
constexpr const char *allowedDemuxers = "mp3,aac,ogg,flac,mpegts,mov,wav";
// Decoders of the codecs those containers carry on the radio.
constexpr const char *allowedDecoders = "mp3float,mp3,mp2float,mp2,mp1float,mp1,aac,aac_fixed,aac_latm,"
                                        "vorbis,libvorbis,opus,libopus,flac,alac,"
                                        "pcm_s16le,pcm_s16be,pcm_s24le,pcm_s32le,pcm_f32le,pcm_u8";

bool isAllowed(const char *name, const char *list)
{
    return name && av_match_list(name, list, ',') > 0;
}

bool isAllowedDemuxer(const AVInputFormat *format)
{
    return format && isAllowed(format->name, allowedDemuxers);
}

// Every byte of a stream comes through our own input: a demuxer that wants to open a further
// address (a playlist entry, a file:// reference, a data reference) is refused.
int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

// Demuxer for a served Content-Type, used when the first bytes alone do not settle the format.
const char *demuxerForContentType(std::string type)
{
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    type = type.substr(0, type.find(';'));
    if (type == "audio/mpeg" || type == "audio/mp3" || type == "audio/mpeg3" || type == "audio/x-mpeg") {
        return "mp3";
    }
    if (type == "audio/aac" || type == "audio/aacp" || type == "audio/x-aac" || type == "audio/x-aacp") {
        return "aac";
    }
    if (type == "audio/flac" || type == "audio/x-flac") {
        return "flac";
    }
    if (type == "audio/ogg" || type == "application/ogg" || type == "audio/opus" || type == "audio/vorbis") {
        return "ogg";
    }
    if (type == "video/mp2t" || type == "video/mpeg2") {
        return "mpegts";
    }
    if (type == "audio/mp4" || type == "audio/x-m4a" || type == "audio/m4a") {
        return "mov";
    }
    return nullptr;
}

bool isTextByte(std::uint8_t c)
{
    return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\r' || c == '\n';
}

// A page, a playlist, JSON or lines of text where audio was expected. Judged by what such a body
// looks like, never by printable bytes alone: an MP3 stream that opens in silence may begin with
// hundreds of bytes of the encoder's padding ("UUUU..."), and audio formats put binary bytes
// (sync words, sizes) within their first bytes.
bool looksLikeText(std::span<const std::uint8_t> bytes)
{
    auto text = std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
    const auto binary = std::find_if_not(text.begin(), text.end(),
                                         [](char c) { return isTextByte(static_cast<std::uint8_t>(c)); });
    const auto printable = static_cast<std::size_t>(binary - text.begin());
    if (printable == 0 || printable < std::min<std::size_t>(text.size(), 64)) {
        return false;
    }
    const char first = text.front();
    const bool markupJsonOrPlaylist = first == '<' || first == '{' || first == '[' || first == '#';
    return markupJsonOrPlaylist || text.substr(0, printable).find('\n') != std::string_view::npos;
}

// The demuxers of raw audio, where a server playing one file after another sends each file's ID3
// tag among the audio. Containers may carry ID3 tags in their own packets (timed metadata in
// MPEG-TS), so among their bytes none is looked for.
bool isRawAudioDemuxer(const AVInputFormat *format)
{
    return format && isAllowed(format->name, "mp3,aac");
}

} // namespace

struct StreamDecoder::Context
{
    Context(InputStream &input, StreamDecoder::AbortFlag abortFlag, const StreamDecoder::Settings &settings)
        : input(&input)
        , abort(std::move(abortFlag))
        , feed(input, abort, settings.limits)
        , resamplerQuality(settings.resamplerQuality)
    {}

    InputStream *input = nullptr;
    StreamDecoder::AbortFlag abort;
    DemuxerFeed feed;

    // The demuxer and decoder now reading; none after a demuxer was let go of, until the next.
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    int streamIndex = -1;
    bool draining = false;                       // the demuxer is done, the decoder is being flushed
    const AVInputFormat *streamFormat = nullptr; // of the first demuxer that opened

    SwrContext *resampler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int resamplerQuality = 3;

    // The input format the resampler was set up for.
    int inRate = 0;
    int inFormat = -1;
    AVChannelLayout inLayout{};

    ~Context()
    {
        closeDemuxer();
        swr_free(&resampler);
        av_channel_layout_uninit(&inLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    static int readPacket(void *opaque, std::uint8_t *buffer, int size)
    {
        auto *self = static_cast<Context *>(opaque);
        const long n = self->feed.read(buffer, static_cast<std::size_t>(size));
        if (n > 0) {
            return static_cast<int>(n);
        }
        if (n == 0) {
            return AVERROR_EOF;
        }
        return self->feed.interrupted() ? AVERROR_EXIT : AVERROR(EIO);
    }

    // FFmpeg asks between reads, so a stop or the time limit ends whatever it is doing.
    static int interrupted(void *opaque)
    {
        return static_cast<Context *>(opaque)->feed.interrupted() ? 1 : 0;
    }

    // The demuxer and decoder go, and with them every byte they hold; the resampler stays.
    void closeDemuxer()
    {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        streamIndex = -1;
        draining = false;
    }

    // The demuxer the first bytes point to with confidence; else, once the stream has had one,
    // that one (bytes where a demuxer was let go of for want of audio tell little); else the one the
    // content type names, unless the bytes lean towards another; else nullptr, and FFmpeg reads on
    // until it is sure. Fails with FileFormat when the bytes are plainly a format we do not open.
    ErrorCode chooseDemuxer(std::span<const std::uint8_t> first, const AVInputFormat *&chosen) const
    {
        chosen = nullptr;
        std::vector<std::uint8_t> padded(first.begin(), first.end());
        padded.resize(first.size() + AVPROBE_PADDING_SIZE, 0);
        AVProbeData probe{};
        probe.filename = "";
        probe.buf = padded.data();
        probe.buf_size = static_cast<int>(first.size());
        int score = 0;
        const AVInputFormat *likeliest = av_probe_input_format3(&probe, 1, &score);
        if (likeliest && score > AVPROBE_SCORE_RETRY) {
            if (!isAllowedDemuxer(likeliest)) {
                return ErrorCode::FileFormat;
            }
            chosen = likeliest;
            return ErrorCode::Ok;
        }
        if (streamFormat) {
            chosen = streamFormat;
            return ErrorCode::Ok;
        }
        const char *name = demuxerForContentType(input->contentType());
        const AVInputFormat *hinted = name ? av_find_input_format(name) : nullptr;
        if (hinted && (!likeliest || score == 0 || likeliest == hinted)) {
            chosen = hinted;
        }
        return ErrorCode::Ok;
    }

    // The feed leaves up to three zeros in front, which an MP4 box's size may begin with: how many
    // of them come before where the bytes look most like a format's start (those that do not fit
    // the format chosen; a container such as FLAC or WAV must begin right at its magic).
    static std::size_t zerosBeforeTheFormat(std::span<const std::uint8_t> first)
    {
        const auto zeros = std::size_t(
            std::find_if(first.begin(), first.end(), [](std::uint8_t b) { return b != 0; }) - first.begin());
        if (zeros == 0 || zeros == first.size()) {
            return 0;
        }
        std::size_t best = 0;
        int bestScore = -1;
        for (std::size_t skip = 0; skip <= zeros; ++skip) {
            std::vector<std::uint8_t> padded(first.begin() + std::ptrdiff_t(skip), first.end());
            const auto size = int(padded.size());
            padded.resize(padded.size() + AVPROBE_PADDING_SIZE, 0);
            AVProbeData probe{};
            probe.filename = "";
            probe.buf = padded.data();
            probe.buf_size = size;
            int score = 0;
            av_probe_input_format3(&probe, 1, &score);
            // Ties go to fewer zeros: the bytes as they came.
            if (score > bestScore) {
                best = skip;
                bestScore = score;
            }
        }
        return best;
    }

    // Why the reads stopped, or `otherwise` when they did not.
    ErrorCode stoppedOr(ErrorCode otherwise) const { return feed.stopped() ? feed.stopReason() : otherwise; }

    // Opens a demuxer and its decoder on what the feed gives from here on.
    ErrorCode openDemuxer(bool streamStart)
    {
        feed.startDemuxer();
        feed.lookForTagsAnywhere(false);
        std::span<const std::uint8_t> first = feed.front(peekBytes);
        if (const std::size_t zeros = zerosBeforeTheFormat(first); zeros > 0) {
            feed.dropFront(zeros);
            first = feed.front(peekBytes);
        }
        if (first.empty()) {
            const ErrorCode reason = feed.stopReason();
            return reason == ErrorCode::Ok ? ErrorCode::FileFormat : reason;
        }
        if (looksLikeText(first)) {
            return ErrorCode::NotAudio;
        }
        const AVInputFormat *demuxer = nullptr;
        if (const ErrorCode chosen = chooseDemuxer(first, demuxer); chosen != ErrorCode::Ok) {
            return chosen;
        }

        auto *ioBuffer = static_cast<std::uint8_t *>(av_malloc(ioBufferSize));
        io = avio_alloc_context(ioBuffer, ioBufferSize, 0, this, &Context::readPacket, nullptr, nullptr);
        format = avformat_alloc_context();
        if (!ioBuffer || !io || !format) {
            if (!io) {
                av_free(ioBuffer);
            }
            return ErrorCode::Memory;
        }
        io->seekable = 0;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->interrupt_callback = {&Context::interrupted, this};
        format->probesize = probeBytes;
        format->format_probesize = static_cast<int>(probeBytes);
        format->max_analyze_duration = analyzeMicroseconds;
        // FFmpeg probes among all its demuxers when the first bytes settle nothing; these lists
        // keep it from opening any other, and from opening anything but our input.
        format->format_whitelist = av_strdup(allowedDemuxers);
        format->codec_whitelist = av_strdup(allowedDecoders);
        format->protocol_whitelist = av_strdup("");
        format->io_open = &refuseNestedOpen;
        if (!format->format_whitelist || !format->codec_whitelist || !format->protocol_whitelist) {
            return ErrorCode::Memory;
        }

        feed.lookForTagsAnywhere(isRawAudioDemuxer(demuxer));
        if (!isRawAudioDemuxer(demuxer)) {
            feed.beginHeader();
        }
        const int headerRead = avformat_open_input(&format, nullptr, demuxer, nullptr);
        if (headerRead < 0) {
            format = nullptr; // freed by FFmpeg on failure
        }
        if (feed.headerTooLarge()) {
            return ErrorCode::HeaderTooLarge;
        }
        if (headerRead < 0) {
            return stoppedOr(ErrorCode::FileFormat);
        }
        feed.headerRead();
        feed.lookForTagsAnywhere(isRawAudioDemuxer(format->iformat));
        if (avformat_find_stream_info(format, nullptr) < 0) {
            return stoppedOr(ErrorCode::FileFormat);
        }
        const ErrorCode opened = openCodec(streamStart);
        if (opened == ErrorCode::Ok && !streamFormat) {
            streamFormat = format->iformat;
        }
        return opened;
    }

    // Opens demuxers until one takes: the first on the stream's first bytes, which are judged as
    // they are (a page, a format we do not open), and one more whenever the last was handed its
    // budget without audio. Bytes after such a one are no stream's start, so where no demuxer takes
    // them they are let go of too, until the time limit. A header too large to read ends it at
    // once: the audio behind it cannot be decoded without it.
    ErrorCode startDemuxer(bool streamStart)
    {
        for (;;) {
            const std::uint64_t demuxedBefore = feed.counts().demuxed;
            const ErrorCode opened = openDemuxer(streamStart);
            if (opened == ErrorCode::Ok) {
                return opened;
            }
            closeDemuxer();
            if (opened == ErrorCode::HeaderTooLarge) {
                return opened;
            }
            const ErrorCode stopped = feed.stopReason();
            if (stopped != ErrorCode::Ok && stopped != ErrorCode::Ended) {
                return stopped;
            }
            if (feed.spent()) {
                streamStart = false;
                continue;
            }
            if (streamStart || stopped == ErrorCode::Ended) {
                return streamStart ? opened : stopped;
            }
            if (feed.counts().demuxed == demuxedBefore) {
                feed.dropFront(peekBytes);
            }
        }
    }

    // The first audio stream of a known codec, even one whose rate and channels the probe did not
    // settle; -1 when there is none.
    int firstAudioStream(const AVCodec *&decoder) const
    {
        for (unsigned index = 0; index < format->nb_streams; ++index) {
            const AVCodecParameters *parameters = format->streams[index]->codecpar;
            if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->codec_id != AV_CODEC_ID_NONE) {
                decoder = avcodec_find_decoder(parameters->codec_id);
                return decoder ? int(index) : -1;
            }
        }
        return -1;
    }

    // Opens the decoder of the stream's audio. At a stream's start the probe must have found its
    // rate and channels; later, the bytes it probed may have held only a little audio after what
    // made the last demuxer go (the decoder reads them from the frames), and they are not given up.
    ErrorCode openCodec(bool streamStart)
    {
        const AVCodec *decoder = nullptr;
        streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex == AVERROR_DECODER_NOT_FOUND) {
            return ErrorCode::Codec;
        }
        if (streamIndex < 0 && !streamStart) {
            streamIndex = firstAudioStream(decoder);
        }
        if (streamIndex < 0) {
            return ErrorCode::NotAudio;
        }
        if (!isAllowed(decoder->name, allowedDecoders)) {
            return ErrorCode::Codec;
        }
        codec = avcodec_alloc_context3(decoder);
        if (!codec) {
            return ErrorCode::Memory;
        }
        if (avcodec_parameters_to_context(codec, format->streams[streamIndex]->codecpar) < 0 ||
            avcodec_open2(codec, decoder, nullptr) < 0) {
            return ErrorCode::Codec;
        }
        return ErrorCode::Ok;
    }

    // (Re)creates the resampler when the decoded format changes (HE-AAC may switch rates).
    bool prepareResampler()
    {
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0) {
            av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
        } else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0) {
            return false;
        }
        if (resampler && inRate == frame->sample_rate && inFormat == frame->format &&
            av_channel_layout_compare(&inLayout, &layout) == 0) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        swr_free(&resampler);
        av_channel_layout_uninit(&inLayout);
        inLayout = layout;
        inRate = frame->sample_rate;
        inFormat = frame->format;

        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, Library::outputSampleRate, &inLayout,
                                static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr) < 0) {
            return false;
        }
        // Mono goes to both sides at full level (the default mix would lower it by 3 dB).
        if (inLayout.nb_channels == 1) {
            const double toBothSides[] = {1.0, 1.0};
            swr_set_matrix(resampler, toBothSides, 1);
        }
        static constexpr int filterSizes[] = {8, 16, 32, 48, 64};
        av_opt_set_int(resampler, "filter_size", filterSizes[std::clamp(resamplerQuality, 0, 4)], 0);
        av_opt_set_int(resampler, "linear_interp", resamplerQuality == 0 ? 0 : 1, 0);
        return swr_init(resampler) >= 0;
    }

    void resample(const std::uint8_t **input, int inputSamples, std::vector<float> &out)
    {
        const int capacity = swr_get_out_samples(resampler, inputSamples);
        if (capacity <= 0) {
            return;
        }
        const std::size_t offset = out.size();
        out.resize(offset + static_cast<std::size_t>(capacity) * 2);
        auto *target = reinterpret_cast<std::uint8_t *>(out.data() + offset);
        const int produced = swr_convert(resampler, &target, capacity, input, inputSamples);
        out.resize(offset + static_cast<std::size_t>(std::max(0, produced)) * 2);
    }
};

StreamDecoder::StreamDecoder(std::unique_ptr<Context> context)
    : m_context(std::move(context))
{}

StreamDecoder::~StreamDecoder() = default;

std::unique_ptr<StreamDecoder> StreamDecoder::open(InputStream &input, AbortFlag abort,
                                                   const Settings &settings, ErrorCode &error)
{
    auto context = std::make_unique<Context>(input, std::move(abort), settings);
    context->packet = av_packet_alloc();
    context->frame = av_frame_alloc();
    error = context->packet && context->frame ? context->startDemuxer(true) : ErrorCode::Memory;
    if (error == ErrorCode::Ended) {
        error = ErrorCode::FileFormat; // no audio before the end
    }
    if (error != ErrorCode::Ok) {
        return nullptr;
    }
    return std::unique_ptr<StreamDecoder>(new StreamDecoder(std::move(context)));
}

void StreamDecoder::abort()
{
    m_context->abort->store(true);
}

std::string StreamDecoder::codecName() const
{
    return m_context->codec && m_context->codec->codec ? m_context->codec->codec->name : "";
}

bool StreamDecoder::convert(std::vector<float> &out)
{
    Context &c = *m_context;
    if (!c.prepareResampler()) {
        m_endReason = ErrorCode::Format;
        return false;
    }
    c.resample(const_cast<const std::uint8_t **>(c.frame->extended_data), c.frame->nb_samples, out);
    av_frame_unref(c.frame);
    return true;
}

ErrorCode StreamDecoder::decodeFirstAudio(std::vector<float> &out)
{
    const bool decoded = decode(out);
    const DemuxerFeed::Counts &counts = m_context->feed.counts();
    m_leadIn = {counts.skipped, counts.largestHeld, counts.demuxed};
    if (decoded) {
        return ErrorCode::Ok;
    }
    return m_endReason == ErrorCode::Ended ? ErrorCode::FileFormat : m_endReason;
}

const StreamDecoder::LeadIn &StreamDecoder::leadIn() const
{
    return m_leadIn;
}

const DemuxerFeed::Counts &StreamDecoder::inputCounts() const
{
    return m_context->feed.counts();
}

bool StreamDecoder::decode(std::vector<float> &out)
{
    Context &c = *m_context;
    if (m_endReason != ErrorCode::Ok) {
        return false;
    }
    c.feed.restartClock(); // the time without audio counts while the decoder is asked for some
    const std::size_t before = out.size();
    while (out.size() == before) {
        if (!c.codec) {
            if (const ErrorCode started = c.startDemuxer(false); started != ErrorCode::Ok) {
                m_endReason = started;
                return false;
            }
        }
        const int received = avcodec_receive_frame(c.codec, c.frame);
        if (received == 0) {
            c.feed.audioDecoded();
            if (!convert(out)) {
                return false;
            }
            continue;
        }
        if (received == AVERROR_EOF) {
            if (c.resampler) {
                c.resample(nullptr, 0, out); // what the resampler still holds
            }
            m_endReason = c.stoppedOr(ErrorCode::Ended);
            return out.size() > before;
        }
        if (received == AVERROR_INVALIDDATA) {
            continue; // a damaged frame; the next one decodes again
        }
        if (received != AVERROR(EAGAIN)) {
            m_endReason = ErrorCode::Codec;
            return false;
        }
        if (c.draining) {
            continue;
        }
        const int read = av_read_frame(c.format, c.packet);
        if (read < 0) {
            if (!c.feed.stopped()) {
                // Handed its budget without audio, or given up on what it read while the input
                // goes on: it goes with all it holds, and the next one starts on the bytes that follow.
                c.closeDemuxer();
                continue;
            }
            c.draining = true;
            avcodec_send_packet(c.codec, nullptr);
            continue;
        }
        if (c.packet->stream_index == c.streamIndex) {
            // A damaged packet is skipped; radio streams recover at the next frame.
            avcodec_send_packet(c.codec, c.packet);
        }
        av_packet_unref(c.packet);
    }
    return true;
}

} // namespace audio
