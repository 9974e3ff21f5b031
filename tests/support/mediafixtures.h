#pragma once

// Media made on the spot by the ffmpeg command (it comes with scripts/install-deps.sh), for
// formats that tests/support/streamserveraudio.h does not make, and the routes that serve them.
// Results are cached for the process; an empty result means ffmpeg failed.

#include "tests/support/streamserver.h"

#include <string>
#include <vector>

namespace TestSupport {

// A 440 Hz sine as FLAC in Ogg (44.1 kHz stereo).
std::string sineOggFlac(double seconds);

// A 440 Hz sine as Vorbis in Ogg whose comment header gives `title` as its TITLE.
std::string sineOggVorbis(double seconds, const std::string &title);

// A 440 Hz sine as Vorbis in Ogg whose comment header carries a picture of `pictureBytes` (junk
// called a PNG) as taggers write cover art there, in Base64: the comment packet is about 4/3 of
// the picture's size.
std::string sineOggVorbisWithPicture(double seconds, std::size_t pictureBytes);

// A 440 Hz sine (as sineStationAudio() makes it) whose header carries `bulkBytes` more than its
// audio needs: a comment of that many bytes in "ogg-vorbis", "ogg-opus" and "ogg-flac" (a FLAC
// metadata block holds less than 16 MiB), metadata blocks of padding in "flac". Each Ogg stream
// has its own serial number, so that two of them make a chain.
std::string sineWithBulkyHeader(const std::string &format, double seconds, std::size_t bulkBytes);

// A test picture with no sound: "mp4" (MPEG-4 part 2 in MP4, index first) or "mpegts" (MPEG-2
// video in MPEG-TS).
std::string silentVideo(const std::string &container, double seconds = 5.0);

// Fragmented-MP4 HLS as ffmpeg's HLS muxer writes it: an initialisation section and segments of
// AAC (a 440 Hz sine), each `segmentSeconds` long, whose timestamps run on from one to the next.
struct Fmp4Hls
{
    std::string init;
    std::vector<std::string> segments;
};
Fmp4Hls sineFmp4Hls(int count, double segmentSeconds);

// A live fMP4 HLS stream at `prefix` + "live.m3u8", joined `startSegment` segments after it
// began (so its timestamps carry that age): a window of `window` segments ("seg<N>.m4s", and
// "init.mp4" named by #EXT-X-MAP) that moves on by one segment per segment duration, and stops
// moving at the last one.
void serveLiveFmp4Hls(StreamServer &server, const std::string &prefix, const Fmp4Hls &hls,
                      double segmentSeconds, std::size_t startSegment, std::size_t window = 4);

// A 440 Hz sine (44.1 kHz stereo, or 48 kHz for Opus) as a station may send it, by `format`:
// "mp3", "adts" (AAC-LC), "ogg-vorbis", "ogg-opus", "ogg-flac", "flac", "mpegts" (AAC), "mp4"
// (AAC, index first), "fmp4" (AAC, fragmented: an empty index, then a fragment every half second)
// or "wav". Also its bytes per second, for serving it at its pace.
struct StationAudio
{
    std::string bytes;
    std::size_t bytesPerSecond = 0;
};
StationAudio sineStationAudio(const std::string &format, double seconds);

} // namespace TestSupport
