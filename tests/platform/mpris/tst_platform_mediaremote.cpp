/*
 * Tests the MPRIS remote by publishing it on the session bus and reaching it through a second,
 * named connection, so properties, method calls and signals cross the bus as from another process.
 * initTestCase publishes one remote for the whole suite and gives each command two handlers that
 * append "command:owner" to m_ran; command tests clear that list, call a method and compare it.
 * property() and call() send asynchronous messages and wait up to 10 s for the reply. Without a
 * session bus the suite is skipped.
 */
#include "platform/mpris/mediaremote.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

// Collects PropertiesChanged signals of the player interface as another process sees them.
class PropertiesChangedRecorder : public QObject
{
    Q_OBJECT

public:
    // One map per signal, in the order received; changes to other interfaces are dropped.
    QList<QVariantMap> changes;

public slots:
    // The third argument, the invalidated properties, is not recorded.
    void record(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface == playerInterface)
            changes.append(changed);
    }
};

class MediaRemoteTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void appearsOnTheBusWithItsInterfaces();
    void commandsRunEveryHandler_data();
    void commandsRunEveryHandler();
    void disabledCommandRunsNothing();
    void playbackStatusFollowsAndIsAnnounced();
    void secondInstanceTakesAnInstanceName();

private:
    QVariant property(const QString &interface, const QString &name);
    void call(const QString &interface, const QString &method);

    // Unconnected until initTestCase; cleanupTestCase drops it by its connection name.
    QDBusConnection m_client{QString()};
    QStringList m_ran;
    // Parented to the test object, so Qt deletes it with the test object and it serves every test
    // function.
    MediaRemote *m_remote = nullptr;
};

void MediaRemoteTest::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("needs a session bus: run the tests under dbus-run-session");
    m_remote = new MediaRemote(QStringLiteral("pellarintest"), QStringLiteral("Pellarin"), this);
    QVERIFY(m_remote->publish(QDBusConnection::sessionBus()));
    // Another connection, so the calls really travel over the bus.
    m_client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-test-client"));
    QVERIFY(m_client.isConnected());

    // Two owners add handlers to every command, as the controller and the shell do.
    const QList<std::pair<MediaRemote::Command, QString>> commands{
        {MediaRemote::Command::play, "play"},
        {MediaRemote::Command::pause, "pause"},
        {MediaRemote::Command::togglePlayPause, "toggle"}};
    for (const auto &[command, name] : commands) {
        // commandsRunEveryHandler expects controller before shell, the order in which they are
        // added here.
        for (const QString owner : {"controller", "shell"})
            m_remote->addHandler(command, [this, name, owner] { m_ran << name + ":" + owner; });
    }
}

void MediaRemoteTest::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-client"));
}

QVariant MediaRemoteTest::property(const QString &interface, const QString &name)
{
    // Asks the standard Properties interface's Get method for one property through the client
    // connection.
    QDBusMessage message = QDBusMessage::createMethodCall(m_remote->serviceName(), MediaRemote::objectPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message << interface << name;
    QDBusPendingReply<QDBusVariant> reply = m_client.asyncCall(message);
    // Both a 10 s time-out and an error reply give an empty QVariant, which then fails the
    // caller's comparison.
    if (!QTest::qWaitFor([&] { return reply.isFinished(); }, 10000) || reply.isError())
        return {};
    return reply.value().variant();
}

void MediaRemoteTest::call(const QString &interface, const QString &method)
{
    const QDBusMessage message =
        QDBusMessage::createMethodCall(m_remote->serviceName(), MediaRemote::objectPath, interface, method);
    QDBusPendingCall pending = m_client.asyncCall(message);
    // A failing QVERIFY here returns from call() only; the test function goes on, though it is
    // already marked failed.
    QVERIFY(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000));
    QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
}

void MediaRemoteTest::appearsOnTheBusWithItsInterfaces()
{
    QCOMPARE(m_remote->serviceName(), QStringLiteral("org.mpris.MediaPlayer2.pellarintest"));
    QVERIFY(m_client.interface()->isServiceRegistered(m_remote->serviceName()).value());

    QCOMPARE(property(rootInterface, QStringLiteral("Identity")).toString(), QStringLiteral("Pellarin"));
    QCOMPARE(property(rootInterface, QStringLiteral("CanQuit")).toBool(), false);
    // Compared as QVariant(false) rather than with toBool(): an empty QVariant from a failed Get
    // would also convert to false, but does not equal this.
    QCOMPARE(property(playerInterface, QStringLiteral("CanGoNext")), QVariant(false));
    QCOMPARE(property(playerInterface, QStringLiteral("CanPlay")), QVariant(true));
    QCOMPARE(property(playerInterface, QStringLiteral("CanPause")), QVariant(true));
    QCOMPARE(property(playerInterface, QStringLiteral("CanControl")), QVariant(true));
}

