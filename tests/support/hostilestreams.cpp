/*
 * Builds misbehaving stations on a StreamServer, and the byte strings the tests feed them: gzip
 * bodies, ID3v2.3 tag headers and frames, and junk that decodes as nothing. Most serve functions
 * register a handler that runs for each connection. The handler writes its own head, then loops on
 * StreamConnection::send and pause, and returns as soon as either one reports failure. Scripts
 * taken by value are moved into a shared_ptr to const, so every connection reads the same script.
 * serveDeadLiveHls keeps a reload counter across connections, and TurningStation can share a zero
 * counter with the test.
 */
#include "tests/support/hostilestreams.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace TestSupport {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Standard CRC-32, as the gzip trailer needs it: reflected polynomial 0xEDB88320, with the initial
// value and the final XOR all ones. The 256-entry table is built once, on the first call.
std::uint32_t crc32Of(const std::string &bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // Each byte indexes the table with the low byte of the running CRC, which then shifts
        // right by eight.
        crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// Writes the low `bytes` bytes of `value`, least significant first: 0x12345678 with 4 gives 78 56
// 34 12.
void appendLittleEndian(std::string &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A full head with a true Content-Length and Connection: close, so the client can tell where each
// playlist body ends.
std::string head200(const std::string &contentType, std::size_t contentLength)
{
    return responseHead("HTTP/1.1 200 OK", {{"Content-Type", contentType},
                                            {"Content-Length", std::to_string(contentLength)},
                                            {"Connection", "close"}});
}

} // namespace

// The manifest goes out through serveText over HTTP/1.0. mediaUrl is pasted into BaseURL as it is,
// so characters such as & or < in it would break the XML.
void serveDashManifest(StreamServer &server, const std::string &path, const std::string &mediaUrl)
{
    const std::string manifest = std::string(byteOrderMark) +
                                 R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT30S"
     minBufferTime="PT1S" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
  <Period>
    <AdaptationSet mimeType="audio/mpeg">
      <Representation id="audio" bandwidth="128000" codecs="mp3">
        <BaseURL>)" + mediaUrl +
                                 R"(</BaseURL>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
)";
    server.serveText(path, manifest, "audio/mpeg", "HTTP/1.0 200 OK");
}

// One audio media line at udpPort. Its RTCP port follows from it, so a client that opens this
// session binds both.
void serveSdpDescription(StreamServer &server, const std::string &path, int udpPort)
{
    const std::string description = std::string(byteOrderMark) +
                                    "v=0\r\n"
                                    "o=- 0 0 IN IP4 127.0.0.1\r\n"
                                    "s=Radio\r\n"
                                    "c=IN IP4 0.0.0.0\r\n"
                                    "t=0 0\r\n"
                                    "m=audio " +
                                    std::to_string(udpPort) + " RTP/AVP 14\r\n";
    server.serveText(path, description, "audio/mpeg", "HTTP/1.0 200 OK");
}

std::string gzipped(const std::string &bytes)
{
    // qCompress gives the length (4 bytes), then a zlib stream: a 2-byte header, the deflate
    // data, and an Adler-32 checksum (4 bytes). gzip wraps the same deflate data differently.
    const QByteArray zlib = qCompress(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())), 9);
    // Keeps only the raw deflate data: it skips the 4-byte length and the 2-byte zlib header and
    // drops the 4-byte Adler-32. A 30-byte qCompress result gives mid(6, 20).
    const QByteArray deflate = zlib.mid(4 + 2, zlib.size() - 4 - 2 - 4);
    // Header: magic, deflate, no flags, no time, best compression, unknown system.
    std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\xFF", 10);
    out.append(deflate.constData(), std::size_t(deflate.size()));
    // The gzip trailer: the CRC-32 of the uncompressed bytes, then their length modulo 2^32, both
    // little-endian.
    appendLittleEndian(out, crc32Of(bytes), 4);
    appendLittleEndian(out, static_cast<std::uint32_t>(bytes.size()), 4);
    return out;
}

