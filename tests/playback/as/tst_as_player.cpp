// The audio-stream engine on local stream servers, decoding for real into its null output, alone
// and under the player controller.

#include "data/settings/radiouserdefaults.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/moduleengine.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/engines/as/asplayer.h"
#include "playback/engines/builtinengines.h"
#include "tests/platform/audio/audiotestkit.h"
#include "tests/playback/bass/basstestsupport.h"
#include "tests/playback/core/playbacktestsupport.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/icyframingstations.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <memory>

using BassTestSupport::deadAddress;
using Playback::PlayState;
using streamplayer::EqualizerNode;
using streamplayer::PlayerState;

// Lets PlayerState and optional QString serve as QTest data column types, which stateMapping_data
// and titlesFromStreamTitle_data need.
Q_DECLARE_METATYPE(PlayerState)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Default limit, in milliseconds, for waits on reports and on output in this file;
// icyFramingLosesNoSound allows 30000 instead.
constexpr int waitMs = 15000;

// Builds a stream player from the environment's configuration but with the null output, so decoded
// audio is counted and captured rather than played. Two seconds of capture leave room for
// heardSineDb's half-second reads. The 5 s connect and read time-outs let a failing open end well
// inside waitMs.
std::unique_ptr<streamplayer::StreamPlayer> nullStreamPlayer()
{
    auto configuration = streamplayer::PlayerConfiguration::fromEnvironment();
    configuration.output = audio::OutputKind::Null;
    configuration.nullCaptureSeconds = 2;
    configuration.input.connectTimeoutMs = 5000;
    configuration.input.readTimeoutMs = 5000;
    return std::make_unique<streamplayer::StreamPlayer>(configuration);
}

// Also notes whether each report came on the main thread and whether the engine's output had
// sounded by the time it reported playing.
class Recorder : public BassTestSupport::RecordingDelegate
{
public:
    // Holds a reference to the engine so soundFrames can read its null output. Each test declares
    // the engine before the recorder, so the engine outlives it.
    explicit Recorder(ASPlayer &engine)
        : m_engine(engine)
    {}

    // Every state report records whether it arrived off the main thread. A playing report made
    // while the null output has counted no non-silent frame sets playingWithoutSound, so a test
    // can require that playing is reported only once sound is heard. The base class then appends
    // the state.
    void playerStateDidChange(PlayState state) override
    {
        offMainThread = offMainThread || QThread::currentThread() != qApp->thread();
        if (state == PlayState::playing)
            playingWithoutSound = playingWithoutSound || soundFrames() == 0;
        RecordingDelegate::playerStateDidChange(state);
    }

    // Records the same thread check as state reports, then lets the base class append the title.
    void playerMetadataDidChange(const std::optional<QString> &artist,
                                 const std::optional<QString> &track) override
    {
        offMainThread = offMainThread || QThread::currentThread() != qApp->thread();
        RecordingDelegate::playerMetadataDidChange(artist, track);
    }

    // Counts into Recorder's own failures field, which is the one tests read through a Recorder.
    void playerDidFail() override { ++failures; }

    // Counts the non-silent frames the null output has taken so far. It dereferences
    // nullOutputStats, so the engine must have been built with the null output, as
    // nullStreamPlayer does.
    std::uint64_t soundFrames() const { return m_engine.streamPlayer().nullOutputStats()->nonSilentFrames; }

    int failures = 0;
    // Sticky: once any report comes from another thread, it stays true for the rest of the test.
    bool offMainThread = false;
    bool playingWithoutSound = false;

private:
    ASPlayer &m_engine;
};

// The 440 Hz sine's level in the last half second the engine's output took, in dB.
double heardSineDb(ASPlayer &engine)
{
    // Takes the last 0.5 s of captured output, measures its amplitude at 440 Hz and converts that
    // to dB. Only differences between two reads are compared, so these are gains in dB.
    return AudioTestKit::toDb(
        AudioTestKit::toneAmplitude(engine.streamPlayer().nullOutputCapture(0.5), 440.0));
}

