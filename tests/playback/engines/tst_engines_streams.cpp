// The BASS engine and the audio-stream engine side by side, against hostile servers and the way
// real stations send, on stream servers on 127.0.0.1, decoding for real into their null outputs.
// Every row runs on both engines.

#include "data/settings/radiouserdefaults.h"
#include "platform/audio/output/nulloutput.h"
#include "platform/mpris/mediaremote.h"
#include "platform/streamplayer/streamplayer.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/engines/as/asplayer.h"
#include "playback/engines/bass/cbplayer.h"
#include "playback/engines/fr/fradioplayer.h"
#include "playback/engines/fr/frplayer.h"
#include "tests/platform/audio/audiotestkit.h"
#include "tests/playback/bass/basstestsupport.h"
#include "tests/playback/core/playbacktestsupport.h"
#include "tests/playback/engines/registerednullengines.h"
#include "tests/support/hostilestreams.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/streamserveraudio.h"
#include "tests/support/testenvironment.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

using BassTestSupport::RecordingDelegate;
using Playback::PlayState;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

constexpr auto engineNames = {"cbPlayer", "asPlayer"};
constexpr std::size_t mp3BytesPerSecond = 128 * 1000 / 8;

// One engine on our own audio path, alone on its null output.
class Rig
{
public:
    explicit Rig(const QString &engine, int netTimeoutMs = 5000, int outputRestMs = 3000)
    {
        if (engine == QLatin1String("cbPlayer")) {
            m_library = std::make_unique<audio::Library>();
            BassEngineConfig config;
            config.output = audio::OutputKind::Null;
            config.nullCaptureSeconds = 0;
            config.netTimeoutMs = netTimeoutMs;
            config.outputRestMs = outputRestMs;
            CBPlayer::Timing timing;
            timing.debounce = 0ms;
            m_bass = std::make_unique<CBPlayer>(std::make_unique<BassEngine>(*m_library, config), timing);
        } else {
            auto configuration = streamplayer::PlayerConfiguration::fromEnvironment();
            configuration.output = audio::OutputKind::Null;
            configuration.nullCaptureSeconds = 0;
            configuration.input.connectTimeoutMs = netTimeoutMs;
            configuration.input.readTimeoutMs = netTimeoutMs;
            m_stream =
                std::make_unique<ASPlayer>(std::make_unique<streamplayer::StreamPlayer>(configuration));
        }
        player().setDelegate(&delegate);
    }

    ~Rig()
    {
        player().setDelegate(nullptr);
        player().stop();
        if (m_bass)
            m_bass->engine().waitForIdle();
    }

    BasePlayer &player() { return m_bass ? static_cast<BasePlayer &>(*m_bass) : *m_stream; }
    // The BASS engine, or nullptr for the audio-stream one.
    CBPlayer *bass() { return m_bass.get(); }

    void play(const std::string &url)
    {
        player().setCustomMetadata(std::nullopt, std::nullopt);
        player().setURL(QUrl(QString::fromStdString(url)));
        player().play();
    }

    audio::NullOutputStats output() const
    {
        const auto stats = m_bass ? m_library->nullOutputStats() : m_stream->streamPlayer().nullOutputStats();
        return stats.value_or(audio::NullOutputStats());
    }
    double soundSeconds() const
    {
        return double(output().nonSilentFrames) / audio::Library::outputSampleRate;
    }
    void resetOutput()
    {
        if (m_bass)
            m_library->resetNullOutput();
        else
            m_stream->streamPlayer().resetNullOutput();
    }
    bool isOutputOpen() const
    {
        return m_bass ? m_library->isOutputOpen() : m_stream->streamPlayer().isOutputOpen();
    }

    RecordingDelegate delegate;

private:
    std::unique_ptr<audio::Library> m_library; // before the engine that sets it up
    std::unique_ptr<CBPlayer> m_bass;
    std::unique_ptr<ASPlayer> m_stream;
};

