#pragma once

// Stations whose head gives an ICY metadata interval, framed by it with blocks of every content
// or not framed at all, for the engines' tests of the framing decision: the same rows for each.

#include "tests/support/streamserver.h"

#include <QString>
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

} // namespace TestSupport
