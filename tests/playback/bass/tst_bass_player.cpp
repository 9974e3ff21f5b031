/*
 * Runs one CBPlayer, built on a BASS engine that plays into the null output, against a local
 * stream server, and checks what its delegate hears: the order and count of play states, the
 * reported titles, and what reached the output or the server. init builds a fresh server, player
 * and RecordingDelegate for each test. cleanup detaches the delegate before it stops and destroys
 * the player, so a late state change never lands in a recorder that the next test resets.
 * playStation repeats the controller's stop, clear metadata, set URL and play steps. replacePlayer
 * swaps in a player with its own timing or network time-out. The single audio::Library member is
 * shared by every player, and its null output counters tell whether sound was rendered.
 */
#include "playback/core/moduleengine.h"
#include "playback/core/playerregistry.h"
#include "playback/engines/bass/cbplayer.h"
#include "playback/engines/builtinengines.h"
#include "tests/playback/bass/basstestsupport.h"
#include "tests/support/hostilestreams.h"
#include "tests/support/icyframingstations.h"
#include "tests/support/testenvironment.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <future>
#include <memory>

using namespace BassTestSupport;
using Playback::PlayState;

// Lets std::optional<QString> travel in QTest data columns and QCOMPARE, as the artist and track
// columns of playsAndReportsTitle need.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Gives the engine the null output, so the tests need no sound device and can read what was
// rendered from the library's null output statistics; the player gets no timing of its own here.
std::unique_ptr<CBPlayer> makePlayer(audio::Library &library)
{
    BassEngineConfig config;
    config.output = audio::OutputKind::Null;
    return std::make_unique<CBPlayer>(std::make_unique<BassEngine>(library, config));
}

// A player with its own timing and network time-out.
std::unique_ptr<CBPlayer> makePlayer(audio::Library &library, CBPlayer::Timing timing,
                                     int netTimeoutMs = 30000)
{
    BassEngineConfig config;
    config.output = audio::OutputKind::Null;
    config.netTimeoutMs = netTimeoutMs;
    return std::make_unique<CBPlayer>(std::make_unique<BassEngine>(library, config), timing);
}

// Server addresses come back as std::string, while the player takes a QUrl.
QUrl urlOf(const std::string &address)
{
    return QUrl(QString::fromStdString(address));
}

} // namespace

// Each slot runs with the server, player and recorder made fresh by init, while m_home, made in
// initTestCase, lasts for the whole run.
class BassPlayerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playsAndReportsTitle_data();
    void playsAndReportsTitle();
    void hlsStreamReportsExtinfTitle();
    void volumeAndEqualiserReachTheStream();
    void playRequestsAreDebounced();
    void stopCancelsPendingRequest();
    void stopWhileConnectingReportsNoPlaying();
    void stopWhileChannelStartsReportsNoPlaying();
    void quickSwitchingLeavesOneStream();
    void failedStartReportsStopped_data();
    void failedStartReportsStopped();
    void streamEndingByItselfReportsStoppedOnce();
    void newestStartWinsWithoutTheDebounce();
    void timeSpentLoadingCountsTowardsTheDebounce();
    void openWithoutAudioReportsStopped_data();
    void openWithoutAudioReportsStopped();
    void legacyTitlesReachTheListenerReadable_data();
    void legacyTitlesReachTheListenerReadable();
    void builtInEngineIsThisProcessCbPlayer();
    void icyFramingLosesNoSound_data();
    void icyFramingLosesNoSound();

private:
    void playStation(const std::string &address);
    // The player of this test gives way to one with this timing and network time-out (only one
    // engine at a time sets the shared library up).
    void replacePlayer(CBPlayer::Timing timing, int netTimeoutMs = 30000);

    // Created once in initTestCase, before any player exists, and kept until the run ends.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    // Shared by every player this test makes; it is declared before m_player, so it is destroyed
    // after the last player.
    audio::Library m_library;
    std::unique_ptr<TestSupport::StreamServer> m_server;
    std::unique_ptr<CBPlayer> m_player;
    // Reset in init by assignment rather than rebuilt, so its address stays the one the player was
    // given.
    RecordingDelegate m_delegate;
};

