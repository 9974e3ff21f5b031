// A station that cannot play, chosen while another one plays, on each real engine: the previous
// station's artist, title and cover are gone at once, the failure reaches the listener (the
// controller's `isConnected`, the mini player's red line, the large player's notice) and the next
// start that plays takes the notice away again. A station that breaks off while it plays fails the
// same way and takes its track and cover with it; the listener's own stop is no failure.

#include "app/views/models/playerfacade.h"
#include "app/views/registerviews.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "platform/mpris/mediaremote.h"
#include "platform/streamplayer/streamplayer.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/engines/as/asplayer.h"
#include "playback/engines/bass/cbplayer.h"
#include "playback/engines/fr/fradioplayer.h"
#include "playback/engines/fr/frplayer.h"
#include "tests/playback/engines/registerednullengines.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/forbiddenaccess.h"
#include "tests/support/hostilestreams.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"
#include "tests/support/testenvironment.h"
#include "ui/player/models/largeplayermodel.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using Playback::PlayState;
using TestSupport::settle;
using namespace std::chrono_literals;

namespace {

// Every wait for playing, stopping, title or cover uses 20000 ms, ten times the engines' 2000 ms
// network and open time-outs, so a failure from an engine time-out lands well inside a wait.
constexpr int streamTimeout = 20000;
// The engines' network and open time-outs in this test.
constexpr int netTimeoutMs = 2000;

// The title that the stream's ICY metadata announces; the facade's titleText must reach exactly
// this once a station plays.
const QString playingTitle = QStringLiteral("Pellarin Tones - Evening Fields");

// The fake backend's answer to the track lookup. artwork_url100 is filled with the address passed
// in, which initTestCase gives as a template with {w}x{h}; only the 80x80 form of it is served.
QByteArray artworkJson(const QString &artworkUrl)
{
    return QStringLiteral(R"({"text_color2":"","collection_name":"Album","text_color3":"","text_color1":"",
        "track_id":7,"preview_url":"","track_view_url":"","artwork_url100":"%1","artist_name":"Pellarin Tones",
        "primary_genre_name":"","track_name":"Evening Fields","bg_color":"","text_color4":""})")
        .arg(artworkUrl)
        .toUtf8();
}

// A station named id + " FM" with one mp3 stream of 128 kbit/s at address, whose stream id is id +
// "-s0". The tests compare titleText against this name once metadata is gone.
RadioItemPtr stationAt(const QString &id, const QString &address)
{
    RadioItemModel::Fields fields;
    fields.id = id;
    fields.name = id + QStringLiteral(" FM");
    fields.created_at = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    RadioStreamModel::Fields stream;
    stream.created_at = fields.created_at;
    stream.id = id + QStringLiteral("-s0");
    stream.stationId = id;
    stream.url = address;
    stream.type = QStringLiteral("mp3");
    stream.bitrate = 128;
    fields.streams.append(RadioStreamModel::create(stream));
    return RadioItemModel::create(fields);
}

} // namespace

class StationFailureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void failureIsToldAndNothingStaleStays_data();
    void failureIsToldAndNothingStaleStays();
    void stationThatBreaksOffFailsAndClearsItsTrack_data();
    void stationThatBreaksOffFailsAndClearsItsTrack();

private:
    QQuickItem *miniAlert() const;
    void playTheGoodStation();

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::FakeHttpServer m_backend;
    std::unique_ptr<TestSupport::StreamServer> m_streams;
    std::unique_ptr<TestSupport::RegisteredNullEngines> m_engines;
    QTemporaryDir m_dir;
    // Counts init calls so each test function gets a fresh defaults file (defaults-1.json,
    // defaults-2.json, and so on) in m_dir.
    int m_files = 0;

    // These members are made in init and destroyed in cleanup for each test function; the members
    // above them live for the whole test case.
    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<PlayerManager> m_player;
    std::unique_ptr<UserDefaultsStore> m_store;
    std::unique_ptr<RadioUserDefaults> m_settings;
    std::unique_ptr<PlayerFacade> m_facade;
    std::unique_ptr<QQmlEngine> m_qml;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QObject> m_miniPlayer;
    RadioItemPtr m_good;
};

