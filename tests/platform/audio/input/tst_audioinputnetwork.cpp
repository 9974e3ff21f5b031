/*
 * Exercises the audio input's plain HTTP and ICY handling against local StreamServer routes. The
 * slots cover different status lines, removal of interleaved metadata blocks from the audio,
 * playlists and redirects, and the mapping of each failure to an ErrorCode. Helpers build
 * deterministic audio, read in chunks until a count or the stream's end, and rebuild the looped
 * stream the server sends, so each test can compare bytes whole. The last slots check that abort()
 * wakes a call blocked in open or read. They also check that destroying an input closes its
 * connection and ends its threads, counting threads through /proc/self/task.
 */
#include "platform/audio/input/inputstream.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"

#include <QDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace audio;
using namespace std::chrono_literals;
using TestSupport::IcyStreamScript;
using TestSupport::StreamServer;

namespace {

// Byte i is (i·13 + i/509) & 0xFF. The i/509 term shifts the pattern every 509 bytes: byte 1 is
// 13, while byte 509 is (6617 + 1) & 0xFF = 218. A dropped or misplaced run of bytes therefore
// rarely reproduces the same values.
std::string patternAudio(std::size_t size)
{
    std::string audio(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        audio[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    }
    return audio;
}

InputConfig quickConfig()
{
    InputConfig config;
    // The /jazz test checks that this exact user agent reaches the server.
    config.userAgent = "PellarinTest/2.0";
    config.connectTimeoutMs = 5000;
    config.readTimeoutMs = 5000;
    return config;
}

// Reads until `count` bytes arrived or the stream stopped.
std::string readBytes(InputStream &input, std::size_t count)
{
    std::string bytes;
    // Each read asks for at most 3000 bytes and never more than is still missing. A 0 or negative
    // return ends the loop early, so the result may fall short of count.
    std::vector<std::uint8_t> buffer(3000);
    while (bytes.size() < count) {
        const long got = input.read(buffer.data(), std::min(buffer.size(), count - bytes.size()));
        if (got <= 0) {
            break;
        }
        bytes.append(reinterpret_cast<const char *>(buffer.data()), std::size_t(got));
    }
    return bytes;
}

// The repeated `audio` from its start, `count` bytes long.
std::string looped(const std::string &audio, std::size_t count)
{
    std::string bytes;
    while (bytes.size() < count) {
        // substr takes whatever is left of count, capped at the audio length. For 4000-byte audio
        // and count 10000, this appends 4000, 4000, then 2000.
        bytes += audio.substr(0, count - bytes.size());
    }
    return bytes;
}

int threadCount()
{
    // On Linux, each entry under /proc/self/task is one thread of this process.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Elapsed steady-clock time in seconds, as a double.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

class AudioInputNetworkTest : public QObject
{
    Q_OBJECT

private slots:
    void icyStreamOpensAndReadsAudio_data()
    {
        QTest::addColumn<QString>("statusLine");
        // The server's first line may use the ICY form or either HTTP version; each must open the
        // same way.
        QTest::newRow("shoutcast status") << "ICY 200 OK";
        QTest::newRow("http/1.0 status") << "HTTP/1.0 200 OK";
        QTest::newRow("http/1.1 status") << "HTTP/1.1 200 OK";
    }

    void icyStreamOpensAndReadsAudio()
    {
        QFETCH(QString, statusLine);
        const std::string mp3 = TestSupport::sineMp3(2.0);
        QVERIFY2(mp3.size() > 10000, "ffmpeg could not make the MP3 fixture");
        StreamServer server;
        IcyStreamScript script;
        script.statusLine = statusLine.toStdString();
        script.headers = {{"icy-name", "Jazz FM"}, {"icy-genre", "Jazz"}, {"icy-br", "128"}};
        script.audio = mp3;
        // A metadata block follows every 8192 audio bytes. The entry at index 0 puts the title in
        // the first block.
        script.metaInterval = 8192;
        script.metadata = {{0, TestSupport::streamTitleBlock("Band - Song")}};
        script.burstBytes = 32 * 1024;
        // 128000 / 8 = 16000 bytes per second, matching the icy-br header of 128.
        script.byteRate = 128000 / 8;
        server.serveIcy("/jazz", script);

        auto input = openInput(server.url("/jazz"), quickConfig(), false);
        QCOMPARE(input->open(), ErrorCode::Ok);
        QCOMPARE(input->isHls(), false);
        QCOMPARE(QString::fromStdString(input->contentType()), "audio/mpeg");

        // Audio comes out without the metadata blocks, across several of them.
        const std::size_t wanted = 40000;
        QVERIFY(readBytes(*input, wanted) == looped(mp3, wanted));
        // meta holds the block's text as sent, including the StreamTitle key and quotes.
        QCOMPARE(QString::fromStdString(input->tags().meta), "StreamTitle='Band - Song';");

        const std::vector<std::string> headers = input->tags().icyHeaders;
        // The status line comes first, then headers in the order sent. At least five allows for
        // headers the server adds beyond these.
        QVERIFY(headers.size() >= 5);
        QCOMPARE(QString::fromStdString(headers[0]), statusLine);
        QCOMPARE(QString::fromStdString(headers[1]), "Content-Type: audio/mpeg");
        QCOMPARE(QString::fromStdString(headers[2]), "icy-name: Jazz FM");
        QCOMPARE(QString::fromStdString(headers[3]), "icy-genre: Jazz");

        const auto request = server.requests().front();
        QCOMPARE(QString::fromStdString(request.header("User-Agent")), "PellarinTest/2.0");
        // Icy-MetaData: 1 is what asks the server to interleave metadata blocks.
        QCOMPARE(QString::fromStdString(request.header("Icy-MetaData")), "1");
    }

    void titlesChangeWhileReading()
    {
        // Awkward 7-byte writes, empty blocks between titles, and a Latin-1 title.
        StreamServer server;
        IcyStreamScript script;
        script.audio = patternAudio(50000);
        script.metaInterval = 1000;
        // Seven-byte writes make block boundaries and length bytes fall inside single writes.
        script.writeSize = 7;
        // Blocks 1–4 and 6–8 have no entry, so they are sent empty.
        script.metadata = {
            {0, TestSupport::streamTitleBlock("Кино - Группа крови")},
            {5, TestSupport::streamTitleBlock("Caf\xe9 Tacvba - Ojal\xe1")},
            {9, TestSupport::streamTitleBlock("")},
        };
        server.serveIcy("/s", script);
        auto input = openInput(server.url("/s"), quickConfig(), false);
        QCOMPARE(input->open(), ErrorCode::Ok);

        const auto metaAfter = [&](std::size_t audioBytes) {
            // Block k follows audio byte (k + 1) × 1000; reading just past it makes it current.
            return QString::fromStdString(
                readBytes(*input, audioBytes) == std::string() ? std::string("<end>") : input->tags().meta);
        };
        // After 1500 bytes, block 0 (after byte 1000) has been passed.
        QCOMPARE(metaAfter(1500), "StreamTitle='Кино - Группа крови';");
        // Now at 4500 bytes, past blocks 1–3, which are all empty.
        QCOMPARE(metaAfter(3000), "StreamTitle='Кино - Группа крови';"); // empty blocks change nothing
        // Now at 6500 bytes, past block 5 (after byte 6000). Its Latin-1 bytes must come out as
        // UTF-8 to match.
        QCOMPARE(metaAfter(2000), "StreamTitle='Café Tacvba - Ojalá';");
        // Now at 10500 bytes, past block 9. A title that is empty, unlike an empty block, does
        // replace the old one.
        QCOMPARE(metaAfter(4000), "StreamTitle='';");
    }

    void slowReaderLosesNothingWhenTheBufferFills()
    {
        // An unpaced server fills the smallest buffer many times over while the reader dawdles.
        StreamServer server;
        IcyStreamScript script;
        // An odd length keeps loop boundaries from lining up with the 4000-byte metadata interval
        // or the read sizes.
        script.audio = patternAudio(70001);
        script.metaInterval = 4000;
        // Block 100 follows audio byte 101 × 4000 = 404000, well inside the 600000 bytes read.
        script.metadata = {{100, TestSupport::streamTitleBlock("Late")}};
        server.serveIcy("/s", script);
        InputConfig config = quickConfig();
        // A 64 KiB buffer is small next to 600000 bytes, so it fills repeatedly between the
        // reader's pauses.
        config.bufferBytes = 64 * 1024;
        auto input = openInput(server.url("/s"), config, false);
        QCOMPARE(input->open(), ErrorCode::Ok);

        std::string bytes;
        const std::size_t wanted = 600000;
        for (int round = 0; bytes.size() < wanted; ++round) {
            const std::string piece = readBytes(*input, std::min<std::size_t>(50000, wanted - bytes.size()));
            // An empty piece means the stream stopped early, which ends the test as a failure.
            QVERIFY(!piece.empty());
            bytes += piece;
            std::this_thread::sleep_for(20ms);
        }
        // A byte dropped while the buffer was full would shift everything after it and fail this
        // comparison.
        QVERIFY(bytes == looped(script.audio, wanted));
        QCOMPARE(QString::fromStdString(input->tags().meta), "StreamTitle='Late';");
    }

    void streamEndsOrFailsMidway_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::addColumn<long>("lastRead");
        QTest::addColumn<ErrorCode>("error");

        QTest::newRow("server closes") << false << 0L << ErrorCode::Ended;
        QTest::newRow("server stalls") << true << -1L << ErrorCode::Timeout;
    }

    void streamEndsOrFailsMidway()
    {
        QFETCH(bool, stall);
        QFETCH(long, lastRead);
        QFETCH(ErrorCode, error);
        StreamServer server;
        IcyStreamScript script;
        script.audio = patternAudio(4000);
        script.metaInterval = 1000;
        (stall ? script.stallAfter : script.closeAfter) = 10000;
        server.serveIcy("/s", script);
        InputConfig config = quickConfig();
        // One second bounds the wait for the stalled case.
        config.readTimeoutMs = 1000;

        auto input = openInput(server.url("/s"), config, false);
        QCOMPARE(input->open(), ErrorCode::Ok);
        QVERIFY(readBytes(*input, 10000) == looped(script.audio, 10000));
        const auto start = std::chrono::steady_clock::now();
        std::uint8_t byte;
        // A close gives 0 with Ended; a stall gives -1 with Timeout once readTimeoutMs passes.
        QCOMPARE(input->read(&byte, 1), lastRead);
        QCOMPARE(input->lastError(), error);
        // A far looser bound than the one-second time-out, so load cannot cause a spurious
        // failure.
        QVERIFY(secondsSince(start) < 20.0);
        QCOMPARE(input->read(&byte, 1), lastRead); // stays there
    }

    void openFails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<ErrorCode>("error");

        QTest::newRow("404") << "/missing" << ErrorCode::FileOpen;
        QTest::newRow("500 with body") << "/broken" << ErrorCode::FileOpen;
        QTest::newRow("html page") << "/page" << ErrorCode::NotAudio;
        QTest::newRow("html sent as audio") << "/disguised" << ErrorCode::NotAudio;
        QTest::newRow("redirect to file:") << "/to-file" << ErrorCode::Unstreamable;
        QTest::newRow("redirect loop") << "/loop" << ErrorCode::FileOpen;
        QTest::newRow("icy error status") << "/full" << ErrorCode::FileOpen;
        QTest::newRow("pls without usable entry") << "/nothing.pls" << ErrorCode::Playlist;
        QTest::newRow("m3u leading to a 404") << "/dead.m3u" << ErrorCode::FileOpen;
        QTest::newRow("ftp address") << "ftp://127.0.0.1/x.mp3" << ErrorCode::Unstreamable;
        QTest::newRow("file address") << "file:///etc/hostname" << ErrorCode::Unstreamable;
    }

    void openFails()
    {
        QFETCH(QString, path);
        QFETCH(ErrorCode, error);
        StreamServer server;
        server.serveStatus("/missing", "HTTP/1.1 404 Not Found");
        server.serveText("/broken", "oops", "text/plain", "HTTP/1.1 500 Internal Server Error");
        server.serveText("/page", "<html><body>Hello</body></html>", "text/html; charset=utf-8");
        // Leading blank lines and spaces before the DOCTYPE, under an audio type, show that the
        // body is inspected, not only the Content-Type.
        server.serveText("/disguised", "\r\n  <!DOCTYPE html><html></html>" + std::string(200, ' '),
                         "audio/mpeg");
        server.serveRedirect("/to-file", "file:///etc/hostname");
        // The redirect points to itself, so following it never reaches a response with a body.
        server.serveRedirect("/loop", "/loop");
        server.serveText("/full", "", "audio/mpeg", "ICY 401 Service Unavailable");
        // Neither entry is an http address: one is file:, the other rtsp:.
        server.serveText("/nothing.pls", "[playlist]\nFile1=file:///music/a.mp3\nFile2=rtsp://127.0.0.1/b\n",
                         "audio/x-scpls");
        // The m3u's only entry leads to the /missing route, which answers 404.
        server.serveText("/dead.m3u", "#EXTM3U\n" + server.url("/missing") + "\n", "audio/x-mpegurl");
        // Rows starting with '/' are paths on this server; the others are complete addresses
        // passed as they are.
        const std::string url = path.startsWith('/') ? server.url(path.toStdString()) : path.toStdString();

        auto input = openInput(url, quickConfig(), false);
        QCOMPARE(input->open(), error);
        QCOMPARE(input->lastError(), error);
        std::uint8_t byte;
        // After a failed open, read reports an error rather than an end.
        QCOMPARE(input->read(&byte, 1), -1L);
    }

    void refusedConnectionFailsToOpen()
    {
        std::string url;
        {
            // The server is destroyed at the end of this scope, so its port is no longer listening
            // when the input connects.
            StreamServer gone;
            url = gone.url("/stream");
        }
        auto input = openInput(url, quickConfig(), false);
        QCOMPARE(input->open(), ErrorCode::FileOpen);
    }

    void silentServerTimesOut()
    {
        StreamServer server;
        server.route("/silent", [](const TestSupport::StreamRequest &,
                                   TestSupport::StreamConnection &connection) { connection.stall(); });
        InputConfig config = quickConfig();
        // open waits on a server that accepts but never answers; this time-out is what must end
        // that wait.
        config.connectTimeoutMs = 1000;
        const auto start = std::chrono::steady_clock::now();
        auto input = openInput(server.url("/silent"), config, false);
        QCOMPARE(input->open(), ErrorCode::Timeout);
        QVERIFY(secondsSince(start) < 20.0);
    }

    void playlistsLeadToTheirFirstStream_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("pls by type") << "/listen";
        QTest::newRow("m3u by address, relative entry") << "/lists/radio.m3u";
        QTest::newRow("redirect to m3u") << "/go";
        QTest::newRow("address with a blank") << "/my list";
    }

