// The media-player engine and its core on GStreamer's playbin, into a sink that takes the sound at
// playback pace, against stream servers on 127.0.0.1.

#include "platform/gstplayer/mediastream.h"
#include "playback/core/enginequit.h"
#include "tests/playback/fr/frenginetest.h"
#include "tests/support/hostilestreams.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"
#include "tests/support/testenvironment.h"

#include <QScopeGuard>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

using FRTest::streamTimeout;
using FRTest::urlOf;
using PlayState = Playback::PlayState;

namespace {

// Records the core's own reports and passes them on to the engine.
class CoreRecorder : public FRadioPlayerDelegate
{
public:
    // Wraps the engine so every report from the core reaches it unchanged, while this recorder
    // keeps its own list of player states and raw titles. next is dereferenced on each report
    // without a check, so it must be non-null and must outlive the recorder's time as the core's
    // delegate.
    explicit CoreRecorder(FRadioPlayerDelegate *next)
        : m_next(next)
    {}

    // Appends before forwarding, so states holds each player state in the order the core reported
    // it, even if the engine's handling fails a check.
    void radioPlayerPlayerStateDidChange(FRadioPlayer *player, FRadioPlayerState state) override
    {
        states.append(state);
        m_next->radioPlayerPlayerStateDidChange(player, state);
    }
    // Playback states are only forwarded. The tests read them from the engine's delegate and from
    // m_core->playbackState() instead.
    void radioPlayerPlaybackStateDidChange(FRadioPlayer *player, FRadioPlaybackState state) override
    {
        m_next->radioPlayerPlaybackStateDidChange(player, state);
    }
    void radioPlayerMetadataDidChange(FRadioPlayer *player, const std::optional<QString> &artist,
                                      const std::optional<QString> &track) override
    {
        m_next->radioPlayerMetadataDidChange(player, artist, track);
    }
    // Keeps every raw value, nullopt included, so a test can check that the unsplit title reached
    // the core before the engine split it into artist and track.
    void radioPlayerRawMetadataDidChange(FRadioPlayer *player,
                                         const std::optional<QString> &rawValue) override
    {
        rawTitles.append(rawValue);
        m_next->radioPlayerRawMetadataDidChange(player, rawValue);
    }

    // Public so the test reads it directly. It only grows while this recorder is the core's
    // delegate.
    QList<FRadioPlayerState> states;
    QList<std::optional<QString>> rawTitles;

private:
    // Not owned: the engine comes from the fixture and is kept alive by m_engine.
    FRadioPlayerDelegate *m_next;
};

// Builds the HLS script shared by the play and end-of-stream tests from sineTsSegments(4, 1.0).
// Each segment is paired with an empty string, and the live and crlf flags are copied onto the
// script unchanged.
TestSupport::HlsScript hlsStation(bool live, bool crlf)
{
    TestSupport::HlsScript script;
    for (const std::string &segment : TestSupport::sineTsSegments(4, 1.0))
        script.segments.push_back({segment, ""});
    script.live = live;
    script.crlf = crlf;
    return script;
}

} // namespace

// Each slot drives the engine, its core (m_core), a stream server (m_server) and the recording
// delegate (m_delegate) that FRTest::EngineTest provides, and checks the states the engine
// reports.
class FRMediaPlayerTest : public FRTest::EngineTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void playsStreams_data();
    void playsStreams();
    void unplayableAddressEndsStopped_data();
    void unplayableAddressEndsStopped();
    void endOfStreamReportsStopped_data();
    void endOfStreamReportsStopped();
    void failureIsToldOnlyWhileItsPlayStands_data();
    void failureIsToldOnlyWhileItsPlayStands();
    void volumeSetBeforeThePlayerHolds();
    void sameAddressReloadsAndStoppedItemResumes();
    void stopWhileLoadingPlaysNothing();
    void answersWhileAStreamingThreadIsBusy_data();
    void answersWhileAStreamingThreadIsBusy();
    void stallAfterSoundBuffersUntilRefilled();
    void trickleAfterSoundReportsBuffering();
    void idleEngineBehaviour();
    void titlesArePercentDecoded_data();
    void titlesArePercentDecoded();
};

// QTest runs init before each test function and each of its data rows, so every row starts with a
// fresh engine and an empty state record.
void FRMediaPlayerTest::init()
{
    startEngine();
}

