/*
 * Shared helpers for the engine tests: a delegate that keeps every state and title report in order
 * for later checks, a five-second sine MP3 station script at 128 kbps, a loopback address with
 * nothing listening, and a count of this process's threads read from /proc.
 */
#pragma once

#include "playback/core/baseplayer.h"
#include "tests/support/forbiddenaccess.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"

#include <QDir>
#include <QList>
#include <QString>
#include <optional>
#include <string>

namespace BassTestSupport {

// Records what an engine reports, in order.
class RecordingDelegate : public BasePlayerDelegate
{
public:
    struct Title
    {
        std::optional<QString> artist;
        std::optional<QString> track;
    };

    // Appends every report, including repeats, so tests can compare exact sequences.
    void playerStateDidChange(Playback::PlayState state) override { states.append(state); }
    void playerMetadataDidChange(const std::optional<QString> &artist,
                                 const std::optional<QString> &track) override
    {
        titles.append(Title{artist, track});
    }
    void playerDidFail() override { ++failures; }

    qsizetype count(Playback::PlayState state) const { return states.count(state); }
    std::optional<Playback::PlayState> last() const
    {
        // Empty before any report, so a wait for playing cannot match too early.
        return states.isEmpty() ? std::nullopt : std::optional(states.last());
    }

    QList<Playback::PlayState> states;
    QList<Title> titles;
    int failures = 0;
};

// A 128 kbps MP3 station on 127.0.0.1: a burst on connect, then real-time pace.
inline TestSupport::IcyStreamScript mp3Station(std::vector<std::pair<std::string, std::string>> headers = {})
{
    TestSupport::IcyStreamScript script;
    script.audio = TestSupport::sineMp3(5.0, 128);
    script.headers = std::move(headers);
    // Sends 32 KiB at once, then 16000 bytes a second, the byte rate of 128 kbps.
    script.burstBytes = 32 * 1024;
    script.byteRate = 128 * 1000 / 8;
    return script;
}

// A loopback address on which nothing listens.
inline std::string deadAddress()
{
    // freeTcpPort gives a port that is free now. Nothing is started on it here, so connecting to
    // it is refused.
    return "http://127.0.0.1:" + std::to_string(TestSupport::freeTcpPort()) + "/stream";
}

// Threads of this process right now.
inline int threadCount()
{
    // Counts the entries under /proc/self/task, one per thread. This needs a /proc filesystem.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace BassTestSupport