// A 128 kbps MP3 sine station: a burst on connect, then real-time pace.
TestSupport::IcyStreamScript station(std::string audio = TestSupport::sineMp3(5.0, 128))
{
    TestSupport::IcyStreamScript script;
    script.audio = std::move(audio);
    script.burstBytes = 32 * 1024;
    script.byteRate = mp3BytesPerSecond;
    return script;
}

std::string noise(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char &byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

bool sameTitle(const RecordingDelegate::Title &title, const std::optional<QString> &artist,
               const std::optional<QString> &track)
{
    return title.artist == artist && title.track == track;
}

} // namespace

class EnginesStreamsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void openWithoutAudioFailsWithinTheTimeOut_data();
    void openWithoutAudioFailsWithinTheTimeOut();
    void leadingTagIsSkipped_data();
    void leadingTagIsSkipped();
    void stallWithNothingToPlayIsBuffering_data();
    void stallWithNothingToPlayIsBuffering();
    void titlesReachTheListenerClean_data();
    void titlesReachTheListenerClean();
    void stationOpeningInPaddingAndSilencePlays_data();
    void stationOpeningInPaddingAndSilencePlays();
    void outputRestsWhenNothingPlays_data();
    void outputRestsWhenNothingPlays();
    void bytesWithoutAudioAreHeldToABound_data();
    void bytesWithoutAudioAreHeldToABound();
    void headerWithAPictureOfMegabytesPlays_data();
    void headerWithAPictureOfMegabytesPlays();
    void failuresShownBelongToTheStationOnScreen_data();
    void failuresShownBelongToTheStationOnScreen();
    void zerosInFrontArePassedOver_data();
    void zerosInFrontArePassedOver();
    void shortStallsAreNotTold_data();
    void shortStallsAreNotTold();
    void heldOutputIsBufferingThenPlaying_data();
    void heldOutputIsBufferingThenPlaying();

private:
    void addEngineColumn() { QTest::addColumn<QString>("engine"); }
    // The engine column and a row for each engine, named after it.
    void addEngineRows()
    {
        addEngineColumn();
        for (const char *engine : engineNames)
            QTest::addRow("%s", engine) << engine;
    }

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

void EnginesStreamsTest::initTestCase()
{
    QVERIFY2(!TestSupport::sineMp3().empty(), "needs the ffmpeg tool to make its fixtures");
    QVERIFY(!TestSupport::paddingThenSineMp3().empty());
    m_home = std::make_unique<TestSupport::IsolatedHome>();
}

void EnginesStreamsTest::openWithoutAudioFailsWithinTheTimeOut_data()
{
    addEngineColumn();
    QTest::addColumn<QString>("kind");
    for (const char *engine : engineNames) {
        QTest::addRow("%s, body trickles", engine) << engine << "trickle";
        QTest::addRow("%s, tag declaring 200 MiB, then a trickle", engine) << engine << "tag";
    }
}

// A byte now and then keeps the connection alive, but the listener is told within the network
// time-out that the station does not play.
void EnginesStreamsTest::openWithoutAudioFailsWithinTheTimeOut()
{
    QFETCH(QString, engine);
    QFETCH(QString, kind);
    TestSupport::StreamServer server;
    const std::string lead = kind == QLatin1String("tag") ? TestSupport::id3Tag(200 * 1024 * 1024) : "";
    TestSupport::serveTrickleAfter(server, "/stream", lead, TestSupport::sineMp3(), 100ms);
    Rig rig(engine, 2000);

    QElapsedTimer clock;
    clock.start();
    rig.play(server.url("/stream"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::stopped), 20000);
    // It ended by the time-out, which never comes early; how late it comes is the machine's load.
    QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(rig.delegate.count(PlayState::playing), 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), std::size_t(0), 10000);
}