    void playlistsLeadToTheirFirstStream()
    {
        QFETCH(QString, path);
        StreamServer server;
        IcyStreamScript script;
        script.audio = patternAudio(5000);
        script.metaInterval = 1000;
        server.serveIcy("/stream", script);
        // File1 is a file: entry and File2 points at /stream, so the one that can play is the
        // second.
        server.serveText("/listen",
                         "[playlist]\r\nFile1=file:///home/a.mp3\r\nFile2=" + server.url("/stream") +
                             "\r\nNumberOfEntries=2\r\n",
                         "audio/x-scpls");
        // The mms entry is passed over. ../stream resolves against /lists/ to /stream.
        server.serveText("/lists/radio.m3u", "#EXTM3U\n#EXTINF:-1,Radio\nmms://127.0.0.1/x\n../stream\n",
                         "text/plain");
        // After the redirect, the relative entry must resolve against the m3u's address, not /go.
        server.serveRedirect("/go", "/lists/radio.m3u");
        // The route is registered with %20, so the blank in the requested address must go out
        // percent-encoded.
        server.serveText("/my%20list", "[playlist]\nFile1=" + server.url("/stream") + "\n", "audio/x-scpls");

        auto input = openInput(server.url(path.toStdString()), quickConfig(), false);
        QCOMPARE(input->open(), ErrorCode::Ok);
        QVERIFY(readBytes(*input, 12000) == looped(script.audio, 12000));
        // Exactly one request shows the stream was opened once, with no probe followed by a
        // reconnect.
        QCOMPARE(server.requestCount("/stream"), std::size_t(1));
    }

