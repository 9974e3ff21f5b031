// The listener's own station while it is current or remembered: a rename shows in the players at
// once, a new address reaches the engine, and a removed station is neither current nor remembered,
// so neither the mini player's tap, the media keys' play nor the wake-up timer starts it again; a
// wake-up time set before the removal starts nothing and says which station was removed.

#include "app/views/models/playerfacade.h"
#include "app/views/models/wakeupstation.h"
#include "app/views/registerviews.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/modelcontainer.h"
#include "data/util/localization.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/ownstationfollower.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/scheduler/radioplayerscheduler.h"
#include "services/userstations/userstationmanager.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/fakeplayerforeverytype.h"
#include "tests/support/stationfixtures.h"
#include "tests/support/testenvironment.h"

#include <QTemporaryDir>
#include <QTest>

using Playback::PlayState;
using TestSupport::settle;

namespace {

const QString firstAddress = QStringLiteral("http://127.0.0.1:9/mine");

} // namespace

class OwnStationEditsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void renameShowsInThePlayersWithoutARestart();
    void newAddressRestartsTheStationThatPlays();
    void removedStationIsNeitherCurrentNorRemembered();
    void removedRememberedStationLeavesTheCurrentOne();
    void otherStationsAreLeftAlone();
    void wakeUpTimeOfARemovedStationStartsNothingAndSaysWhy();

private:
    // An own station made through the manager, current and remembered, playing.
    RadioUserItemModelPtr playOwnStation();
    QStringList engineCalls() const { return m_engine->calls(); }

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::FakeHttpServer m_backend;
    std::shared_ptr<QStringList> m_log = std::make_shared<QStringList>();
    FakePlayer *m_engine = nullptr;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ModelContainer> m_container;
    std::unique_ptr<UserStationManager> m_stations;
    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<PlayerManager> m_player;
    std::unique_ptr<UserDefaultsStore> m_defaults;
    std::unique_ptr<RadioUserDefaults> m_settings;
    std::unique_ptr<OwnStationFollower> m_follower;
    std::unique_ptr<PlayerFacade> m_facade;
};

void OwnStationEditsTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_backend.listen());
    qputenv("PELLARIN_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
    // Every track has a cover, so a track that stays shows by its cover too.
    m_backend.on("GET", QStringLiteral("/am/ru/track"), TestSupport::FakeResponse::json(R"({"text_color2":"",
        "collection_name":"Album","text_color3":"","text_color1":"","track_id":7,"preview_url":"",
        "track_view_url":"","artwork_url100":"http://127.0.0.1:9/cover.png","artist_name":"Old Artist",
        "primary_genre_name":"","track_name":"Old Track","bg_color":"","text_color4":""})"));
    m_engine = TestSupport::installFakePlayerForEveryType(m_log);
}

void OwnStationEditsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    auto opened = ModelContainer::open(m_dir->filePath(QStringLiteral("store.sqlite")));
    QVERIFY(opened);
    m_container = std::move(opened.value());
    ModelContext &context = m_container->mainContext();
    m_stations = std::make_unique<UserStationManager>(
        UserStationManager::Dependencies{&context, nullptr, nullptr, m_dir->path()});
    m_remote = std::make_unique<MediaRemote>(QStringLiteral("own-station-edits-test"));
    m_player = std::make_unique<PlayerManager>(
        PlayerManager::Dependencies{m_remote.get(), [](auto &&...) { return QList<float>(12, 0); }});
    m_defaults = std::make_unique<UserDefaultsStore>(m_dir->filePath(QStringLiteral("defaults.json")));
    m_settings = std::make_unique<RadioUserDefaults>(*m_defaults, &context);
    m_follower = std::make_unique<OwnStationFollower>(m_player.get(), m_settings.get(), &context);
    m_facade = std::make_unique<PlayerFacade>(m_player.get(), m_settings.get());
    settle();
    m_log->clear();
}