void MediaRemoteTest::commandsRunEveryHandler_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("expectedCommand");
    QTest::newRow("Play") << "Play"
                          << "play";
    QTest::newRow("Pause") << "Pause"
                           << "pause";
    QTest::newRow("PlayPause") << "PlayPause"
                               << "toggle";
    // Stop has no command of its own and runs the pause handlers.
    QTest::newRow("Stop pauses") << "Stop"
                                 << "pause";
}

void MediaRemoteTest::commandsRunEveryHandler()
{
    QFETCH(QString, method);
    QFETCH(QString, expectedCommand);
    m_ran.clear();
    call(playerInterface, method);
    // Both owners' handlers and nothing else, in the order they were added.
    QTRY_COMPARE(m_ran, (QStringList{expectedCommand + ":controller", expectedCommand + ":shell"}));
}

void MediaRemoteTest::disabledCommandRunsNothing()
{
    // Never published, so run() is called directly with no bus in between.
    MediaRemote remote(QStringLiteral("unpublished"));
    int runs = 0;
    remote.addHandler(MediaRemote::Command::togglePlayPause, [&runs] { ++runs; });
    remote.setCommandEnabled(MediaRemote::Command::togglePlayPause, false);
    remote.run(MediaRemote::Command::togglePlayPause);
    // A disabled command runs none of its handlers; enabling it again restores them.
    QCOMPARE(runs, 0);
    remote.setCommandEnabled(MediaRemote::Command::togglePlayPause, true);
    remote.run(MediaRemote::Command::togglePlayPause);
    QCOMPARE(runs, 1);
}

void MediaRemoteTest::playbackStatusFollowsAndIsAnnounced()
{
    PropertiesChangedRecorder recorder;
    // Subscribes through the client connection, so the signal is seen after it has crossed the
    // bus; the SLOT signature must match record's parameters.
    QVERIFY(m_client.connect(
        m_remote->serviceName(), MediaRemote::objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), &recorder, SLOT(record(QString, QVariantMap, QStringList))));
    // Stopped before any state has been set.
    QCOMPARE(property(playerInterface, QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Stopped"));

    m_remote->setPlaybackState(MediaRemote::PlaybackState::playing);
    QTRY_COMPARE(recorder.changes.size(), 1);
    QCOMPARE(recorder.changes.first().value(QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Playing"));
    QCOMPARE(property(playerInterface, QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Playing"));

    // Playing again while already playing must announce nothing: the count reaches 2 only with the
    // change to paused.
    m_remote->setPlaybackState(MediaRemote::PlaybackState::playing);
    m_remote->setPlaybackState(MediaRemote::PlaybackState::paused);
    QTRY_COMPARE(recorder.changes.size(), 2);
    QCOMPARE(recorder.changes.last().value(QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Paused"));

    // Disabling the two commands takes the count from 2 to 4, and the last of those signals must
    // carry CanPlay false.
    m_remote->setCommandEnabled(MediaRemote::Command::play, false);
    m_remote->setCommandEnabled(MediaRemote::Command::togglePlayPause, false);
    QTRY_COMPARE(recorder.changes.size(), 4);
    QCOMPARE(recorder.changes.last().value(QStringLiteral("CanPlay")), QVariant(false));
    QCOMPARE(property(playerInterface, QStringLiteral("CanPlay")), QVariant(false));
    // Enabled again so the suite's shared remote leaves this test as it found it.
    m_remote->setCommandEnabled(MediaRemote::Command::play, true);
    m_remote->setCommandEnabled(MediaRemote::Command::togglePlayPause, true);
}

void MediaRemoteTest::secondInstanceTakesAnInstanceName()
{
    // Another connection stands for another process that already holds the name.
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-test-other"));
    // Same name as the suite's remote, which already owns the plain service name on the bus.
    MediaRemote second(QStringLiteral("pellarintest"));
    QVERIFY(second.publish(other));
    // The taken name makes the second publish succeed under a name with an instance suffix.
    QVERIFY(second.serviceName().startsWith(QStringLiteral("org.mpris.MediaPlayer2.pellarintest.instance")));
    // Dropping the connection releases the name it took.
    QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-other"));
}

QTEST_GUILESS_MAIN(MediaRemoteTest)
#include "tst_platform_mediaremote.moc"