// Runs after each row, so the engine a row started never carries into the next one.
void FRMediaPlayerTest::cleanup()
{
    stopEngine();
}

// kind picks the route served; artist and track are the split title expected from the engine,
// nullopt where the stream carries none.
void FRMediaPlayerTest::playsStreams_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<std::optional<QString>>("artist");
    QTest::addColumn<std::optional<QString>>("track");

    // The raw title is "Artist - Song (Live)". The expected track "Song " keeps the space that
    // stood before the bracketed part, so the comparison is exact, space included.
    QTest::newRow("ICY stream with a title")
        << "icy" << std::optional<QString>("Artist") << std::optional<QString>("Song ");
    // The zeros its first box's size opens with are the body's own.
    QTest::newRow("MP4 body") << "mp4" << std::optional<QString>() << std::optional<QString>();
    // The HLS rows differ only in the crlf flag passed to hlsStation, and neither row expects a
    // title.
    QTest::newRow("live HLS") << "hls" << std::optional<QString>() << std::optional<QString>();
    QTest::newRow("live HLS, CRLF playlists")
        << "hls-crlf" << std::optional<QString>() << std::optional<QString>();
}

void FRMediaPlayerTest::playsStreams()
{
    QFETCH(QString, kind);
    QFETCH(std::optional<QString>, artist);
    QFETCH(std::optional<QString>, track);

    // Must be declared before the branches but installed only after setURL, because the engine
    // makes itself the core's delegate there. Installing it earlier would get it replaced.
    CoreRecorder core(m_engine.get());
    std::string address;
    if (kind == QLatin1String("icy")) {
        TestSupport::IcyStreamScript script = BassTestSupport::mp3Station({{"icy-name", "Jazz - Nonstop"}});
        // Sets the script's metadata interval to 8192 and puts the title block into its first
        // metadata slot.
        script.metaInterval = 8192;
        script.metadata[0] = TestSupport::streamTitleBlock("Artist - Song (Live)");
        m_server->serveIcy("/stream", script);
        address = m_server->url("/stream");
    } else if (kind == QLatin1String("mp4")) {
        TestSupport::IcyStreamScript script = BassTestSupport::mp3Station();
        // A plain HTTP status line and an MP4 content type, with a body made of the init part
        // followed by every fragment in order. loop is false, so the body is sent once and then
        // ends.
        script.statusLine = "HTTP/1.0 200 OK";
        script.contentType = "audio/mp4";
        const TestSupport::Fmp4Hls fragments = TestSupport::sineFmp4Hls(5, 1.0);
        script.audio = fragments.init;
        for (const std::string &fragment : fragments.segments)
            script.audio += fragment;
        script.loop = false;
        m_server->serveIcy("/stream.mp4", script);
        address = m_server->url("/stream.mp4");
    } else {
        // Live playlist for both HLS rows; CRLF line endings only for the "hls-crlf" row.
        m_server->serveHls("/hls/", hlsStation(true, kind == QLatin1String("hls-crlf")));
        address = m_server->url("/hls/master.m3u8");
    }
    m_engine->setURL(urlOf(address));
    m_core->setDelegate(&core); // after the engine made itself the core's delegate
    m_engine->play();

    // Waits until the last reported state is playing. The run must then have opened with
    // buffering, reached playing exactly once and never passed through stopped.
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    QCOMPARE(m_delegate.states.first(), PlayState::buffering);
    QCOMPARE(m_delegate.states.count(PlayState::playing), 1);
    QVERIFY(!reported(PlayState::stopped));

    QCOMPARE(m_core->playbackState(), FRadioPlaybackState::playing);
    // Either state is accepted as evidence that the core finished loading.
    QVERIFY(core.states.contains(FRadioPlayerState::readyToPlay) ||
            core.states.contains(FRadioPlayerState::loadingFinished));
    QVERIFY(m_core->state() != FRadioPlayerState::error);
    // The sound reaches the output.
    QTRY_VERIFY_WITH_TIMEOUT(m_core->playerItem() && m_core->playerItem()->firstSound(), streamTimeout);

    // Only the ICY row sets an expected artist; the other rows end at the sound check.
    if (artist) {
        const auto titleArrived = [&] {
            return !m_delegate.titles.isEmpty() && m_delegate.titles.last().artist == artist &&
                   m_delegate.titles.last().track == track;
        };
        QTRY_VERIFY_WITH_TIMEOUT(titleArrived(), streamTimeout);
        // The core itself got the whole title, before it was split.
        QVERIFY(core.rawTitles.contains(std::optional<QString>("Artist - Song (Live)")));
    }
    // Hands the core back to the engine before the recorder goes out of scope, so the core never
    // keeps a pointer to a destroyed delegate.
    m_core->setDelegate(m_engine.get());
}

