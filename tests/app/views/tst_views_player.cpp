// The QML facade over the player controller: the mini player's title and tap rule, the play-state
// symbol, the artwork address, and stations as QML values.

#include "app/views/models/playerfacade.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/fakeplayerforeverytype.h"
#include "tests/support/stationfixtures.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using Playback::PlayState;
using TestSupport::makeStation;
using TestSupport::settle;

namespace {

QByteArray artworkJson(const QString &artworkUrl)
{
    return QStringLiteral(R"({"text_color2":"","collection_name":"Album","text_color3":"","text_color1":"",
        "track_id":7,"preview_url":"","track_view_url":"","artwork_url100":"%1","artist_name":"Artist",
        "primary_genre_name":"","track_name":"Title","bg_color":"","text_color4":""})")
        .arg(artworkUrl)
        .toUtf8();
}

} // namespace

// Each test gets a fresh remote, player manager, settings and facade from init, while the fake
// backend, the fake engine and its shared call log are set up once for the whole case and outlive
// every test.
class PlayerFacadeTest : public QObject
{
    Q_OBJECT

private slots:
    // Points the program at the local fake backend through the environment and makes the track
    // lookup answer 404 by default, so no track has artwork unless a test registers another
    // answer.
    void initTestCase();
    void init();
    void cleanup();

    void titleText_data();
    void titleText();
    void tapWithNothingToPlayChangesNothing();
    void tapWithoutCurrentStationMakesTheSavedOneCurrent();
    void tapTogglesTheCurrentStation();
    void playSymbolFollowsThePlayState_data();
    void playSymbolFollowsThePlayState();
    void sizedArtworkUrl_data();
    void sizedArtworkUrl();
    void artworkRecordReachesQml();
    void stationValueRoundTrips();

private:
    void report(PlayState state);
    void reportMetadata(const QString &artist, const QString &track);

    // The isolated home is created once in initTestCase and stays for every test in the case.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::FakeHttpServer m_backend;
    std::shared_ptr<QStringList> m_log = std::make_shared<QStringList>();
    FakePlayer *m_engine = nullptr;
    // One temporary directory serves all tests; the counter below gives each test a file of its
    // own in it, as defaults-1.json, defaults-2.json and so on.
    QTemporaryDir m_dir;
    int m_settingsFiles = 0;

    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<PlayerManager> m_player;
    std::unique_ptr<UserDefaultsStore> m_store;
    std::unique_ptr<RadioUserDefaults> m_settings;
    std::unique_ptr<PlayerFacade> m_facade;
};

void PlayerFacadeTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_backend.listen());
    qputenv("PELLARIN_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
    m_backend.on("GET", QStringLiteral("/am/ru/track"), TestSupport::FakeResponse::empty(404));
    m_engine = TestSupport::installFakePlayerForEveryType(m_log);
}

// Builds the objects in dependency order: the remote before the player that is given it, the store
// before the settings that read it, and the player and settings before the facade that takes both.
void PlayerFacadeTest::init()
{
    m_remote = std::make_unique<MediaRemote>(QStringLiteral("facade-test"));
    m_player = std::make_unique<PlayerManager>(
        PlayerManager::Dependencies{m_remote.get(), [](auto &&...) { return QList<float>(12, 0); }});
    // Each test gets settings of its own, so nothing is saved from an earlier one.
    m_store = std::make_unique<UserDefaultsStore>(
        m_dir.filePath(QStringLiteral("defaults-%1.json").arg(++m_settingsFiles)));
    m_settings = std::make_unique<RadioUserDefaults>(*m_store);
    m_facade = std::make_unique<PlayerFacade>(m_player.get(), m_settings.get());
    // Letting queued work run and then clearing the log means a test sees only the engine calls it
    // causes itself.
    settle();
    m_log->clear();
}

// Tears down in reverse of the construction: the facade goes first because it was given the player
// and settings, and the remote goes last because the player was given it; settle then runs
// anything the teardown queued before the next test starts.
void PlayerFacadeTest::cleanup()
{
    m_facade.reset();
    m_player.reset();
    m_settings.reset();
    m_store.reset();
    m_remote.reset();
    settle();
}

// Feeds a play state straight into the player manager, as the engine would report it, then settles
// so the facade has seen the change before the test checks it.
void PlayerFacadeTest::report(PlayState state)
{
    m_player->playerStateDidChange(state);
    settle();
}

void PlayerFacadeTest::reportMetadata(const QString &artist, const QString &track)
{
    m_player->playerMetadataDidChange(artist, track);
    settle();
}

// The rows walk the title's fallback order: artist and track joined by " - ", either one alone,
// then the current station's name, then the saved station's name, and finally the no-station text.
void PlayerFacadeTest::titleText_data()
{
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("track");
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("title");

    QTest::newRow("artist and track") << "Artist"
                                      << "Track" << true << true << "Artist - Track";
    QTest::newRow("artist alone") << "Artist"
                                  << "" << true << false << "Artist";
    QTest::newRow("track alone") << ""
                                 << "Track" << true << false << "Track";
    QTest::newRow("no metadata: current station") << ""
                                                  << "" << true << true << "Current FM";
    QTest::newRow("no current: saved station") << ""
                                               << "" << false << true << "Saved FM";
    QTest::newRow("nothing at all") << ""
                                    << "" << false << false << "no radio station";
}

