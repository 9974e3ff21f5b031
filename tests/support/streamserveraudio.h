#pragma once

#include <string>
#include <vector>

namespace TestSupport {

// Real audio for the fake stream servers, made on the spot by the ffmpeg command from a 440 Hz
// sine (ffmpeg comes with scripts/install-deps.sh). Results are cached for the process; an empty
// result means ffmpeg failed.

// MPEG-1 Layer III at `bitrateKbps` (44.1 kHz stereo).
std::string sineMp3(double seconds = 5.0, int bitrateKbps = 128);
// Layer III at `bitrateKbps`, mono at `sampleRate`, as talk stations send it (8 kbit/s at 8 kHz,
// 16 kbit/s at 16 kHz: MPEG-2.5 and MPEG-2).
std::string sineTalkMp3(double seconds, int bitrateKbps, int sampleRate);
// AAC-LC in ADTS frames at 128 kbps.
std::string sineAdts(double seconds = 5.0);
// A station that opens in silence, as it goes on air: `silentSeconds` of digital silence, then the
// sine for `soundSeconds`, in MP3 at 128 kbps, cut so that it begins inside a silent frame's
// encoder padding (a long run of "U"), where a listener joining the stream lands.
std::string paddingThenSineMp3(double silentSeconds = 2.0, double soundSeconds = 3.0);
// `count` MPEG-TS segments of AAC audio, each about `segmentSeconds` long, cut by ffmpeg's
// segment muxer so that each one starts cleanly.
std::vector<std::string> sineTsSegments(int count = 4, double segmentSeconds = 1.0);

} // namespace TestSupport
