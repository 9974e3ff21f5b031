// The program quits on SIGTERM while the load of its media-player engine does not return: held in the
// module's constructor or while the system loader relocates it (the loader's lock held all the while,
// as on a file system that does not answer), or while the module starts GStreamer, held at
// GStreamer's plugin scan. The program runs as itself, on a private session bus, with offscreen
// windows and the null output; the first play asks for the engine and the hold stands until the test
// ends. The quit is obeyed all the same: the program ends by itself, normally, with the change made
// just before the quit saved and its bus name released, while the load is still held.
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "fakewatcher.h"
#include "localbackend/localbackend.h"
#include "privatesessionbus.h"
#include "tests/playback/engines/gatedmodule/gstreamerstartgate.h"
#include "tests/support/stationfixtures.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"
#include "tests/support/testenvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString mprisService = QStringLiteral("org.mpris.MediaPlayer2.pellarin");
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

enum class Hold {
    moduleConstructor,  // the gated module, as the engine's, in its constructor
    moduleRelocation,   // the gated module, as the engine's, while the loader relocates it
    gstreamerPluginScan // the engine's own module, starting GStreamer
};

// Where the engine's load is held, and how it is let go.
class HeldLoad
{
public:
    explicit HeldLoad(Hold hold)
        : m_hold(hold)
    {
        if (hold == Hold::gstreamerPluginScan)
            return;
        // The gated module in the engine's place.
        QFile::copy(QStringLiteral(PELLARIN_TEST_MODULE_DIR "/pellarin-test-gated.so"),
                    m_modules.filePath(QStringLiteral("pellarin-engine-fr.so")));
        if (hold == Hold::moduleRelocation)
            QFile(m_gate.filePath(QStringLiteral("pellarin-relocation-gate.armed")))
                .open(QIODevice::WriteOnly);
    }

    ~HeldLoad() { open(); }

    void prepare(QProcess &program, QProcessEnvironment &environment) const
    {
        switch (m_hold) {
        case Hold::moduleConstructor:
            environment.insert(QStringLiteral("PELLARIN_MODULE_DIR"), m_modules.path());
            environment.insert(QStringLiteral("PELLARIN_TEST_MODULE_GATE"), gateFile());
            break;
        case Hold::moduleRelocation:
            environment.insert(QStringLiteral("PELLARIN_MODULE_DIR"), m_modules.path());
            program.setWorkingDirectory(m_gate.path()); // where the gate is armed
            break;
        case Hold::gstreamerPluginScan:
            m_gstreamer.addTo(environment);
            break;
        }
    }

    // Exists once the load stands at the hold.
    QString waitingFile() const
    {
        switch (m_hold) {
        case Hold::moduleConstructor:
            return gateFile() + QStringLiteral(".waiting");
        case Hold::moduleRelocation:
            return m_gate.filePath(QStringLiteral("pellarin-relocation-gate.waiting"));
        case Hold::gstreamerPluginScan:
            return m_gstreamer.waitingFile();
        }
        return {};
    }

    void open() const
    {
        QFile(gateFile()).open(QIODevice::WriteOnly);
        QFile(m_gate.filePath(QStringLiteral("pellarin-relocation-gate.open"))).open(QIODevice::WriteOnly);
        m_gstreamer.open();
    }

private:
    QString gateFile() const { return m_gate.filePath(QStringLiteral("open")); }

    Hold m_hold;
    QTemporaryDir m_modules;
    QTemporaryDir m_gate;
    GStreamerStartGate m_gstreamer;
};

// Ends the program should the test end first (a quit that was not obeyed): the hold is let go, then
// the program killed.
struct ProgramEnder
{
    QProcess &program;
    const HeldLoad &held;

    ~ProgramEnder()
    {
        if (program.state() == QProcess::NotRunning)
            return;
        held.open();
        program.kill();
        program.waitForFinished(10000);
    }
};

QVariant mprisProperty(const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        mprisService, mprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << playerInterface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::BlockWithGui, 10000);
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

bool setMprisVolume(double volume)
{
    QDBusMessage set = QDBusMessage::createMethodCall(
        mprisService, mprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << playerInterface << QStringLiteral("Volume") << QVariant::fromValue(QDBusVariant(volume));
    return QDBusConnection::sessionBus().call(set, QDBus::BlockWithGui, 10000).type() ==
           QDBusMessage::ReplyMessage;
}

double savedVolume(const QString &settingsFile)
{
    UserDefaultsStore store(settingsFile);
    return RadioUserDefaults(store).player_volume();
}

} // namespace