// Stops the run at once if the sine MP3 fixture comes back empty, since the stations served below
// play audio made from it.
void BassPlayerTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(!TestSupport::sineMp3().empty());
}

// The recorder is emptied before it is attached, so every test starts with no recorded states or
// titles.
void BassPlayerTest::init()
{
    m_server = std::make_unique<TestSupport::StreamServer>();
    m_player = makePlayer(m_library);
    m_delegate = RecordingDelegate();
    m_player->setDelegate(&m_delegate);
}

// Detaching first keeps the stopped state of this teardown out of the recorder; the player goes
// before the server it may still be connected to.
void BassPlayerTest::cleanup()
{
    m_player->setDelegate(nullptr);
    m_player->stop();
    m_player.reset();
    m_server.reset();
}

// The steps of the player controller's start, on this engine alone.
void BassPlayerTest::playStation(const std::string &address)
{
    // Stops any running or pending stream before the new URL is set, and clears custom metadata
    // left from an earlier station.
    m_player->stop();
    m_player->setCustomMetadata(std::nullopt, std::nullopt);
    m_player->setURL(urlOf(address));
    m_player->play();
}

// Destroys the old player before it builds the new one, so only one engine at a time works with
// m_library; the delegate is detached first, so that teardown records no states.
void BassPlayerTest::replacePlayer(CBPlayer::Timing timing, int netTimeoutMs)
{
    m_player->setDelegate(nullptr);
    m_player.reset();
    m_player = makePlayer(m_library, timing, netTimeoutMs);
    m_player->setDelegate(&m_delegate);
}

void BassPlayerTest::playsAndReportsTitle_data()
{
    QTest::addColumn<bool>("withMetadata");
    QTest::addColumn<std::optional<QString>>("artist");
    QTest::addColumn<std::optional<QString>>("track");

    // The station's name header is no track: it must not become artist "icy", track "name:…".
    QTest::newRow("name header only") << false << std::optional<QString>("") << std::optional<QString>();
    // The title is split at the hyphen without trimming, so the spaces around it stay with the
    // artist and the track.
    QTest::newRow("stream title") << true << std::optional<QString>("Artist ")
                                  << std::optional<QString>(" 100% Love");
}

void BassPlayerTest::playsAndReportsTitle()
{
    QFETCH(bool, withMetadata);
    QFETCH(std::optional<QString>, artist);
    QFETCH(std::optional<QString>, track);

    // Both rows send a name and a bitrate header; only the second row adds metadata blocks at an
    // interval of 8192 bytes.
    TestSupport::IcyStreamScript script = mp3Station({{"icy-name", "Jazz - Nonstop"}, {"icy-br", "128"}});
    if (withMetadata) {
        script.metaInterval = 8192;
        script.metadata[0] = TestSupport::streamTitleBlock("Artist - 100% Love");
    }
    m_server->serveIcy("/stream", script);
    m_player->setURL(urlOf(m_server->url("/stream")));
    m_player->play();

    // Buffering is reported synchronously inside play, before any network work, so it can be
    // compared without waiting.
    QCOMPARE(m_delegate.states, QList<PlayState>{PlayState::buffering});
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), 20000);
    // Each state is told once: buffering from the request until the stream is heard.
    QCOMPARE(m_delegate.states, (QList<PlayState>{PlayState::buffering, PlayState::playing}));
    QVERIFY(!m_player->isHLS());

    // Titles arrive asynchronously and may be told more than once, so only the latest is compared,
    // and QTRY retries it until it matches or 10 s pass.
    const auto lastTitleIsExpected = [&] {
        return !m_delegate.titles.isEmpty() && m_delegate.titles.last().artist == artist &&
               m_delegate.titles.last().track == track;
    };
    QTRY_VERIFY_WITH_TIMEOUT(lastTitleIsExpected(), 10000);
    // No title, not even a passing one, may take its artist from the name header.
    for (const RecordingDelegate::Title &title : std::as_const(m_delegate.titles))
        QVERIFY(!title.artist.value_or(QString()).startsWith(QLatin1String("icy")));

    // Sound reaches the output.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_library.nullOutputStats().value_or(audio::NullOutputStats()).nonSilentFrames > 0, 10000);
}