// Four ways for an address to be unplayable: an unserved path, a page that is not audio, a dead
// address and a non-web scheme.
void FRMediaPlayerTest::unplayableAddressEndsStopped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("404") << "404";
    QTest::newRow("HTML page") << "html";
    QTest::newRow("nothing listens") << "dead";
    QTest::newRow("not a web address") << "ftp";
}

void FRMediaPlayerTest::unplayableAddressEndsStopped()
{
    QFETCH(QString, kind);
    std::string address;
    if (kind == QLatin1String("404")) {
        // No route is ever set up for /missing in this test.
        address = m_server->url("/missing");
    } else if (kind == QLatin1String("html")) {
        m_server->serveText("/page", "<html><body><h1>Our radio</h1></body></html>", "text/html");
        address = m_server->url("/page");
    } else if (kind == QLatin1String("dead")) {
        address = BassTestSupport::deadAddress();
    } else {
        // Never served by any server; only the scheme differs from a stream address.
        address = "ftp://127.0.0.1/stream.mp3";
    }

    // Playing before, so a failure that is not reported would leave "playing" in place.
    m_server->serveIcy("/stream", BassTestSupport::mp3Station());
    // Reaching playing first means a failure the engine did not report would leave "playing" as
    // the last state. Clearing the list leaves only the second play's states.
    play(m_server->url("/stream"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    m_delegate.states.clear();

    play(address);
    // The core must land in error, the engine must report stopped and never playing, and the core
    // must drop its media player.
    QTRY_COMPARE_WITH_TIMEOUT(m_core->state(), FRadioPlayerState::error, streamTimeout);
    QTRY_COMPARE(m_delegate.last(), std::optional(PlayState::stopped));
    QVERIFY(!reported(PlayState::playing));
    QVERIFY(!m_core->mediaPlayer());
}

// Two streams that end on their own: an ICY body that closes, and an HLS playlist with an end.
void FRMediaPlayerTest::endOfStreamReportsStopped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("ICY stream closes") << "icy";
    QTest::newRow("HLS with an end") << "hls";
}

// A stream that ends normally must be reported as stopped after playing, with the core stopped
// rather than in error.
void FRMediaPlayerTest::endOfStreamReportsStopped()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("icy")) {
        TestSupport::IcyStreamScript script;
        script.audio = TestSupport::sineMp3(1.0, 128);
        script.loop = false;
        m_server->serveIcy("/short", script);
        play(m_server->url("/short"));
    } else {
        TestSupport::HlsScript script = hlsStation(false, false);
        // Keeps the first two of the four segments, and live is false, so the playlist is short
        // and closed.
        script.segments.resize(2);
        m_server->serveHls("/vod/", script);
        play(m_server->url("/vod/master.m3u8"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(reported(PlayState::playing), streamTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::stopped), streamTimeout);
    QCOMPARE(m_core->playbackState(), FRadioPlaybackState::stopped);
    QVERIFY(m_core->state() != FRadioPlayerState::error);
}

// failure picks how the play fails, then what the listener does right after, failures how many
// failures the engine should report, and last the final reported state.
void FRMediaPlayerTest::failureIsToldOnlyWhileItsPlayStands_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("then"); // what the listener does right after the core's report
    QTest::addColumn<int>("failures");
    QTest::addColumn<PlayState>("last");

    // In these rows the engine reports a failure only when the listener does nothing: a new play
    // or a stop made before the report arrives cancels it, and failures is 0.
    QTest::newRow("stream ends") << "ends"
                                 << "nothing" << 1 << PlayState::stopped;
    QTest::newRow("stream ends, then a new station") << "ends"
                                                     << "play" << 0 << PlayState::playing;
    QTest::newRow("stream ends, then a stop") << "ends"
                                              << "stop" << 0 << PlayState::stopped;
    QTest::newRow("stream cannot be opened") << "unplayable"
                                             << "nothing" << 1 << PlayState::stopped;
    QTest::newRow("stream cannot be opened, then a new station") << "unplayable"
                                                                 << "play" << 0 << PlayState::playing;
}