Q_DECLARE_METATYPE(Hold)

class TestShellQuitWhileLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quitIsObeyedWhileTheEnginesLoadIsHeld_data();
    void quitIsObeyedWhileTheEnginesLoadIsHeld();

private:
    // One bus for every row: the connection to the session bus is made once per process.
    PrivateSessionBus m_bus;
    std::unique_ptr<FakeWatcher> m_watcher;
    localbackend::LocalBackend m_backend;
};

void TestShellQuitWhileLoading::initTestCase()
{
    QVERIFY(m_bus.isRunning());
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus (run under dbus-run-session).");
    if (!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/../app/pellarin")))
        QSKIP("The program is not built.");
    // The panel and the backend, in this process.
    m_watcher = std::make_unique<FakeWatcher>(QDBusConnection::sessionBus());
    QVERIFY(m_watcher->start());
    QVERIFY(m_backend.listen());
}

void TestShellQuitWhileLoading::quitIsObeyedWhileTheEnginesLoadIsHeld_data()
{
    QTest::addColumn<Hold>("hold");
    QTest::newRow("module held in its constructor") << Hold::moduleConstructor;
#if defined(__x86_64__)
    QTest::newRow("module held in its relocation") << Hold::moduleRelocation;
#endif
    QTest::newRow("GStreamer's start held at its plugin scan") << Hold::gstreamerPluginScan;
}

void TestShellQuitWhileLoading::quitIsObeyedWhileTheEnginesLoadIsHeld()
{
    QFETCH(Hold, hold);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/pellarin");
    // The station's stream, in this process.
    TestSupport::StreamServer streams;
    TestSupport::IcyStreamScript script;
    script.audio = TestSupport::sineMp3(5.0);
    QVERIFY2(!script.audio.empty(), "ffmpeg made no audio");
    streams.serveIcy("/tone.mp3", script);

    // A fresh home whose settings remember the station and choose the media-player engine.
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("runtime"))));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString settingsFile = home.filePath(QStringLiteral("config/pellarin/user-defaults.json"));
    {
        UserDefaultsStore store(settingsFile);
        RadioUserDefaults settings(store);
        settings.setSavedStation(TestSupport::makeStation(QStringLiteral("local-tone"),
                                                          QStringLiteral("Local Tone"),
                                                          QString::fromStdString(streams.url("/tone.mp3"))));
        settings.setType_player(TypePlayer::frPlayer);
        settings.setPlayer_volume(50.0);
    }

    const HeldLoad held(hold);
    QProcess pellarin;
    QProcessEnvironment environment = TestSupport::programEnvironment(home.path(), data, m_backend.baseUrl());
    held.prepare(pellarin, environment);
    pellarin.setProcessEnvironment(environment);
    pellarin.setProcessChannelMode(QProcess::MergedChannels);
    const ProgramEnder ender{pellarin, held};
    pellarin.start(program, {});
    QVERIFY(pellarin.waitForStarted());
    const auto output = [&pellarin] { return pellarin.readAll().right(3000).toStdString(); };
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(mprisService).value(), 20000);

    // The first play asks for the engine, whose load then stands at the hold.
    QDBusMessage playPause =
        QDBusMessage::createMethodCall(mprisService, mprisPath, playerInterface, QStringLiteral("PlayPause"));
    QCOMPARE(bus.call(playPause, QDBus::BlockWithGui, 10000).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(held.waitingFile()), output().c_str(), 60000);
    // A change the quit must keep.
    QVERIFY(setMprisVolume(0.25));
    QTRY_COMPARE_WITH_TIMEOUT(mprisProperty(QStringLiteral("Volume")).toDouble(), 0.25, 10000);

    // The quit is obeyed while the load is still held.
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    pellarin.terminate();
    QTRY_VERIFY2_WITH_TIMEOUT(pellarin.state() == QProcess::NotRunning, output().c_str(), 30000);
    qInfo("ended %lld ms after SIGTERM", qint64(sinceQuit.elapsed()));
    QVERIFY2(pellarin.exitStatus() == QProcess::NormalExit, output().c_str());
    QCOMPARE(pellarin.exitCode(), 0);
    QVERIFY(!bus.interface()->isServiceRegistered(mprisService).value());
    QCOMPARE(savedVolume(settingsFile), 25.0);
    QVERIFY(QFileInfo(data + QStringLiteral("/pellarin/pellarin.store.sqlite")).size() > 0);
}

QTEST_GUILESS_MAIN(TestShellQuitWhileLoading)
#include "moc_fakewatcher.cpp"
#include "tst_shell_quitwhileloading.moc"