void EnginesStreamsTest::leadingTagIsSkipped_data()
{
    addEngineColumn();
    QTest::addColumn<QByteArray>("tag");
    const std::string title = TestSupport::id3TextFrame("TIT2", "Song");
    const std::string bulky = TestSupport::id3TextFrame("TXXX", noise(100 * 1024));
    for (const char *engine : engineNames) {
        QTest::addRow("%s, declares 200 MiB", engine)
            << engine << QByteArray::fromStdString(TestSupport::id3Tag(200 * 1024 * 1024));
        QTest::addRow("%s, declares 200 MiB, holds a title", engine)
            << engine << QByteArray::fromStdString(TestSupport::id3Tag(200 * 1024 * 1024, title));
        QTest::addRow("%s, 100 KiB of tag, as declared", engine)
            << engine << QByteArray::fromStdString(TestSupport::id3Tag(bulky.size(), bulky));
    }
}

// Whatever size a tag in front of the audio declares, the station plays.
void EnginesStreamsTest::leadingTagIsSkipped()
{
    QFETCH(QString, engine);
    QFETCH(QByteArray, tag);
    TestSupport::IcyStreamScript script = station(tag.toStdString() + TestSupport::sineMp3(8.0, 128));
    script.loop = false;
    TestSupport::StreamServer server;
    server.serveIcy("/stream", script);
    Rig rig(engine);

    rig.play(server.url("/stream"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.soundSeconds() > 1.0, 20000);
    QVERIFY(rig.delegate.count(PlayState::playing) > 0);
    QCOMPARE(rig.delegate.count(PlayState::stopped), 0);
}

void EnginesStreamsTest::stallWithNothingToPlayIsBuffering_data()
{
    addEngineRows();
}

// Three seconds of audio, then a byte every half second: once the audio has run out the station
// is buffering, and stays so while nothing comes to play (until the time-out, longer here than
// the test).
void EnginesStreamsTest::stallWithNothingToPlayIsBuffering()
{
    QFETCH(QString, engine);
    const std::string audio = TestSupport::sineMp3(5.0, 128);
    TestSupport::StreamServer server;
    TestSupport::serveTrickleAfter(server, "/stream", audio.substr(0, 3 * mp3BytesPerSecond), audio, 500ms);
    Rig rig(engine, 30000);

    rig.play(server.url("/stream"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::playing), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::buffering), 10000);
    QTest::qWait(2000);
    QCOMPARE(rig.delegate.last(), std::optional(PlayState::buffering));
    QCOMPARE(rig.delegate.count(PlayState::stopped), 0);
}

void EnginesStreamsTest::titlesReachTheListenerClean_data()
{
    addEngineColumn();
    QTest::addColumn<QByteArray>("title"); // the StreamTitle value as sent
    QTest::addColumn<bool>("desync");      // the server's blocks slip out of step after the title
    QTest::addColumn<std::optional<QString>>("artist");
    QTest::addColumn<std::optional<QString>>("track");

    const auto text = [](const char *value) { return std::optional<QString>(QString::fromUtf8(value)); };
    for (const char *engine : engineNames) {
        QTest::addRow("%s, hyphenated artist", engine)
            << engine << QByteArray("Jay-Z - Empire State of Mind") << false << text("Jay-Z ")
            << text(" Empire State of Mind");
        QTest::addRow("%s, windows-1251", engine)
            << engine << QByteArray("\xCA\xE8\xED\xEE - \xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8")
            << false << text("Кино ") << text(" Группа крови");
        QTest::addRow("%s, control and override characters", engine)
            << engine << QByteArray("Band\x1B[2J\xE2\x80\xAE - \x07Song") << false << text("Band[2J ")
            << text(" Song");
        QTest::addRow("%s, override and NUL percent-encoded", engine)
            << engine << QByteArray("Band%E2%80%AE%00 - Song%E2%81%A6") << false << text("Band ")
            << text(" Song");
        QTest::addRow("%s, blocks out of step after the title", engine)
            << engine << QByteArray("Artist - Song") << true << text("Artist ") << text(" Song");
    }
}