    void playlistsNotFollowedWhenConfigured()
    {
        StreamServer server;
        server.serveText("/listen.pls", "[playlist]\nFile1=" + server.url("/stream") + "\n", "audio/x-scpls");
        InputConfig config = quickConfig();
        config.followPlaylists = false;
        auto input = openInput(server.url("/listen.pls"), config, false);
        // With following turned off, a playlist is not audio, so open fails with FileFormat and
        // never touches /stream.
        QCOMPARE(input->open(), ErrorCode::FileFormat);
        QCOMPARE(server.requestCount("/stream"), std::size_t(0));
    }

    void redirectToHttpIsFollowed()
    {
        StreamServer target;
        IcyStreamScript script;
        script.audio = patternAudio(3000);
        script.statusLine = "HTTP/1.0 200 OK";
        target.serveIcy("/live", script);
        StreamServer server;
        // The redirect crosses to a second server with status 301.
        server.serveRedirect("/radio", target.url("/live"), 301);

        auto input = openInput(server.url("/radio"), quickConfig(), false);
        QCOMPARE(input->open(), ErrorCode::Ok);
        QVERIFY(readBytes(*input, 9000) == looped(script.audio, 9000));
        // The tags describe the response that carries the audio, not the redirect.
        QCOMPARE(QString::fromStdString(input->tags().icyHeaders.front()), "HTTP/1.0 200 OK");
    }

