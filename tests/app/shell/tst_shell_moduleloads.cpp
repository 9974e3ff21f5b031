// The shell never waits for a module being loaded. The system loader holds its lock for a whole load,
// the module's static constructors included, and anything that loads a library or looks a function
// up waits for it. Here a module holds that lock for as long as the test wants (the gated module,
// tests/playback/engines/gatedmodule, stands still in its constructor until its gate opens), and
// meanwhile, with the gate still closed, the delegate on a real X server shows the popover for the
// first time and draws it, answers its panel over the bus, plays for the first time and switches to
// another engine, whose module's load waits its turn on a loading thread. After the gate opens, the
// station plays through that engine. While a module is mapped, the loader also holds what every new
// thread needs: work handed to Qt's global pool then starts on the threads the pool made at start.
#include "app/shell/appdelegate.h"
#include "app/shell/popoverstate.h"
#include "app/shell/rendering.h"
#include "data/records/radioitemmodel.h"
#include "data/settings/radiouserdefaults.h"
#include "panelsession.h"
#include "tests/playback/engines/gatedmodule/gateguard.h"
#include "tests/playback/engines/gatedmodule/moduleheldinrelocation.h"
#include "platform/statusitem/statusnotifieritem.h"
#include "playback/core/modulelibrary.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "privatexserver.h"
#include "tests/support/stationfixtures.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"
#include "tests/support/testenvironment.h"

#include <QFile>
#include <QGuiApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using Playback::PlayState;

namespace {

const QString gatedModule = QStringLiteral("pellarin-test-gated");

} // namespace

class TestShellModuleLoads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // First, so that no earlier work has made pool threads that are still about.
    void poolWorkStartsWhileAModuleIsMapped();
    void mainThreadGoesOnWhileAModuleLoads();
    void cleanupTestCase();

private:
    QDBusConnection panel() const { return m_session.panel(); }

    PanelSession m_session;
    std::unique_ptr<AppDelegate> m_delegate;
};

void TestShellModuleLoads::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("No X server of the test's own (Xvfb).");
    QVERIFY2(!TestSupport::sineMp3().empty(), "needs the ffmpeg tool to make its fixtures");
    if (!m_session.startBus())
        QSKIP("No session bus (run under dbus-run-session).");
    QVERIFY(m_session.startPanel());
    // As the program starts.
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->applicationDidFinishLaunching();
}

void TestShellModuleLoads::cleanupTestCase()
{
    m_delegate.reset();
}

void TestShellModuleLoads::poolWorkStartsWhileAModuleIsMapped()
{
#if !defined(__x86_64__)
    QSKIP("The gated module waits in its relocation on x86-64 only.");
#endif
    ModuleHeldInRelocation mapped(this);
    QVERIFY(mapped.waitUntilHeld());

    // As many tasks as the pool runs at once, each holding its thread until all have started.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int tasks = pool->maxThreadCount();
    auto started = std::make_shared<QSemaphore>();
    auto allStarted = std::make_shared<QSemaphore>();
    for (int task = 0; task < tasks; ++task) {
        pool->start([started, allStarted] {
            started->release();
            allStarted->acquire();
        });
    }
    const bool allRan = started->tryAcquire(tasks, 20000);
    allStarted->release(tasks);
    QVERIFY(mapped.stopGuard());
    QVERIFY(allRan);
    QVERIFY(!mapped.loaded());

    mapped.open();
    QTRY_VERIFY_WITH_TIMEOUT(mapped.loaded().has_value(), 20000);
    QVERIFY(*mapped.loaded());
}

void TestShellModuleLoads::mainThreadGoesOnWhileAModuleLoads()
{
    TestSupport::StreamServer streams;
    TestSupport::IcyStreamScript script;
    script.audio = TestSupport::sineMp3(5.0);
    script.byteRate = 16000;
    script.burstBytes = 64000;
    streams.serveIcy("/tone.mp3", script);
    RadioUserDefaults *settings = RadioUserDefaults::shared();
    PlayerManager *player = PlayerManager::shared();
    settings->setType_player(TypePlayer::cbPlayer);
    TestSupport::settle();

    // The gated module's load, on a loading thread, held up in its constructor until the gate opens.
    QTemporaryDir gate;
    const QString gateFile = gate.filePath(QStringLiteral("open"));
    qputenv("PELLARIN_TEST_MODULE_GATE", gateFile.toUtf8());
    qputenv("PELLARIN_MODULE_DIR", PELLARIN_TEST_MODULE_DIR);
    std::optional<bool> gatedLoaded;
    ModuleLibrary::loadInBackground(gatedModule, "pellarinGatedModuleConstructions", this,
                                    [&](QFunctionPointer function) { gatedLoaded = function != nullptr; });
    // Only a guard against a main thread that stands still: it opens the gate after half a minute,
    // and the test fails then.
    GateGuard guard(gateFile);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(gateFile + QStringLiteral(".waiting")), 20000);

    // The popover's first showing: its window, its screens, their pictures and animations.
    QSignalSpy framePresented(m_delegate.get(), &AppDelegate::popoverFramePresented);
    m_delegate->showPopover({400, 10});
    QTRY_COMPARE_WITH_TIMEOUT(framePresented.count(), 1, 40000);
    // The panel's click on the item is answered, and closes it.
    QDBusMessage activate = QDBusMessage::createMethodCall(
        m_delegate->statusItem()->serviceName(), StatusNotifierItem::objectPath,
        StatusNotifierItem::itemInterface, QStringLiteral("Activate"));
    activate << 400 << 10;
    QCOMPARE(panel().call(activate, QDBus::BlockWithGui, 40000).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(!m_delegate->popoverState()->isShown());
    // The first play, and a switch to another engine while its module is still to come: both say
    // buffering at once; their modules' loads wait their turn on loading threads.
    player->setStation(TestSupport::makeStation(QStringLiteral("gated-tone"), QStringLiteral("Gated Tone"),
                                                QString::fromStdString(streams.url("/tone.mp3"))));
    QTRY_COMPARE_WITH_TIMEOUT(player->playStatus(), PlayState::buffering, 40000);
    settings->setType_player(TypePlayer::asPlayer);
    QTRY_COMPARE_WITH_TIMEOUT(player->player(), PlayerRegistry::engine(TypePlayer::asPlayer), 40000);
    QCOMPARE(player->playStatus(), PlayState::buffering);

    // All of it while the gate was closed.
    QVERIFY(guard.stop());
    QVERIFY(!gatedLoaded);
    QVERIFY(QFile(gateFile).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(gatedLoaded.has_value(), 20000);
    qunsetenv("PELLARIN_MODULE_DIR");
    qunsetenv("PELLARIN_TEST_MODULE_GATE");
    QVERIFY(*gatedLoaded);
    QTRY_COMPARE_WITH_TIMEOUT(player->playStatus(), PlayState::playing, 30000);
    QCOMPARE(player->player(), PlayerRegistry::engine(TypePlayer::asPlayer));
    player->player()->stop();
    QTRY_COMPARE_WITH_TIMEOUT(player->playStatus(), PlayState::stopped, 10000);
}

int main(int argc, char *argv[])
{
    PrivateXServer xServer;
    Rendering::chooseRenderer();
    QGuiApplication application(argc, argv);
    TestShellModuleLoads test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "moc_fakewatcher.cpp"
#include "tst_shell_moduleloads.moc"