bool waitForAudio(ASPlayer &engine, double seconds)
{
    // Counts all frames the null output has consumed, silent or not, so time passes even when the
    // output is quiet.
    const auto consumed = [&engine] { return engine.streamPlayer().nullOutputStats()->framesConsumed; };
    // Sets the target to the count now plus seconds times the output rate. For example, 0.6 s adds
    // 0.6 × outputSampleRate frames, so a later heardSineDb reads only output made after this
    // call.
    const std::uint64_t until = consumed() + std::uint64_t(seconds * audio::Library::outputSampleRate);
    // Returns false if the output has not consumed that much within waitMs.
    return QTest::qWaitFor([&] { return consumed() >= until; }, waitMs);
}

QUrl qurl(const std::string &url)
{
    return QUrl(QString::fromStdString(url));
}

// Plays `url` and waits until the engine says it is playing.
bool startPlaying(ASPlayer &engine, const Recorder &recorder, const std::string &url)
{
    // Checks the last report only, so playing followed by stopped within waitMs counts as a
    // failure to start.
    engine.setURL(qurl(url));
    engine.play();
    return QTest::qWaitFor([&recorder] { return recorder.last() == PlayState::playing; }, waitMs);
}

} // namespace

// The slots share m_home, m_backend and m_server, which initTestCase sets up before any other slot
// runs. Every test that plays builds its own ASPlayer on the null output.
class ASPlayerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void builtInEnginesIncludeIt();
    void reportsBufferingThenPlayingOnTheMainThread();
    void titlesFromStreamTitle_data();
    void titlesFromStreamTitle();
    void icyFramingLosesNoSound_data();
    void icyFramingLosesNoSound();
    void stateMapping_data();
    void stateMapping();
    void failuresReportStopped_data();
    void failuresReportStopped();
    void playWithoutAddressDoesNothing();
    void aFailureOvertakenByANewPlayIsNotTold();
    void equalizerFollowsThePresset();
    void equalizerAndVolumeChangeWhatIsHeard();
    void controllerPublishesPlayingOnlyWithSound();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    // A local HTTP backend whose address reaches the program through PELLARIN_BACKEND_URL.
    TestSupport::FakeHttpServer m_backend;
    // Serves /sine to most tests. failuresReportStopped_data adds /page and /hls/ to it.
    std::unique_ptr<TestSupport::StreamServer> m_server;
};

void ASPlayerTest::initTestCase()
{
    // An empty sine MP3 means the fixtures could not be made, and the case stops before any setup.
    QVERIFY2(!TestSupport::sineMp3().empty(), "needs the ffmpeg tool to make its fixtures");
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_backend.listen()); // track lookups find nothing here
    // Set before any engine or controller is built in this process, so they all see m_backend's
    // address.
    qputenv("PELLARIN_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
    m_server = std::make_unique<TestSupport::StreamServer>();
    // /sine is a 5 s, 128 kbps sine MP3 sent with ICY headers, from mp3Station.
    m_server->serveIcy("/sine", BassTestSupport::mp3Station());
}

void ASPlayerTest::builtInEnginesIncludeIt()
{
    // Checking first that asPlayer is unregistered shows that the registration below comes from
    // registerBuiltInEngines.
    QVERIFY(!PlayerRegistry::isRegistered(TypePlayer::asPlayer));
    registerBuiltInEngines();
    // The program's instance is the one in the engine's module, loaded on its first play.
    BasePlayer *engine = PlayerRegistry::engine(TypePlayer::asPlayer);
    QVERIFY(qobject_cast<ModuleEngine *>(engine));
    QCOMPARE(engine->objectName(), QStringLiteral("pellarin-engine-as"));
    // Both the registry's module engine and the shared ASPlayer must offer an equalizer.
    QVERIFY(engine->isEqualizerAvailable());
    QVERIFY(ASPlayer::shared()->isEqualizerAvailable());
}

