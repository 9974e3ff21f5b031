// The program end to end: it starts against the local backend on the private session bus with
// offscreen windows and the null audio output, registers its status item with the panel's watcher
// and its media remote, plays the saved station on the media keys' play/pause, sends a second start
// back to itself, and ends cleanly on SIGTERM (the path of the quit control) with its settings and
// store on disk, private to the user.
#include "data/records/radioitemmodel.h"
#include "data/records/radiostreammodel.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "fakewatcher.h"
#include "localbackend/localbackend.h"
#include "privatesessionbus.h"
#include "tests/support/mappedlibraries.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"
#include "tests/support/testenvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <sys/stat.h>

namespace {

const QString mprisService = QStringLiteral("org.mpris.MediaPlayer2.pellarin");
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

RadioItemPtr savedStation(const QString &streamUrl)
{
    RadioItemModel::Fields fields;
    fields.id = QStringLiteral("local-tone");
    fields.name = QStringLiteral("Local Tone");
    fields.code = QStringLiteral("local-tone");
    fields.created_at = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    RadioStreamModel::Fields stream;
    stream.created_at = fields.created_at;
    stream.updated_at = fields.created_at;
    stream.id = QStringLiteral("local-tone-s0");
    stream.stationId = fields.id;
    stream.url = streamUrl;
    stream.type = QStringLiteral("mp3");
    stream.bitrate = 128;
    fields.streams.append(RadioStreamModel::create(stream));
    return RadioItemModel::create(fields);
}

// The permission bits of `path`, as in "ls -l": 0600, 0700.
int modeOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

constexpr QFileDevice::Permissions openFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther;
constexpr QFileDevice::Permissions openFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther;

} // namespace

class TestShellStartup : public QObject
{
    Q_OBJECT

private slots:
    void startsPlaysAndQuitsCleanly();

private:
    QString playbackStatus();
};

QString TestShellStartup::playbackStatus()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        mprisService, mprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << playerInterface << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::BlockWithGui, 5000);
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

void TestShellStartup::startsPlaysAndQuitsCleanly()
{
    PrivateSessionBus privateBus;
    QVERIFY(privateBus.isRunning());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("No session bus (run under dbus-run-session).");
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/pellarin");
    if (!QFile::exists(program))
        QSKIP("The program is not built.");
    const std::string audio = TestSupport::sineMp3(5.0);
    QVERIFY2(!audio.empty(), "ffmpeg made no audio");

    // The panel, the backend and the station's stream, all in this process.
    FakeWatcher watcher(bus);
    QVERIFY(watcher.start());
    localbackend::LocalBackend backend;
    QVERIFY(backend.listen());
    TestSupport::StreamServer streams;
    TestSupport::IcyStreamScript script;
    script.audio = audio;
    script.byteRate = 16000;
    script.burstBytes = 64000;
    streams.serveIcy("/tone.mp3", script);

    // A fresh home whose settings remember the station.
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    const QString data = home.filePath(QStringLiteral("data"));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString settingsFile = config + QStringLiteral("/pellarin/user-defaults.json");
    {
        UserDefaultsStore store(settingsFile);
        RadioUserDefaults settings(store);
        settings.setSavedStation(savedStation(QString::fromStdString(streams.url("/tone.mp3"))));
    }
    // As an earlier version left them, open to every local user: the start makes them private.
    ::umask(022);
    const QString logoFolder = data + QStringLiteral("/pellarin/QuenbyLogo");
    QVERIFY(QDir().mkpath(logoFolder));
    const QString logo = logoFolder + QStringLiteral("/OWN-STATION.png");
    QVERIFY(QFile(logo).open(QIODevice::WriteOnly));
    for (const QString &folder :
         {config + QStringLiteral("/pellarin"), data + QStringLiteral("/pellarin"), logoFolder})
        QVERIFY(QFile::setPermissions(folder, openFolder));
    for (const QString &file : {settingsFile, logo})
        QVERIFY(QFile::setPermissions(file, openFile));

    const QProcessEnvironment environment =
        TestSupport::programEnvironment(home.path(), data, backend.baseUrl());

    QProcess pellarin;
    pellarin.setProcessEnvironment(environment);
    pellarin.setProcessChannelMode(QProcess::MergedChannels);
    pellarin.start(program, {});
    QVERIFY(pellarin.waitForStarted());
    const auto output = [&pellarin] { return pellarin.readAll().right(3000).toStdString(); };

    // The status item and the media remote appear.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.registered.size() == 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(mprisService).value(), 20000);
    QVERIFY2(playbackStatus() != QStringLiteral("Playing"), output().c_str());
    // At rest it maps nothing of what playing brings (the engines and Qt Multimedia come in their
    // modules when first used) and, on a panel with a watcher, no Qt Widgets.
    const QStringList atRest = TestSupport::librariesNamed(
        TestSupport::mappedLibraries(pellarin.processId()),
        TestSupport::playbackLibraryPrefixes() << QStringLiteral("libQt6Widgets"));
    QVERIFY2(atRest.isEmpty(), qPrintable(atRest.join(QLatin1String(", "))));

    // Play/pause with no current station starts the saved one.
    QDBusMessage playPause =
        QDBusMessage::createMethodCall(mprisService, mprisPath, playerInterface, QStringLiteral("PlayPause"));
    QCOMPARE(bus.call(playPause, QDBus::BlockWithGui, 5000).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(streams.requestCount("/tone.mp3") >= 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(playbackStatus(), QStringLiteral("Playing"), 20000);
    QCOMPARE(TestSupport::librariesNamed(TestSupport::mappedLibraries(pellarin.processId()),
                                         {QStringLiteral("pellarin-engine-bass")})
                 .size(),
             1);

    // A second start hands over to this one and ends at once.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(program, {});
    QVERIFY(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(watcher.registered.size(), 1);
    QCOMPARE(pellarin.state(), QProcess::Running);

    // The quit path: the event loop ends, the stores are written, the exit is clean.
    pellarin.terminate();
    QTRY_VERIFY_WITH_TIMEOUT(pellarin.state() == QProcess::NotRunning, 20000);
    QVERIFY2(pellarin.exitStatus() == QProcess::NormalExit, output().c_str());
    QCOMPARE(pellarin.exitCode(), 0);
    QVERIFY(!bus.interface()->isServiceRegistered(mprisService).value());

    QFile settings(settingsFile);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsText = settings.readAll();
    QVERIFY(settingsText.contains("savedStation"));
    QVERIFY(settingsText.contains("track_in_status_bar"));
    QVERIFY(QFileInfo(data + QStringLiteral("/pellarin/pellarin.store.sqlite")).size() > 0);

    for (const QString &folder :
         {config + QStringLiteral("/pellarin"), data + QStringLiteral("/pellarin"), logoFolder})
        QVERIFY2(modeOf(folder) == 0700, qPrintable(folder));
    const QStringList storeFiles = QDir(data + QStringLiteral("/pellarin")).entryList(QDir::Files);
    QVERIFY(storeFiles.contains(QStringLiteral("pellarin.store.sqlite")));
    for (const QString &file : storeFiles)
        QVERIFY2(modeOf(data + QStringLiteral("/pellarin/") + file) == 0600, qPrintable(file));
    QCOMPARE(modeOf(settingsFile), 0600);
    QCOMPARE(modeOf(logo), 0600);
}

QTEST_GUILESS_MAIN(TestShellStartup)
#include "moc_fakewatcher.cpp"
#include "tst_shell_startup.moc"