void OwnStationEditsTest::cleanup()
{
    m_facade.reset();
    m_follower.reset();
    m_player.reset();
    m_settings.reset();
    m_defaults.reset();
    m_remote.reset();
    m_stations.reset();
    m_container.reset();
    settle();
    m_dir.reset();
}

RadioUserItemModelPtr OwnStationEditsTest::playOwnStation()
{
    const RadioUserItemModelPtr record = m_stations->createStation(QStringLiteral("Mine"), firstAddress);
    const RadioItemPtr station = RadioItemModel::fromUserStation(*record);
    m_player->setStation(station);
    m_settings->setSavedStation(station);
    settle();
    m_engine->reportState(PlayState::playing);
    settle();
    m_log->clear();
    return record;
}

void OwnStationEditsTest::renameShowsInThePlayersWithoutARestart()
{
    const RadioUserItemModelPtr record = playOwnStation();
    m_stations->updateStation(QStringLiteral("Renamed"), firstAddress, std::nullopt, record);
    settle();

    QCOMPARE(m_player->station()->name(), QStringLiteral("Renamed"));
    QCOMPARE(m_facade->titleText(), QStringLiteral("Renamed"));
    QCOMPARE(m_facade->station().value(QStringLiteral("name")).toString(), QStringLiteral("Renamed"));
    QCOMPARE(m_settings->savedStation()->name(), QStringLiteral("Renamed"));
    QCOMPARE(m_player->playStatus(), PlayState::playing);
    QVERIFY2(!engineCalls().contains(QStringLiteral("play")), qPrintable(engineCalls().join(' ')));
}

void OwnStationEditsTest::newAddressRestartsTheStationThatPlays()
{
    const RadioUserItemModelPtr record = playOwnStation();
    m_engine->reportMetadata(QStringLiteral("Old Artist"), QStringLiteral("Old Track"));
    QTRY_VERIFY(m_player->artworkData().has_value());
    QCOMPARE(m_facade->titleText(), QStringLiteral("Old Artist - Old Track"));

    const QString moved = QStringLiteral("http://127.0.0.1:9/moved");
    m_stations->updateStation(QStringLiteral("Mine"), moved, std::nullopt, record);
    settle();

    QCOMPARE(m_engine->lastURL(), QUrl(moved));
    QVERIFY(engineCalls().contains(QStringLiteral("play")));
    QCOMPARE(m_settings->savedStation()->streams().first()->url(), moved);
    // The old stream's track and cover went with it; only the new stream's own reports count.
    QVERIFY(m_player->metadata().isEmpty());
    QVERIFY(!m_player->artworkData().has_value());
    QCOMPARE(m_facade->titleText(), QStringLiteral("Mine"));

    // When the new address fails, the notice stands alone under the station's name.
    m_engine->reportFailure();
    m_engine->reportState(PlayState::stopped);
    settle();
    QVERIFY(!m_player->isConnected());
    QVERIFY(m_player->metadata().isEmpty());
    QVERIFY(!m_player->artworkData().has_value());
    QCOMPARE(m_facade->titleText(), QStringLiteral("Mine"));
}

void OwnStationEditsTest::removedStationIsNeitherCurrentNorRemembered()
{
    const RadioUserItemModelPtr record = playOwnStation();
    m_stations->removeStation(record);
    settle();

    QVERIFY(!m_player->station());
    QVERIFY(!m_settings->savedStation());
    QCOMPARE(m_player->playStatus(), PlayState::stopped);
    QVERIFY(engineCalls().contains(QStringLiteral("stop")));
    QCOMPARE(m_facade->titleText(), localized("no radio station"));
    QVERIFY(!m_facade->canPlay());

    // Nothing starts it again: the mini player's tap, the media keys' play, the wake-up timer.
    m_log->clear();
    m_facade->play();
    m_remote->run(MediaRemote::Command::play);
    RadioPlayerScheduler::playerActions(m_player.get(), m_settings.get()).switchOn();
    settle();
    QVERIFY(!m_player->station());
    QVERIFY2(!engineCalls().contains(QStringLiteral("play")), qPrintable(engineCalls().join(' ')));
}