// Checks that a failure the core reports is passed on by the engine only if no newer play or stop
// has replaced the play that failed.
void FRMediaPlayerTest::failureIsToldOnlyWhileItsPlayStands()
{
    QFETCH(QString, failure);
    QFETCH(QString, then);
    QFETCH(int, failures);
    QFETCH(PlayState, last);

    m_server->serveIcy("/next", BassTestSupport::mp3Station());
    TestSupport::IcyStreamScript shortStream;
    shortStream.audio = TestSupport::sineMp3(1.0, 128);
    shortStream.loop = false;
    m_server->serveIcy("/short", shortStream);

    // The listener acts on the turn after the core's report, which comes before the turn on which
    // the engine reports the failure: the failure reaches the engine once the listener has acted.
    bool acted = false;
    // Set in the "ends" case to show the stream really played sound before it ended, rather than
    // failing to start.
    bool soundedFirst = false;
    // Runs once, however many matching reports arrive. Clearing the states inside it makes last()
    // reflect only what happens after the listener acted.
    const auto act = [&] {
        if (acted)
            return;
        acted = true;
        soundedFirst = m_core->playerItem() && m_core->playerItem()->outputStats().soundSeconds > 0.0;
        m_delegate.states.clear();
        if (then == QLatin1String("play"))
            play(m_server->url("/next"));
        else if (then == QLatin1String("stop"))
            m_engine->stop();
    };
    // Context object for the queued connections below. The slots therefore run on a later
    // event-loop turn, and are dropped with listener when the test returns.
    QObject listener; // goes first, with whatever it has yet to handle
    if (failure == QLatin1String("ends")) {
        // The core's playback state goes from stopped to playing, and back to stopped at the end.
        connect(
            m_core.get(), &FRadioPlayer::playbackStateChanged, &listener,
            [&] {
                // The first change takes the playback state to playing; only the later change back
                // to stopped counts as the end.
                if (m_core->playbackState() == FRadioPlaybackState::stopped)
                    act();
            },
            Qt::QueuedConnection);
        // The one-second stream with no loop, which ends after its sound.
        play(m_server->url("/short"));
    } else {
        connect(
            m_core.get(), &FRadioPlayer::stateChanged, &listener,
            [&] {
                // Only the move into error triggers the action; earlier loading states pass
                // through.
                if (m_core->state() == FRadioPlayerState::error)
                    act();
            },
            Qt::QueuedConnection);
        // /missing is never routed, so the open fails.
        play(m_server->url("/missing"));
    }
    // Waits for the listener first, then for the final state and failure count the row expects.
    QTRY_VERIFY_WITH_TIMEOUT(acted, streamTimeout);
    if (failure == QLatin1String("ends"))
        QVERIFY(soundedFirst);
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(last), streamTimeout);
    QTRY_COMPARE(m_delegate.failures, failures);
    if (then == QLatin1String("play")) {
        // After "play" the core holds the new station's address and is playing it.
        QCOMPARE(m_core->radioURL(), std::optional(urlOf(m_server->url("/next"))));
        QVERIFY(m_core->isPlaying());
    }
    // Nothing more was on its way.
    TestSupport::settle();
    QCOMPARE(m_delegate.failures, failures);
    QCOMPARE(m_delegate.last(), std::optional(last));
}

