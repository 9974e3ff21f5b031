/*
 * Serves bodies that point a player or client at places of the test's choosing, or that flood,
 * trickle or stall. HLS playlists, a DASH manifest and an SDP description go to a StreamServer as
 * texts, padded past the type finder's plain-text size. Audio behind an ID3 tag from id3Tag is
 * served as a looping ICY-framed route. The FakeResponse functions return stream handlers that
 * write to the QTcpSocket themselves. FloodWriter and the trickle QTimer are parented to that
 * socket, so each lives only as long as the connection does.
 */
#include "tests/support/hostilebodies.h"

#include "localbackend/pngimage.h"
#include "tests/support/hostilestreams.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>

namespace TestSupport {
namespace {

// Comment lines that carry a body past the size the type finder reads as plain text. They go at
// the end: the type finder looks for a playlist's tags near its start.
std::string typeFinderPadding()
{
    std::string padding;
    // 64 lines of 99 characters each ("# ", 96 dots, a newline) add 6336 bytes.
    for (int line = 0; line < 64; ++line)
        padding += "# " + std::string(96, '.') + "\n";
    return padding;
}

std::string basename(const std::string &path)
{
    // With no '/' in the path, rfind gives npos and npos + 1 wraps to 0, so the whole path is
    // returned.
    return path.substr(path.rfind('/') + 1);
}

std::string playlistFor(HlsPointer pointer, const std::string &path, const std::string &target,
                        std::size_t segmentCount)
{
    std::string playlist = "#EXTM3U\n";
    switch (pointer) {
    // A master playlist whose one variant is `target`. It returns here, so it gets no end-list
    // tag, only the padding.
    case HlsPointer::Variant:
        return playlist + "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\n" + target + "\n" +
               typeFinderPadding();
    case HlsPointer::Segments:
        // Three one-second segments, each at `target`; segmentCount plays no part in this form.
        playlist += "#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
        for (int segment = 0; segment < 3; ++segment)
            playlist += "#EXTINF:1.0,\n" + target + "\n";
        break;
    case HlsPointer::Key:
        // Only the key URI points at `target`. The segments are named after the playlist, e.g.
        // a.m3u8.seg0.ts, and serveHlsPointingAt serves them beside it.
        playlist += "#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                    "#EXT-X-KEY:METHOD=AES-128,URI=\"" +
                    target + "\",IV=0x00000000000000000000000000000001\n";
        for (std::size_t segment = 0; segment < segmentCount; ++segment)
            playlist += "#EXTINF:1.0,\n" + basename(path) + ".seg" + std::to_string(segment) + ".ts\n";
        break;
    }
    return playlist + "#EXT-X-ENDLIST\n" + typeFinderPadding();
}

} // namespace

void serveHlsPointingAt(StreamServer &server, const std::string &path, HlsPointer pointer,
                        const std::string &target, const std::vector<std::string> &segments)
{
    server.serveText(path, playlistFor(pointer, path, target, segments.size()),
                     "application/vnd.apple.mpegurl");
    // Only the Key form has segments of its own to serve; the other forms send the client straight
    // to `target`.
    if (pointer != HlsPointer::Key)
        return;
    // The folder keeps its trailing slash, so /live/a.m3u8 gives /live/ and then
    // /live/a.m3u8.seg0.ts, matching the relative names written in the playlist.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    for (std::size_t segment = 0; segment < segments.size(); ++segment)
        server.serveText(folder + basename(path) + ".seg" + std::to_string(segment) + ".ts",
                         segments[segment], "video/mp2t");
}

void servePaddedDashManifest(StreamServer &server, const std::string &path, const std::string &mediaUrl)
{
    // mediaUrl is both the manifest's and the representation's base URL. The padding sits inside
    // an XML comment, so the document stays well formed.
    const std::string manifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT30S"
     minBufferTime="PT1S" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
  <BaseURL>)" + mediaUrl + R"(</BaseURL>
  <Period>
    <AdaptationSet mimeType="audio/mp4">
      <Representation id="audio" bandwidth="128000" codecs="mp4a.40.2">
        <BaseURL>)" + mediaUrl + R"(</BaseURL>
        <SegmentBase indexRange="0-999"/>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
<!--
)" + typeFinderPadding() + "-->\n";
    // The content type claims audio/mpeg; only the body is a manifest.
    server.serveText(path, manifest, "audio/mpeg");
}