void serveGzippedAudio(StreamServer &server, const std::string &path, const std::string &audio, bool declared)
{
    IcyStreamScript script;
    script.statusLine = "HTTP/1.0 200 OK";
    // The compressed bytes become the script's audio, so the server paces them as raw audio: 32
    // KiB at once, then 16 KiB a second. Without `declared`, nothing tells the client they are
    // compressed.
    script.audio = gzipped(audio);
    script.burstBytes = 32 * 1024;
    script.byteRate = 16 * 1024;
    if (declared) {
        script.headers.emplace_back("Content-Encoding", "gzip");
    }
    server.serveIcy(path, std::move(script));
}

void serveTrickle(StreamServer &server, const std::string &path, Trickle where, const std::string &audio,
                  std::chrono::milliseconds interval)
{
    // where, audio and interval are captured by copy, so the route needs nothing from the caller
    // once this returns.
    server.route(path, [where, audio, interval](const StreamRequest &, StreamConnection &connection) {
        if (where == Trickle::Headers) {
            if (!connection.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n")) {
                return;
            }
            // Each pause comes before a line. The loop ends only when pause or send fails, because
            // the blank line that closes the head is never sent.
            for (int line = 0; connection.pause(interval); ++line) {
                if (!connection.send("X-Pad-" + std::to_string(line) + ": 1\r\n")) {
                    return;
                }
            }
            return;
        }
        if (!connection.send("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) {
            return;
        }
        // One byte after each interval. It stops after the last byte of audio or as soon as a
        // pause or send fails, and empty audio sends only the head.
        for (std::size_t sent = 0; sent < audio.size() && connection.pause(interval); ++sent) {
            if (!connection.send(std::string_view(audio).substr(sent, 1))) {
                return;
            }
        }
    });
}

void serveTrickleAfter(StreamServer &server, const std::string &path, const std::string &lead,
                       const std::string &audio, std::chrono::milliseconds interval)
{
    server.route(path, [lead, audio, interval](const StreamRequest &, StreamConnection &connection) {
        // The head and the lead go in one send, so the lead arrives with no pause before it.
        if (!connection.send("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + lead)) {
            return;
        }
        // sent modulo the size loops the audio: with 3 bytes, the sends go 0, 1, 2, 0, 1 and so
        // on. Empty audio skips the loop, and the handler returns after the lead.
        for (std::size_t sent = 0; !audio.empty() && connection.pause(interval); ++sent) {
            if (!connection.send(std::string_view(audio).substr(sent % audio.size(), 1))) {
                return;
            }
        }
    });
}

void serveTurningStation(StreamServer &server, const std::string &path, TurningStation station)
{
    // Moved once into a shared const script, which each connection's handler reads in place.
    const auto shared = std::make_shared<const TurningStation>(std::move(station));
    server.route(path, [shared](const StreamRequest &, StreamConnection &connection) {
        const TurningStation &script = *shared;
        const std::string_view audio(script.audio);
        // A turnAt past the end is cut back to the audio's size, so no substr below starts beyond
        // it.
        const std::size_t turnAt = std::min(script.turnAt, audio.size());
        constexpr std::size_t piece = 4096;
        // The time one piece takes at byteRate, in whole milliseconds: at 16384 B/s, 4096 *
        // 1000000 / 16384 = 250000 µs = 250 ms. A byteRate of 0 counts as 1, so there is no
        // division by zero.
        const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(
            std::int64_t(piece) * 1000000 / std::int64_t(std::max<std::size_t>(script.byteRate, 1))));
        // Up to a piece of `bytes`, then the pause that keeps the pace.
        const auto sendPaced = [&](std::string_view bytes) {
            return connection.send(bytes.substr(0, piece)) && connection.pause(interval);
        };
        const auto sendLead = [&] {
            for (std::size_t at = 0; at < turnAt; at += piece) {
                if (!sendPaced(audio.substr(at, std::min(piece, turnAt - at))))
                    return false;
            }
            return true;
        };
        // Without atPace, the whole lead up to turnAt goes in a single send.
        if (!connection.send(responseHead("ICY 200 OK", {{"Content-Type", script.contentType}})) ||
            !(script.atPace ? sendLead() : connection.send(audio.substr(0, turnAt))))
            return;
        // onTurn runs on the connection's thread before the hold or the turn's bytes, so the test
        // hears of the turn before any of them leave.
        if (script.onTurn)
            script.onTurn();
        if (script.holdAtTurn)
            return connection.stall();
        if (!connection.send(script.turn))
            return;
        const std::string zeros(64 * 1024, '\0');
        // For example, with atPace off, zeros 100000 and fastZeros 70000: a chunk of 65536, one of
        // 4464, then 30000 single bytes 10 ms apart. With endless zeros, only a failing send or
        // pause ends this loop.
        for (std::uint64_t sent = 0; sent < script.zeros;) {
            const bool fast = !script.atPace && sent < script.fastZeros;
            // At once up to fastZeros, else a piece at the pace or a byte every 10 ms.
            const std::uint64_t most = fast ? script.fastZeros - sent : script.atPace ? piece : 1;
            const auto chunk =
                std::size_t(std::min<std::uint64_t>({zeros.size(), script.zeros - sent, most}));
            const std::string_view bytes = std::string_view(zeros).substr(0, chunk);
            const bool slow = !fast && !script.atPace;
            if (script.atPace
                    ? !sendPaced(bytes)
                    : (slow && !connection.pause(std::chrono::milliseconds(10))) || !connection.send(bytes))
                return;
            sent += chunk;
            // Counts each chunk only after its send and any pause before it succeeded.
            if (script.zerosSent)
                script.zerosSent->fetch_add(chunk);
        }
        // The audio resumes at turnAt and wraps by modulo, with each piece followed by its pause.
        // When turnAt equals the size, the first piece is empty and at wraps to 0.
        for (std::size_t at = turnAt; !audio.empty();) {
            const std::size_t size = std::min(piece, audio.size() - at);
            if (!sendPaced(audio.substr(at, size)))
                return;
            at = (at + size) % audio.size();
        }
    });
}

std::string junk(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    // A xorshift32 state drawn from seed, so the same seed always gives the same bytes. The +1
    // keeps seed 0 from starting at 0, where xorshift would stay.
    std::uint32_t state = seed * 2654435761u + 1;
    for (char &byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Seven bits: never 0xFF, so no MPEG or ADTS sync word; and no "I" to start a tag.
        std::uint8_t value = static_cast<std::uint8_t>(state & 0x7F);
        byte = static_cast<char>(value == 'I' ? value + 1 : value);
    }
    return bytes;
}

std::string id3Tag(std::size_t declaredSize, const std::string &frames)
{
    // "ID3", version 3.0 and no flags, then the size in four bytes of seven bits each, most
    // significant first. For example, 300 gives 00 00 02 2C, and bits above the 28th are dropped.
    std::string tag("ID3\x03\x00\x00", 6);
    for (int shift = 21; shift >= 0; shift -= 7) {
        tag.push_back(static_cast<char>((declaredSize >> shift) & 0x7F));
    }
    return tag + frames;
}

std::string id3TextFrame(const std::string &id, const std::string &text)
{
    // The frame size is four plain big-endian bytes, not seven-bit ones, and counts the encoding
    // byte: "Song" gives 00 00 00 05.
    const std::size_t size = text.size() + 1; // the encoding byte
    std::string frame = id;
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    }
    frame += std::string("\x00\x00\x00", 3) + text; // no flags, Latin-1
    return frame;
}