// Checks that a volume set while the stream still loads is held and applied once it plays, and
// carried over to a later player.
void FRMediaPlayerTest::volumeSetBeforeThePlayerHolds()
{
    m_server->serveIcy("/stream", BassTestSupport::mp3Station());
    // The controller's order: address, play, then the volume while the stream still loads.
    m_engine->setURL(urlOf(m_server->url("/stream")));
    m_engine->play();
    // Set while the stream still loads: the core has no volume yet (checked just below) and
    // applies it once the stream plays.
    m_engine->setVolume(0.3f);
    // 1.5 is above the range the engine accepts, so 0.3 stays the pending value.
    m_engine->setVolume(1.5f); // out of range: ignored
    QVERIFY(!m_core->volume());
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    QCOMPARE(m_core->volume(), std::optional(0.3f));
    QCOMPARE(float(m_core->playerItem()->volume()), 0.3f);
    // The engine's own volume() is not changed by setVolume; only the core's value is.
    QCOMPARE(m_engine->volume(), 1.0f); // the interface's own field stays

    // A new start makes a new player, which plays at the same volume; a valid value applies at once.
    m_delegate.states.clear();
    // A second play builds a new item, which takes the core's remembered 0.3.
    m_engine->play();
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    QCOMPARE(float(m_core->playerItem()->volume()), 0.3f);
    // With a player in place the value reaches the core and the item immediately, without waiting
    // for an event turn.
    m_engine->setVolume(0.4f);
    QCOMPARE(m_core->volume(), std::optional(0.4f));
    QCOMPARE(float(m_core->playerItem()->volume()), 0.4f);
}

// Checks that playing the same address again reloads it from the server, and that the core's own
// stop and play keep and reuse its item.
void FRMediaPlayerTest::sameAddressReloadsAndStoppedItemResumes()
{
    m_server->serveIcy("/stream", BassTestSupport::mp3Station());
    play(m_server->url("/stream"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    const auto firstItem = m_core->playerItem();

    m_delegate.states.clear();
    // The same address is not reused: the engine goes through buffering again with a new item and
    // a second request to /stream.
    m_engine->play(); // the same address again: loaded from scratch
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    QCOMPARE(m_delegate.states.first(), PlayState::buffering);
    QVERIFY(m_core->playerItem() != firstItem);
    QCOMPARE(m_server->requestCount("/stream"), std::size_t(2));

    // The core keeps its stream across a stop and plays it again on play.
    const auto item = m_core->playerItem();
    // The core's own stop keeps the item but closes the connection; a later play reopens it,
    // making the third request to /stream.
    m_core->stop();
    QCOMPARE(m_core->playbackState(), FRadioPlaybackState::stopped);
    QCOMPARE(m_core->playerItem(), item);
    QTRY_COMPARE(m_delegate.last(), std::optional(PlayState::stopped));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), std::size_t(0), streamTimeout);
    m_core->play();
    QCOMPARE(m_core->playbackState(), FRadioPlaybackState::playing);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/stream"), std::size_t(3), streamTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
}

// Checks that a stop made while the stream still loads reports stopped, closes the connection and
// never reaches playing.
void FRMediaPlayerTest::stopWhileLoadingPlaysNothing()
{
    TestSupport::IcyStreamScript silent = BassTestSupport::mp3Station();
    // A stall of 0 sends the headers and then nothing, so the stream stays buffering with its
    // connection open until the stop.
    silent.stallAfter = 0; // headers, then nothing: the load cannot finish
    m_server->serveIcy("/stall", silent);
    play(m_server->url("/stall"));
    QTRY_COMPARE(m_delegate.last(), std::optional(PlayState::buffering));
    // Waits for the connection to be open, so the stop below has to close it.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), std::size_t(1), streamTimeout);

    m_engine->stop();
    QTRY_COMPARE(m_delegate.last(), std::optional(PlayState::stopped));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), std::size_t(0), streamTimeout);
    QVERIFY(!m_core->mediaPlayer());
    QVERIFY(!reported(PlayState::playing));
}

// The three main-thread calls made while a streaming thread is held.
void FRMediaPlayerTest::answersWhileAStreamingThreadIsBusy_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("stop (the listener's pause)") << "stop";
    QTest::newRow("another station") << "another station";
    QTest::newRow("quit") << "quit";
}

