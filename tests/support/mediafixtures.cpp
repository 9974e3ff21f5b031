/*
 * Makes test media by running ffmpeg on a generated sine or test picture, and serves fMP4 HLS from
 * a StreamServer. Most makers build an ffmpeg argument list and hand it, with a name built from
 * their parameters, to madeOnce(). Two of them first write an ffmetadata file in a temporary
 * folder and map its tags onto the audio. The native FLAC maker patches a body from
 * sineStationAudio() instead. sineFmp4Hls() keeps its own cache under cacheMutex, and
 * serveLiveFmp4Hls() routes a playlist whose window follows the time since the route was set up.
 */
#include "tests/support/mediafixtures.h"

#include "tests/support/ffmpegrun.h"
#include "tests/support/hostilestreams.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace TestSupport {
namespace {

// In this file only sineFmp4Hls() locks this. It is held across the whole ffmpeg run, so two
// threads asking for the same HLS make it once.
std::mutex cacheMutex;

} // namespace

std::string sineOggFlac(double seconds)
{
    return madeOnce(QStringLiteral("oggflac-%1").arg(seconds),
                    sineInput(seconds) + QStringList{"-c:a", "flac", "-f", "ogg"});
}

std::string sineOggVorbis(double seconds, const std::string &title)
{
    // The title is part of the name, so two titles at one length are two different files.
    return madeOnce(QStringLiteral("oggvorbis-%1-%2").arg(seconds).arg(QString::fromStdString(title)),
                    sineInput(seconds) + QStringList{"-c:a", "libvorbis", "-metadata",
                                                     QStringLiteral("title=") + QString::fromStdString(title),
                                                     "-f", "ogg"});
}

std::string sineOggVorbisWithPicture(double seconds, std::size_t pictureBytes)
{
    // A FLAC picture block (front cover, "image/png", no description, 1x1), as the comment holds it.
    const auto bigEndian = [](std::uint32_t value) {
        // Most significant byte first, as FLAC picture blocks store every number and length.
        const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        return QByteArray(bytes, sizeof bytes);
    };
    const QByteArray mime = "image/png";
    const QByteArray picture = QByteArray::fromStdString(junk(pictureBytes, 3));
    // The fields in order are picture type 3, the MIME length and MIME, description length 0,
    // width 1, height 1, depth 24, colour count 0, then the data length and data. For 100 picture
    // bytes this gives 32 + 9 + 100 = 141 bytes.
    const QByteArray block = bigEndian(3) + bigEndian(std::uint32_t(mime.size())) + mime + bigEndian(0) +
                             bigEndian(1) + bigEndian(1) + bigEndian(24) + bigEndian(0) +
                             bigEndian(std::uint32_t(picture.size())) + picture;
    // The folder and the metadata file exist only until return, so madeOnce() is called while they
    // still do.
    QTemporaryDir dir;
    QFile metadata(dir.filePath(QStringLiteral("metadata")));
    if (!metadata.open(QIODevice::WriteOnly) ||
        metadata.write(";FFMETADATA1\nMETADATA_BLOCK_PICTURE=" + block.toBase64() + "\n") < 0)
        return {};
    metadata.close();
    // Input 0 is the metadata file and input 1 the sine: -map 1:a takes the sound from the second,
    // and -map_metadata 0 takes the tags from the first.
    return madeOnce(QStringLiteral("oggvorbis-%1-picture-%2").arg(seconds).arg(pictureBytes),
                    QStringList{"-f", "ffmetadata", "-i", metadata.fileName()} + sineInput(seconds) +
                        QStringList{"-map", "1:a", "-map_metadata", "0", "-c:a", "libvorbis", "-f", "ogg"});
}

