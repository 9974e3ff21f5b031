#pragma once

// Routes for the fake stream server that behave as a hostile or broken station does. Each one
// ends by itself when the client goes away or the server stops, so a test that gives up waiting
// never leaves a thread behind.

#include "tests/support/streamserver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// A DASH manifest served as audio/mpeg, behind a UTF-8 byte-order mark (so its first bytes are
// not plain text). Its one representation lies at `mediaUrl` (such as "file:///tmp/a.m4a"): a
// demuxer that follows it fetches an address, or opens a file, that the player never asked for.
void serveDashManifest(StreamServer &server, const std::string &path, const std::string &mediaUrl);

// An SDP session description served as audio/mpeg, behind a byte-order mark: opened as such it
// binds RTP and RTCP ports from `udpPort` on every interface.
void serveSdpDescription(StreamServer &server, const std::string &path, int udpPort);

// `bytes` compressed in the gzip format.
std::string gzipped(const std::string &bytes);

// `audio` gzipped and served as an endless audio/mpeg stream (a burst, then 16 KiB/s): with
// "Content-Encoding: gzip" when `declared`, otherwise as if the compressed bytes were the audio.
void serveGzippedAudio(StreamServer &server, const std::string &path, const std::string &audio,
                       bool declared);

enum class Trickle {
    Headers, // a status line, then one more header line every interval, never the blank line
    Body,    // a whole head, then `audio` one byte every interval
};

// A server that keeps the connection busy without ever giving enough to start playing.
void serveTrickle(StreamServer &server, const std::string &path, Trickle where, const std::string &audio,
                  std::chrono::milliseconds interval);

// `lead` at once, then `audio` (looped) one byte every `interval`: a stream that keeps its
// connection alive with a byte now and then, after its first bytes or its first seconds.
void serveTrickleAfter(StreamServer &server, const std::string &path, const std::string &lead,
                       const std::string &audio, std::chrono::milliseconds interval);

// An ID3v2.3 tag header that declares `declaredSize` bytes of tag (at most 2^28 - 1), followed by
// `frames` (what really follows the header as tag, possibly far less than declared).
std::string id3Tag(std::size_t declaredSize, const std::string &frames = {});
// One ID3v2.3 text frame ("TIT2", "TPE1"...) holding `text` in Latin-1.
std::string id3TextFrame(const std::string &id, const std::string &text);

// A station that plays and then turns: `audio` up to `turnAt` bytes in (anywhere, a frame may be
// cut), `turn` (a tag, junk: what the test makes), `zeros` zeros, then `audio` again from where it
// was cut, looped at `byteRate`. All up to the end of the zeros goes as fast as the client reads,
// unless `atPace`.
struct TurningStation
{
    static constexpr std::uint64_t endless = std::numeric_limits<std::uint64_t>::max();

    std::string audio;
    std::size_t turnAt = 0;
    std::string turn;
    std::uint64_t zeros = 0; // `endless`: the station never gets past them
    // Once this many zeros have gone out as fast as the client takes them, the rest come one
    // every 10 ms, so that a test whose engine holds them all still ends.
    std::uint64_t fastZeros = endless;
    std::size_t byteRate = 16 * 1024;
    // Everything goes at `byteRate`, the audio before the turn and the zeros too: a station that
    // goes silent while it sends on.
    bool atPace = false;
    std::string contentType = "audio/mpeg";
    // The connection's thread stops where the turn begins: `onTurn` is told and the connection is
    // held, sending nothing more, until the client goes.
    bool holdAtTurn = false;
    std::function<void()> onTurn;
    // Counts the zeros sent, when given.
    std::shared_ptr<std::atomic<std::uint64_t>> zerosSent;
};

void serveTurningStation(StreamServer &server, const std::string &path, TurningStation station);

// Bytes made from `seed` that no decoder takes for audio, nor for the start of an ID3 tag.
std::string junk(std::size_t size, std::uint32_t seed);

enum class DeadLiveHls {
    NoSegments,      // a live playlist that lists no segment, reload after reload
    FailingSegments, // two new segments at every reload, each of them missing (404)
};

// A live HLS media playlist at `path` (target duration 1 s) that reloads fine but never leads to
// audio.
void serveDeadLiveHls(StreamServer &server, const std::string &path, DeadLiveHls kind);

// A live HLS media playlist at `path` with its numbers written as given ("1e300", "inf",
// "9223372036854775807"), listing `segments` as "n<index>.ts" next to it, served as MPEG-TS.
void serveHlsWithNumbers(StreamServer &server, const std::string &path, const std::string &targetDuration,
                         const std::string &mediaSequence, const std::vector<std::string> &segments);

// What comes in the middle of a stream's audio (serveAudioAroundBytes): `bytes`, then `zeros` zero
// bytes, both as fast as the client reads; without a count, zeros without end.
struct MidStreamBytes
{
    std::string bytes; // such as id3Tag(...)
    std::optional<std::uint64_t> zeros;
};

// An endless audio/mpeg stream: `lead` at a station's pace (a burst of 16 KiB, then 16 KiB/s), then
// `middle`, then `audio` looped at 16 KiB/s (never, when the zeros in the middle do not end). With an
// `icyMetaInterval`, the body is ICY-framed: an empty metadata block after every so many bytes.
void serveAudioAroundBytes(StreamServer &server, const std::string &path, const std::string &lead,
                           const MidStreamBytes &middle, const std::string &audio,
                           std::size_t icyMetaInterval = 0);

// A station with a dropout: `audio` at `byteRate` (4 KiB at a time) up to `dropoutAt` bytes in
// (anywhere, a frame or page may be cut), then `zeros` zeros at the same pace, then the audio on
// from where it was cut: `afterBytes` of it as fast as the client reads, after which the connection
// is held, sending nothing more, until the client goes. What comes back after the dropout is thus
// a bounded amount, whatever the engine's buffers would wait for.
struct DropoutStation
{
    std::string audio;
    std::string contentType = "audio/mpeg";
    std::size_t byteRate = 16 * 1024;
    std::size_t dropoutAt = 0;
    std::uint64_t zeros = 0;
    std::size_t afterBytes = 0;
};

void serveDropoutStation(StreamServer &server, const std::string &path, DropoutStation station);

} // namespace TestSupport