// What the listener is shown: readable, without characters that act on the text, and not
// cleared by what a broken server sends after it.
void EnginesStreamsTest::titlesReachTheListenerClean()
{
    QFETCH(QString, engine);
    QFETCH(QByteArray, title);
    QFETCH(bool, desync);
    QFETCH(std::optional<QString>, artist);
    QFETCH(std::optional<QString>, track);

    TestSupport::IcyStreamScript script = station();
    script.metaInterval = 4000;
    script.metadata[0] = TestSupport::streamTitleBlock(title.toStdString());
    if (desync)
        script.strayByteAfterBlock = 0;
    TestSupport::StreamServer server;
    server.serveIcy("/stream", script);
    Rig rig(engine);
    rig.play(server.url("/stream"));

    const auto firstShown = [&] {
        for (qsizetype i = 0; i < rig.delegate.titles.size(); ++i) {
            if (sameTitle(rig.delegate.titles[i], artist, track))
                return i;
        }
        return qsizetype(-1);
    };
    QTRY_VERIFY_WITH_TIMEOUT(firstShown() >= 0, 15000);
    if (desync)
        QTest::qWait(3000); // about six blocks of audio bytes
    const qsizetype first = firstShown();
    for (qsizetype i = first; i < rig.delegate.titles.size(); ++i) {
        const RecordingDelegate::Title &shown = rig.delegate.titles[i];
        QVERIFY2(sameTitle(shown, artist, track),
                 qPrintable(shown.artist.value_or("(none)") + " / " + shown.track.value_or("(none)")));
    }
}

void EnginesStreamsTest::stationOpeningInPaddingAndSilencePlays_data()
{
    addEngineRows();
}

// A listener joining a station that is silent lands in the encoder's padding ("UUUU..."): the
// station plays, and its sound is heard once the silence ends.
void EnginesStreamsTest::stationOpeningInPaddingAndSilencePlays()
{
    QFETCH(QString, engine);
    TestSupport::StreamServer server;
    server.serveIcy("/stream", station(TestSupport::paddingThenSineMp3(2.0, 3.0)));
    Rig rig(engine);

    rig.play(server.url("/stream"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::playing), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.soundSeconds() > 0.5, 15000);
    QCOMPARE(rig.delegate.count(PlayState::stopped), 0);
}

void EnginesStreamsTest::outputRestsWhenNothingPlays_data()
{
    addEngineRows();
}

// Once nothing plays the output closes within its rest period and takes nothing more; the next
// station sounds as quickly as the first did.
void EnginesStreamsTest::outputRestsWhenNothingPlays()
{
    QFETCH(QString, engine);
    TestSupport::StreamServer server;
    server.serveIcy("/stream", station());
    Rig rig(engine, 5000, 300);

    const auto playUntilSound = [&] {
        rig.resetOutput();
        QElapsedTimer clock;
        clock.start();
        rig.play(server.url("/stream"));
        if (!QTest::qWaitFor([&] { return rig.output().nonSilentFrames > 0; }, 15000))
            return qint64(-1);
        return clock.elapsed();
    };
    const qint64 firstStart = playUntilSound();
    QVERIFY(firstStart >= 0);
    QVERIFY(rig.isOutputOpen());

    rig.player().stop();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.isOutputOpen(), 3000);
    const std::uint64_t taken = rig.output().framesConsumed;
    QTest::qWait(500);
    QCOMPARE(rig.output().framesConsumed, taken);

    const qint64 afterRest = playUntilSound();
    QVERIFY(afterRest >= 0);
    QVERIFY(rig.isOutputOpen());
    // Reopening the output costs no waiting of its own (its rest, a time-out): the second start
    // takes about as long as the first. The margin is wide, as both starts share the machine's load.
    QVERIFY2(afterRest < 2 * firstStart + 2000,
             qPrintable(QStringLiteral("%1 ms, first %2 ms").arg(afterRest).arg(firstStart)));
}

