#pragma once

// Stations whose head gives an ICY metadata interval, framed by it with blocks of every content
// or not framed at all, for the engines' tests of the framing decision: the same rows for each.

#include "tests/support/streamserver.h"

#include <QList>
#include <QString>
#include <QTest>
#include <string>

namespace TestSupport {

// The rows: "format" (QString: "mp3", "ogg-vorbis", "ogg-opus"), "block" (QByteArray: what every
// block holds), "framed" (bool), "interval" (int) and "seconds" (double: the station's length).
// Ogg Vorbis and Opus framed with blocks that hold a title behind a space, a byte-order mark or
// with a NUL inside, or 4,080 spaces: blocks that once went into the sound.
void addIcyFramingRows();
// After those: MP3, Ogg Vorbis and Opus not framed under a head that gives an interval.
void addIcyUnframedRows();
// After those: an Ogg Opus station of a second, framed, whose body ends while the bytes after its
// last blocks are still held for judging.
void addIcyShortBodyRow();

// The station of the current row: `seconds` of a 440 Hz sine in the row's format, sent at its
// pace behind a burst of half a second, then the connection closes.
IcyStreamScript icyFramingStationOfRow(double seconds);

// Judges an engine's run of the current row from the states it told and the seconds of sound that
// reached its output: no more than 0.3 s of the station lost, and at most one buffering after it
// first played (as the sound runs out at the end). The last check of a test: it returns on failure.
template<typename State>
void verifyIcyFramingRun(const QList<State> &states, double sound, double seconds)
{
    const qsizetype firstPlaying = states.indexOf(State::playing);
    const qsizetype stalls = firstPlaying < 0 ? 0 : states.mid(firstPlaying).count(State::buffering);
    qInfo("audio %.1f of %.1f s, %lld states, %lld stalls", sound, seconds,
          static_cast<long long>(states.size()), static_cast<long long>(stalls));
    QVERIFY2(sound > seconds - 0.3, qPrintable(QString::number(sound)));
    QVERIFY2(stalls <= 1, qPrintable(QString::number(stalls)));
}

} // namespace TestSupport
