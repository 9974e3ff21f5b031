#pragma once

// Bodies served as a radio station that lead a media player's demuxers where they must not go:
// HLS playlists that name local files, UDP addresses or keys elsewhere, and ID3 tags that claim
// to be huge. GStreamer's type finder takes a body under about 4 KiB for plain text, so every
// playlist here is padded past that.

#include "tests/support/fakehttpserver.h"
#include "tests/support/streamserver.h"

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// What an HLS playlist points at `target` (an address such as "file:///tmp/x" or
// "udp://127.0.0.1:5004").
enum class HlsPointer {
    Segments, // a media playlist whose every segment is `target`
    Key,      // a media playlist of real segments (served next to it), encrypted with the key at `target`
    Variant,  // a master playlist whose one variant is `target`
};

// The playlist at `path`, served as application/vnd.apple.mpegurl; for HlsPointer::Key, also
// `segments` as "<path>.seg<N>.ts".
void serveHlsPointingAt(StreamServer &server, const std::string &path, HlsPointer pointer,
                        const std::string &target, const std::vector<std::string> &segments = {});

// A DASH manifest (served as audio/mpeg) whose one representation lies at `mediaUrl`.
void servePaddedDashManifest(StreamServer &server, const std::string &path, const std::string &mediaUrl);

// An SDP session description (served as audio/mpeg) that, opened as such, binds RTP and RTCP
// ports from `udpPort`.
void servePaddedSdpDescription(StreamServer &server, const std::string &path, int udpPort);

// An endless audio/mpeg body that opens with an ID3v2 tag declaring `declaredSize` bytes (at
// most 256 MiB - 1) of which `sentSize` are sent (`frames`, then zeros, as fast as the client
// reads), followed by `audio` looped at 16 KiB/s. With an `icyMetaInterval`, the body is
// ICY-framed: an empty metadata block after every so many bytes, tag included.
void serveAudioBehindId3Tag(StreamServer &server, const std::string &path, const std::string &audio,
                            std::uint32_t declaredSize, std::uint64_t sentSize,
                            std::size_t icyMetaInterval = 0, const std::string &frames = {});

// Answers of a backend that would flood or stall its client, as FakeHttpServer responses. They
// write on the test's thread: a flood as fast as the client takes it, a trickle by a timer.

// How a flooding answer states its length.
enum class LengthClaim {
    Truthful,    // Content-Length: the whole size
    Absent,      // no length at all: the body ends when the connection closes
    Understated, // Content-Length: 1024, while the body comes chunked and far longer
};

// An answer of `size` bytes in all: `head`, filler bytes ('x'), then `tail`.
FakeResponse floodingAnswer(const QByteArray &contentType, const QByteArray &head, const QByteArray &tail,
                            qint64 size, LengthClaim claim);

// A search page of `size` bytes that would decode, whole, as a page without stations: its length
// is all that is wrong with it.
FakeResponse floodingSearchPage(qint64 size, LengthClaim claim);

// A PNG picture of 1x1 pixel followed by filler up to `size` bytes.
FakeResponse floodingPicture(qint64 size, LengthClaim claim);

// `body` with its whole length announced, one byte every `interval`.
FakeResponse tricklingAnswer(const QByteArray &contentType, const QByteArray &body,
                             std::chrono::milliseconds interval);

// Headers announcing a JSON body of `announced` bytes, then nothing while the connection stays open.
FakeResponse headersThenSilence(qint64 announced = 1000);

} // namespace TestSupport