void ASPlayerTest::reportsBufferingThenPlayingOnTheMainThread()
{
    ASPlayer engine(nullStreamPlayer());
    Recorder recorder(engine);
    engine.setDelegate(&recorder);
    engine.setURL(qurl(m_server->url("/sine")));
    engine.play();
    QVERIFY(recorder.states.isEmpty()); // reports come on a later turn
    QTRY_VERIFY_WITH_TIMEOUT(recorder.last() == PlayState::playing, waitMs);

    engine.stop();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.last() == PlayState::stopped, waitMs);
    // The exact sequence: one buffering, one playing and one stopped, with nothing extra in
    // between.
    QCOMPARE(recorder.states, (QList{PlayState::buffering, PlayState::playing, PlayState::stopped}));
    QVERIFY(!recorder.offMainThread);
    // Playing was never reported while the output had counted no non-silent frame.
    QVERIFY(!recorder.playingWithoutSound);

    // The next start after a stop plays again.
    engine.play();
    // A count of 2 shows a new playing report after the stop, not the first one still standing
    // last.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(PlayState::playing), 2, waitMs);
}

void ASPlayerTest::titlesFromStreamTitle_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<std::optional<QString>>("artist");
    QTest::addColumn<std::optional<QString>>("track");

    const auto text = [](const char *value) { return std::optional<QString>(QString::fromUtf8(value)); };
    // The title splits at the hyphen and keeps the spaces around it, so the artist is "Artist "
    // and the track " Title".
    QTest::newRow("artist - title") << "StreamTitle='Artist - Title';" << text("Artist ") << text(" Title");
    // Without a hyphen, artist and track both get the whole title, and other fields such as
    // StreamUrl are ignored.
    QTest::newRow("no hyphen: both") << "StreamTitle='Solo';StreamUrl='';" << text("Solo") << text("Solo");
    // With several hyphens, the artist is the first piece and the track the last; the middle piece
    // is dropped.
    QTest::newRow("first and last piece") << "StreamTitle='A - B - C';" << text("A ") << text(" C");
    // %C3%A9 decodes to é, while the % in "100% " is not followed by two hex digits and stays as
    // written.
    QTest::newRow("percent escapes, a bare % kept")
        << "StreamTitle='100% Love - Caf%C3%A9';" << text("100% Love ") << text(" Café");
    // A block without StreamTitle still gives one title report, with both fields empty.
    QTest::newRow("no StreamTitle") << "StreamUrl='http://127.0.0.1/';" << std::optional<QString>()
                                    << std::optional<QString>();
}

void ASPlayerTest::titlesFromStreamTitle()
{
    QFETCH(QString, block);
    QFETCH(std::optional<QString>, artist);
    QFETCH(std::optional<QString>, track);

    TestSupport::IcyStreamScript script = BassTestSupport::mp3Station();
    // Frames the sine station every 8000 bytes and gives it the row's block as its only metadata
    // entry.
    script.metaInterval = 8000;
    script.metadata = {{0, block.toStdString()}};
    TestSupport::StreamServer server;
    server.serveIcy("/titled", script);
    ASPlayer engine(nullStreamPlayer());
    Recorder recorder(engine);
    engine.setDelegate(&recorder);
    engine.setURL(qurl(server.url("/titled")));
    engine.play();

    // Waits for the first title report, then checks how it was split.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.titles.size(), 1, waitMs);
    QCOMPARE(recorder.titles.first().artist, artist);
    QCOMPARE(recorder.titles.first().track, track);
    QVERIFY(!recorder.offMainThread);
}

void ASPlayerTest::icyFramingLosesNoSound_data()
{
    TestSupport::addIcyFramingRows();
    TestSupport::addIcyChangingFramingRows();
}