    void abortReturnsPromptly_data()
    {
        QTest::addColumn<bool>("duringOpen");
        QTest::newRow("blocked in open") << true;
        QTest::newRow("blocked in read") << false;
    }

    void abortReturnsPromptly()
    {
        QFETCH(bool, duringOpen);
        // The count is taken before any server or input exists, so every thread started below must
        // have ended by the final check.
        const int threadsBefore = threadCount();
        {
            StreamServer server;
            server.route("/silent", [](const TestSupport::StreamRequest &,
                                       TestSupport::StreamConnection &connection) { connection.stall(); });
            IcyStreamScript script;
            script.audio = patternAudio(2000);
            // The stream sends 2000 bytes and then goes silent, so the next read must wait.
            script.stallAfter = 2000;
            server.serveIcy("/stalls", script);

            // Time-outs far beyond every wait below: a call or a teardown that waited on the
            // network could not end within them, however loaded the machine is.
            InputConfig config = quickConfig();
            config.connectTimeoutMs = 120000;
            config.readTimeoutMs = 120000;
            auto input = openInput(server.url(duringOpen ? "/silent" : "/stalls"), config, false);
            if (!duringOpen) {
                QCOMPARE(input->open(), ErrorCode::Ok);
                QCOMPARE(readBytes(*input, 2000).size(), std::size_t(2000));
            }
            auto blocked = std::async(std::launch::async, [&] {
                if (duringOpen) {
                    return long(input->open());
                }
                std::uint8_t byte;
                return input->read(&byte, 1);
            });
            // Still running after 300 ms shows the call really is blocked before abort() is
            // called.
            QCOMPARE(blocked.wait_for(300ms), std::future_status::timeout);
            input->abort();
            QVERIFY2(blocked.wait_for(30s) == std::future_status::ready,
                     "abort() did not wake the blocked call");
            // open returns its ErrorCode converted to long, while read returns -1.
            QCOMPARE(blocked.get(), duringOpen ? long(ErrorCode::Aborted) : -1L);
            QCOMPARE(input->lastError(), ErrorCode::Aborted);
            std::uint8_t byte;
            QCOMPARE(input->read(&byte, 1), -1L);

            const auto destroyStart = std::chrono::steady_clock::now();
            // Destroying the input must not wait out the 120-second time-outs.
            input.reset();
            QVERIFY2(secondsSince(destroyStart) < 30.0, "destroying an aborted input waited on the network");
            // The server sees its side of the connection close.
            QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), std::size_t(0), 5000);
        }
        // After the server's scope ends, its threads are gone too.
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 5000);
    }

    void destroyingAPlayingInputLeavesNoThread()
    {
        const int threadsBefore = threadCount();
        StreamServer server;
        IcyStreamScript script;
        script.audio = patternAudio(4000);
        // Pacing keeps the stream playing when each input is destroyed.
        script.byteRate = 16000;
        server.serveIcy("/s", script);
        // Each input is destroyed at the end of its round while still connected and playing.
        for (int round = 0; round < 3; ++round) {
            auto input = openInput(server.url("/s"), quickConfig(), false);
            QCOMPARE(input->open(), ErrorCode::Ok);
            QVERIFY(!readBytes(*input, 100).empty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), std::size_t(0), 5000);
        // Only the server's accepting thread is left.
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore + 1, 5000);
    }
};

// Runs the slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(AudioInputNetworkTest)
#include "tst_audioinputnetwork.moc"