void OwnStationEditsTest::removedRememberedStationLeavesTheCurrentOne()
{
    const RadioUserItemModelPtr record = playOwnStation();
    const RadioItemPtr other =
        TestSupport::makeStation(QStringLiteral("backend"), QStringLiteral("Backend FM"));
    m_player->setStation(other);
    settle();

    m_stations->removeStation(record);
    settle();
    QVERIFY(!m_settings->savedStation());
    QCOMPARE(m_player->station(), other);
}

void OwnStationEditsTest::otherStationsAreLeftAlone()
{
    const RadioUserItemModelPtr record = m_stations->createStation(QStringLiteral("Mine"), firstAddress);
    const RadioItemPtr other =
        TestSupport::makeStation(QStringLiteral("backend"), QStringLiteral("Backend FM"));
    m_player->setStation(other);
    m_settings->setSavedStation(other);
    settle();

    m_stations->updateStation(QStringLiteral("Renamed"), firstAddress, std::nullopt, record);
    settle();
    m_stations->removeStation(record);
    settle();
    QCOMPARE(m_player->station(), other);
    QCOMPARE(m_settings->savedStation()->id(), other->id());
    QCOMPARE(m_player->station()->name(), QStringLiteral("Backend FM"));
}

// The wake-up time was set while the own station played; the station is removed before the time.
// At the time nothing is started or stopped, and the notice names the station removed. Another
// station played afterwards is the one the next wake-up time starts.
void OwnStationEditsTest::wakeUpTimeOfARemovedStationStartsNothingAndSaysWhy()
{
    registerPellarinViews(); // the program's texts, which the notice fills in
    const RadioUserItemModelPtr record = playOwnStation();
    QDateTime now = QDateTime(QDate(2026, 6, 10), QTime(22, 0), Qt::LocalTime).toUTC();
    RadioPlayerScheduler scheduler([&now] { return now; },
                                   RadioPlayerScheduler::playerActions(m_player.get(), m_settings.get()));
    QStringList notices;
    QObject context;
    WakeUpStation::reportMissedStarts(&scheduler, &context,
                                      [&notices](const QString &, const QString &body) { notices << body; });
    const QDateTime wakeUp = now.addSecs(9 * 3600);
    scheduler.scheduleStart(wakeUp);

    m_stations->removeStation(record);
    settle();
    QCOMPARE(m_settings->forgottenStationName(), std::optional(QStringLiteral("Mine")));
    QCOMPARE(WakeUpStation::of(*m_settings).refusal(), localized("wake_up_station_deleted").arg(QStringLiteral("Mine")));
    m_log->clear();

    now = wakeUp;
    scheduler.tick();
    settle();
    QCOMPARE(engineCalls(), QStringList());
    QVERIFY(!m_player->station());
    QCOMPARE(scheduler.missedStartTime(), std::optional(wakeUp));
    QCOMPARE(notices, QStringList{WakeUpStation::missedBy(scheduler).missedNotice(wakeUp)});
    QVERIFY(notices.first().contains(QStringLiteral("Mine")));
    QVERIFY(notices.first().contains(QStringLiteral("07:00")));

    // Another station played: it is the last one, and nothing is said of the one removed.
    const RadioItemPtr other = TestSupport::makeStation(QStringLiteral("backend"), QStringLiteral("Backend FM"));
    m_settings->setSavedStation(other);
    QVERIFY(!m_settings->forgottenStationName());
    QVERIFY(WakeUpStation::of(*m_settings).available);
    // The missed time still says which station was removed then.
    QCOMPARE(WakeUpStation::missedBy(scheduler).missedNotice(wakeUp), notices.first());
    scheduler.scheduleStart(now.addSecs(60));
    QVERIFY(!scheduler.missedStartTime());
    now = now.addSecs(60);
    scheduler.tick();
    settle();
    QCOMPARE(m_player->station()->id(), other->id());
    QCOMPARE(notices.size(), 1);
}

QTEST_MAIN(OwnStationEditsTest)
#include "tst_views_ownstationedits.moc"
