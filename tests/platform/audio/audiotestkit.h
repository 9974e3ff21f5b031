#pragma once

// Helpers for the audio library's tests: fixtures encoded by the ffmpeg tool, inputs over local
// files or counting what another one gives, measurements on what the null output captured, and the
// process's peak memory.

#include "platform/audio/input/inputstream.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace AudioTestKit {

// Runs ffmpeg to make `fileName` in `folder` from a lavfi source; returns the path or "" on
// failure. Example: encode(dir, "sine.flac", "sine=frequency=1000:duration=3", {"-c:a", "flac"}).
inline QString encode(const QString &folder, const QString &fileName, const QString &lavfiSource,
                      const QStringList &codecArguments)
{
    const QString path = QDir(folder).filePath(fileName);
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", lavfiSource};
    arguments << codecArguments << path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", arguments);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        return {};
    }
    return path;
}

// An input over bytes in memory. Optionally paced (bytes per second) and able to block in
// open() or in read() until aborted, to stand for a slow or dead server.
class MemoryInput : public audio::InputStream
{
public:
    enum class Hang { Never, InOpen, InRead };

    MemoryInput(QByteArray bytes, std::string contentType, Hang hang = Hang::Never, long bytesPerSecond = 0)
        : m_bytes(std::move(bytes))
        , m_contentType(std::move(contentType))
        , m_hang(hang)
        , m_bytesPerSecond(bytesPerSecond)
    {}

    static std::unique_ptr<MemoryInput> fromFile(const QString &path, std::string contentType)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return std::make_unique<MemoryInput>(file.readAll(), std::move(contentType));
    }

    audio::ErrorCode open() override
    {
        if (m_hang == Hang::InOpen) {
            waitForAbort();
        }
        m_started = std::chrono::steady_clock::now();
        return m_aborted ? audio::ErrorCode::Aborted : audio::ErrorCode::Ok;
    }

    long read(std::uint8_t *buffer, std::size_t size) override
    {
        if (m_hang == Hang::InRead) {
            waitForAbort();
        }
        if (m_aborted) {
            return -1;
        }
        std::size_t allowed = static_cast<std::size_t>(m_bytes.size()) - m_offset;
        if (m_bytesPerSecond > 0) {
            // Hand out no more than the pace allows, sleeping briefly when ahead of it.
            for (;;) {
                const auto elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started);
                const auto due = static_cast<std::size_t>(elapsed.count() * m_bytesPerSecond) + 4096;
                if (due > m_offset || m_aborted) {
                    allowed = std::min(allowed, due - m_offset);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (m_aborted) {
                return -1;
            }
        }
        const std::size_t n = std::min(size, allowed);
        std::memcpy(buffer, m_bytes.constData() + m_offset, n);
        m_offset += n;
        return static_cast<long>(n);
    }

    void abort() override
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_abortSignal.notify_all();
    }

    audio::ErrorCode lastError() const override
    {
        return m_aborted ? audio::ErrorCode::Aborted : audio::ErrorCode::Ok;
    }
    std::string contentType() const override { return m_contentType; }
    bool isHls() const override { return false; }
    audio::InputTags tags() const override { return m_tags; }

    audio::InputTags m_tags;

private:
    void waitForAbort()
    {
        std::unique_lock lock(m_mutex);
        m_abortSignal.wait(lock, [this] { return m_aborted.load(); });
    }

    QByteArray m_bytes;
    std::size_t m_offset = 0;
    std::string m_contentType;
    Hang m_hang;
    long m_bytesPerSecond;
    std::chrono::steady_clock::time_point m_started;
    std::atomic<bool> m_aborted{false};
    std::mutex m_mutex;
    std::condition_variable m_abortSignal;
};

// Another input, counting the bytes read from it into `bytesRead`, which the test keeps.
class CountingInput : public audio::InputStream
{
public:
    CountingInput(std::unique_ptr<audio::InputStream> input,
                  std::shared_ptr<std::atomic<std::uint64_t>> bytesRead)
        : m_input(std::move(input))
        , m_bytesRead(std::move(bytesRead))
    {}

    audio::ErrorCode open() override { return m_input->open(); }
    long read(std::uint8_t *buffer, std::size_t size) override
    {
        const long n = m_input->read(buffer, size);
        if (n > 0) {
            m_bytesRead->fetch_add(std::uint64_t(n));
        }
        return n;
    }
    void abort() override { m_input->abort(); }
    audio::ErrorCode lastError() const override { return m_input->lastError(); }
    std::string contentType() const override { return m_input->contentType(); }
    bool isHls() const override { return m_input->isHls(); }
    audio::InputTags tags() const override { return m_input->tags(); }

private:
    std::unique_ptr<audio::InputStream> m_input;
    std::shared_ptr<std::atomic<std::uint64_t>> m_bytesRead;
};