void EnginesStreamsTest::bytesWithoutAudioAreHeldToABound_data()
{
    addEngineColumn();
    QTest::addColumn<QString>("turn");
    QTest::addColumn<int>("turnAtSeconds");
    QTest::addColumn<bool>("playsOn");
    for (const char *engine : engineNames) {
        QTest::addRow("%s, audio, then zeros without end", engine) << engine << "zeros" << 3 << false;
        QTest::addRow("%s, audio, then a tag header declaring 256 MiB and zeros without end", engine)
            << engine << "tag header" << 3 << false;
        QTest::addRow("%s, zeros from the first byte", engine) << engine << "zeros" << 0 << false;
        QTest::addRow("%s, a real 64 MiB tag amid the audio", engine) << engine << "real tag" << 3 << true;
    }
}

// What a station sends where no audio is, at loopback speed, wherever it starts: the engine holds
// a bounded amount of it. A tag is passed over and the station plays on; anything else fails the
// station with the time-out once no audio has come for as long, the connection closed.
void EnginesStreamsTest::bytesWithoutAudioAreHeldToABound()
{
    QFETCH(QString, engine);
    QFETCH(QString, turn);
    QFETCH(int, turnAtSeconds);
    QFETCH(bool, playsOn);
    constexpr std::uint64_t mebibyte = 1024 * 1024;
    TestSupport::TurningStation station;
    station.audio = TestSupport::sineMp3(8.0, 128);
    station.turnAt = std::size_t(turnAtSeconds) * mp3BytesPerSecond;
    station.byteRate = mp3BytesPerSecond;
    if (turn == QLatin1String("real tag")) {
        const std::string frames = TestSupport::id3TextFrame("TIT2", "Next - Song") +
                                   TestSupport::id3TextFrame("TXXX", noise(mebibyte));
        station.turn = TestSupport::id3Tag(64 * mebibyte, frames);
        station.zeros = 64 * mebibyte - frames.size();
    } else {
        if (turn == QLatin1String("tag header"))
            station.turn = TestSupport::id3Tag(256 * mebibyte - 1);
        station.zeros = TestSupport::TurningStation::endless;
        // Past these the zeros trickle, so that an engine that holds them all still ends in time.
        station.fastZeros = 256 * mebibyte;
    }
    TestSupport::StreamServer server;
    TestSupport::serveTurningStation(server, "/turning", station);
    Rig rig(engine, 2000);
    std::optional<QSignalSpy> failures;
    if (rig.bass())
        failures.emplace(rig.bass(), &CBPlayer::streamFailed);
    const AudioTestKit::PeakMemoryWatch memory;

    rig.play(server.url("/turning"));
    if (playsOn) {
        // Two seconds of what follows the tag.
        QTRY_VERIFY_WITH_TIMEOUT(rig.soundSeconds() > turnAtSeconds + 2.0, 30000);
        QCOMPARE(rig.delegate.count(PlayState::stopped), 0);
        QCOMPARE(rig.delegate.failures, 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::stopped), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.failures, 1, 5000);
        QCOMPARE(rig.delegate.count(PlayState::playing) > 0, turnAtSeconds > 0);
        // Whatever was decoded before the turn has been heard.
        QVERIFY2(rig.soundSeconds() > turnAtSeconds - 0.5, qPrintable(QString::number(rig.soundSeconds())));
        if (failures) {
            QCOMPARE(failures->size(), 1);
            QCOMPARE(failures->front().front().toInt(), int(audio::ErrorCode::Timeout));
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), std::size_t(0), 10000);
    }
    QVERIFY2(memory.growthKib() < 48 * 1024, qPrintable(QString::number(memory.growthKib())));
}

void EnginesStreamsTest::headerWithAPictureOfMegabytesPlays_data()
{
    addEngineRows();
}