// A station whose head gives an interval, framed by it with blocks of any content, at any interval,
// with blocks that slip or framing that begins or stops midway, or not framed at all: its whole
// sound plays, without a stall, until its server closes the connection, and every title it sends
// is told.
void ASPlayerTest::icyFramingLosesNoSound()
{
    // The row's seconds value, supplied by the shared ICY framing rows, is also the station length
    // given to icyFramingStationOfRow.
    QFETCH(double, seconds);
    TestSupport::StreamServer server;
    server.serveIcy("/station", TestSupport::icyFramingStationOfRow(seconds));
    ASPlayer engine(nullStreamPlayer());
    Recorder recorder(engine);
    engine.setDelegate(&recorder);
    engine.setURL(qurl(server.url("/station")));
    engine.play();
    // The run ends when the engine reports a failure after the server closes the connection.
    // Longer rows need more than waitMs.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.failures > 0, 30000);

    // Seconds of sound heard: non-silent frames divided by the output rate, so 2 ×
    // outputSampleRate frames is 2.0 s.
    const double sound = double(recorder.soundFrames()) / audio::Library::outputSampleRate;
    TestSupport::verifyIcyFramingRun(recorder, sound, seconds);
}

void ASPlayerTest::stateMapping_data()
{
    QTest::addColumn<PlayerState>("state");
    QTest::addColumn<PlayState>("reported");

    // ready and running are reported as playing too, so the controller sees playing for any of
    // these three states.
    QTest::newRow("ready") << PlayerState::ready << PlayState::playing;
    QTest::newRow("running") << PlayerState::running << PlayState::playing;
    QTest::newRow("playing") << PlayerState::playing << PlayState::playing;
    QTest::newRow("buffering") << PlayerState::buffering << PlayState::buffering;
    QTest::newRow("paused") << PlayerState::paused << PlayState::paused;
    QTest::newRow("stopped") << PlayerState::stopped << PlayState::stopped;
    // error and disposed both map to stopped. The failure itself reaches the delegate through
    // playerDidFail and the streamFailed signal.
    QTest::newRow("error") << PlayerState::error << PlayState::stopped;
    QTest::newRow("disposed") << PlayerState::disposed << PlayState::stopped;
}

void ASPlayerTest::stateMapping()
{
    QFETCH(PlayerState, state);
    QFETCH(PlayState, reported);
    // reportedState is static, so no engine or stream is needed for this check.
    QCOMPARE(ASPlayer::reportedState(state), reported);
}

void ASPlayerTest::failuresReportStopped_data()
{
    QTest::addColumn<std::string>("url");

    // These routes are added in the data function, so they exist on m_server before any row runs.
    m_server->serveText("/page", "<html><head><title>Radio</title></head></html>", "text/html");
    TestSupport::HlsScript hls;
    // The HLS station is a one-segment playlist with the title Song. The row expects it to fail
    // like the others.
    hls.segments = {{TestSupport::sineTsSegments(1).front(), "Song"}};
    m_server->serveHls("/hls/", hls);

    QTest::newRow("dead host") << deadAddress();
    QTest::newRow("HTML page") << m_server->url("/page");
    QTest::newRow("HLS") << m_server->url("/hls/master.m3u8");
}

void ASPlayerTest::failuresReportStopped()
{
    QFETCH(std::string, url);

    ASPlayer engine(nullStreamPlayer());
    Recorder recorder(engine);
    QSignalSpy failed(&engine, &ASPlayer::streamFailed);
    engine.setDelegate(&recorder);
    engine.setURL(qurl(url));
    engine.play();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(PlayState::stopped), 1, waitMs);
    // A stream that fails to open reports buffering then stopped, never playing, and the stream
    // player stays in error.
    QCOMPARE(recorder.states, (QList{PlayState::buffering, PlayState::stopped}));
    QCOMPARE(engine.streamPlayer().state(), PlayerState::error);
    // The failure names the library's error, as the play tool prints it.
    QCOMPARE(failed.count(), 1);
    // The signal's first argument is the library's error code. It must be a specific code, not
    // Unknown.
    QVERIFY(failed.front().front().toInt() != int(audio::ErrorCode::Unknown));
}