void PlayerFacadeTest::titleText()
{
    QFETCH(QString, artist);
    QFETCH(QString, track);
    QFETCH(bool, current);
    QFETCH(bool, saved);
    QFETCH(QString, title);

    // The saved station needs no settle, but a current one does, so that the player's change of
    // station has been handled before metadata arrives.
    if (saved)
        m_settings->setSavedStation(makeStation(QStringLiteral("saved"), QStringLiteral("Saved FM")));
    if (current) {
        m_player->setStation(makeStation(QStringLiteral("current"), QStringLiteral("Current FM")));
        settle();
    }
    QSignalSpy titleChanges(m_facade.get(), &PlayerFacade::titleTextChanged);
    reportMetadata(artist, track);

    QCOMPARE(m_facade->titleText(), title);
    // Playing is possible whenever there is a current or a saved station, and the play control is
    // dimmed to 0.2 opacity otherwise.
    QCOMPARE(m_facade->canPlay(), current || saved);
    QCOMPARE(m_facade->playOpacity(), current || saved ? 1.0 : 0.2);
    // Empty metadata may leave the title as it already was, so a change signal is required only
    // when an artist or a track was reported.
    if (!artist.isEmpty() || !track.isEmpty())
        QVERIFY(titleChanges.count() > 0);
}

// With neither a current nor a saved station, a tap sets no station, emits no station change and
// starts no engine.
void PlayerFacadeTest::tapWithNothingToPlayChangesNothing()
{
    QSignalSpy stationChanges(m_facade.get(), &PlayerFacade::stationChanged);
    m_facade->play();
    settle();
    QVERIFY(!m_facade->hasStation());
    QCOMPARE(stationChanges.count(), 0);
    QVERIFY(!m_log->contains(QStringLiteral("cb.play")));
}

// The saved station becomes current within the call itself, while the engine's play call shows in
// the log only after a settle.
void PlayerFacadeTest::tapWithoutCurrentStationMakesTheSavedOneCurrent()
{
    m_settings->setSavedStation(makeStation(QStringLiteral("saved"), QStringLiteral("Saved FM")));
    m_facade->play();
    QVERIFY(m_facade->hasStation());
    QCOMPARE(m_facade->station().value("id").toString(), QStringLiteral("saved"));
    // The player starts the new station by itself, on a later turn.
    settle();
    QVERIFY(m_log->contains(QStringLiteral("cb.play")));
}

// The tap stops while playing or buffering and plays while stopped or paused; the log is cleared
// before each tap, so each check sees only that tap's calls.
void PlayerFacadeTest::tapTogglesTheCurrentStation()
{
    m_player->setStation(makeStation(QStringLiteral("current"), QStringLiteral("Current FM")));
    settle();
    for (PlayState state : {PlayState::playing, PlayState::buffering}) {
        report(state);
        m_log->clear();
        m_facade->play();
        QVERIFY2(m_log->contains(QStringLiteral("cb.stop")), qPrintable(m_log->join(' ')));
        QVERIFY(!m_log->contains(QStringLiteral("cb.play")));
    }
    for (PlayState state : {PlayState::stopped, PlayState::paused}) {
        report(state);
        m_log->clear();
        m_facade->play();
        QVERIFY2(m_log->contains(QStringLiteral("cb.play")), qPrintable(m_log->join(' ')));
    }
}

// Paused and stopped share the same play symbol and differ only in the status text.
void PlayerFacadeTest::playSymbolFollowsThePlayState_data()
{
    QTest::addColumn<PlayState>("state");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("status");

    QTest::newRow("playing") << PlayState::playing << "pause-circle-fill"
                             << "playing";
    QTest::newRow("paused") << PlayState::paused << "play-circle-fill"
                            << "paused";
    QTest::newRow("stopped") << PlayState::stopped << "play-circle-fill"
                             << "stopped";
    QTest::newRow("buffering") << PlayState::buffering << "circle-dashed"
                               << "buffering";
}

void PlayerFacadeTest::playSymbolFollowsThePlayState()
{
    QFETCH(PlayState, state);
    QFETCH(QString, symbol);
    QFETCH(QString, status);

    // Start from another state, so the change is reported.
    report(state == PlayState::playing ? PlayState::stopped : PlayState::playing);
    // The spy is attached after the preceding switch, so it counts only the change to the state
    // under test, which must come as exactly one signal.
    QSignalSpy changes(m_facade.get(), &PlayerFacade::playStatusChanged);
    report(state);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(m_facade->playSymbol(), symbol);
    QCOMPARE(m_facade->playStatus(), status);
    QCOMPARE(m_facade->isBuffering(), state == PlayState::buffering);
}

