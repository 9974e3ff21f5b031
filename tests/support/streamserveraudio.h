#pragma once

#include <string>
#include <vector>

namespace TestSupport {

// Real audio for the fake stream servers, made on the spot by the ffmpeg command from a 440 Hz
// sine (ffmpeg comes with scripts/install-deps.sh). Results are cached for the process; an empty
// result means ffmpeg failed.

// MPEG-1 Layer III at `bitrateKbps` (44.1 kHz stereo).
std::string sineMp3(double seconds = 5.0, int bitrateKbps = 128);
// AAC-LC in ADTS frames at 128 kbps.
std::string sineAdts(double seconds = 5.0);
// `count` MPEG-TS segments of AAC audio, each about `segmentSeconds` long, cut by ffmpeg's
// segment muxer so that each one starts cleanly.
std::vector<std::string> sineTsSegments(int count = 4, double segmentSeconds = 1.0);

} // namespace TestSupport