void serveDeadLiveHls(StreamServer &server, const std::string &path, DeadLiveHls kind)
{
    // Shared by every connection of the route, so each reload from any connection moves the
    // playlist on.
    const auto reloads = std::make_shared<std::atomic<int>>(0);
    server.route(path, [kind, reloads](const StreamRequest &, StreamConnection &connection) {
        // Media sequence 0, 2, 4 and so on: each reload skips past the two segments the one before
        // listed. FailingSegments thus names gone0 and gone1, then gone2 and gone3, never the same
        // name twice. No #EXT-X-ENDLIST is ever written, which keeps the playlist live.
        const int sequence = 2 * reloads->fetch_add(1);
        std::string body = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                           std::to_string(sequence) + "\n";
        if (kind == DeadLiveHls::FailingSegments) {
            for (int segment = sequence; segment < sequence + 2; ++segment) {
                body += "#EXTINF:1.0,\ngone" + std::to_string(segment) + ".ts\n";
            }
        }
        connection.send(head200("application/vnd.apple.mpegurl", body.size()) + body);
    });
}

void serveHlsWithNumbers(StreamServer &server, const std::string &path, const std::string &targetDuration,
                         const std::string &mediaSequence, const std::vector<std::string> &segments)
{
    // Both numbers are pasted in as written, never parsed, so values no integer type holds reach
    // the client unchanged.
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + targetDuration +
                           "\n#EXT-X-MEDIA-SEQUENCE:" + mediaSequence + "\n";
    // The folder of path up to its last slash. With no slash, rfind gives npos, npos + 1 wraps to
    // 0, and the folder is empty.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const std::string name = "n" + std::to_string(index) + ".ts";
        playlist += "#EXTINF:1.0,Segment " + std::to_string(index) + "\n" + name + "\n";
        // Each segment gets its own route next to the playlist, named by its index, so the
        // playlist's relative names resolve to them.
        server.serveText(folder + name, segments[index], "video/mp2t", "HTTP/1.1 200 OK");
    }
    server.serveText(path, playlist, "application/vnd.apple.mpegurl", "HTTP/1.1 200 OK");
}