// Serves four one-second TS segments, each tagged in its EXTINF line with title and artist
// attributes; the player must treat this address as HLS and report Band and Song.
void BassPlayerTest::hlsStreamReportsExtinfTitle()
{
    TestSupport::HlsScript script;
    for (const std::string &segment : TestSupport::sineTsSegments(4, 1.0))
        script.segments.push_back({segment, R"(title="Song",artist="Band")"});
    QVERIFY(!script.segments.empty());
    m_server->serveHls("/hls/", script);
    playStation(m_server->url("/hls/master.m3u8"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), 20000);
    QVERIFY(m_player->isHLS());

    const auto reportedBandSong = [&] {
        return !m_delegate.titles.isEmpty() && m_delegate.titles.last().artist == QStringLiteral("Band") &&
               m_delegate.titles.last().track == QStringLiteral("Song");
    };
    QTRY_VERIFY_WITH_TIMEOUT(reportedBandSong(), 15000);
}

// Sets a twelve-band equaliser and the volume before play and checks that the opened stream
// carries them, then checks that changes made while playing reach the stream too.
void BassPlayerTest::volumeAndEqualiserReachTheStream()
{
    m_server->serveIcy("/stream", mp3Station());
    // Twelve distinct gains, so a band placed at the wrong index fails the comparison.
    const QList<float> gains = {6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5};
    m_player->setEqualizerPresset(gains);
    m_player->setVolume(0.25f);
    playStation(m_server->url("/stream"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), 20000);

    // inspect hands the library, stream and equaliser handles to the callback on the engine's
    // worker, and waitForIdle then blocks until that callback has run, so volume and bands are
    // filled before they are compared.
    const auto read = [this](std::optional<float> &volume, std::vector<audio::PeakEqBand> &bands) {
        m_player->engine().inspect([&](audio::Library &library, audio::Handle stream, audio::Handle eqDSP) {
            volume = library.channelGetAttribute(stream, audio::Attribute::Volume);
            bands.clear();
            // A band the library cannot read is left out, so a missing band shows up as a size
            // below 12.
            for (int i = 0; i < BassEngine::bandCount; ++i) {
                if (const auto band = library.fxGetPeakEqBand(eqDSP, i))
                    bands.push_back(*band);
            }
        });
        m_player->engine().waitForIdle();
    };

    std::optional<float> volume;
    std::vector<audio::PeakEqBand> bands;
    read(volume, bands);
    QCOMPARE(volume, std::optional<float>(0.25f));
    QCOMPARE(bands.size(), size_t(12));
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(bands[size_t(i)].gainDb, gains[i]);
        QCOMPARE(bands[size_t(i)].bandwidth, 0.3f);
    }

    // Changes while playing apply at once.
    m_player->setVolume(0.8f);
    m_player->setEqualizerPresset(QList<float>(12, -7.5f));
    read(volume, bands);
    QCOMPARE(volume, std::optional<float>(0.8f));
    QCOMPARE(bands.size(), size_t(12));
    QCOMPARE(bands[0].gainDb, -7.5f);
    QCOMPARE(bands[11].gainDb, -7.5f);
}