void ASPlayerTest::aFailureOvertakenByANewPlayIsNotTold()
{
    ASPlayer engine(nullStreamPlayer());
    Recorder recorder(engine);
    engine.setDelegate(&recorder);
    QVERIFY(startPlaying(engine, recorder, m_server->url("/sine")));

    // The stream player's thread says the stream broke off and ended; before that reaches the main
    // thread, the listener starts the station again.
    streamplayer::StreamPlayerDelegate *playerThread = engine.streamPlayer().delegate();
    // latestPlay identifies the play now standing. Reports tagged with an older id must not reach
    // the delegate once a newer play has begun.
    const std::uint64_t brokenPlay = engine.streamPlayer().latestPlay();
    // Calling the stream player's delegate directly queues an error and an end for brokenPlay
    // without any real break in the stream.
    playerThread->streamPlayerUnexpectedError({audio::ErrorCode::Unknown, "broke off"}, brokenPlay);
    playerThread->streamPlayerDidEnd(brokenPlay);
    // This play gets a newer id before the queued reports reach the main thread, so they now
    // concern a play that no longer stands.
    engine.play();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(PlayState::playing), 2, waitMs);
    // A second playing and zero failures show that both stale reports were dropped.
    QCOMPARE(recorder.failures, 0);

    // The same reports about the play that stands are told.
    playerThread->streamPlayerDidEnd(engine.streamPlayer().latestPlay());
    QTRY_COMPARE(recorder.failures, 1);
}

void ASPlayerTest::playWithoutAddressDoesNothing()
{
    ASPlayer engine(nullStreamPlayer());
    Recorder recorder(engine);
    engine.setDelegate(&recorder);
    // play without a URL sends nothing to the stream player.
    engine.play();
    PlaybackTest::settle();
    // Even after events settle, no state was reported and the stream player is still ready.
    QVERIFY(recorder.states.isEmpty());
    QCOMPARE(engine.streamPlayer().state(), PlayerState::ready);
}

void ASPlayerTest::equalizerFollowsThePresset()
{
    ASPlayer engine(nullStreamPlayer());
    // Before any address: the bands are set at once. Missing gains leave their bands flat.
    engine.setEqualizerPresset({3.0f, -2.0f, 1.5f});
    for (int band = 0; band < EqualizerNode::bandCount; ++band) {
        // The expected gain per band: the three given values, then 0 for every band after them.
        const float gain = band < 3 ? QList{3.0f, -2.0f, 1.5f}[band] : 0.0f;
        // Each band is expected to have its frequency from ASPlayer::frequencies, 0.5, the gain,
        // and false.
        QVERIFY(engine.equalizer()->band(band) ==
                (EqualizerNode::Band{ASPlayer::frequencies()[std::size_t(band)], 0.5f, gain, false}));
    }

    engine.setURL(qurl(m_server->url("/sine")));
    // Setting the same address twice must still leave the equalizer attached once: attachedNodes
    // holds exactly that one node.
    engine.setURL(qurl(m_server->url("/sine")));
    QCOMPARE(engine.streamPlayer().attachedNodes(),
             (std::vector<std::shared_ptr<streamplayer::EffectNode>>{engine.equalizer()}));

    // Play applies the gains again over whatever the node was given meanwhile.
    engine.equalizer()->setBand(0, {20.0f, 0.5f, -9.0f, true});
    engine.play();
    // Band 0 reads back with the presset's 3 dB and false. The 20 and 0.5 given in the meantime
    // are kept.
    QVERIFY(engine.equalizer()->band(0) == (EqualizerNode::Band{20.0f, 0.5f, 3.0f, false}));
    // presset returns the gains as they were given, three values, not padded to bandCount.
    QCOMPARE(engine.presset(), (std::vector{3.0f, -2.0f, 1.5f}));
    engine.stop();
}

