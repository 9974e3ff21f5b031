#pragma once

// Stations whose head gives an ICY metadata interval, framed by it with blocks of every content
// or not framed at all, for the engines' tests of the framing decision: the same rows for each.

#include "tests/support/streamserver.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace TestSupport {

// How a body frames its audio: a block after every `interval` audio bytes, holding what
// `blockText` gives for its index (nothing: an empty block, a length byte of 0). The first comes
// `interval` bytes after `framedFrom` (a server that began framing there), and none after
// `blockCount` blocks (one that stopped). The run of audio after block `slipAfter` is `slip` bytes
// longer (shorter when negative): the blocks after it come that much later.
struct IcyFramingPlan
{
    std::size_t interval = 8192;
    std::function<std::string(std::size_t index)> blockText;
    std::size_t framedFrom = 0;
    std::size_t blockCount = SIZE_MAX;
    std::optional<std::size_t> slipAfter;
    std::ptrdiff_t slip = 0;
};

// `audio` framed as `plan` says.
std::string icyFramedBody(const std::string &audio, const IcyFramingPlan &plan);
// "StreamTitle='<title>';"
std::string icyTitleBlock(const std::string &title);

// The rows: "format" (QString: "mp3", "adts", "ogg-vorbis", "ogg-opus"), "block" (QByteArray:
// what every block holds), "framed" (bool), "interval" (int), "seconds" (double: the station's
// length) and "change" (int, an IcyStationChange: how the framing goes on).
// Ogg Vorbis and Opus framed with blocks that hold a title behind a space, a byte-order mark or
// with a NUL inside, or 4,080 spaces: blocks that once went into the sound.
void addIcyFramingRows();
// After those: MP3, Ogg Vorbis and Opus not framed under a head that gives an interval.
void addIcyUnframedRows();
// After those: an Ogg Opus station of a second, framed, whose body ends while the bytes after its
// last blocks are still held for judging.
void addIcyShortBodyRow();
// After those: stations framed at intervals of 1 to 8 with empty blocks and a title block when the
// title changes (or a title in every block); stations at 16000 on Ogg Opus pages of a second and
// on MP3 whose blocks come late once; a station that begins framing midway and one that stops.
// Their titles are told.
void addIcyChangingFramingRows();

enum class IcyStationChange {
    none,
    titleChanges,    // empty blocks, "Artist - Song 1" in the first and "Song 2" halfway
    titleEveryBlock, // "Artist - Song 1" in every block
    slip,            // title changes, and the blocks come 16 bytes late after the first
    shortSlip,       // the same, 5 bytes late
    framingBegins,   // plain audio for a second and a half, then framed with title changes
    framingStops,    // title changes in the first two blocks, then plain audio
};

// The station of the current row: `seconds` of a 440 Hz sine in the row's format, sent at its
// pace behind a burst of half a second, then the connection closes.
IcyStreamScript icyFramingStationOfRow(double seconds);
// The track of the last title the station of the current row sends, if it sends any.
std::optional<QString> icyFramingLastTrackOfRow();

// Judges an engine's run of the current row from what it told `recorder` (its states and its
// titles) and the seconds of sound that reached its output: no more than 0.3 s of the station lost,
// at most one buffering after it first played (as the sound runs out at the end), and the last
// title the station sent told (titles are read a second or so apart, so one that a change follows
// soon may not be). The last check of a test: it returns on failure.
template<typename Recorder>
void verifyIcyFramingRun(const Recorder &recorder, double sound, double seconds)
{
    using State = typename decltype(recorder.states)::value_type;
    const qsizetype firstPlaying = recorder.states.indexOf(State::playing);
    const qsizetype stalls = firstPlaying < 0 ? 0 : recorder.states.mid(firstPlaying).count(State::buffering);
    QStringList told;
    for (const auto &title : recorder.titles) {
        if (title.track)
            told << title.track->trimmed();
    }
    qInfo("audio %.1f of %.1f s, %lld states, %lld stalls, titles: %s", sound, seconds,
          static_cast<long long>(recorder.states.size()), static_cast<long long>(stalls),
          qPrintable(told.join(", ")));
    QVERIFY2(sound > seconds - 0.3, qPrintable(QString::number(sound)));
    QVERIFY2(stalls <= 1, qPrintable(QString::number(stalls)));
    if (const std::optional<QString> track = icyFramingLastTrackOfRow())
        QVERIFY2(told.contains(*track), qPrintable(*track));
}

} // namespace TestSupport