// Three play calls 150 ms apart must open the stream only once.
void BassPlayerTest::playRequestsAreDebounced()
{
    m_server->serveIcy("/stream", mp3Station());
    m_player->setURL(urlOf(m_server->url("/stream")));
    QElapsedTimer sinceLastRequest;
    for (int i = 0; i < 3; ++i) {
        m_player->play();
        // Restarted on each play, so it measures time from the last of the three requests.
        sinceLastRequest.start();
        QTest::qWait(150);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/stream"), std::size_t(1), 20000);
    // Read once the single request is seen: at least one second must lie between the last play and
    // that moment.
    QVERIFY2(sinceLastRequest.elapsed() >= 1000, qPrintable(QString::number(sinceLastRequest.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), 20000);
    // A further 1.5 s shows that no second request follows once playing.
    QTest::qWait(1500);
    QCOMPARE(m_server->requestCount("/stream"), std::size_t(1));
}

// A play stopped inside the debounce reaches no server and reports buffering and then stopped,
// nothing else.
void BassPlayerTest::stopCancelsPendingRequest()
{
    m_server->serveIcy("/stream", mp3Station());
    m_player->setURL(urlOf(m_server->url("/stream")));
    m_player->play();
    QTest::qWait(300);
    m_player->stop();
    QTest::qWait(2000);
    QCOMPARE(m_server->requestCount("/stream"), std::size_t(0));
    QCOMPARE(m_delegate.states, (QList<PlayState>{PlayState::buffering, PlayState::stopped}));

    // The pause between the debounce and the start is covered as well.
    QSignalSpy starts(m_player.get(), &CBPlayer::startingPlayback);
    // startingPlayback marks the end of the debounce; a stop right after it must still keep the
    // request off the server.
    m_player->play();
    QTRY_COMPARE_WITH_TIMEOUT(starts.size(), 1, 10000);
    m_player->stop();
    QTest::qWait(1000);
    QCOMPARE(m_server->requestCount("/stream"), std::size_t(0));
    QCOMPARE(m_delegate.last(), std::optional(PlayState::stopped));
}

void BassPlayerTest::stopWhileConnectingReportsNoPlaying()
{
    // Answers only after a while, as a slow station does.
    m_server->route("/slow",
                    [](const TestSupport::StreamRequest &, TestSupport::StreamConnection &connection) {
                        // When pause returns false the handler sends nothing and leaves.
                        if (!connection.pause(std::chrono::milliseconds(1500)))
                            return;
                        const std::string audio = TestSupport::sineMp3();
                        connection.send("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n");
                        connection.send(audio);
                        connection.stall();
                    });
    playStation(m_server->url("/slow"));
    // Stops once the server has the request, while its answer is still about 1.5 s away.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/slow"), std::size_t(1), 20000);
    m_player->stop();
    // 3 s covers the 1.5 s answer delay with room to spare, so a late playing state would have
    // been recorded by now.
    QTest::qWait(3000);
    QCOMPARE(m_delegate.count(PlayState::playing), 0);
    QCOMPARE(m_delegate.last(), std::optional(PlayState::stopped));
    // The engine must also drop its connection to the slow server, not just report stopped.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), std::size_t(0), 10000);
}

void BassPlayerTest::stopWhileChannelStartsReportsNoPlaying()
{
    // A slow start keeps the stream opening on the worker while the hold below is queued behind
    // it, so the channel start always lands after the hold, however loaded the machine is.
    TestSupport::IcyStreamScript slowStart = mp3Station();
    // No opening burst and 4000 bytes per second keep the open slow, as the comment above needs.
    slowStart.burstBytes = 0;
    slowStart.byteRate = 4000;
    m_server->serveIcy("/stream", slowStart);
    playStation(m_server->url("/stream"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/stream"), std::size_t(1), 20000);

    // Hold the engine's worker right after the stream is open, so that the channel start the
    // player asks for next waits behind it; stop meanwhile.
    const auto streamOpened = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> release;
    bool workerReleased = false;
    // std::exchange lets this run more than once without error: set_value on the same promise a
    // second time would throw, and the scope guard calls it again on every exit.
    const auto releaseWorker = [&] {
        if (!std::exchange(workerReleased, true))
            release.set_value();
    };
    // If a check fails before the worker is released, the guard still frees it, so cleanup does
    // not find the worker blocked in the callback.
    const auto releaseOnExit = qScopeGuard(releaseWorker);
    m_player->engine().inspect([streamOpened, released = release.get_future().share()](
                                   audio::Library &, audio::Handle, audio::Handle) {
        *streamOpened = true;
        released.wait();
    });
    QTRY_VERIFY_WITH_TIMEOUT(streamOpened->load(), 20000);
    QTest::qWait(200); // the player takes the opened stream and queues the channel start
    m_player->stop();
    // Released only after stop, so the queued channel start runs with the stop already requested.
    releaseWorker();

    QTest::qWait(1500);
    QCOMPARE(m_delegate.count(PlayState::playing), 0);
    QCOMPARE(m_delegate.last(), std::optional(PlayState::stopped));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), std::size_t(0), 10000);
}

// Picks four stations in a row, and after each switch only the newest stream may remain connected
// and playing.
void BassPlayerTest::quickSwitchingLeavesOneStream()
{
    const std::vector<std::string> stations = {"/a", "/b", "/c", "/d"};
    for (const std::string &path : stations)
        m_server->serveIcy(path, mp3Station());

    playStation(m_server->url("/a"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), 20000);
    // Each station picked while the one before is still starting.
    for (const std::string path : {"/b", "/c"}) {
        playStation(m_server->url(path));
        // A request count of 1 shows that each station began connecting before the next one was
        // picked.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(path), std::size_t(1), 20000);
    }
    playStation(m_server->url("/d"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), 20000);
    // Gives any stale start from /b or /c 1.5 s to show itself as a state change or an extra
    // connection.
    QTest::qWait(1500);

    QCOMPARE(m_delegate.last(), std::optional(PlayState::playing));
    // Exactly one connection must stay open, and the last request the server saw must be for /d.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), std::size_t(1), 10000);
    QCOMPARE(m_server->requests().back().path, std::string("/d"));
}

void BassPlayerTest::failedStartReportsStopped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("dead host") << "dead";
    QTest::newRow("not found") << "missing";
    QTest::newRow("web page") << "page";
}

void BassPlayerTest::failedStartReportsStopped()
{
    QFETCH(QString, kind);
    // The page is served in every row; the missing row asks for /missing, which has no route, and
    // the dead row uses deadAddress instead of the server.
    m_server->serveText("/page", "<html><body>" + std::string(8192, 'x') + "</body></html>", "text/html");
    const std::string address =
        kind == QLatin1String("dead") ? deadAddress() : m_server->url("/" + kind.toStdString());

    // Threads of a warm engine: its worker and the output.
    m_player->engine().waitForIdle();
    // The later check allows no more threads than this count, so any thread the failed start opens
    // must have ended by then.
    const int threadsBefore = threadCount();

    playStation(address);
    // The count includes the stopped state from playStation's opening stop together with the one
    // the failure reports.
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.count(PlayState::stopped), 2, 40000);
    QCOMPARE(m_delegate.count(PlayState::playing), 0);
    QCOMPARE(m_delegate.last(), std::optional(PlayState::stopped));
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 10000);

    // The engine is ready for the next station.
    m_server->serveIcy("/stream", mp3Station());
    playStation(m_server->url("/stream"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), 20000);
}

