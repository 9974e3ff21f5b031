#include "tests/support/streamserveraudio.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <mutex>

namespace TestSupport {
namespace {

std::mutex cacheMutex;

bool runFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    if (!ffmpeg.waitForFinished(120000)) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
        return false;
    }
    return ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

QString sineSource(double seconds)
{
    return QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
}

std::string readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

std::string encodeOnce(const QString &key, const QStringList &codecArguments, double seconds)
{
    static std::map<QString, std::string> cache;
    std::lock_guard lock(cacheMutex);
    if (auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out"));
    std::string bytes;
    if (runFfmpeg(QStringList{"-f", "lavfi", "-i", sineSource(seconds), "-ac", "2"} + codecArguments +
                  QStringList{output})) {
        bytes = readFile(output);
    }
    cache[key] = bytes;
    return bytes;
}

} // namespace

std::string sineMp3(double seconds, int bitrateKbps)
{
    return encodeOnce(QStringLiteral("mp3-%1-%2").arg(seconds).arg(bitrateKbps),
                      {"-c:a", "libmp3lame", "-b:a", QStringLiteral("%1k").arg(bitrateKbps), "-f", "mp3"},
                      seconds);
}

std::string sineAdts(double seconds)
{
    return encodeOnce(QStringLiteral("adts-%1").arg(seconds), {"-c:a", "aac", "-b:a", "128k", "-f", "adts"},
                      seconds);
}

std::string paddingThenSineMp3(double silentSeconds, double soundSeconds)
{
    static std::map<QString, std::string> cache;
    const QString key = QStringLiteral("%1-%2").arg(silentSeconds).arg(soundSeconds);
    std::lock_guard lock(cacheMutex);
    if (auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.mp3"));
    std::string bytes;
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
        bytes = readFile(output);
        // Past the first frame: the padding of a frame of silence.
        const std::size_t padding = bytes.find(std::string(64, 'U'), 4);
        bytes = padding == std::string::npos ? std::string() : bytes.substr(padding);
    }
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
    const QStringList arguments{"-f",
                                "lavfi",
                                "-i",
                                sineSource(count * segmentSeconds),
                                "-ac",
                                "2",
                                "-c:a",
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
            segments.push_back(readFile(dir.filePath(file)));
        }
    }
    cache[key] = segments;
    return segments;
}

} // namespace TestSupport
