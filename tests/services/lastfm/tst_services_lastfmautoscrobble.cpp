/*
 * Drives a PlayerManager through track changes and checks what the registered LastFMManager sends
 * to a fake Last.fm that shares one HTTP server with the backend's track lookup. With auto
 * scrobbling off, a change is only looked up. Turned on, the track is scrobbled with a valid
 * signature. While a scrobble waits on an answer that never comes, later tracks are looked up but
 * not scrobbled, and once that connection drops the next track goes. Cleanup destroys the player
 * before the manager and expects no scrobbler left registered.
 */
#include "data/settings/radiouserdefaults.h"
#include "platform/keychain/keychain.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "services/lastfm/lastfmmanager.h"
#include "tests/services/lastfm/fakelastfm.h"
#include "tests/support/testenvironment.h"

#include <QTest>

using namespace LastFMTest;
using ScroblingState = TrackScrobbler::ScroblingState;

// The player controller scrobbles each new track through the registered Last.fm client.
class LastFMAutoScrobbleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void newTracksAreScrobbledWithAValidSignature();

private:
    void setTrack(const QString &artist, const QString &track);

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::FakeHttpServer m_server; // the backend's track lookup and Last.fm share it
    std::unique_ptr<FakeLastFM> m_lastfm;
    // Declared before m_scrobbler, which is given a pointer to it, so reverse-order destruction
    // keeps the keychain alive as long as the manager.
    MemoryKeychain m_keychain;
    std::unique_ptr<LastFMManager> m_scrobbler;
    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<PlayerManager> m_player;
};

void LastFMAutoScrobbleTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_server.listen());
    qputenv("PELLARIN_BACKEND_URL", m_server.baseUrl().toString().toUtf8());
    // Every track change makes one lookup here and gets this 404; the growing request count tells
    // the test that a change has been handled.
    m_server.on("GET", "/am/ru/track", FakeResponse::json(R"({"reason":"not found"})", 404));
    m_lastfm = std::make_unique<FakeLastFM>(m_server);
    m_lastfm->approve("earlier", "anna", "session-key");

    // The same user and session key the fake approved above, so the manager has a session the fake
    // knows to sign scrobbles with.
    m_keychain.write(LastFMManager::sessionKeychainKey, "session-key");
    m_keychain.write(LastFMManager::userKeychainKey, "anna");
    LastFMConfiguration configuration;
    configuration.apiBaseUrl = m_server.baseUrl();
    configuration.apiKey = apiKey;
    configuration.apiSecret = apiSecret;
    // Kept short, since the test waits for the state to fall back to none after each result.
    configuration.scrobbleShownFor = std::chrono::milliseconds(300);
    m_scrobbler = std::make_unique<LastFMManager>(configuration, &m_keychain);
    TrackScrobbler::setRegistered(m_scrobbler.get());

    m_remote = std::make_unique<MediaRemote>(QStringLiteral("autoscrobble"));
    m_player = std::make_unique<PlayerManager>(
        PlayerManager::Dependencies{m_remote.get(), [](const RadioItemPtr &, const std::optional<QString> &) {
                                        return QList<float>(12, 0);
                                    }});
}

void LastFMAutoScrobbleTest::cleanupTestCase()
{
    m_player.reset();
    m_remote.reset();
    m_scrobbler.reset();
    // Destroying the manager alone must have cleared the registration; badSignatures counts over
    // the whole run.
    QCOMPARE(TrackScrobbler::registered(), nullptr);
    QCOMPARE(m_lastfm->badSignatures(), 0);
}

void LastFMAutoScrobbleTest::setTrack(const QString &artist, const QString &track)
{
    m_player->playerMetadataDidChange(artist, track);
}

void LastFMAutoScrobbleTest::newTracksAreScrobbledWithAValidSignature()
{
    RadioUserDefaults::shared()->setAuto_scrobbling(false);
    setTrack("Off Artist", "Off Track");
    // With auto scrobbling off, the lookup still runs once but the scrobbler stays idle.
    QTRY_COMPARE(m_server.requests("GET", "/am/ru/track").size(), 1);
    QCOMPARE(m_scrobbler->stateScrobling(), ScroblingState::none);

    RadioUserDefaults::shared()->setAuto_scrobbling(true);
    setTrack("Massive Attack", "Teardrop");
    QTRY_COMPARE(m_lastfm->scrobbles().size(), 1);
    QCOMPARE(m_lastfm->scrobbles().first().artist, QStringLiteral("Massive Attack"));
    QCOMPARE(m_lastfm->scrobbles().first().track, QStringLiteral("Teardrop"));
    QCOMPARE(m_lastfm->badSignatures(), 0);

    QTRY_COMPARE(m_scrobbler->stateScrobling(), ScroblingState::none);

    // While a scrobble is under way, new tracks are not scrobbled.
    m_server.on("POST", "/2.0", FakeResponse::neverAnswer());
    setTrack("Portishead", "Roads");
    // The count includes Teardrop's request; the second one is for Roads, held unanswered, so the
    // scrobbler stays in wait.
    QTRY_COMPARE(m_server.requests("POST", "/2.0").size(), 2);
    QCOMPARE(m_scrobbler->stateScrobling(), ScroblingState::wait);
    setTrack("Portishead", "Glory Box");
    // Four lookups (Off Track, Teardrop, Roads, Glory Box) show Glory Box was handled, while the
    // POST count still at 2 shows it was not sent.
    QTRY_COMPARE(m_server.requests("GET", "/am/ru/track").size(), 4);
    QCOMPARE(m_server.requests("POST", "/2.0").size(), 2);

    // Once the waiting scrobble ends (its connection drops) and its result is gone, the next track goes.
    m_lastfm->installRoutes();
    // Routes are restored before the held connection drops, so the next scrobble reaches a working
    // fake.
    m_server.closeConnections();
    QTRY_COMPARE(m_scrobbler->stateScrobling(), ScroblingState::none);
    setTrack("Tricky", "Hell Is Round the Corner");
    QTRY_COMPARE(m_lastfm->scrobbles().last().artist, QStringLiteral("Tricky"));
    for (const Scrobble &scrobble : m_lastfm->scrobbles())
        QVERIFY(scrobble.track != QLatin1String("Glory Box"));
}

QTEST_GUILESS_MAIN(LastFMAutoScrobbleTest)
#include "tst_services_lastfmautoscrobble.moc"