void BassPlayerTest::streamEndingByItselfReportsStoppedOnce()
{
    TestSupport::IcyStreamScript script = mp3Station();
    // Two seconds of audio at 128 kbit/s, not looped, so the stream runs out by itself.
    script.audio = TestSupport::sineMp3(2.0, 128);
    script.loop = false;
    m_server->serveIcy("/short", script);
    playStation(m_server->url("/short"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), 20000);
    // Counted once playing, so stops reported earlier, such as the one from playStation, are left
    // out.
    const qsizetype stopsBefore = m_delegate.count(PlayState::stopped);

    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::stopped), 20000);
    // Gives a duplicate stopped state 2.5 s to arrive; the count must have grown by exactly one.
    QTest::qWait(2500);
    QCOMPARE(m_delegate.count(PlayState::stopped), stopsBefore + 1);
    QCOMPARE(m_delegate.last(), std::optional(PlayState::stopped));
}

void BassPlayerTest::newestStartWinsWithoutTheDebounce()
{
    m_server->serveIcy("/a", mp3Station());
    m_server->serveIcy("/b", mp3Station());
    CBPlayer::Timing timing;
    timing.debounce = std::chrono::milliseconds(0);
    timing.startPause = std::chrono::milliseconds(1500); // wide enough to start again inside it
    replacePlayer(timing);
    CBPlayer *player = m_player.get();
    // Created after replacePlayer, so it watches the new player.
    QSignalSpy starts(player, &CBPlayer::startingPlayback);

    player->setURL(urlOf(m_server->url("/a")));
    player->play();
    QVERIFY(starts.wait(10000));
    // The second play comes inside /a's 1.5 s start pause, so /a's start is superseded before it
    // reaches the server: /a must see no request at all, and playing is told only once.
    player->setURL(urlOf(m_server->url("/b")));
    player->play();
    QVERIFY(starts.wait(10000));

    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), 20000);
    QCOMPARE(m_server->requestCount("/b"), std::size_t(1));
    QCOMPARE(m_server->requestCount("/a"), std::size_t(0));
    QCOMPARE(m_delegate.count(PlayState::playing), 1);
}