// An Ogg Vorbis station whose comment header carries a 3 MiB picture: its header packet is just over
// the 4 MiB that a demuxer is handed without audio. The station plays, and what it cost stays bounded.
void EnginesStreamsTest::headerWithAPictureOfMegabytesPlays()
{
    QFETCH(QString, engine);
    TestSupport::IcyStreamScript script;
    script.statusLine = "HTTP/1.0 200 OK";
    script.contentType = "application/ogg";
    script.audio = TestSupport::sineOggVorbisWithPicture(8.0, 3 * 1024 * 1024);
    QVERIFY2(!script.audio.empty(), "needs the ffmpeg tool to make its fixture");
    script.loop = false;
    script.burstBytes = script.audio.size();
    TestSupport::StreamServer server;
    server.serveIcy("/stream", script);
    Rig rig(engine);
    const AudioTestKit::PeakMemoryWatch memory;

    rig.play(server.url("/stream"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.soundSeconds() > 1.0, 20000);
    QVERIFY(rig.delegate.count(PlayState::playing) > 0);
    QCOMPARE(rig.delegate.count(PlayState::stopped), 0);
    QVERIFY2(memory.growthKib() < 48 * 1024, qPrintable(QString::number(memory.growthKib())));
}

void EnginesStreamsTest::failuresShownBelongToTheStationOnScreen_data()
{
    addEngineColumn();
    for (const char *engine : {"cbPlayer", "asPlayer", "frPlayer"})
        QTest::addRow("%s", engine) << engine;
}

// A station that fails at once, one that stalls after a second of audio and a healthy one, chosen
// in quick turns through the player controller: whenever a failure is shown (the controller's
// `isConnected` turns false), the station on screen is the one that fails. The stalling station
// cannot fail within the engines' time-out, far longer than it stays on screen; the last choice,
// the healthy station, plays. Last, the failing station's answer is held until the healthy one has
// been chosen, and the engine has taken it before the controller's next turn: its failure comes
// after the change, and is not shown.
void EnginesStreamsTest::failuresShownBelongToTheStationOnScreen()
{
    QFETCH(QString, engine);
    TestSupport::StreamServer server;
    server.serveStatus("/fail", "HTTP/1.0 404 Not Found");
    std::atomic<bool> answer{false};
    server.route("/held-fail", [&answer](const TestSupport::StreamRequest &,
                                         TestSupport::StreamConnection &connection) {
        while (!answer && connection.pause(5ms)) {
        }
        // Open until the engine has taken the answer and let go of the connection.
        if (connection.send(TestSupport::responseHead("HTTP/1.0 404 Not Found", {{"Content-Length", "0"}})))
            connection.stall();
    });
    TestSupport::IcyStreamScript stalling = station();
    stalling.stallAfter = mp3BytesPerSecond;
    server.serveIcy("/stall", stalling);
    server.serveIcy("/good", station());
    const TestSupport::RegisteredNullEngines engines(20000);
    RadioUserDefaults::shared()->setType_player(*typePlayerFromString(engine));
    MediaRemote remote(QStringLiteral("pellarinturns"));
    PlayerManager::Dependencies dependencies;
    dependencies.remote = &remote;
    dependencies.equalizerGains = [](auto &&...) { return QList<float>(12, 0.0f); };
    PlayerManager controller(dependencies);
    TestSupport::settle();

    const auto stationFor = [&](const char *name) {
        return PlaybackTest::makeStation(QString::fromLatin1(name),
                                         {QString::fromStdString(server.url(std::string("/") + name))});
    };
    QStringList shownFailing; // the station on screen at each failure shown
    connect(&controller, &PlayerManager::isConnectedChanged, this, [&] {
        if (!controller.isConnected())
            shownFailing.append(controller.station() ? controller.station()->id() : QStringLiteral("none"));
    });

    // Turns of every length, from within the same turn of the event loop to long enough for a start.
    const QList<int> pausesMs{0, 1, 5, 20, 50, 100, 250, 0, 400, 10, 150, 2};
    const char *const order[] = {"fail", "stall", "good"};
    for (qsizetype turn = 0; turn < pausesMs.size(); ++turn) {
        controller.setStation(stationFor(order[turn % 3]));
        QTest::qWait(pausesMs[turn]);
    }
    // Once it has time, the failing station's failure is shown.
    controller.setStation(stationFor("fail"));
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isConnected(), 20000);
    controller.setStation(stationFor("stall"));
    QTest::qWait(100);
    controller.setStation(stationFor("good"));
    QTRY_COMPARE_WITH_TIMEOUT(controller.playStatus(), PlayState::playing, 20000);
    QTest::qWait(1000); // for a late report of what came before
    QVERIFY(controller.isConnected());
    QCOMPARE(controller.playStatus(), PlayState::playing);

    controller.setStation(stationFor("held-fail"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/held-fail"), std::size_t(1), 20000);
    controller.setStation(stationFor("good"));
    // Not a turn of the event loop until the engine has had its answer and closed the connection.
    answer = true;
    const auto heldOpen = [&server] {
        const auto requests = server.requests();
        return server.openConnections() >
               std::size_t(std::count_if(requests.begin(), requests.end(),
                                         [](const auto &request) { return request.path == "/good"; }));
    };
    for (int waited = 0; heldOpen() && waited < 20000; waited += 5)
        std::this_thread::sleep_for(5ms);
    QTRY_COMPARE_WITH_TIMEOUT(controller.playStatus(), PlayState::playing, 20000);
    QTest::qWait(1000);
    QVERIFY(controller.isConnected());
    QVERIFY(!shownFailing.isEmpty());
    QCOMPARE(shownFailing, QStringList(shownFailing.size(), QStringLiteral("fail")));
    controller.setStation(nullptr);
    TestSupport::settle();
}

void EnginesStreamsTest::zerosInFrontArePassedOver_data()
{
    addEngineColumn();
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<qint64>("zeros"); // -1: without end
    const std::pair<const char *, const char *> formats[] = {
        {"mp3", "audio/mpeg"},     {"adts", "audio/aac"},     {"ogg-vorbis", "audio/ogg"},
        {"ogg-opus", "audio/ogg"}, {"ogg-flac", "audio/ogg"}, {"flac", "audio/flac"},
        {"mpegts", "video/mp2t"},  {"mp4", "audio/mp4"},      {"wav", "audio/wav"},
    };
    const std::pair<const char *, qint64> amounts[] = {
        {"32 KiB", 32 * 1024}, {"4 MiB", 4 * 1024 * 1024}, {"without end", -1}};
    for (const char *engine : engineNames) {
        for (const auto &[format, type] : formats) {
            for (const auto &[amount, zeros] : amounts)
                QTest::addRow("%s, %s, %s of zeros", engine, format, amount)
                    << engine << format << type << zeros;
        }
    }
}

// A station may go on air with zeros in front of its first frame, more than a demuxer looks
// through for one: whatever the format, they are passed over and the station plays, its audio at
// the station's pace behind them. Zeros without end fail it by the time-out, holding none of them.
void EnginesStreamsTest::zerosInFrontArePassedOver()
{
    QFETCH(QString, engine);
    QFETCH(QString, format);
    QFETCH(QString, contentType);
    QFETCH(qint64, zeros);
    const TestSupport::StationAudio audio = TestSupport::sineStationAudio(format.toStdString(), 6.0);
    QVERIFY2(!audio.bytes.empty(), "needs the ffmpeg tool to make its fixture");
    TestSupport::TurningStation station;
    station.audio = audio.bytes;
    station.zeros = zeros < 0 ? TestSupport::TurningStation::endless : std::uint64_t(zeros);
    station.byteRate = audio.bytesPerSecond;
    station.contentType = contentType.toStdString();
    TestSupport::StreamServer server;
    TestSupport::serveTurningStation(server, "/station", station);
    Rig rig(engine, zeros < 0 ? 2000 : 20000);
    QSignalSpy failures(&rig.player(), SIGNAL(streamFailed(int)));
    const AudioTestKit::PeakMemoryWatch memory;
    QElapsedTimer clock;
    clock.start();

    rig.play(server.url("/station"));
    if (zeros >= 0) {
        QTRY_VERIFY_WITH_TIMEOUT(rig.soundSeconds() > 1.0, 20000);
        QVERIFY(rig.delegate.count(PlayState::playing) > 0);
        QCOMPARE(rig.delegate.count(PlayState::stopped), 0);
        QCOMPARE(failures.count(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::stopped), 20000);
        QCOMPARE(rig.delegate.count(PlayState::playing), 0);
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.first().first().toInt(), int(audio::ErrorCode::Timeout));
        // By the time-out, which never comes early: not refused as a body of no known format.
        QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), std::size_t(0), 10000);
    }
    QVERIFY2(memory.growthKib() < 64 * 1024, qPrintable(QString::number(memory.growthKib())));
}