// An input of parts, each some bytes and then some zeros, given as fast as they are read; after
// the last part, one zero byte every 10 ms until aborted, as a server that keeps its connection
// alive without audio. Counts what is read into `bytesRead` when given.
class ScriptedInput : public audio::InputStream
{
public:
    struct Part
    {
        std::string bytes;
        std::uint64_t zeros = 0;
    };

    explicit ScriptedInput(std::vector<Part> parts, std::string contentType = "audio/mpeg",
                           std::shared_ptr<std::atomic<std::uint64_t>> bytesRead = nullptr)
        : m_parts(std::move(parts))
        , m_contentType(std::move(contentType))
        , m_bytesRead(bytesRead ? std::move(bytesRead) : std::make_shared<std::atomic<std::uint64_t>>(0))
    {}

    audio::ErrorCode open() override { return audio::ErrorCode::Ok; }

    long read(std::uint8_t *buffer, std::size_t size) override
    {
        if (m_aborted || size == 0) {
            return -1;
        }
        const long n = readPart(buffer, size);
        m_bytesRead->fetch_add(std::uint64_t(n));
        return n;
    }

    void abort() override { m_aborted = true; }
    audio::ErrorCode lastError() const override
    {
        return m_aborted ? audio::ErrorCode::Aborted : audio::ErrorCode::Ok;
    }
    std::string contentType() const override { return m_contentType; }
    bool isHls() const override { return false; }
    audio::InputTags tags() const override { return {}; }

    std::uint64_t bytesRead() const { return m_bytesRead->load(); }

private:
    long readPart(std::uint8_t *buffer, std::size_t size)
    {
        while (m_part < m_parts.size()) {
            const Part &part = m_parts[m_part];
            if (m_offset < part.bytes.size()) {
                const std::size_t n = std::min(size, part.bytes.size() - m_offset);
                std::memcpy(buffer, part.bytes.data() + m_offset, n);
                m_offset += n;
                return long(n);
            }
            const std::uint64_t zerosGiven = m_offset - part.bytes.size();
            if (zerosGiven < part.zeros) {
                const auto n = std::size_t(std::min<std::uint64_t>(size, part.zeros - zerosGiven));
                std::memset(buffer, 0, n);
                m_offset += n;
                return long(n);
            }
            ++m_part;
            m_offset = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        buffer[0] = 0;
        return 1;
    }

    std::vector<Part> m_parts;
    std::size_t m_part = 0;
    std::uint64_t m_offset = 0; // within the part: its bytes, then its zeros
    std::string m_contentType;
    std::shared_ptr<std::atomic<std::uint64_t>> m_bytesRead;
    std::atomic<bool> m_aborted{false};
};

// How far the process's peak resident memory has risen since the watch was made: making it
// lowers the kernel's high-water mark to what the process holds now.
class PeakMemoryWatch
{
public:
    PeakMemoryWatch()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        m_start = statusKib("VmRSS");
    }

    long growthKib() const { return statusKib("VmHWM") - m_start; }

private:
    static long statusKib(const std::string &field)
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(field + ":", 0) == 0) {
                return std::stol(line.substr(field.size() + 1));
            }
        }
        return -1;
    }

    long m_start = 0;
};

// Root mean square of one channel (0 left, 1 right) of interleaved stereo.
inline double rms(const std::vector<float> &stereo, int channel = 0)
{
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = static_cast<std::size_t>(channel); i < stereo.size(); i += 2) {
        sum += double(stereo[i]) * stereo[i];
        ++count;
    }
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

// Amplitude of one frequency in the left channel (Goertzel), about the sine's peak amplitude.
inline double toneAmplitude(const std::vector<float> &stereo, double frequency, double sampleRate = 44100.0)
{
    const std::size_t n = stereo.size() / 2;
    if (n == 0) {
        return 0.0;
    }
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // A Hann window keeps a tone that does not fit the block exactly from leaking.
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1));
        const double s0 = stereo[2 * i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / (double(n) * 0.5);
}

inline double toDb(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// Threads of this process, from /proc.
inline int threadCount()
{
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The ids of this process's threads that run now, from /proc.
inline QStringList threadIds()
{
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The names of the threads that run now and did not at `before` (from threadIds()): what a piece of
// work left behind, however many of the threads that ran before have ended meanwhile.
inline QStringList threadsStartedSince(const QStringList &before)
{
    QStringList started;
    for (const QString &id : threadIds()) {
        if (before.contains(id))
            continue;
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(id));
        started << (name.open(QIODevice::ReadOnly) ? QString::fromUtf8(name.readAll().trimmed()) : id);
    }
    return started;
}

} // namespace AudioTestKit