void servePaddedSdpDescription(StreamServer &server, const std::string &path, int udpPort)
{
    std::string description = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Radio\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                              "m=audio " +
                              std::to_string(udpPort) + " RTP/AVP 14\r\n";
    for (int line = 0; line < 64; ++line)
        description += "a=x-padding:" + std::string(96, 'p') + "\r\n";
    server.serveText(path, description, "audio/mpeg");
}

void serveAudioBehindId3Tag(StreamServer &server, const std::string &path, const std::string &audio,
                            std::uint32_t declaredSize, std::uint64_t sentSize, std::size_t icyMetaInterval,
                            const std::string &frames)
{
    const auto shared = std::make_shared<const std::string>(audio);
    server.route(path, [=](const StreamRequest &, StreamConnection &connection) {
        IcyFramedBody body(connection, icyMetaInterval);
        const std::string tag = id3Tag(declaredSize, frames);
        // The ICY head, then the tag, then zeros go out. The zeros number sentSize less the
        // frames' length, and none when sentSize does not exceed it. A failed send ends the
        // handler.
        if (!body.sendHead() || !body.send(tag) ||
            !body.sendZeros(sentSize > frames.size() ? sentSize - frames.size() : 0))
            return;
        constexpr std::size_t chunk = 4096; // 16 KiB/s
        // The loop never ends on its own, because `at` wraps to 0 after the last chunk: 10000
        // bytes go out as 4096, 4096 and 1808, then again from 0. It stops only when a send or a
        // pause fails. Empty audio sends nothing after the zeros.
        for (std::size_t at = 0; !shared->empty();) {
            const std::size_t size = std::min(chunk, shared->size() - at);
            if (!body.send(std::string_view(*shared).substr(at, size)) ||
                !connection.pause(std::chrono::milliseconds(250)))
                return;
            at = (at + size) % shared->size();
        }
    });
}

namespace {

// Writes a flood's body into the socket while the client reads it, a piece at a time.
class FloodWriter : public QObject
{
public:
    FloodWriter(QTcpSocket *socket, QByteArray head, QByteArray tail, qint64 size, bool chunked)
        : QObject(socket)
        , m_socket(socket)
        , m_head(std::move(head))
        , m_tail(std::move(tail))
        , m_size(size)
        , m_chunked(chunked)
    {
        // The constructor pumps once at once, and each bytesWritten afterwards pumps again, so
        // writing goes on as the client reads.
        connect(socket, &QTcpSocket::bytesWritten, this, &FloodWriter::pump);
        pump();
    }

private:
    static constexpr qint64 pieceBytes = 256 * 1024;
    static constexpr qint64 queuedBytes = 1024 * 1024;

    QByteArray nextPiece()
    {
        // The body is the head, then 'x' filler, then the tail, which ends at byte m_size. Each
        // piece takes up to 256 KiB from m_written on. E.g. head 10, tail 2, size 100: the filler
        // covers 10..97 and the tail 98..99.
        const qint64 fillerEnd = m_size - m_tail.size();
        QByteArray piece;
        if (m_written < m_head.size())
            piece = m_head.mid(m_written, pieceBytes);
        if (piece.size() < pieceBytes && m_written + piece.size() < fillerEnd)
            piece +=
                QByteArray(std::min(pieceBytes - piece.size(), fillerEnd - m_written - piece.size()), 'x');
        if (piece.size() < pieceBytes && m_written + piece.size() >= fillerEnd)
            piece += m_tail.mid(m_written + piece.size() - fillerEnd, pieceBytes - piece.size());
        return piece;
    }