// A streaming thread that does not let go of its work (here: held as it plugs the MP3 parser, until
// the test lets it go) delays no call of the main thread: each returns while the thread is still
// provably busy, and the engine is where the call put it once the thread lets go.
void FRMediaPlayerTest::answersWhileAStreamingThreadIsBusy()
{
    QFETCH(QString, call);
    m_server->serveIcy("/stream", BassTestSupport::mp3Station());
    m_server->serveIcy("/other", BassTestSupport::mp3Station());
    // Used by the hook to ignore elements made on the main thread, since holding there would block
    // the very calls under test.
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> busy{false};
    std::atomic<bool> letGo{false};
    // Holds only the first off-main-thread mpegaudioparse: exchange makes later calls return at
    // once. The loop sleeps 1 ms per step for up to streamTimeout steps, so the hold ends once
    // letGo is set or about streamTimeout ms have passed.
    gstplayer::setElementHoldForTesting([&](std::string_view name, const std::function<bool()> &) {
        if (name != "mpegaudioparse" || std::this_thread::get_id() == mainThread || busy.exchange(true))
            return;
        // Bounded, so a call that waits for the thread shows as one that returned after it let go,
        // not as a test that never ends.
        for (int waited = 0; !letGo && waited < streamTimeout; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Cleared only when the hold ends, so busy still true after a call proves the call
        // returned while the thread was held.
        busy = false;
    });
    // Runs however the test leaves, even through a failed QVERIFY: it releases the thread, waits
    // for it, and removes the hook so later tests are not held.
    const auto letTheThreadGo = qScopeGuard([&] {
        letGo = true;
        (void)QTest::qWaitFor([&] { return !busy; }, streamTimeout);
        gstplayer::setElementHoldForTesting({});
    });
    play(m_server->url("/stream"));
    // The streaming thread is now inside the hold.
    QTRY_VERIFY_WITH_TIMEOUT(busy, streamTimeout);

    if (call == QLatin1String("stop")) {
        m_engine->stop();
    } else if (call == QLatin1String("another station")) {
        play(m_server->url("/other"));
    } else {
        m_core->shutdown();
        // After a shutdown while the thread is held, the quit must report that threads outlasted
        // it.
        QVERIFY(EngineQuit::threadsOutlastedQuit());
    }
    QVERIFY2(busy, "the call waited for the streaming thread");

    // Releases the hold; each case then checks that the engine ended up where the call put it.
    letGo = true;
    if (call == QLatin1String("stop")) {
        QTRY_COMPARE(m_delegate.last(), std::optional(PlayState::stopped));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), std::size_t(0), streamTimeout);
    } else if (call == QLatin1String("another station")) {
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
        QCOMPARE(m_server->requestCount("/other"), std::size_t(1));
    } else {
        // After the quit, every stream must close within streamTimeout.
        QVERIFY(gstplayer::MediaStream::closeAll(std::chrono::milliseconds(streamTimeout)));
    }
}

// Checks that running out of sound after playing reports buffering, and that playback resumes once
// the buffer refills.
void FRMediaPlayerTest::stallAfterSoundBuffersUntilRefilled()
{
    // Two seconds' burst and two at pace, four seconds of nothing, then a new burst and pace.
    const std::string audio = TestSupport::sineMp3(30.0, 128);
    // Each send or pause that fails, for example because the player closed the connection, ends
    // the handler.
    m_server->route(
        "/stalls", [audio](const TestSupport::StreamRequest &, TestSupport::StreamConnection &connection) {
            // Bytes per second of 128 kbit/s audio: 128000 / 8 = 16000.
            constexpr std::size_t second = 16000;
            const auto sendAt = [&](std::size_t from, std::size_t to) {
                return connection.send(std::string_view(audio).substr(from, to - from));
            };
            if (!connection.send(TestSupport::responseHead("ICY 200 OK", {{"Content-Type", "audio/mpeg"}})) ||
                !sendAt(0, 2 * second))
                return;
            std::size_t sent = 2 * second;
            // From byte 32000 to 64000 in eight chunks of 4000 bytes, one every 250 ms: two
            // seconds of audio sent over about two seconds.
            for (; sent < 4 * second; sent += second / 4) {
                if (!connection.pause(std::chrono::milliseconds(250)) || !sendAt(sent, sent + second / 4))
                    return;
            }
            // After 4 s of silence, a burst of 96000 bytes (six seconds of audio), sent only if
            // the pause succeeded.
            if (!connection.pause(std::chrono::seconds(4)) || !sendAt(sent, sent + 6 * second))
                return;
            // Paced again at 4000 bytes per 250 ms; a last piece shorter than 4000 bytes is never
            // sent.
            for (sent += 6 * second; sent + second / 4 <= audio.size(); sent += second / 4) {
                if (!connection.pause(std::chrono::milliseconds(250)) || !sendAt(sent, sent + second / 4))
                    return;
            }
        });
    play(m_server->url("/stalls"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    // Once the sound has run out, the engine says so, and plays again once the buffer has refilled.
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::buffering), 8000);
    const double soundWhenStalled = m_core->playerItem()->outputStats().soundSeconds;
    QVERIFY2(soundWhenStalled > 3.0, "buffering before the sound ran out");
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), 10000);
    QCOMPARE(m_delegate.states.count(PlayState::buffering), 2);
    // More than another second sounds after the refill, so the resumed playing is real.
    QTRY_VERIFY(m_core->playerItem()->outputStats().soundSeconds > soundWhenStalled + 1.0);
}

