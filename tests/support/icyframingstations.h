#pragma once

// Stations whose head gives an ICY metadata interval, framed by it with blocks of every content
// or not framed at all, for the engines' tests of the framing decision: the same rows for each.

#include "tests/support/streamserver.h"

#include <QString>
#include <string>

namespace TestSupport {

// The rows: "format" (QString: "mp3", "ogg-vorbis", "ogg-opus"), "block" (QByteArray: what every
// block holds), "framed" (bool) and "interval" (int).
void addIcyFramingRows();

// The station of the current row: `seconds` of a 440 Hz sine in the row's format, sent at its
// pace behind a burst of half a second, then the connection closes.
IcyStreamScript icyFramingStationOfRow(double seconds);

} // namespace TestSupport
