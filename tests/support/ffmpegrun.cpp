/*
 * Runs the ffmpeg command to make test media and keeps what it made in memory. runFfmpeg launches
 * it quietly, with -y and a two-minute limit. readFileBytes loads the output file. madeOnce joins
 * the two behind a process-wide cache keyed by the caller's key, so a second request for a key
 * returns the first bytes without running ffmpeg again.
 */
#include "tests/support/ffmpegrun.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <mutex>

namespace TestSupport {

bool runFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    // A run that lasts past two minutes is killed and then waited for, so no ffmpeg process
    // outlives the QProcess. It counts as a failure.
    if (!ffmpeg.waitForFinished(120000)) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
        return false;
    }
    return ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

std::string readFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

QString sineSource(double seconds)
{
    return QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
}

QStringList sineInput(double seconds)
{
    return {"-f", "lavfi", "-i", sineSource(seconds), "-ac", "2"};
}

std::string madeOnce(const QString &key, const QStringList &arguments)
{
    static std::mutex cacheMutex;
    static std::map<QString, std::string> cache;
    // The lock is held through the whole ffmpeg run, so a concurrent caller waits instead of
    // making the same file twice. A failed run caches its empty bytes too, so it is not retried.
    std::lock_guard lock(cacheMutex);
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out"));
    const std::string bytes =
        runFfmpeg(arguments + QStringList{output}) ? readFileBytes(output) : std::string();
    cache[key] = bytes;
    return bytes;
}

} // namespace TestSupport