void BassPlayerTest::timeSpentLoadingCountsTowardsTheDebounce()
{
    m_server->serveIcy("/stream", mp3Station());
    CBPlayer::Timing timing;
    // Ten minutes, so any start seen within this test can come only from the time credited to the
    // request.
    timing.debounce = std::chrono::minutes(10);
    replacePlayer(timing);
    CBPlayer *player = m_player.get();
    QSignalSpy starts(player, &CBPlayer::startingPlayback);
    player->setURL(urlOf(m_server->url("/stream")));

    // A request that already waited the whole debounce (its engine's module was loading) starts now.
    player->playRequestedEarlier(std::chrono::minutes(10));
    QVERIFY(starts.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), 20000);

    // The next request waits the whole debounce again.
    player->stop();
    // A fresh play counts from now: after 1 s only the first start has been seen and the state is
    // still buffering.
    player->play();
    QTest::qWait(1000);
    QCOMPARE(starts.count(), 1);
    QCOMPARE(m_delegate.last(), std::optional(PlayState::buffering));
}

void BassPlayerTest::openWithoutAudioReportsStopped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("headers trickle") << "headers";
    QTest::newRow("live playlist without segments") << "hls";
}

// The open gives up after the network time-out; the listener sees the station stop.
void BassPlayerTest::openWithoutAudioReportsStopped()
{
    QFETCH(QString, kind);
    std::string address = m_server->url("/stream");
    // The headers row trickles its response at 100 ms steps; the hls row serves a live playlist
    // that holds no segments.
    if (kind == QLatin1String("headers")) {
        TestSupport::serveTrickle(*m_server, "/stream", TestSupport::Trickle::Headers, std::string(),
                                  std::chrono::milliseconds(100));
    } else {
        TestSupport::serveDeadLiveHls(*m_server, "/live/index.m3u8", TestSupport::DeadLiveHls::NoSegments);
        address = m_server->url("/live/index.m3u8");
    }
    // A 1.5 s network time-out brings the failure well inside the 30 s wait; the player is
    // replaced before the spy is made, so the spy watches the new one.
    replacePlayer(CBPlayer::Timing(), 1500);
    QSignalSpy failures(m_player.get(), &CBPlayer::streamFailed);

    m_player->setURL(urlOf(address));
    m_player->play();
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::stopped), 30000);
    QCOMPARE(m_delegate.states, (QList<PlayState>{PlayState::buffering, PlayState::stopped}));
    // streamFailed fires once, and its first argument is the error code, here Timeout.
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.front().front().toInt(), int(audio::ErrorCode::Timeout));
}

void BassPlayerTest::legacyTitlesReachTheListenerReadable_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("track");

    // The bytes are not UTF-8 and must still reach the listener as the given text, with the spaces
    // around the hyphen kept.
    QTest::newRow("windows-1251") << QByteArray(
                                         "\xCA\xE8\xED\xEE - \xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8")
                                  << "Кино "
                                  << " Группа крови";
    // The escape byte is dropped but the characters after it stay, and CR and LF each come out as
    // a space, which gives the two spaces after Song.
    QTest::newRow("control characters") << QByteArray("Band\x1B[2J - Song\r\n") << "Band[2J "
                                        << " Song  ";
}