void EnginesStreamsTest::shortStallsAreNotTold_data()
{
    addEngineColumn();
    QTest::addColumn<QString>("kind");
    for (const char *engine : engineNames) {
        QTest::addRow("%s, delivers 8 %% slower than it plays", engine) << engine << "slow";
        QTest::addRow("%s, says icy-metaint but is not framed", engine) << engine << "unframed";
    }
}

// Stations whose sound stalls for a moment now and then: one that sends 8 % slower than it plays
// (from its first byte, with no burst to live on), and one whose body is not framed though its
// head gives an interval, so that every "block" the engine takes out is audio. Stalls shorter than
// the rule's 300 ms are not told: over eight seconds of sound the state stays as it is, but for
// one run-out and its return that a badly loaded machine may make real. It used to flap every
// few hundred milliseconds.
void EnginesStreamsTest::shortStallsAreNotTold()
{
    QFETCH(QString, engine);
    QFETCH(QString, kind);
    TestSupport::IcyStreamScript script = station(TestSupport::sineMp3(10.0, 128));
    script.burstBytes = 0;
    if (kind == QLatin1String("slow"))
        script.byteRate = mp3BytesPerSecond * 92 / 100;
    else
        script.headers = {{"icy-metaint", "16000"}};
    TestSupport::StreamServer server;
    server.serveIcy("/stream", script);
    Rig rig(engine, 30000);

    rig.play(server.url("/stream"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::playing), 15000);
    const qsizetype before = rig.delegate.states.size();
    const double soundBefore = rig.soundSeconds();
    QTRY_VERIFY_WITH_TIMEOUT(rig.soundSeconds() > soundBefore + 8.0, 30000);
    const QList<PlayState> changes = rig.delegate.states.mid(before);
    QString told;
    for (const PlayState state : changes)
        told += state == PlayState::playing ? QStringLiteral("playing ") : QStringLiteral("other ");
    QVERIFY2(changes.size() <= 2, qPrintable(told));
    QCOMPARE(rig.delegate.count(PlayState::stopped), 0);
}