void ASPlayerTest::equalizerAndVolumeChangeWhatIsHeard()
{
    ASPlayer engine(nullStreamPlayer());
    Recorder recorder(engine);
    engine.setDelegate(&recorder);
    QVERIFY(startPlaying(engine, recorder, m_server->url("/sine")));
    QVERIFY(waitForAudio(engine, 0.6));
    // The reference level, measured with the equalizer flat.
    const double flatDb = heardSineDb(engine);

    // The 500 Hz band, half an octave wide, reaches the 440 Hz sine.
    QList<float> gains(12, 0.0f);
    // Index 5 of the 12 gains gets a 12 dB boost; all other bands stay flat.
    gains[5] = 12.0f;
    engine.setEqualizerPresset(gains);
    QVERIFY(waitForAudio(engine, 0.6));
    const double boostedDb = heardSineDb(engine);
    // A 12 dB boost must raise the sine by more than 6 dB. On failure, the message shows the
    // measured difference.
    QVERIFY2(boostedDb - flatDb > 6.0, qPrintable(QString::number(boostedDb - flatDb)));

    engine.setVolume(0.5f);
    QCOMPARE(engine.volume(), 0.5f);
    // The volume is passed to the stream player unchanged.
    QCOMPARE(engine.streamPlayer().volume(), 0.5f);
    QVERIFY(waitForAudio(engine, 0.6));
    // Halving the volume must move the level from the boosted one by toDb(0.5), within 0.5 dB.
    QVERIFY(std::abs(heardSineDb(engine) - boostedDb - AudioTestKit::toDb(0.5)) < 0.5);
}

void ASPlayerTest::controllerPublishesPlayingOnlyWithSound()
{
    ASPlayer engine(nullStreamPlayer());
    // The registry now returns this local engine for asPlayer, not the module engine. It is
    // unregistered at the end of the test.
    PlayerRegistry::registerEngine(TypePlayer::asPlayer, [&engine] { return &engine; });
    // Chooses asPlayer in the settings before the manager is built.
    RadioUserDefaults::shared()->setType_player(TypePlayer::asPlayer);
    MediaRemote remote(QStringLiteral("astest"));
    PlayerManager manager(
        PlayerManager::Dependencies{&remote, [](auto &&...) { return QList<float>(12, 0); }});
    PlaybackTest::settle();

    QList<PlayState> published;
    bool playingWithoutSound = false;
    // Records every status the manager publishes and, for each playing status, whether the output
    // had made sound by then.
    connect(&manager, &PlayerManager::playStatusChanged, this, [&] {
        published.append(manager.playStatus());
        if (manager.playStatus() == PlayState::playing)
            playingWithoutSound =
                playingWithoutSound || engine.streamPlayer().nullOutputStats()->nonSilentFrames == 0;
    });

    manager.setStation(PlaybackTest::makeStation("live", {QString::fromStdString(m_server->url("/sine"))}));
    QTRY_VERIFY_WITH_TIMEOUT(manager.playStatus() == PlayState::playing, waitMs);
    // The manager drives the registered local engine.
    QCOMPARE(manager.player(), static_cast<BasePlayer *>(&engine));
    QVERIFY(!playingWithoutSound);

    // Only the dead station's publications are checked from here on.
    published.clear();
    manager.setStation(PlaybackTest::makeStation("dead", {QString::fromStdString(deadAddress())}));
    // The engine reaches error on the dead address. Settling then lets the manager take in that
    // report.
    QTRY_VERIFY_WITH_TIMEOUT(engine.streamPlayer().state() == PlayerState::error, waitMs);
    PlaybackTest::settle();
    QCOMPARE(manager.playStatus(), PlayState::stopped);
    // No playing status was published for a station that never opened.
    QVERIFY(!published.contains(PlayState::playing));

    // Unregisters the local engine before it goes out of scope.
    PlayerRegistry::unregisterEngine(TypePlayer::asPlayer);
}

QTEST_GUILESS_MAIN(ASPlayerTest)
#include "tst_as_player.moc"
