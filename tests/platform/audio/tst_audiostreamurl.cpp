/*
 * Plays streams opened by address against a local test server and checks what the library reports.
 * Each test function and data row gets a fresh server, and a library with only the null output and
 * a 5000 ms network time-out, made in init and reset in cleanup. Streams are made on a worker
 * thread through create() and played. Success is judged by hears440Hz, which waits for non-silent
 * frames at the null output and then looks for a 440 Hz tone in the captured samples. Failures are
 * judged by a zero handle plus the last error code, and several tests compare the library's thread
 * count before and after.
 */
#include "platform/audio/audiolibrary.h"
#include "tests/platform/audio/audiotestkit.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"

#include <QTcpServer>
#include <QTest>
#include <algorithm>
#include <future>

using namespace audio;
using namespace std::chrono_literals;
using TestSupport::StreamServer;

namespace {

// The same three flags for every stream here; prescan is set only when the address is an HLS
// playlist.
StreamFlags engineFlags(bool hls)
{
    StreamFlags flags;
    flags.status = true;
    flags.block = true;
    flags.autoFree = true;
    flags.prescan = hls;
    return flags;
}

// A loopback port with nobody listening.
int deadPort()
{
    // Port 0 lets the system pick a free port; closing the server again right after leaves that
    // port with no listener, which the dead-host row uses as an address that answers nothing.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// False both when the tag list is absent and when no entry equals wanted exactly; an entry that
// only contains it does not count.
bool contains(const std::optional<std::vector<std::string>> &list, const std::string &wanted)
{
    return list && std::find(list->begin(), list->end(), wanted) != list->end();
}

} // namespace

// Streams opened by address, end to end through the network input and the null output.
class TestAudioStreamUrl : public QObject
{
    Q_OBJECT

private:
    // Made fresh in init for every test function and data row, so no stream outlives its test.
    std::unique_ptr<Library> m_library;
    // Serves the routes each test sets up; openConnections and requestCount let a test see what
    // the library did on the wire.
    std::unique_ptr<StreamServer> m_server;

    // Creates on a worker thread, as the engine does, and returns handle and error.
    std::pair<Handle, ErrorCode> create(const std::string &url, bool hls = false)
    {
        // The lambda captures url and hls by reference, which holds only because result.get()
        // blocks until it returns; lastErrorCode is read on the same thread straight after the
        // create, with no other call between them.
        auto result = std::async(std::launch::async, [&] {
            const Handle handle = m_library->streamCreateUrl(url, engineFlags(hls));
            return std::make_pair(handle, Library::lastErrorCode());
        });
        return result.get();
    }

    bool hears440Hz(double seconds)
    {
        // At 44100 frames per second, 0.5 s asks for 22050 non-silent frames and 1.0 s for 44100.
        const auto frames = static_cast<std::uint64_t>(seconds * 44100);
        // Waits up to 20 s for that many frames before the samples are looked at at all.
        if (!QTest::qWaitFor([&] { return m_library->nullOutputStats()->nonSilentFrames >= frames; },
                             20000)) {
            return false;
        }
        // Non-silent output alone is not enough: the capture must also hold a 440 Hz component
        // with an amplitude over 0.03.
        const std::vector<float> output = m_library->nullOutputCapture(seconds);
        return AudioTestKit::toneAmplitude(output, 440.0) > 0.03;
    }

private slots:
    void init()
    {
        m_server = std::make_unique<StreamServer>();
        m_library = std::make_unique<Library>();
        // Only the null output, so no sound device is needed and what was played can be counted
        // and captured.
        QVERIFY(m_library->init({OutputKind::Null}));
        // cancelWhileConnecting tells a cancel from this time-out by the error code it ends with,
        // not by how long the wait took.
        m_library->setConfig(ConfigOption::NetTimeoutMs, 5000);
    }

    void cleanup()
    {
        m_library.reset();
        m_server.reset();
    }

    void icyStreamPlaysWithTags_data()
    {
        QTest::addColumn<int>("burstBytes");
        // The server sends 64 KiB at once on connect, then keeps to its byte rate.
        QTest::newRow("burst at connection") << 64 * 1024;
        // Zero burst: paced at the byte rate from the first byte, so the library must start from a
        // trickle.
        QTest::newRow("real-time pace from the first byte") << 0;
    }

    void icyStreamPlaysWithTags()
    {
        QFETCH(int, burstBytes);
        TestSupport::IcyStreamScript script;
        // Five seconds of sine as MP3; an empty result would leave nothing to play, so it is
        // checked before serving.
        script.audio = TestSupport::sineMp3(5.0);
        QVERIFY(!script.audio.empty());
        script.headers = {{"icy-name", "Jazz"}, {"icy-genre", "Swing"}};
        // A metadata block after every 8192 audio bytes, so the title arrives only once that much
        // audio has been sent.
        script.metaInterval = 8192;
        script.metadata[0] = TestSupport::streamTitleBlock("Artist - Song");
        script.burstBytes = static_cast<std::size_t>(burstBytes);
        script.byteRate = 16000;
        m_server->serveIcy("/live", script);

        // Taken before create, so the logged time covers connecting as well as decoding up to the
        // first sound.
        const auto started = std::chrono::steady_clock::now();
        const auto [stream, error] = create(m_server->url("/live"));
        QVERIFY2(stream != 0, describe(error).c_str());
        QVERIFY(m_library->channelPlay(stream));
        QVERIFY(hears440Hz(0.5));
        // Logged for reading only; no limit is checked on it.
        qInfo("ICY: create to first sound %lld ms",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         *m_library->nullOutputStats()->firstSound - started)
                                         .count()));

