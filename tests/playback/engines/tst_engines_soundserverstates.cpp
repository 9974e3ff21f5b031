// What each engine says as it plays into a real sound server: a private PulseAudio with a null
// sink, playing a local station. A start and a start after a stop are each exactly buffering, then
// playing, and nothing more while the station plays on: the engines say playing when the server
// plays the stream, not when a buffer reaches it. Through the player controller, a play after a
// pause is one change of the program's media remote (MPRIS) to playing, and a play while it plays
// none. A station of any sample rate leaves the server's sink at its own rate.

#include "data/settings/radiouserdefaults.h"
#include "platform/audio/audiolibrary.h"
#include "platform/mpris/mediaremote.h"
#include "platform/streamplayer/streamplayer.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/core/playstate.h"
#include "playback/engines/as/asplayer.h"
#include "playback/engines/bass/cbplayer.h"
#include "playback/engines/fr/fradioplayer.h"
#include "playback/engines/fr/frplayer.h"
#include "tests/playback/bass/basstestsupport.h"
#include "tests/playback/core/playbacktestsupport.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/privatesoundserver.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>
#include <memory>

using BassTestSupport::RecordingDelegate;
using Playback::PlayState;
using namespace std::chrono_literals;

namespace {

constexpr int startTimeoutMs = 20000;
// How long the station plays after each start while nothing more may be said: longer than the
// sound server's latency and the 300 ms after which a stall is told, many times over.
constexpr int playingMs = 2500;

// One engine playing into the sound server.
class Rig
{
public:
    explicit Rig(const QString &engine)
    {
        if (engine.startsWith(QLatin1String("cbPlayer"))) {
            m_library = std::make_unique<audio::Library>();
            BassEngineConfig config;
            config.output = audio::OutputKind::Pulse;
            CBPlayer::Timing timing;
            if (engine.endsWith(QLatin1String("without debounce")))
                timing.debounce = 0ms;
            m_bass = std::make_unique<CBPlayer>(std::make_unique<BassEngine>(*m_library, config), timing);
            m_player = m_bass.get();
        } else if (engine == QLatin1String("asPlayer")) {
            auto configuration = streamplayer::PlayerConfiguration::fromEnvironment();
            configuration.output = audio::OutputKind::Pulse;
            m_stream =
                std::make_unique<ASPlayer>(std::make_unique<streamplayer::StreamPlayer>(configuration));
            m_player = m_stream.get();
        } else {
            m_core = std::make_unique<FRadioPlayer>(gstplayer::AudioOutput::pulse);
            m_media = std::make_unique<FRPlayer>(m_core.get());
            m_player = m_media.get();
        }
        m_player->setDelegate(&delegate);
    }

    ~Rig()
    {
        m_player->setDelegate(nullptr);
        m_player->stop();
        if (m_bass)
            m_bass->engine().waitForIdle();
        m_media.reset();
        m_core.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    BasePlayer &player() { return *m_player; }

    RecordingDelegate delegate;

private:
    std::unique_ptr<audio::Library> m_library; // before the engine that sets it up
    std::unique_ptr<CBPlayer> m_bass;
    std::unique_ptr<ASPlayer> m_stream;
    std::unique_ptr<FRadioPlayer> m_core;
    std::unique_ptr<FRPlayer> m_media;
    BasePlayer *m_player = nullptr;
};

QString described(const QList<PlayState> &states)
{
    QStringList names;
    for (PlayState state : states)
        names << Playback::playStateString(state);
    return names.join(QStringLiteral(", "));
}

} // namespace

class EnginesSoundServerStatesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void startAndRestartAreBufferingThenPlaying_data();
    void startAndRestartAreBufferingThenPlaying();
    void resumeIsOneChangeOfTheMediaRemote_data();
    void resumeIsOneChangeOfTheMediaRemote();
    void stationOfAnyRateLeavesTheSinkAtItsRate_data();
    void stationOfAnyRateLeavesTheSinkAtItsRate();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::PrivateSoundServer m_server;
};

void EnginesSoundServerStatesTest::initTestCase()
{
    if (const QString whyNot = m_server.start(); !whyNot.isEmpty())
        QSKIP(qPrintable(whyNot));
    QVERIFY2(!TestSupport::sineMp3().empty(), "needs the ffmpeg tool to make its fixtures");
    m_home = std::make_unique<TestSupport::IsolatedHome>();
}

void EnginesSoundServerStatesTest::startAndRestartAreBufferingThenPlaying_data()
{
    QTest::addColumn<QString>("engine");
    for (const char *engine : {"cbPlayer", "cbPlayer without debounce", "asPlayer", "frPlayer"})
        QTest::addRow("%s", engine) << engine;
}

void EnginesSoundServerStatesTest::startAndRestartAreBufferingThenPlaying()
{
    QFETCH(QString, engine);
    TestSupport::StreamServer station;
    station.serveIcy("/stream", BassTestSupport::mp3Station());
    Rig rig(engine);
    rig.player().setURL(QUrl(QString::fromStdString(station.url("/stream"))));

    const QList<PlayState> started{PlayState::buffering, PlayState::playing};
    rig.player().play();
    QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::playing), startTimeoutMs);
    QVERIFY(!m_server.serverStreams().isEmpty());
    QTest::qWait(playingMs);
    QVERIFY2(rig.delegate.states == started, qPrintable(described(rig.delegate.states)));

    // The listener's pause and play again.
    rig.player().stop();
    QTRY_COMPARE(rig.delegate.last(), std::optional(PlayState::stopped));
    rig.delegate.states.clear();
    rig.player().play();
    QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::playing), startTimeoutMs);
    QTest::qWait(playingMs);
    QVERIFY2(rig.delegate.states == started, qPrintable(described(rig.delegate.states)));
}