    void pump()
    {
        // At most about 1 MiB is queued before the next bytesWritten, which keeps a slow reader
        // from piling the whole flood into memory. Pumping stops once the socket is no longer
        // connected.
        while (m_socket->state() == QAbstractSocket::ConnectedState &&
               m_socket->bytesToWrite() < queuedBytes) {
            if (m_written >= m_size) {
                // After the last piece, a chunked body gets its zero-length final chunk, and then
                // the connection is closed.
                if (m_chunked)
                    m_socket->write("0\r\n\r\n");
                m_socket->disconnectFromHost();
                return;
            }
            const QByteArray piece = nextPiece();
            if (m_chunked)
                m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            else
                m_socket->write(piece);
            // m_written counts body bytes only, not chunk framing, so m_size is the decoded length
            // of the body.
            m_written += piece.size();
        }
    }

    QTcpSocket *m_socket;
    QByteArray m_head;
    QByteArray m_tail;
    qint64 m_size;
    bool m_chunked;
    qint64 m_written = 0;
};

QByteArray onePixelPng()
{
    return localbackend::Picture(1, 1, localbackend::Rgb{200, 30, 30}).toPng();
}

} // namespace

FakeResponse floodingAnswer(const QByteArray &contentType, const QByteArray &head, const QByteArray &tail,
                            qint64 size, LengthClaim claim)
{
    return FakeResponse::stream([=](QTcpSocket *socket) {
        QByteArray headers = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nConnection: close\r\n";
        // Truthful announces the real size. Absent leaves the end to the closing connection.
        // Understated announces 1024 bytes and chunked encoding together, while the chunks carry
        // the whole size.
        switch (claim) {
        case LengthClaim::Truthful:
            headers += "Content-Length: " + QByteArray::number(size) + "\r\n";
            break;
        case LengthClaim::Absent:
            break;
        case LengthClaim::Understated:
            headers += "Content-Length: 1024\r\nTransfer-Encoding: chunked\r\n";
            break;
        }
        socket->write(headers + "\r\n");
        // The writer starts only after the headers are queued. It is owned by the socket, so
        // nothing here keeps it.
        new FloodWriter(socket, head, tail, size, claim == LengthClaim::Understated);
    });
}

FakeResponse floodingSearchPage(qint64 size, LengthClaim claim)
{
    // The head opens a JSON string, the x filler continues it and the tail closes it, so a full
    // read is valid JSON of `size` bytes.
    return floodingAnswer("application/json",
                          R"({"search":"","items":[],"metadata":{"total":0,"page":0,"per":100},"padding":")",
                          "\"}", size, claim);
}

FakeResponse floodingPicture(qint64 size, LengthClaim claim)
{
    // A real one-pixel PNG begins the body and x's follow it, with no tail.
    return floodingAnswer("image/png", onePixelPng(), {}, size, claim);
}

FakeResponse tricklingAnswer(const QByteArray &contentType, const QByteArray &body,
                             std::chrono::milliseconds interval)
{
    return FakeResponse::stream([=](QTcpSocket *socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        auto *trickle = new QTimer(socket);
        auto position = std::make_shared<qsizetype>(0);
        // The timer and its slot belong to the socket, so they end with it. One byte goes out per
        // interval: a 1000-byte body at 50 ms takes 50 seconds.
        QObject::connect(trickle, &QTimer::timeout, socket, [socket, trickle, body, position] {
            if (*position >= body.size()) {
                // Once the whole body is out, the timer stops; nothing here closes the connection.
                trickle->stop();
                return;
            }
            socket->write(body.mid((*position)++, 1));
        });
        trickle->start(interval);
    });
}

FakeResponse headersThenSilence(qint64 announced)
{
    return FakeResponse::stream([announced](QTcpSocket *socket) {
        // Only the headers are written. They announce `announced` bytes that never come, and
        // nothing here closes the socket, so the client waits on a silent body.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(announced) + "\r\n\r\n");
    });
}

} // namespace TestSupport
