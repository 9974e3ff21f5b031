// The player controller drives the media-player engine on real streams from 127.0.0.1.

#include "data/settings/radiouserdefaults.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/engines/fr/frplayer.h"
#include "tests/playback/bass/basstestsupport.h"
#include "tests/playback/core/playbacktestsupport.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using PlaybackTest::makeStation;
using PlayState = Playback::PlayState;

namespace {

// Bound in ms for waits on real streams served from 127.0.0.1.
constexpr int streamTimeout = 20000;

} // namespace

// Runs PlayerManager over registered engines: two FakePlayers and the real FRPlayer on the null
// audio output.
class FRControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stationPlaysThroughTheMediaPlayerEngine();
    void unplayableStreamAfterAnotherEngineEndsStopped();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::FakeHttpServer m_backend;
    std::unique_ptr<TestSupport::StreamServer> m_server;
    std::unique_ptr<FRadioPlayer> m_core;
    std::unique_ptr<FRPlayer> m_engine;
    // The engine handed out for TypePlayer::cbPlayer; tests drive its reported state by hand.
    FakePlayer *m_bass = nullptr;
    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<PlayerManager> m_manager;
};

// Track lookups are sent to the local backend through the environment variable. Each factory
// returns the same object on every call, so the manager always gets these three engines.
void FRControllerTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_backend.listen()); // track lookups find nothing
    qputenv("PELLARIN_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());

    m_core = std::make_unique<FRadioPlayer>(gstplayer::AudioOutput::null);
    m_engine = std::make_unique<FRPlayer>(m_core.get());
    m_bass = new FakePlayer(QStringLiteral("cb"));
    auto *audioStream = new FakePlayer(QStringLiteral("as"));
    PlayerRegistry::registerEngine(TypePlayer::cbPlayer, [this] { return m_bass; });
    PlayerRegistry::registerEngine(TypePlayer::asPlayer, [audioStream] { return audioStream; });
    PlayerRegistry::registerEngine(TypePlayer::frPlayer, [this] { return m_engine.get(); });
}

// cbPlayer is the default engine. A volume of 40 shows up on the core as 0.4, as
// stationPlaysThroughTheMediaPlayerEngine checks. Each test gets a new stream server, remote and
// manager.
void FRControllerTest::init()
{
    RadioUserDefaults::shared()->setType_player(TypePlayer::cbPlayer);
    RadioUserDefaults::shared()->setPlayer_volume(40);
    m_server = std::make_unique<TestSupport::StreamServer>();
    m_remote = std::make_unique<MediaRemote>(QStringLiteral("frcontroller"));
    PlayerManager::Dependencies dependencies;
    dependencies.remote = m_remote.get();
    dependencies.equalizerGains = [](auto &&...) { return QList<float>(12, 0.0f); };
    m_manager = std::make_unique<PlayerManager>(dependencies);
    PlaybackTest::settle();
}

// Clearing the station and settling lets the engine stop before the manager and the server are
// destroyed.
void FRControllerTest::cleanup()
{
    m_manager->setStation(nullptr);
    PlaybackTest::settle();
    m_manager.reset();
    m_remote.reset();
    m_server.reset();
}

// The per-station type sends "fr-icy" to FRPlayer. The title block is expected to come out
// percent-decoded and split at " - ", with "(Live)" dropped: {"Café Trio", "Blue"}.
void FRControllerTest::stationPlaysThroughTheMediaPlayerEngine()
{
    TestSupport::IcyStreamScript script = BassTestSupport::mp3Station();
    script.metaInterval = 8192;
    script.metadata[0] = TestSupport::streamTitleBlock("Caf%C3%A9 Trio - Blue (Live)");
    m_server->serveIcy("/stream", script);

    RadioUserDefaults::shared()->setStationPlayerType(QStringLiteral("fr-icy"), TypePlayer::frPlayer);
    QSignalSpy states(m_manager.get(), &PlayerManager::playStatusChanged);
    m_manager->setStation(makeStation("fr-icy", {QString::fromStdString(m_server->url("/stream"))}));

    QTRY_COMPARE_WITH_TIMEOUT(m_manager->playStatus(), PlayState::playing, streamTimeout);
    QCOMPARE(m_manager->player(), m_engine.get());
    QVERIFY(states.size() >= 2); // buffering came first
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->metadata(), (PlayerMetadata{"Café Trio", "Blue"}), streamTimeout);
    QCOMPARE(m_core->volume(), std::optional(0.4f));

    m_manager->togglePlayback();
    QTRY_COMPARE(m_manager->playStatus(), PlayState::stopped);
}

// After the fake engine plays one station, the switch to FRPlayer with an unserved path must end
// in the core's error state and a stopped manager, with playing never published on the way.
void FRControllerTest::unplayableStreamAfterAnotherEngineEndsStopped()
{
    m_manager->setStation(makeStation("cb-first", {"http://127.0.0.1:9/cb"}));
    PlaybackTest::settle();
    m_bass->reportState(PlayState::playing);
    PlaybackTest::settle();
    QCOMPARE(m_manager->playStatus(), PlayState::playing);

    RadioUserDefaults::shared()->setStationPlayerType(QStringLiteral("fr-missing"), TypePlayer::frPlayer);
    QList<PlayState> published;
    connect(m_manager.get(), &PlayerManager::playStatusChanged, this,
            [&] { published.append(m_manager->playStatus()); });
    m_manager->setStation(makeStation("fr-missing", {QString::fromStdString(m_server->url("/missing"))}));

    QTRY_COMPARE_WITH_TIMEOUT(m_core->state(), FRadioPlayerState::error, streamTimeout);
    QTRY_COMPARE(m_manager->playStatus(), PlayState::stopped);
    QVERIFY(!published.contains(PlayState::playing));
}

// Builds a main with a QCoreApplication only.
QTEST_GUILESS_MAIN(FRControllerTest)
#include "tst_fr_controller.moc"