// Every {w} and {h} is replaced by the requested size, so with 80 the path
// /{w}x{h}/cover{w}x{h}.jpg becomes /80x80/cover80x80.jpg; an address without the pattern is kept
// as it is.
void PlayerFacadeTest::sizedArtworkUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("sized");

    QTest::newRow("pattern twice") << "http://127.0.0.1/{w}x{h}/cover{w}x{h}.jpg"
                                   << "http://127.0.0.1/80x80/cover80x80.jpg";
    QTest::newRow("no pattern") << "http://127.0.0.1/cover.jpg"
                                << "http://127.0.0.1/cover.jpg";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("not an address") << "{w}x{h}"
                                    << "";
    QTest::newRow("https") << "https://127.0.0.1/a/{w}x{h}.png"
                           << "https://127.0.0.1/a/80x80.png";
    // Only web addresses from the backend are loaded: no local files, resources or other schemes.
    QTest::newRow("local file") << "file:///etc/{w}x{h}.png"
                                << "";
    QTest::newRow("resource") << "qrc:/qt/qml/Pellarin/icons/{w}x{h}.svg"
                              << "";
    QTest::newRow("other scheme") << "ftp://127.0.0.1/{w}x{h}.png"
                                  << "";
    QTest::newRow("no host") << "http:///{w}x{h}.png"
                             << "";
}

void PlayerFacadeTest::sizedArtworkUrl()
{
    QFETCH(QString, address);
    QFETCH(QString, sized);
    QCOMPARE(PlayerFacade::sizedArtworkUrl(address, 80), sized);
}

// Overrides the track lookup to answer with an artwork record whose address carries the size
// pattern, and waits up to ten seconds because the record arrives over HTTP.
void PlayerFacadeTest::artworkRecordReachesQml()
{
    QVERIFY(!m_facade->hasArtwork());
    QVERIFY(m_facade->miniArtworkUrl().isEmpty());
    m_backend.on(
        "GET", QStringLiteral("/am/ru/track"),
        TestSupport::FakeResponse::json(artworkJson(QStringLiteral("http://127.0.0.1/{w}x{h}bb.jpg"))));
    QSignalSpy artworkChanges(m_facade.get(), &PlayerFacade::artworkChanged);
    m_player->setStation(makeStation(QStringLiteral("current"), QStringLiteral("Current FM")));
    settle(); // the station starts: what its engine reports from now on is heard
    reportMetadata(QStringLiteral("Artist"), QStringLiteral("Title"));

    QTRY_VERIFY_WITH_TIMEOUT(m_facade->hasArtwork(), 10000);
    QVERIFY(artworkChanges.count() > 0);
    QCOMPARE(m_facade->miniArtworkUrl(), QStringLiteral("http://127.0.0.1/80x80bb.jpg"));
    // The same record can be sized again on request, so a size of 400 gives 400x400 from the same
    // pattern.
    QCOMPARE(m_facade->artworkUrl(400), QStringLiteral("http://127.0.0.1/400x400bb.jpg"));
    QCOMPARE(m_facade->artwork().value("trackName").toString(), QStringLiteral("Title"));
    // Restores the default 404 answer, so the artwork record does not reach later tests that share
    // the backend.
    m_backend.on("GET", QStringLiteral("/am/ru/track"), TestSupport::FakeResponse::empty(404));
}

// The QML value carries the name, a logo address on the backend derived from the station's code,
// and one entry per stream with its quality label.
void PlayerFacadeTest::stationValueRoundTrips()
{
    const RadioItemPtr station = makeStation(QStringLiteral("rt"), QStringLiteral("Round Trip FM"));
    const QVariantMap value = PlayerFacade::stationValue(station);
    QCOMPARE(value.value("name").toString(), QStringLiteral("Round Trip FM"));
    QCOMPARE(value.value("logoUrl").toString(), m_backend.url(QStringLiteral("/radiologos/code-rt.png")));
    const QVariantList streams = value.value("streams").toList();
    QCOMPARE(streams.size(), 1);
    QCOMPARE(streams.first().toMap().value("qualityLabel").toString(), QStringLiteral("MP3 128 kbps"));

    // setStation accepts the map built above, an empty variant that clears the current station,
    // and a station pointer wrapped in a variant; in the map and pointer cases the player ends up
    // with the same station as before.
    m_facade->setStation(value);
    QCOMPARE(m_player->station(), station);
    m_facade->setStation(QVariant());
    QVERIFY(!m_player->station());
    m_facade->setStation(QVariant::fromValue(station));
    QCOMPARE(m_player->station(), station);

    // The fake engine was installed for every engine type, and the first of the three names is the
    // engine reported as current.
    QCOMPARE(m_facade->engineNames(), (QStringList{"cbPlayer", "asPlayer", "frPlayer"}));
    QCOMPARE(m_facade->engine(), QStringLiteral("cbPlayer"));
}

// No GUI application is created, so the tests run without a display.
QTEST_GUILESS_MAIN(PlayerFacadeTest)
#include "tst_views_player.moc"