void serveAudioAroundBytes(StreamServer &server, const std::string &path, const std::string &lead,
                           const MidStreamBytes &middle, const std::string &audio,
                           std::size_t icyMetaInterval)
{
    // lead, middle, audio and icyMetaInterval are copied into the handler, so they need not
    // outlive this call.
    server.route(path, [=](const StreamRequest &, StreamConnection &connection) {
        IcyFramedBody body(connection, icyMetaInterval);
        // From here every byte goes through body rather than connection. The framing, when it is
        // asked for, thus covers lead, middle and audio alike.
        if (!body.sendHead())
            return;
        // 4 KiB every quarter second, after a burst of the first 16 KiB.
        constexpr std::size_t chunk = 4096;
        // A chunk waits 250 ms after it only once its offset reaches burst. With burst 16384, the
        // chunks at 0, 4096, 8192 and 12288 go at once, and the one at 16384 is followed by a
        // pause. With burst 0, every chunk is paced.
        const auto sendPaced = [&](std::string_view bytes, std::size_t burst) {
            for (std::size_t at = 0; at < bytes.size(); at += chunk) {
                if (!body.send(bytes.substr(at, chunk)) ||
                    (at >= burst && !connection.pause(std::chrono::milliseconds(250))))
                    return false;
            }
            return true;
        };
        if (!sendPaced(lead, 4 * chunk) || !body.send(middle.bytes) || !body.sendZeros(middle.zeros))
            return;
        // Repeats the audio until a send or pause fails. Empty audio ends the handler at once.
        while (!audio.empty() && sendPaced(audio, 0)) {
        }
    });
}

void serveDropoutStation(StreamServer &server, const std::string &path, DropoutStation station)
{
    const auto shared = std::make_shared<const DropoutStation>(std::move(station));
    server.route(path, [shared](const StreamRequest &, StreamConnection &connection) {
        const DropoutStation &script = *shared;
        const std::string_view audio(script.audio);
        const std::size_t dropoutAt = std::min(script.dropoutAt, audio.size());
        constexpr std::size_t piece = 4096;
        // The same pacing as serveTurningStation: a 4096-byte piece, then piece / byteRate
        // seconds, which is 250 ms at the default 16 KiB/s.
        const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(
            std::int64_t(piece) * 1000000 / std::int64_t(std::max<std::size_t>(script.byteRate, 1))));
        const std::string zeros(piece, '\0');
        if (!connection.send(responseHead("ICY 200 OK", {{"Content-Type", script.contentType}})))
            return;
        for (std::size_t at = 0; at < dropoutAt; at += piece) {
            if (!connection.send(audio.substr(at, std::min(piece, dropoutAt - at))) ||
                !connection.pause(interval))
                return;
        }
        // Zeros go in pieces too, with the last one shorter: 10000 zeros make pieces of 4096, 4096
        // and 1808, each followed by the pause.
        for (std::uint64_t sent = 0; sent < script.zeros; sent += piece) {
            const auto size = std::size_t(std::min<std::uint64_t>(piece, script.zeros - sent));
            if (!connection.send(std::string_view(zeros).substr(0, size)) || !connection.pause(interval))
                return;
        }
        // substr stops at the audio's end, so an afterBytes larger than what remains sends just
        // the rest. The connection is held only if that send succeeded.
        if (connection.send(audio.substr(dropoutAt, script.afterBytes)))
            connection.stall();
    });
}

} // namespace TestSupport