void StationFailureTest::initTestCase()
{
    // An empty sineMp3 means the audio fixtures cannot be made, so the whole test case stops here.
    QVERIFY2(!TestSupport::sineMp3().empty(), "needs the ffmpeg tool to make its fixtures");
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_backend.listen());
    // Set before any player or view exists, so that they reach the fake backend.
    qputenv("PELLARIN_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
    QImage cover(8, 8, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(cover.save(&buffer, "PNG"));
    m_backend.on("GET", QStringLiteral("/covers/80x80.png"), TestSupport::FakeResponse::png(png));
    m_backend.on("GET", QStringLiteral("/am/ru/track"),
                 TestSupport::FakeResponse::json(
                     artworkJson(m_backend.baseUrl().toString() + QStringLiteral("/covers/{w}x{h}.png"))));

    m_streams = std::make_unique<TestSupport::StreamServer>();
    TestSupport::IcyStreamScript script;
    script.audio = TestSupport::sineMp3(5.0, 128);
    // The first 32 KiB are sent at once, and the rest follows at 128 kbit/s, that is 16000 bytes a
    // second. An ICY metadata block follows every 4000 bytes of audio, and the first block carries
    // the title.
    script.burstBytes = 32 * 1024;
    script.byteRate = 128 * 1000 / 8;
    script.metaInterval = 4000;
    script.metadata[0] = TestSupport::streamTitleBlock(playingTitle.toStdString());
    m_streams->serveIcy("/good", script);
    // The same station, whose server closes the connection after about five seconds of audio.
    script.loop = false;
    // 80 * 1024 = 81920 bytes, which at 16000 bytes a second is about 5.1 s of audio, counting the
    // 32768-byte burst.
    script.closeAfter = 80 * 1024;
    m_streams->serveIcy("/breaking", script);
    // The trickle row of failureIsToldAndNothingStaleStays uses this path, relying on it to make
    // an engine's open time out.
    TestSupport::serveTrickleAfter(*m_streams, "/trickle", "", TestSupport::sineMp3(), 100ms);
    m_good = stationAt(QStringLiteral("good"), QString::fromStdString(m_streams->url("/good")));

    // Engines are registered once with the 2000 ms network and open time-out and stay registered
    // until cleanupTestCase.
    m_engines = std::make_unique<TestSupport::RegisteredNullEngines>(netTimeoutMs);
    registerPellarinViews();
}

void StationFailureTest::init()
{
    m_remote = std::make_unique<MediaRemote>(QStringLiteral("station-failure-test"));
    m_player = std::make_unique<PlayerManager>(
        PlayerManager::Dependencies{m_remote.get(), [](auto &&...) { return QList<float>(12, 0); }});
    m_store = std::make_unique<UserDefaultsStore>(
        m_dir.filePath(QStringLiteral("defaults-%1.json").arg(++m_files)));
    m_settings = std::make_unique<RadioUserDefaults>(*m_store);
    m_facade = std::make_unique<PlayerFacade>(m_player.get(), m_settings.get());
    // The QML views reach the facade through this static instance, so it is set before the mini
    // player is created, and cleanup clears it before the facade is destroyed.
    PlayerFacade::setQmlInstance(m_facade.get());

    m_qml = std::make_unique<QQmlEngine>();
    preparePellarinEngine(*m_qml);
    QQmlComponent component(m_qml.get());
    component.setData("import Pellarin\nMiniPlayer { width: 320; animationsEnabled: false }", QUrl());
    m_miniPlayer.reset(component.create());
    auto *bar = qobject_cast<QQuickItem *>(m_miniPlayer.get());
    // A null item means the component failed to load, and its error text is shown.
    QVERIFY2(bar, qPrintable(component.errorString()));
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(320, 40);
    bar->setParentItem(m_window->contentItem());
    m_window->show();
    settle();
}

void StationFailureTest::cleanup()
{
    // Dropping the station and settling first lets playback wind down. Destruction then runs
    // opposite to construction: QML objects, then the facade, then player, settings, store and
    // remote.
    m_player->setStation(nullptr);
    settle();
    m_miniPlayer.reset();
    m_window.reset();
    m_qml.reset();
    PlayerFacade::setQmlInstance(nullptr);
    m_facade.reset();
    m_player.reset();
    m_settings.reset();
    m_store.reset();
    m_remote.reset();
    settle();
}

void StationFailureTest::cleanupTestCase()
{
    // The engines go before the stream server they may still be reading from.
    m_engines.reset();
    m_streams.reset();
}

QQuickItem *StationFailureTest::miniAlert() const
{
    // Looked up by objectName on every call; the tests dereference the result without a null
    // check.
    return m_miniPlayer->findChild<QQuickItem *>(QStringLiteral("miniConnectionAlert"));
}

// Waits in turn for playing, for the announced title and for the cover, so the previous station
// has everything that a later switch must clear.
void StationFailureTest::playTheGoodStation()
{
    m_player->setStation(m_good);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->playStatus(), PlayState::playing, streamTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_facade->titleText(), playingTitle, streamTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(m_player->artworkData().has_value(), streamTimeout);
}

void StationFailureTest::failureIsToldAndNothingStaleStays_data()
{
    QTest::addColumn<TypePlayer>("engine");
    QTest::addColumn<QString>("address");
    // A port found free is one nothing listens on, so connecting to it is refused. All rows of one
    // run share this address.
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/stream").arg(TestSupport::freeTcpPort());
    for (TypePlayer engine : allTypePlayers()) {
        const QByteArray name = typePlayerString(engine).toUtf8();
        QTest::addRow("%s, closed port", name.constData()) << engine << unreachable;
        QTest::addRow("%s, \"abc\"", name.constData()) << engine << QStringLiteral("abc");
        QTest::addRow("%s, refused scheme", name.constData())
            << engine << QStringLiteral("file:///etc/hostname");
        // Filled in by the test: the trickle that never sounds, so the open times out.
        QTest::addRow("%s, open time-out", name.constData()) << engine << QString();
    }
}

void StationFailureTest::failureIsToldAndNothingStaleStays()
{
    QFETCH(TypePlayer, engine);
    QFETCH(QString, address);
    // The empty address of the "open time-out" row becomes the trickle path.
    if (address.isEmpty())
        address = QString::fromStdString(m_streams->url("/trickle"));
    // The engine is chosen through the shared settings, and settle lets that change be processed
    // before the large player model is made.
    RadioUserDefaults::shared()->setType_player(engine);
    settle();
    // The model gets no third dependency and a callback that ignores its text.
    LargePlayerModel largePlayer({m_player.get(), m_settings.get(), nullptr, [](const QString &) {}});

    playTheGoodStation();
    QVERIFY(m_player->isConnected());
    QVERIFY(!miniAlert()->isVisible());

    // Choosing the station clears what belonged to the previous one before anything else happens.
    const RadioItemPtr failing = stationAt(QStringLiteral("failing"), address);
    m_player->setStation(failing);
    // These four checks run right after setStation, with no wait, so the clearing must happen
    // within the call itself.
    QVERIFY(m_player->metadata().isEmpty());
    QVERIFY(!m_player->artworkData().has_value());
    QCOMPARE(m_facade->titleText(), failing->name());
    // A single space is what the large player shows as its artist line when there is no artist.
    QCOMPARE(largePlayer.artistLine(), QStringLiteral(" "));

    // Its failure is told: the controller, the mini player's red line, the large player.
    QTRY_VERIFY_WITH_TIMEOUT(!m_player->isConnected(), streamTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->playStatus(), PlayState::stopped, streamTimeout);
    QVERIFY(!m_facade->isConnected());
    QTRY_VERIFY(miniAlert()->isVisible());
    QVERIFY(largePlayer.connectionFailed());
    // After the failure the title line still shows the failing station's name.
    QCOMPARE(m_facade->titleText(), failing->name());

    // A station that plays again: the notice goes with the start.
    m_player->setStation(m_good);
    // Checked right after setStation, before any playing: starting a new station already resets
    // the connected state.
    QVERIFY(m_player->isConnected());
    QTRY_COMPARE_WITH_TIMEOUT(m_player->playStatus(), PlayState::playing, streamTimeout);
    QVERIFY(m_player->isConnected());
    QTRY_VERIFY(!miniAlert()->isVisible());
    QVERIFY(!largePlayer.connectionFailed());
}

void StationFailureTest::stationThatBreaksOffFailsAndClearsItsTrack_data()
{
    QTest::addColumn<TypePlayer>("engine");
    QTest::addColumn<bool>("listenerStops"); // else the server closes the connection
    for (TypePlayer engine : allTypePlayers()) {
        const QByteArray name = typePlayerString(engine).toUtf8();
        QTest::addRow("%s, server closes the connection", name.constData()) << engine << false;
        QTest::addRow("%s, listener stops", name.constData()) << engine << true;
    }
}

void StationFailureTest::stationThatBreaksOffFailsAndClearsItsTrack()
{
    QFETCH(TypePlayer, engine);
    QFETCH(bool, listenerStops);
    RadioUserDefaults::shared()->setType_player(engine);
    settle();
    LargePlayerModel largePlayer({m_player.get(), m_settings.get(), nullptr, [](const QString &) {}});
    const RadioItemPtr station =
        stationAt(QStringLiteral("breaking"), QString::fromStdString(m_streams->url("/breaking")));

    m_player->setStation(station);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->playStatus(), PlayState::playing, streamTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_facade->titleText(), playingTitle, streamTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(m_player->artworkData().has_value(), streamTimeout);

    // With the stream still running, togglePlayback stops it. That is a stop the listener asked
    // for, so the player stays connected and no notice is shown.
    if (listenerStops) {
        m_player->togglePlayback();
        QTRY_COMPARE_WITH_TIMEOUT(m_player->playStatus(), PlayState::stopped, streamTimeout);
        settle();
        QVERIFY(m_player->isConnected());
        QVERIFY(!miniAlert()->isVisible());
        QVERIFY(!largePlayer.connectionFailed());
        return;
    }

    // The server closing after its 81920 bytes is what ends playback here.
    QTRY_VERIFY_WITH_TIMEOUT(!m_player->isConnected(), streamTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->playStatus(), PlayState::stopped, streamTimeout);
    QVERIFY(m_player->metadata().isEmpty());
    QVERIFY(!m_player->artworkData().has_value());
    QCOMPARE(m_facade->titleText(), station->name());
    QCOMPARE(largePlayer.artistLine(), QStringLiteral(" "));
    QVERIFY(!m_facade->isConnected());
    QTRY_VERIFY(miniAlert()->isVisible());
    QVERIFY(largePlayer.connectionFailed());
    // Nothing the broken stream said comes back later.
    settle();
    QVERIFY(m_player->metadata().isEmpty());
    QVERIFY(!m_player->artworkData().has_value());
}

QTEST_MAIN(StationFailureTest)
#include "tst_views_stationfailure.moc"