void EnginesStreamsTest::heldOutputIsBufferingThenPlaying_data()
{
    addEngineRows();
}

// The sound server takes nothing for a while (the null output is held): however much audio the
// engine has, none reaches the output, and the engine says buffering; once the output takes audio
// again, playing.
void EnginesStreamsTest::heldOutputIsBufferingThenPlaying()
{
    QFETCH(QString, engine);
    TestSupport::StreamServer server;
    server.serveIcy("/stream", station());
    Rig rig(engine, 30000);
    rig.play(server.url("/stream"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::playing), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.soundSeconds() > 0.5, 15000);
    const qsizetype before = rig.delegate.states.size();

    auto held = std::make_shared<std::atomic<bool>>(true);
    const auto release = [held] {
        held->store(false);
        audio::setNullOutputHoldForTesting({});
    };
    auto releaseAtTheEnd = qScopeGuard(release);
    audio::setNullOutputHoldForTesting([held] {
        while (held->load())
            std::this_thread::sleep_for(1ms);
    });
    QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::buffering), 10000);
    const double heard = rig.soundSeconds();
    release();
    QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::playing), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.soundSeconds() > heard + 0.5, 10000);
    QCOMPARE(rig.delegate.states.mid(before), QList<PlayState>({PlayState::buffering, PlayState::playing}));
}

QTEST_GUILESS_MAIN(EnginesStreamsTest)
#include "tst_engines_streams.moc"
