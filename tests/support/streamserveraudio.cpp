/*
 * Produces test audio by running ffmpeg on generated sources and returning the encoded bytes.
 * sineMp3, sineTalkMp3 and sineAdts pass a key and encoder arguments to madeOnce.
 * paddingThenSineMp3 and sineTsSegments keep their own static maps keyed by their parameters,
 * guarded by the shared cacheMutex, so repeated calls reuse the first result, even an empty one
 * from a failed run.
 */
#include "tests/support/streamserveraudio.h"

#include "tests/support/ffmpegrun.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <mutex>

namespace TestSupport {
namespace {

std::mutex cacheMutex;

} // namespace

std::string sineMp3(double seconds, int bitrateKbps)
{
    // The key holds every parameter, so 2 seconds at 128 kbps gives "mp3-2-128" and different
    // requests get different entries.
    return madeOnce(QStringLiteral("mp3-%1-%2").arg(seconds).arg(bitrateKbps),
                    sineInput(seconds) + QStringList{"-c:a", "libmp3lame", "-b:a",
                                                     QStringLiteral("%1k").arg(bitrateKbps), "-f", "mp3"});
}

std::string sineTalkMp3(double seconds, int bitrateKbps, int sampleRate)
{
    // Unlike sineMp3, this asks for one channel at the given sample rate.
    return madeOnce(QStringLiteral("talk-mp3-%1-%2-%3").arg(seconds).arg(bitrateKbps).arg(sampleRate),
                    QStringList{"-f", "lavfi", "-i", sineSource(seconds), "-ac", "1", "-ar",
                                QString::number(sampleRate), "-c:a", "libmp3lame", "-b:a",
                                QStringLiteral("%1k").arg(bitrateKbps), "-f", "mp3"});
}

std::string sineAdts(double seconds)
{
    return madeOnce(QStringLiteral("adts-%1").arg(seconds),
                    sineInput(seconds) + QStringList{"-c:a", "aac", "-b:a", "128k", "-f", "adts"});
}

std::string paddingThenSineMp3(double silentSeconds, double soundSeconds)
{
    static std::map<QString, std::string> cache;
    const QString key = QStringLiteral("%1-%2").arg(silentSeconds).arg(soundSeconds);
    // The lock is held through the ffmpeg run, so concurrent callers wait instead of encoding
    // twice; it also serializes this function with sineTsSegments.
    std::lock_guard lock(cacheMutex);
    if (auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.mp3"));
    std::string bytes;
    // Silence from anullsrc followed by the sine converted to stereo, joined by concat;
    // -write_xing 0 and -id3v2_version 0 keep the Xing frame and ID3v2 tag out of the output.
    const QStringList arguments{"-f",
                                "lavfi",
                                "-i",
                                QStringLiteral("anullsrc=r=44100:cl=stereo:d=%1").arg(silentSeconds),
                                "-f",
                                "lavfi",
                                "-i",
                                sineSource(soundSeconds),
                                "-filter_complex",
                                "[1]aformat=channel_layouts=stereo[s];[0][s]concat=n=2:v=0:a=1",
                                "-c:a",
                                "libmp3lame",
                                "-b:a",
                                "128k",
                                "-write_xing",
                                "0",
                                "-id3v2_version",
                                "0",
                                output};
    if (runFfmpeg(arguments)) {
        bytes = readFileBytes(output);
        // Past the first frame: the padding of a frame of silence.
        const std::size_t padding = bytes.find(std::string(64, 'U'), 4);
        bytes = padding == std::string::npos ? std::string() : bytes.substr(padding);
    }
    // A failed run caches empty bytes too, so it is not retried.
    cache[key] = bytes;
    return bytes;
}

std::vector<std::string> sineTsSegments(int count, double segmentSeconds)
{
    static std::map<QString, std::vector<std::string>> cache;
    const QString key = QStringLiteral("%1-%2").arg(count).arg(segmentSeconds);
    std::lock_guard lock(cacheMutex);
    if (auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    QTemporaryDir dir;
    std::vector<std::string> segments;
    // One sine of count * segmentSeconds is split by the segment muxer into numbered MPEG-TS
    // files. The zero-padded names make the name-sorted listing below return them in sequence. The
    // number of files comes from ffmpeg's cuts, not from count.
    const QStringList arguments =
        sineInput(count * segmentSeconds) + QStringList{"-c:a",
                                                        "aac",
                                                        "-b:a",
                                                        "128k",
                                                        "-f",
                                                        "segment",
                                                        "-segment_time",
                                                        QString::number(segmentSeconds),
                                                        "-segment_format",
                                                        "mpegts",
                                                        dir.filePath(QStringLiteral("seg%03d.ts"))};
    if (runFfmpeg(arguments)) {
        const QStringList files = QDir(dir.path()).entryList({"seg*.ts"}, QDir::Files, QDir::Name);
        for (const QString &file : files) {
            segments.push_back(readFileBytes(dir.filePath(file)));
        }
    }
    cache[key] = segments;
    return segments;
}

} // namespace TestSupport
