/*
 * Drives the audio input's HLS handling against a local StreamServer. Each slot builds a playlist
 * script or raw routes, opens an input through openInput, and checks the bytes, tags and error
 * codes it yields. The live tests check where reading starts in the window, that reloads bring
 * later segments in order, and that abort() wakes a waiting read. The finished-playlist tests
 * check that every segment is read and the stream then ends. Data-driven slots cover the ways a
 * playlist is recognised and the ways an unusable one fails. Each slot owns its server, so routes
 * and request counts never carry over between slots.
 */
#include "platform/audio/input/inputstream.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"

#include <QtTest>
#include <chrono>
#include <future>

using namespace audio;
using namespace std::chrono_literals;
using TestSupport::HlsScript;
using TestSupport::StreamServer;

namespace {

// Segment n starts with "SEG<n>|" so a test can tell where it is in the byte stream.
HlsScript numberedSegments(std::size_t count, bool live)
{
    // Segment n is padded to 3000 + n bytes with one fill character after its "SEG<n>|" prefix.
    // For n = 2 that is "SEG2|" followed by 2997 'c' bytes, 3002 in all. Because lengths and fills
    // differ, a missing, repeated or reordered segment breaks the comparison.
    HlsScript script;
    script.live = live;
    script.segmentSeconds = 1.0;
    for (std::size_t n = 0; n < count; ++n) {
        std::string bytes = "SEG" + std::to_string(n) + "|";
        bytes.resize(3000 + n, static_cast<char>('a' + n));
        // The second field is the text that the tests expect after the duration in the #EXTINF
        // tag, as in "1.000,title=...".
        script.segments.push_back({bytes, "title=\"Song " + std::to_string(n) + "\",artist=\"Band\""});
    }
    return script;
}

// Short time-outs bound how long a failing open or read can hang a slot.
InputConfig quickConfig()
{
    InputConfig config;
    config.connectTimeoutMs = 5000;
    config.readTimeoutMs = 8000;
    return config;
}

// read may return fewer bytes than asked, so it is called in a loop. Each request is capped at the
// buffer size and at what is still missing, so it never reads past count. The loop stops on 0
// (end) or a negative value (error), so the result can be shorter than count, and callers compare
// it whole.
std::string readBytes(InputStream &input, std::size_t count)
{
    std::string bytes;
    std::vector<std::uint8_t> buffer(1000);
    while (bytes.size() < count) {
        const long got = input.read(buffer.data(), std::min(buffer.size(), count - bytes.size()));
        if (got <= 0) {
            break;
        }
        bytes.append(reinterpret_cast<const char *>(buffer.data()), std::size_t(got));
    }
    return bytes;
}

std::string readToEnd(InputStream &input)
{
    // 1 << 30 bytes is a limit no fixture reaches, so this reads until read returns 0 or less.
    return readBytes(input, std::size_t(1) << 30);
}

} // namespace

class AudioInputHlsTest : public QObject
{
    Q_OBJECT

private slots:
    void liveStreamStartsNearTheEdgeAndFollowsReloads()
    {
        StreamServer server;
        const HlsScript script = numberedSegments(40, true);
        server.serveHls("/radio/", script);

        // The last argument is false, so nothing hints at HLS and detection must come from the
        // master playlist itself.
        auto input = openInput(server.url("/radio/master.m3u8"), quickConfig(), false);
        QCOMPARE(input->open(), ErrorCode::Ok);
        QVERIFY(input->isHls());
        QCOMPARE(QString::fromStdString(input->contentType()), "video/mp2t");
        QCOMPARE(server.requestCount("/radio/other.m3u8"), std::size_t(0)); // the first variant is taken

        // The window lists five segments; reading starts three before its end.
        const std::string head = readBytes(*input, 10);
        QVERIFY(head.rfind("SEG", 0) == 0);
        // Parses the number between "SEG" and '|'. For "SEG3|ddd..." the '|' sits at index 4, so
        // substr(3, 1) gives "3".
        const std::size_t first = std::stoul(head.substr(3, head.find('|') - 3));
        // With five listed segments, starting three before the end gives index 2. The upper bound
        // of 4 tolerates the server's window having slid on by up to two segments before the first
        // fetch.
        QVERIFY2(first >= 2 && first <= 4, head.c_str());
        // The tags hold the #EXTINF of the segment now being read, with the duration printed to
        // three decimals.
        QCOMPARE(
            input->tags().hlsExtinf,
            std::vector<std::string>{"1.000,title=\"Song " + std::to_string(first) + "\",artist=\"Band\""});

        // Later segments arrive through reloads, in order and whole.
        std::string expected;
        for (std::size_t n = first; n < first + 5; ++n) {
            expected += script.segments[n].bytes;
        }
        // head already counts toward expected, so only the remainder is requested. Any gap or
        // repeat across reloads makes the comparison on the next line fail.
        const std::string bytes = head + readBytes(*input, expected.size() - head.size());
        QVERIFY(bytes == expected);
        // After five segments the tag has moved to segment first + 4, so tags follow the segment
        // being read.
        QCOMPARE(input->tags().hlsExtinf,
                 std::vector<std::string>{"1.000,title=\"Song " + std::to_string(first + 4) +
                                          "\",artist=\"Band\""});
        // The first fetch plus at least one reload.
        QVERIFY(server.requestCount("/radio/media.m3u8") >= 2);

        // A read waiting for the next reload gives way to abort() at once.
        auto blocked = std::async(std::launch::async, [&] { return readBytes(*input, 1 << 20).size(); });
        std::this_thread::sleep_for(100ms);
        input->abort();
        // Told by the error it ends in: a read that waited for the reload or its time-out would not
        // end as aborted. The wait is only a guard, far beyond any load.
        QCOMPARE(blocked.wait_for(60s), std::future_status::ready);
        QCOMPARE(input->lastError(), ErrorCode::Aborted);
    }