void EnginesSoundServerStatesTest::resumeIsOneChangeOfTheMediaRemote_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("pausedFirst"); // else the play comes while the station plays
    for (const char *engine : {"cbPlayer", "asPlayer", "frPlayer"}) {
        QTest::addRow("%s, after a pause", engine) << engine << true;
        QTest::addRow("%s, while it plays", engine) << engine << false;
    }
}

// The listener plays through the media remote, as a desktop's media keys do: what a desktop's media
// widget reads of the play is one change to Playing after a pause, and no change while the station
// plays, never Paused on the way.
void EnginesSoundServerStatesTest::resumeIsOneChangeOfTheMediaRemote()
{
    QFETCH(QString, engine);
    QFETCH(bool, pausedFirst);
    TestSupport::StreamServer station;
    station.serveIcy("/stream", BassTestSupport::mp3Station());
    Rig rig(engine);
    const TypePlayer type = *typePlayerFromString(engine);
    PlayerRegistry::registerEngine(type, [&rig] { return &rig.player(); });
    const auto forgetEngine = qScopeGuard([type] { PlayerRegistry::unregisterEngine(type); });
    RadioUserDefaults::shared()->setType_player(type);
    MediaRemote remote(QStringLiteral("pellarinstates"));
    PlayerManager::Dependencies dependencies;
    dependencies.remote = &remote;
    dependencies.equalizerGains = [](auto &&...) { return QList<float>(12, 0.0f); };
    PlayerManager controller(dependencies);
    QList<MediaRemote::PlaybackState> changes;
    connect(&remote, &MediaRemote::playbackStateChanged, this,
            [&changes](MediaRemote::PlaybackState state) { changes.append(state); });

    controller.setStation(PlaybackTest::makeStation(QStringLiteral("states"),
                                                    {QString::fromStdString(station.url("/stream"))}));
    QTRY_COMPARE_WITH_TIMEOUT(controller.playStatus(), PlayState::playing, startTimeoutMs);
    if (pausedFirst) {
        remote.run(MediaRemote::Command::pause);
        QTRY_COMPARE(controller.playStatus(), PlayState::stopped);
        QTRY_COMPARE(remote.playbackState(), MediaRemote::PlaybackState::paused);
    }

    changes.clear();
    remote.run(MediaRemote::Command::play);
    QTRY_COMPARE_WITH_TIMEOUT(controller.playStatus(), PlayState::playing, startTimeoutMs);
    QTest::qWait(playingMs);
    const QList<MediaRemote::PlaybackState> once{MediaRemote::PlaybackState::playing};
    QCOMPARE(changes, pausedFirst ? once : QList<MediaRemote::PlaybackState>());
    QCOMPARE(controller.playStatus(), PlayState::playing);
}

void EnginesSoundServerStatesTest::stationOfAnyRateLeavesTheSinkAtItsRate_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("sampleRate");
    for (const char *engine : {"cbPlayer", "asPlayer", "frPlayer"}) {
        QTest::addRow("%s, MP3, 8 kbit/s at 8 kHz", engine) << engine << "mp3" << 8000;
        QTest::addRow("%s, MP3, 16 kbit/s at 16 kHz", engine) << engine << "mp3" << 16000;
        QTest::addRow("%s, Opus at 48 kHz", engine) << engine << "ogg-opus" << 48000;
    }
}

// The server switches an idle sink to another rate for a stream whose rate does not divide the
// sink's: talk stations at 8 or 16 kHz, Opus at 48 kHz. A switch costs the start (a sound card
// closed and opened again; this null sink plays the stream only once the two seconds it had played
// ahead have passed: an 8 kbit/s station started seconds late), and the next station of another
// engine switches it back. Every engine hands the server its stations at the sink's rate.
void EnginesSoundServerStatesTest::stationOfAnyRateLeavesTheSinkAtItsRate()
{
    QFETCH(QString, engine);
    QFETCH(QString, format);
    QFETCH(int, sampleRate);
    TestSupport::IcyStreamScript script;
    if (format == QLatin1String("mp3")) {
        const int kbits = sampleRate / 1000; // as talk stations send it
        script.audio = TestSupport::sineTalkMp3(5.0, kbits, sampleRate);
        script.byteRate = std::size_t(kbits) * 1000 / 8;
    } else {
        const TestSupport::StationAudio audio = TestSupport::sineStationAudio(format.toStdString(), 5.0);
        script.audio = audio.bytes;
        script.byteRate = audio.bytesPerSecond;
        script.contentType = "audio/ogg";
        script.loop = false; // a repeat would start a link of the same serial number
    }
    QVERIFY2(!script.audio.empty(), "needs the ffmpeg tool to make its fixture");
    script.burstBytes = script.byteRate * 3;
    TestSupport::StreamServer server;
    server.serveIcy("/stream", script);
    QTRY_COMPARE(m_server.serverStreams(), QByteArray()); // the sink idles, as between stations
    Rig rig(engine);
    rig.player().setURL(QUrl(QString::fromStdString(server.url("/stream"))));

    rig.player().play();
    QTRY_COMPARE_WITH_TIMEOUT(rig.delegate.last(), std::optional(PlayState::playing), startTimeoutMs);
    QVERIFY(!m_server.serverStreams().isEmpty());
    QCOMPARE(m_server.sinkRate(), TestSupport::PrivateSoundServer::sinkRateAsMade);
}

QTEST_MAIN(EnginesSoundServerStatesTest)
#include "tst_engines_soundserverstates.moc"