        // ICY header tags come back one entry per header, as "name: value".
        QVERIFY(contains(m_library->channelGetTags(stream, TagType::Icy), "icy-name: Jazz"));
        // Meta tags may come some time after the first sound, as they follow the metadata
        // interval; waits up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(m_library->channelGetTags(stream, TagType::Meta), 10000);
        const std::string meta = m_library->channelGetTags(stream, TagType::Meta)->front();
        QVERIFY2(meta.find("StreamTitle='Artist - Song';") != std::string::npos, meta.c_str());

        // Counted while the stream still plays, so freeing it must end at least one thread it
        // used.
        const int threads = AudioTestKit::threadCount();
        QVERIFY(m_library->streamFree(stream));
        QTRY_VERIFY(AudioTestKit::threadCount() < threads);
        // The server must also see its side of the connection closed, not only the library's
        // thread end.
        QTRY_COMPARE(m_server->openConnections(), std::size_t{0});
    }

    void hlsStreamPlaysWithExtinf()
    {
        TestSupport::HlsScript script;
        // Four one-second segments, each carrying the same title and artist attributes.
        for (const std::string &bytes : TestSupport::sineTsSegments(4, 1.0)) {
            script.segments.push_back({bytes, "title=\"Song\",artist=\"Band\""});
        }
        QVERIFY(!script.segments.front().bytes.empty());
        m_server->serveHls("/hls/", script);

        // true: prescan on for this playlist address.
        const auto [stream, error] = create(m_server->url("/hls/master.m3u8"), true);
        QVERIFY2(stream != 0, describe(error).c_str());
        QVERIFY(m_library->channelPlay(stream));
        QVERIFY(hears440Hz(1.0));
        // The EXTINF tags may appear only after playback has begun, so this waits up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(m_library->channelGetTags(stream, TagType::HlsExtinf), 10000);
        QVERIFY(m_library->streamFree(stream));
    }

    void failuresGiveErrorCodes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");

        QTest::newRow("404") << "/missing" << int(ErrorCode::FileOpen);
        // "dead" and "ftp" are not paths: the test body swaps in a whole address for them.
        QTest::newRow("dead host") << "dead" << int(ErrorCode::FileOpen);
        QTest::newRow("html page") << "/page" << int(ErrorCode::NotAudio);
        // An ftp address on the same server port: the scheme alone must make it fail as
        // unstreamable.
        QTest::newRow("not http") << "ftp" << int(ErrorCode::Unstreamable);
    }

    void failuresGiveErrorCodes()
    {
        QFETCH(QString, path);
        QFETCH(int, expected);

        // Both routes are set for every row, though each row uses at most one of them.
        m_server->serveStatus("/missing", "HTTP/1.1 404 Not Found");
        m_server->serveText("/page", "<!DOCTYPE html><html><body>Moved to our new player page.</body></html>",
                            "text/html");
        std::string url = m_server->url(path.toStdString());
        if (path == "dead") {
            url = "http://127.0.0.1:" + std::to_string(deadPort()) + "/stream";
        } else if (path == "ftp") {
            url = "ftp://127.0.0.1:" + std::to_string(m_server->port()) + "/stream.mp3";
        }

        // Counted before create; once a failed create returns, the count must come back to this,
        // given time.
        const int threads = AudioTestKit::threadCount();
        const auto [stream, error] = create(url);
        QCOMPARE(stream, Handle{0});
        QCOMPARE(int(error), expected);
        QTRY_COMPARE(AudioTestKit::threadCount(), threads);
    }

    // A server that accepts and never answers: a cancel from another thread ends the wait.
    void cancelWhileConnecting()
    {
        // stall keeps the connection open and never answers, so the create can end only by the
        // time-out or a cancel.
        m_server->route("/silent", [](const TestSupport::StreamRequest &, TestSupport::StreamConnection &c) {
            c.stall();
        });
        const int threads = AudioTestKit::threadCount();
        // Not through create(): that blocks on get(), and this future must stay pending while the
        // test thread cancels.
        auto result = std::async(std::launch::async, [this] {
            const Handle handle = m_library->streamCreateUrl(m_server->url("/silent"), engineFlags(false));
            return std::make_pair(handle, Library::lastErrorCode());
        });
        // Waits until the request has reached the server, so the cancel lands while the library
        // waits for an answer, not before it has connected.
        QTRY_COMPARE(m_server->requestCount("/silent"), std::size_t{1});
        // Still pending after 200 ms: the create really is blocked in that wait.
        QCOMPARE(result.wait_for(200ms), std::future_status::timeout);

        m_library->cancelPendingCreates();
        // The end is told by its error: a wait that ran into the network time-out would end with
        // a time-out, not as aborted. The wait is only a guard, far beyond any load.
        QCOMPARE(result.wait_for(60s), std::future_status::ready);
        QCOMPARE(result.get(), std::make_pair(Handle{0}, ErrorCode::Aborted));
        // The aborted create must leave no thread of its own behind.
        QTRY_COMPARE(AudioTestKit::threadCount(), threads);
    }
};

QTEST_GUILESS_MAIN(TestAudioStreamUrl)
#include "tst_audiostreamurl.moc"
