#pragma once

#include <cstddef>

typedef struct _GstPad GstPad;

namespace gstplayer {

// Zero bytes in a row beyond this many cannot lie within MP3 or AAC frames (the longest is 8 KiB,
// and every frame starts with a byte of ones).
constexpr std::size_t longestZeroRunPassed = 64 * 1024;

// Keeps what an MP3 or AAC parser could not sync to from piling up in front of it. GStreamer's
// parsers skip bytes they cannot sync to, but fail the stream once they have skipped 2 MiB in a
// row; a station may send an ID3v2 tag of many megabytes between two pieces of its audio (a relay
// of files sends each file's tag), or zeros. So on the bytes that flow through `pad` (a parser's
// sink pad), every ID3v2 tag of more than largestHeldId3Tag is dropped as it passes, wherever it
// lies, and a run of zeros is passed only up to longestZeroRunPassed bytes. Memory stays bounded
// and the audio after a tag plays on; zeros without end are left to the stream's sound watch
// (MediaStreamOptions::openTimeout).
void guardFramedAudio(GstPad *pad);

} // namespace gstplayer