void BassPlayerTest::legacyTitlesReachTheListenerReadable()
{
    QFETCH(QByteArray, title);
    QFETCH(QString, artist);
    QFETCH(QString, track);
    TestSupport::IcyStreamScript script = mp3Station();
    script.metaInterval = 8192;
    script.metadata[0] = TestSupport::streamTitleBlock(title.toStdString());
    m_server->serveIcy("/stream", script);
    playStation(m_server->url("/stream"));

    const auto reported = [&] {
        return !m_delegate.titles.isEmpty() && m_delegate.titles.last().artist == artist &&
               m_delegate.titles.last().track == track;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reported(), 20000);
}

void BassPlayerTest::builtInEngineIsThisProcessCbPlayer()
{
    qputenv("PELLARIN_AUDIO_OUTPUT", "null");
    // Unregisters all three engine types on every exit, so no engine registered here outlives this
    // test.
    const auto unregister = qScopeGuard([] {
        for (TypePlayer type : {TypePlayer::cbPlayer, TypePlayer::asPlayer, TypePlayer::frPlayer})
            PlayerRegistry::unregisterEngine(type);
    });
    registerBuiltInEngines();
    auto *engine = qobject_cast<ModuleEngine *>(PlayerRegistry::engine(TypePlayer::cbPlayer));
    QVERIFY(engine);
    QVERIFY(engine->isEqualizerAvailable());

    // Its module is the library this test links: loading it brings no second engine.
    m_server->serveIcy("/stream", mp3Station());
    RecordingDelegate delegate;
    engine->setDelegate(&delegate);
    engine->setURL(urlOf(m_server->url("/stream")));
    engine->play();
    // Polled, because loadedEngine is null until the module has finished loading after play.
    QTRY_VERIFY_WITH_TIMEOUT(engine->loadedEngine(), 20000);
    // The loaded engine must be the process-wide CBPlayer::shared() instance, not a second player.
    QCOMPARE(engine->loadedEngine(), static_cast<BasePlayer *>(CBPlayer::shared()));
    engine->stop();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.last(), std::optional(PlayState::stopped), 10000);
    // Detached before the local recorder goes out of scope.
    engine->setDelegate(nullptr);
}

void BassPlayerTest::icyFramingLosesNoSound_data()
{
    TestSupport::addIcyFramingRows();
    TestSupport::addIcyChangingFramingRows();
}

// A station whose head gives an interval, framed by it with blocks of any content, at any interval,
// with blocks that slip or framing that begins or stops midway, or not framed at all: its whole
// sound plays, without a stall, until its server closes the connection, and every title it sends
// is told.
void BassPlayerTest::icyFramingLosesNoSound()
{
    QFETCH(double, seconds);
    m_server->serveIcy("/station", TestSupport::icyFramingStationOfRow(seconds));
    // Stops first and then replaces the recorder, so that stop is not among this run's states; the
    // null output is reset, so its counts belong to this station alone.
    m_player->stop();
    m_library.resetNullOutput();
    m_delegate = RecordingDelegate();
    m_player->setURL(urlOf(m_server->url("/station")));
    m_player->play();
    std::uint64_t soundFrames = 0; // the output's counters go with it when it rests after the end
    // Runs on each QTRY retry and keeps the highest count seen, since a later read may be lower or
    // absent.
    const auto ended = [&] {
        if (const auto stats = m_library.nullOutputStats())
            soundFrames = std::max(soundFrames, stats->nonSilentFrames);
        return m_delegate.last() == PlayState::stopped;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);

    // Frames divided by the output rate give seconds of sound; if the rate were 48000, 144000
    // frames would be 3.0 s.
    const double sound = double(soundFrames) / audio::Library::outputSampleRate;
    TestSupport::verifyIcyFramingRun(m_delegate, sound, seconds);
}

QTEST_GUILESS_MAIN(BassPlayerTest)
#include "tst_bass_player.moc"