    void finishedPlaylistIsReadWholeAndEnds()
    {
        // These are real MPEG-TS segments rather than numbered text, so the stream starts with a
        // genuine sync byte.
        const std::vector<std::string> segments = TestSupport::sineTsSegments(3, 1.0);
        QVERIFY2(segments.size() >= 3, "ffmpeg could not cut the TS segments");
        HlsScript script;
        script.live = false;
        // CRLF line ends and an upper-case segment type check that playlist parsing and type
        // matching tolerate both.
        script.crlf = true;
        script.segmentType = "video/MP2T";
        std::string expected;
        for (const std::string &bytes : segments) {
            script.segments.push_back({bytes, "Artist - Title"});
            expected += bytes;
        }
        QCOMPARE(static_cast<unsigned char>(expected[0]), 0x47); // TS sync byte
        StreamServer server;
        server.serveHls("/vod/", script);

        auto input = openInput(server.url("/vod/media.m3u8"), quickConfig(), false);
        QCOMPARE(input->open(), ErrorCode::Ok);
        // readToEnd stops only when read returns 0 or less, so equality shows every segment came
        // through with nothing after it.
        QVERIFY(readToEnd(*input) == expected);
        // Ended marks a normal finish, as distinct from an error code.
        QCOMPARE(input->lastError(), ErrorCode::Ended);
        QCOMPARE(input->tags().hlsExtinf, std::vector<std::string>{"1.000,Artist - Title"});
        std::uint8_t byte;
        // Once ended, further reads keep returning 0 rather than -1.
        QCOMPARE(input->read(&byte, 1), 0L);
    }

    void hlsIsRecognised_data()
    {
        // Each row names a route below that reaches the same master playlist through a different
        // detection rule.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("hint");

        QTest::newRow("by the caller's hint") << "/live/hinted" << true;
        QTest::newRow("by content type and body") << "/live/stream" << false;
        QTest::newRow("by .m3u8 address served as text") << "/live/plain.m3u8" << false;
        QTest::newRow("by an m3u type carrying hls tags") << "/live/list" << false;
    }

    void hlsIsRecognised()
    {
        QFETCH(QString, path);
        QFETCH(bool, hint);
        StreamServer server;
        const HlsScript script = numberedSegments(3, false);
        server.serveHls("/live/", script);
        // The variant entry is relative, so it resolves against /live/ to the media playlist that
        // serveHls provides.
        const std::string master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmedia.m3u8\n";
        // Neither the path nor the text/plain type says HLS here, so only the caller's hint can
        // select it.
        server.serveText("/live/hinted", master, "text/plain");
        server.serveText("/live/stream", master, "application/vnd.apple.mpegurl");
        server.serveText("/live/plain.m3u8", master, "text/plain");
        // audio/x-mpegurl is a plain m3u type; the HLS tags in the body must decide.
        server.serveText("/live/list", master, "audio/x-mpegurl");

        auto input = openInput(server.url(path.toStdString()), quickConfig(), hint);
        QCOMPARE(input->open(), ErrorCode::Ok);
        QVERIFY(input->isHls());
        // The script is not live, so the read ends after all three segments.
        QVERIFY(readToEnd(*input) ==
                script.segments[0].bytes + script.segments[1].bytes + script.segments[2].bytes);
    }

    void unusableHlsFails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<ErrorCode>("error");

