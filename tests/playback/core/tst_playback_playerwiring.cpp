// The shared player controller as the program wires it: engines from the registry, the equaliser
// memory of EQManager::shared() and the media remote on the session bus.
#include "data/settings/radiouserdefaults.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/eq/eqmanager.h"
#include "tests/playback/core/playbacktestsupport.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/testenvironment.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTest>

using PlaybackTest::settle;
using PlayState = Playback::PlayState;

class PlayerWiringTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startAppliesTheRememberedEqualizerPreset();
    void mediaKeysOverTheBusToggleThePlayer();

private:
    static QString mprisService();
    QString playbackStatus();
    void callPlayer(const QString &method);

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::FakeHttpServer m_backend;
    std::shared_ptr<QStringList> m_log = std::make_shared<QStringList>();
    FakePlayer *m_engine = nullptr;
    QDBusConnection m_client{QString()};
};

void PlayerWiringTest::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("needs a session bus: run the tests under dbus-run-session");
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_backend.listen());
    qputenv("PELLARIN_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());

    m_engine = new FakePlayer(QStringLiteral("cb"), m_log);
    PlayerRegistry::registerEngine(TypePlayer::cbPlayer, [engine = m_engine] { return engine; });
    for (TypePlayer other : {TypePlayer::asPlayer, TypePlayer::frPlayer}) {
        auto *engine = new FakePlayer(typePlayerString(other).left(2), m_log);
        PlayerRegistry::registerEngine(other, [engine] { return engine; });
    }
    RadioUserDefaults::shared()->setSave_eq_station(false);

    // As at launch: the controller, the equaliser memory and their first turns.
    PlayerManager::shared();
    EQManager::shared();
    settle();
    QVERIFY(!mprisService().isEmpty());

    m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("wiring-client"));
    QVERIFY(m_client.isConnected());
}

void PlayerWiringTest::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("wiring-client"));
}

// The tests share one session bus when they run side by side, so another test's player may hold
// the usual name: ask this process's own remote which name it got.
QString PlayerWiringTest::mprisService()
{
    return MediaRemote::shared()->serviceName();
}

QString PlayerWiringTest::playbackStatus()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        mprisService(), MediaRemote::objectPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    QDBusPendingReply<QDBusVariant> reply = m_client.asyncCall(message);
    if (!QTest::qWaitFor([&] { return reply.isFinished(); }, 10000) || reply.isError())
        return QStringLiteral("<no answer>");
    return reply.value().variant().toString();
}

void PlayerWiringTest::callPlayer(const QString &method)
{
    const QDBusMessage message = QDBusMessage::createMethodCall(
        mprisService(), MediaRemote::objectPath,
        QStringLiteral("org.mpris.MediaPlayer2.Player"), method);
    QDBusPendingCall pending = m_client.asyncCall(message);
    QVERIFY(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000));
    QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
}

void PlayerWiringTest::startAppliesTheRememberedEqualizerPreset()
{
    EQManager::shared()->savePreset(nullptr, EQPresset::system(EQPresets::presset10));
    PlayerManager::shared()->setStation(PlaybackTest::makeStation("eq", {"http://127.0.0.1:9/eq"}));
    settle();
    QCOMPARE(m_engine->lastGains(), EQPresets(EQPresets::presset10).gains());
    QCOMPARE(m_engine->lastGains().size(), 12);
}

void PlayerWiringTest::mediaKeysOverTheBusToggleThePlayer()
{
    // Each look at the status is a round trip over the bus, which a busy machine can hold up for
    // seconds: give the answers more time than QTRY's default.
    constexpr int busTimeout = 20000;
    PlayerManager *manager = PlayerManager::shared();
    if (!manager->station()) {
        manager->setStation(PlaybackTest::makeStation("keys", {"http://127.0.0.1:9/keys"}));
        settle();
    }
    QCOMPARE(playbackStatus(), QStringLiteral("Paused")); // stopped shows as paused
    m_engine->reportState(PlayState::playing);
    QTRY_COMPARE_WITH_TIMEOUT(playbackStatus(), QStringLiteral("Playing"), busTimeout);

    m_log->clear();
    callPlayer(QStringLiteral("PlayPause"));
    QTRY_COMPARE_WITH_TIMEOUT(*m_log, QStringList{"cb.stop"}, busTimeout);
    m_engine->reportState(PlayState::stopped);
    QTRY_COMPARE_WITH_TIMEOUT(playbackStatus(), QStringLiteral("Paused"), busTimeout);

    m_log->clear();
    callPlayer(QStringLiteral("PlayPause"));
    QTRY_VERIFY_WITH_TIMEOUT(m_log->contains("cb.play"), busTimeout);
}

QTEST_GUILESS_MAIN(PlayerWiringTest)
#include "tst_playback_playerwiring.moc"