namespace {

// `flac`, a native FLAC body, with padding blocks of `bulkBytes` in all after its STREAMINFO block.
std::string withPaddingBlocks(const std::string &flac, std::size_t bulkBytes)
{
    // STREAMINFO is always the first metadata block and its body is 34 bytes long, so padding goes
    // in at byte 42 whatever follows it.
    constexpr std::size_t streamInfoEnd = 4 + 4 + 34; // "fLaC", the block's header, its body
    // A block's length field is 24 bits, so a block holds 16,777,215 bytes at most; a larger bulk
    // is split across several blocks.
    constexpr std::size_t largestBlock = (1u << 24) - 1;
    // Anything not starting with "fLaC", such as an empty body, gives an empty result.
    if (flac.size() < streamInfoEnd || flac.compare(0, 4, "fLaC") != 0)
        return {};
    std::string body = flac;
    // The high bit of a block header marks the last metadata block. When STREAMINFO carried it,
    // the bit moves to the final padding block so the chain still ends once.
    const bool streamInfoLast = body[4] & 0x80;
    body[4] = char(body[4] & 0x7F);
    std::string blocks;
    for (std::size_t left = bulkBytes; left > 0;) {
        const std::size_t size = std::min(left, largestBlock);
        left -= size;
        // For 20,000,000 bulk bytes, the first block takes 16,777,215 and the second 3,222,785;
        // only the second can carry the last-block bit.
        const char type = char(1 | (streamInfoLast && left == 0 ? 0x80 : 0)); // PADDING
        blocks += std::string{type, char(size >> 16), char(size >> 8), char(size)};
        blocks.append(size, '\0');
    }
    return body.insert(streamInfoEnd, blocks);
}

} // namespace

std::string sineWithBulkyHeader(const std::string &format, double seconds, std::size_t bulkBytes)
{
    // Native FLAC has no Ogg comment to fill, so its bulk becomes padding blocks added to the
    // station audio.
    if (format == "flac")
        return withPaddingBlocks(sineStationAudio("flac", seconds).bytes, bulkBytes);
    static const std::map<std::string, QStringList> codecs{
        {"ogg-vorbis", {"-c:a", "libvorbis", "-b:a", "128k"}},
        {"ogg-opus", {"-c:a", "libopus", "-b:a", "96k", "-ar", "48000"}},
        {"ogg-flac", {"-c:a", "flac"}},
    };
    const auto codec = codecs.find(format);
    if (codec == codecs.end())
        return {};
    // Base64 of junk: letters, digits, '+' and '/', none of which the metadata file escapes.
    const QByteArray comment =
        QByteArray::fromStdString(junk(bulkBytes, 5)).toBase64().left(qsizetype(bulkBytes));
    QTemporaryDir dir;
    QFile metadata(dir.filePath(QStringLiteral("metadata")));
    if (!metadata.open(QIODevice::WriteOnly) || metadata.write(";FFMETADATA1\nCOMMENT=" + comment + "\n") < 0)
        return {};
    metadata.close();
    return madeOnce(
        QStringLiteral("%1-%2-bulky-%3").arg(QString::fromStdString(format)).arg(seconds).arg(bulkBytes),
        QStringList{"-f", "ffmetadata", "-i", metadata.fileName()} + sineInput(seconds) +
            QStringList{"-map", "1:a", "-map_metadata", "0"} + codec->second +
            QStringList{"-serial_offset", QString::number(1000 + bulkBytes % 1000), "-f", "ogg"});
}

std::string silentVideo(const std::string &container, double seconds)
{
    // The only input is the lavfi test pattern, so the result has no audio stream.
    const QStringList picture{"-f", "lavfi", "-i",
                              QStringLiteral("testsrc=size=320x240:rate=25:duration=%1").arg(seconds)};
    if (container == "mp4")
        return madeOnce(QStringLiteral("video-mp4-%1").arg(seconds),
                        picture + QStringList{"-c:v", "mpeg4", "-movflags", "+faststart", "-f", "mp4"});
    // Any container other than "mp4" gives MPEG-TS.
    return madeOnce(QStringLiteral("video-ts-%1").arg(seconds),
                    picture + QStringList{"-c:v", "mpeg2video", "-f", "mpegts"});
}

Fmp4Hls sineFmp4Hls(int count, double segmentSeconds)
{
    // This cache is function-local and filled under cacheMutex. A failed run stores an empty
    // Fmp4Hls as well, so the run is not repeated.
    static std::map<QString, Fmp4Hls> cache;
    const QString key = QStringLiteral("%1-%2").arg(count).arg(segmentSeconds);
    std::lock_guard lock(cacheMutex);
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    // ffmpeg writes the playlist and segments into this folder, and their bytes are read out
    // before the folder goes at return.
    QTemporaryDir dir;
    Fmp4Hls hls;
    const QStringList arguments =
        sineInput(count * segmentSeconds) + QStringList{"-c:a",
                                                        "aac",
                                                        "-b:a",
                                                        "128k",
                                                        "-f",
                                                        "hls",
                                                        "-hls_time",
                                                        QString::number(segmentSeconds),
                                                        "-hls_segment_type",
                                                        "fmp4",
                                                        "-hls_list_size",
                                                        "0",
                                                        "-hls_fmp4_init_filename",
                                                        "init.mp4",
                                                        "-hls_segment_filename",
                                                        dir.filePath(QStringLiteral("seg%d.m4s")),
                                                        dir.filePath(QStringLiteral("all.m3u8"))};
    if (runFfmpeg(arguments)) {
        hls.init = readFileBytes(dir.filePath(QStringLiteral("init.mp4")));
        // Segments are numbered from 0 by the %d pattern. Reading stops at the first missing
        // number, so segments holds as many as ffmpeg wrote.
        for (int index = 0; QFile::exists(dir.filePath(QStringLiteral("seg%1.m4s").arg(index))); ++index)
            hls.segments.push_back(readFileBytes(dir.filePath(QStringLiteral("seg%1.m4s").arg(index))));
    }
    cache[key] = hls;
    return hls;
}