// Checks that a stream which slows to a trickle after its first seconds of sound is reported as
// buffering, not playing.
void FRMediaPlayerTest::trickleAfterSoundReportsBuffering()
{
    // Three seconds of audio, then a byte a second: nothing to play is not "playing".
    const std::string audio = TestSupport::sineMp3(5.0, 128);
    // The first 48000 bytes, three seconds at 16000 bytes per second, are sent first; the rest of
    // the audio trickles at the one-second interval passed in.
    TestSupport::serveTrickleAfter(*m_server, "/trickles", audio.substr(0, 3 * 16000), audio,
                                   std::chrono::seconds(1));
    play(m_server->url("/trickles"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::buffering), 8000);
}

// Checks what play, the equaliser and stop do on an engine that has no address.
void FRMediaPlayerTest::idleEngineBehaviour()
{
    // Play without an address does nothing and reports nothing.
    m_engine->play();
    // One event turn, so a report posted for a later turn would already be in the list.
    QCoreApplication::processEvents();
    QVERIFY(m_delegate.states.isEmpty());
    QCOMPARE(m_core->state(), FRadioPlayerState::urlNotSet);

    // No equaliser: gains change nothing and fail nothing.
    QVERIFY(!m_engine->isEqualizerAvailable());
    // Twelve gains of 6.0 on an engine without an equaliser must not fail.
    m_engine->setEqualizerPresset(QList<float>(12, 6.0f));

    // Stop on an idle engine says stopped and leaves it ready.
    m_engine->stop();
    // Exactly one state, stopped, and still no media player.
    QTRY_COMPARE(m_delegate.states, QList<PlayState>{PlayState::stopped});
    QVERIFY(!m_core->mediaPlayer());
}

// Raw artist and track passed to the engine, and what its delegate should get after decoding.
void FRMediaPlayerTest::titlesArePercentDecoded_data()
{
    QTest::addColumn<std::optional<QString>>("artist");
    QTest::addColumn<std::optional<QString>>("track");
    QTest::addColumn<std::optional<QString>>("expectedArtist");
    QTest::addColumn<std::optional<QString>>("expectedTrack");
    const auto text = [](const char *value) { return std::optional<QString>(QString::fromUtf8(value)); };
    const std::optional<QString> none;
    // %2F decodes to "/", and %C3%A9 decodes as UTF-8 to "é".
    QTest::newRow("escapes") << text("AC%2FDC") << text("Caf%C3%A9") << text("AC/DC") << text("Café");
    // A "%" not followed by two hex digits stays as it is.
    QTest::newRow("literal percent kept")
        << text("100% Love") << text("50%") << text("100% Love") << text("50%");
    // The characters these escapes decode to, as the row name says, are removed from the result
    // rather than kept.
    QTest::newRow("override and NUL brought in by escapes")
        << text("Art%E2%80%AEist") << text("So%00ng") << text("Artist") << text("Song");
    QTest::newRow("no title") << none << none << none << none;
}

void FRMediaPlayerTest::titlesArePercentDecoded()
{
    QFETCH(std::optional<QString>, artist);
    QFETCH(std::optional<QString>, track);
    QFETCH(std::optional<QString>, expectedArtist);
    QFETCH(std::optional<QString>, expectedTrack);

    // Called directly on the engine, bypassing the core. The title reaches the delegate on a later
    // turn, so the list is still empty here and then holds exactly one entry.
    m_engine->radioPlayerMetadataDidChange(m_core.get(), artist, track);
    QVERIFY(m_delegate.titles.isEmpty()); // on a later turn
    QTRY_COMPARE(m_delegate.titles.size(), 1);
    QCOMPARE(m_delegate.titles.first().artist, expectedArtist);
    QCOMPARE(m_delegate.titles.first().track, expectedTrack);
}

QTEST_GUILESS_MAIN(FRMediaPlayerTest)
#include "tst_fr_mediaplayer.moc"