        // No route is registered for this path, so the request fails.
        QTest::newRow("missing playlist") << "/gone.m3u8" << ErrorCode::FileOpen;
        QTest::newRow("not a playlist") << "/page.m3u8" << ErrorCode::FileFormat;
        QTest::newRow("master without http variant") << "/local.m3u8" << ErrorCode::Playlist;
        QTest::newRow("finished playlist without segments") << "/empty.m3u8" << ErrorCode::Playlist;
        QTest::newRow("encrypted segments") << "/locked.m3u8" << ErrorCode::FileFormat;
        QTest::newRow("every segment missing") << "/holes.m3u8" << ErrorCode::FileOpen;
    }

    void unusableHlsFails()
    {
        QFETCH(QString, path);
        QFETCH(ErrorCode, error);
        StreamServer server;
        server.serveText("/page.m3u8", "<html></html>", "text/plain");
        // The only variant is a file: address, so no HTTP variant remains to follow.
        server.serveText("/local.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nfile:///tmp/a.m3u8\n",
                         "application/vnd.apple.mpegurl");
        server.serveText("/empty.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-ENDLIST\n",
                         "audio/mpegurl");
        server.serveText(
            "/locked.m3u8",
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"key\"\n#EXTINF:2,\n"
            "a.ts\n#EXT-X-ENDLIST\n",
            "audio/mpegurl");
        // None of the x1–x3 segments has a route, so every segment request fails.
        server.serveText(
            "/holes.m3u8",
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nx1.ts\n#EXTINF:2,\nx2.ts\n#EXTINF:2,\n"
            "x3.ts\n#EXT-X-ENDLIST\n",
            "audio/mpegurl");

        auto input = openInput(server.url(path.toStdString()), quickConfig(), false);
        // open's return value and lastError must agree.
        QCOMPARE(input->open(), error);
        QCOMPARE(input->lastError(), error);
    }

    void liveStreamRejoinsWhenNumberingStartsAgain()
    {
        // After a packager restart the media sequence begins again at 0.
        StreamServer server;
        std::atomic<int> reloads{0};
        server.route(
            "/restart.m3u8", [&](const TestSupport::StreamRequest &, TestSupport::StreamConnection &c) {
                // Post-increment makes only the first request see base 500; every later reload
                // sees 0.
                const int base = reloads++ == 0 ? 500 : 0;
                std::string body =
                    "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(base) + "\n";
                // Four entries, seg<base> to seg<base+3>.
                for (int n = base; n < base + 4; ++n) {
                    body += "#EXTINF:1,\nseg" + std::to_string(n) + "\n";
                }
                c.send("HTTP/1.0 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n\r\n" + body);
            });
        // seg500 and seg0 have no route and are absent from the expected bytes. Start three before
        // the end gives seg501 in the first window, and, after the restart, seg1 in the new one.
        for (int n : {501, 502, 503, 1, 2, 3}) {
            server.serveText("/seg" + std::to_string(n), "<" + std::to_string(n) + ">", "audio/aac");
        }

        auto input = openInput(server.url("/restart.m3u8"), quickConfig(), false);
        QCOMPARE(input->open(), ErrorCode::Ok);
        // 24 bytes is three five-byte segments (<501>…<503>) plus three three-byte ones (<1>…<3>).
        QCOMPARE(QString::fromStdString(readBytes(*input, 24)), "<501><502><503><1><2><3>");
    }

    void liveStreamThatStopsAdvancingTimesOut()
    {
        StreamServer server;
        // No #EXT-X-ENDLIST, and the media sequence stays at 7, so the playlist looks live but
        // never advances.
        server.serveText("/stuck.m3u8",
                         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:1,\nseg.ts\n",
                         "application/vnd.apple.mpegurl");
        server.serveText("/seg.ts", "segment bytes", "video/mp2t");
        InputConfig config = quickConfig();
        // A short read time-out keeps the wait for a new segment brief.
        config.readTimeoutMs = 1500;

        auto input = openInput(server.url("/stuck.m3u8"), config, false);
        QCOMPARE(input->open(), ErrorCode::Ok);
        // 13 bytes is the whole of "segment bytes".
        QCOMPARE(QString::fromStdString(readBytes(*input, 13)), "segment bytes");
        std::uint8_t byte;
        // The playlist keeps reloading, yet no new segment arrives within the read time-out, so
        // the read fails rather than ending.
        QCOMPARE(input->read(&byte, 1), -1L);
        QCOMPARE(input->lastError(), ErrorCode::Timeout);
        QCOMPARE(server.requestCount("/seg.ts"), std::size_t(1)); // a segment is fetched once
        QVERIFY(server.requestCount("/stuck.m3u8") >= 2);
    }
};

// Runs the slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(AudioInputHlsTest)
#include "tst_audioinputhls.moc"