void serveLiveFmp4Hls(StreamServer &server, const std::string &prefix, const Fmp4Hls &hls,
                      double segmentSeconds, std::size_t startSegment, std::size_t window)
{
    // The segments are copied into storage the route's lambda keeps alive, so requests do not
    // depend on the caller's hls.
    const auto shared = std::make_shared<const Fmp4Hls>(hls);
    // The clock starts when the routes are set up, not at the first request.
    const auto started = std::chrono::steady_clock::now();
    server.route(prefix + "live.m3u8", [=](const StreamRequest &, StreamConnection &connection) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::size_t count = shared->segments.size();
        // With 2 s segments, startSegment 3, window 4 and 5 s elapsed: last = 3 + 4 + 2 = 9 and
        // first = 5, so seg5 to seg8 are listed with media sequence 5. Capping last at the segment
        // count stops the window at the end.
        const std::size_t last =
            std::min(count, startSegment + window + std::size_t(elapsed / segmentSeconds));
        const std::size_t first = last > window ? last - window : 0;
        // HLS wants a whole number for the target duration, so the segment length is rounded up.
        std::string playlist = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:" +
                               std::to_string(int(std::ceil(segmentSeconds))) +
                               "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) +
                               "\n#EXT-X-MAP:URI=\"init.mp4\"\n";
        for (std::size_t index = first; index < last; ++index)
            playlist +=
                "#EXTINF:" + std::to_string(segmentSeconds) + ",\nseg" + std::to_string(index) + ".m4s\n";
        connection.send(responseHead("HTTP/1.1 200 OK", {{"Content-Type", "application/vnd.apple.mpegurl"},
                                                         {"Content-Length", std::to_string(playlist.size())},
                                                         {"Connection", "close"}}) +
                        playlist);
    });
    // Every segment is served from the start, listed or not; only the playlist moves.
    server.serveText(prefix + "init.mp4", hls.init, "video/mp4");
    for (std::size_t index = 0; index < hls.segments.size(); ++index)
        server.serveText(prefix + "seg" + std::to_string(index) + ".m4s", hls.segments[index], "video/mp4");
}

StationAudio sineStationAudio(const std::string &format, double seconds)
{
    static const std::map<std::string, QStringList> options{
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"}},
        {"adts", {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}},
        {"ogg-vorbis", {"-c:a", "libvorbis", "-b:a", "128k", "-f", "ogg"}},
        {"ogg-opus", {"-c:a", "libopus", "-b:a", "96k", "-ar", "48000", "-f", "ogg"}},
        {"ogg-flac", {"-c:a", "flac", "-f", "ogg"}},
        {"flac", {"-c:a", "flac", "-f", "flac"}},
        {"mpegts", {"-c:a", "aac", "-b:a", "128k", "-f", "mpegts"}},
        {"mp4", {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", "-f", "mp4"}},
        {"fmp4",
         {"-c:a", "aac", "-b:a", "128k", "-movflags", "frag_keyframe+empty_moov+default_base_moof",
          "-frag_duration", "500000", "-f", "mp4"}},
        {"wav", {"-c:a", "pcm_s16le", "-f", "wav"}},
    };
    const auto found = options.find(format);
    if (found == options.end())
        return {};
    StationAudio audio;
    audio.bytes = madeOnce(QStringLiteral("station-%1-%2").arg(QString::fromStdString(format)).arg(seconds),
                           sineInput(seconds) + found->second);
    // This is the average over the whole file, header included, truncated: 160,000 bytes over 10 s
    // gives 16,000.
    audio.bytesPerSecond = std::size_t(double(audio.bytes.size()) / seconds);
    return audio;
}

} // namespace TestSupport
