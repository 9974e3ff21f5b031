// The program's engines live in modules of their own. The controller starts, looks up and stops
// its engines without loading any, so nothing of FFmpeg, libcurl, PulseAudio or GStreamer is mapped
// before the first play; the first play through an engine loads its module, hands it what the
// controller said before, and plays into the null output. Like the program, this test links no
// engine. The modules' code reaches the program's own settings, HTTP session and metadata manager,
// and the engines that share the audio library share one.

#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "playback/core/enginemodule.h"
#include "playback/core/moduleengine.h"
#include "playback/core/modulelibrary.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/metadata/metadatamanager.h"
#include "tests/playback/bass/basstestsupport.h"
#include "tests/support/mappedlibraries.h"
#include "tests/support/testenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using BassTestSupport::RecordingDelegate;
using Playback::PlayState;

class EnginesModulesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controllerAtRestLoadsNoEngine();
    void firstPlayLoadsTheEngineModule_data();
    void firstPlayLoadsTheEngineModule();
    void missingModuleReportsStopped();
    void stopWhileLoadingKeepsTheEngineStill();
    void configuredFolderComesFirst();
    void enginesReachTheProgramsObjects_data();
    void enginesReachTheProgramsObjects();
    void audioEnginesShareOneAudioLibrary();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

void EnginesModulesTest::initTestCase()
{
    QVERIFY2(!TestSupport::sineMp3().empty(), "needs the ffmpeg tool to make its fixtures");
    m_home = std::make_unique<TestSupport::IsolatedHome>();
}

void EnginesModulesTest::controllerAtRestLoadsNoEngine()
{
    PlayerManager *manager = PlayerManager::shared();
    for (TypePlayer type : {TypePlayer::cbPlayer, TypePlayer::asPlayer, TypePlayer::frPlayer}) {
        QVERIFY(PlayerRegistry::isRegistered(type));
        PlayerRegistry::engine(type)->stop();
    }
    TestSupport::settle();
    // What the equaliser screen asks is answered without the engine.
    QVERIFY(manager->player()->isEqualizerAvailable());
    QVERIFY(!PlayerRegistry::engine(TypePlayer::frPlayer)->isEqualizerAvailable());

    const QStringList loaded =
        TestSupport::librariesNamed(TestSupport::mappedLibraries(), TestSupport::playbackLibraryPrefixes());
    QVERIFY2(loaded.isEmpty(), qPrintable(loaded.join(QLatin1String(", "))));
}

void EnginesModulesTest::firstPlayLoadsTheEngineModule_data()
{
    QTest::addColumn<TypePlayer>("type");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("library");
    QTest::newRow("BASS-like") << TypePlayer::cbPlayer << "pellarin-engine-bass"
                               << "libavformat";
    QTest::newRow("audio stream") << TypePlayer::asPlayer << "pellarin-engine-as"
                                  << "libavformat";
    QTest::newRow("media player") << TypePlayer::frPlayer << "pellarin-engine-fr"
                                  << "libgstreamer";
}

void EnginesModulesTest::firstPlayLoadsTheEngineModule()
{
    QFETCH(TypePlayer, type);
    QFETCH(QString, module);
    QFETCH(QString, library);
    TestSupport::StreamServer server;
    server.serveIcy("/stream", BassTestSupport::mp3Station());
    auto *engine = qobject_cast<ModuleEngine *>(PlayerRegistry::engine(type));
    QVERIFY(engine);
    QVERIFY(!engine->loadedEngine());
    QVERIFY(TestSupport::librariesNamed(TestSupport::mappedLibraries(), {module}).isEmpty());

    // Said before the module is there, handed to its engine when it comes.
    RecordingDelegate delegate;
    engine->setDelegate(&delegate);
    engine->setVolume(0.5f);
    engine->setEqualizerPresset(QList<float>(12, 0.0f));
    engine->setCustomMetadata(std::nullopt, std::nullopt);
    engine->setURL(QUrl(QString::fromStdString(server.url("/stream"))));
    engine->play();
    // At once, while the module loads on a thread of its own.
    QCOMPARE(delegate.states, QList<PlayState>{PlayState::buffering});
    QTRY_VERIFY_WITH_TIMEOUT(engine->loadedEngine(), 20000);
    QCOMPARE(engine->loadedEngine()->delegate(), &delegate);
    QTRY_VERIFY_WITH_TIMEOUT(delegate.count(PlayState::playing) > 0, 20000);
    const QStringList mapped = TestSupport::mappedLibraries();
    QCOMPARE(TestSupport::librariesNamed(mapped, {module}).size(), 1);
    QVERIFY(!TestSupport::librariesNamed(mapped, {library}).isEmpty());

    engine->stop();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.last(), std::optional(PlayState::stopped), 10000);
    engine->setDelegate(nullptr);
    QCOMPARE(engine->loadedEngine()->delegate(), nullptr);
}

void EnginesModulesTest::missingModuleReportsStopped()
{
    ModuleEngine engine({QStringLiteral("pellarin-engine-none"), true});
    RecordingDelegate delegate;
    engine.setDelegate(&delegate);
    engine.setURL(QUrl(QStringLiteral("http://127.0.0.1:9/stream")));
    engine.play();
    QTRY_COMPARE(delegate.states, (QList<PlayState>{PlayState::buffering, PlayState::stopped}));
    QVERIFY(!engine.loadedEngine());
    engine.setDelegate(nullptr);
}

void EnginesModulesTest::stopWhileLoadingKeepsTheEngineStill()
{
    TestSupport::StreamServer server;
    server.serveIcy("/stream", BassTestSupport::mp3Station());
    ModuleEngine engine({QStringLiteral("pellarin-engine-as"), true});
    RecordingDelegate delegate;
    engine.setDelegate(&delegate);
    engine.setURL(QUrl(QString::fromStdString(server.url("/stream"))));
    engine.play();
    engine.stop();
    QCOMPARE(delegate.states, (QList<PlayState>{PlayState::buffering, PlayState::stopped}));
    QTRY_VERIFY_WITH_TIMEOUT(engine.loadedEngine(), 20000);
    QTest::qWait(300);
    QCOMPARE(delegate.states.count(PlayState::playing), 0);
    QCOMPARE(server.openConnections(), std::size_t(0));
    engine.setDelegate(nullptr);
}

void EnginesModulesTest::configuredFolderComesFirst()
{
    QTemporaryDir folder;
    QFile placed(folder.filePath(QStringLiteral("pellarin-engine-bass.so")));
    QVERIFY(placed.open(QIODevice::WriteOnly));
    placed.close();
    const QString built = ModuleLibrary::locate(QStringLiteral("pellarin-engine-bass"));
    QVERIFY2(built.endsWith(QLatin1String("/app/modules/pellarin-engine-bass.so")), qPrintable(built));

    qputenv("PELLARIN_MODULE_DIR", folder.path().toUtf8());
    const QString located = ModuleLibrary::locate(QStringLiteral("pellarin-engine-bass"));
    qunsetenv("PELLARIN_MODULE_DIR");
    QCOMPARE(located, QFileInfo(placed).canonicalFilePath());
}

namespace {

std::optional<EngineModuleSharedObjects> sharedObjectsOf(const QString &module)
{
    const auto probe = reinterpret_cast<EngineModuleSharedObjectsEntry>(
        ModuleLibrary::resolve(module, engineModuleSharedObjectsName));
    return probe ? std::optional(probe()) : std::nullopt;
}

} // namespace

void EnginesModulesTest::enginesReachTheProgramsObjects_data()
{
    QTest::addColumn<QString>("module");
    QTest::newRow("BASS-like") << "pellarin-engine-bass";
    QTest::newRow("audio stream") << "pellarin-engine-as";
    QTest::newRow("media player") << "pellarin-engine-fr";
}

void EnginesModulesTest::enginesReachTheProgramsObjects()
{
    QFETCH(QString, module);
    const std::optional<EngineModuleSharedObjects> seen = sharedObjectsOf(module);
    QVERIFY(seen);
    QCOMPARE(seen->settings, static_cast<const void *>(RadioUserDefaults::shared()));
    QCOMPARE(seen->httpSession, static_cast<const void *>(&sharedHTTPSession()));
    QCOMPARE(seen->metadata, static_cast<const void *>(MetadataManager::shared()));
}

void EnginesModulesTest::audioEnginesShareOneAudioLibrary()
{
    const std::optional<EngineModuleSharedObjects> bass =
        sharedObjectsOf(QStringLiteral("pellarin-engine-bass"));
    const std::optional<EngineModuleSharedObjects> audioStream =
        sharedObjectsOf(QStringLiteral("pellarin-engine-as"));
    QVERIFY(bass && audioStream);
    QVERIFY(bass->audioLibrary);
    QCOMPARE(audioStream->audioLibrary, bass->audioLibrary);
    const auto bassEngine = reinterpret_cast<EngineModuleEntry>(
        ModuleLibrary::resolve(QStringLiteral("pellarin-engine-bass"), engineModuleEntryName));
    QVERIFY(bassEngine);
    QCOMPARE(bass->bassPlayer, static_cast<const void *>(bassEngine()));
    QCOMPARE(audioStream->bassPlayer, bass->bassPlayer);
}

QTEST_GUILESS_MAIN(EnginesModulesTest)
#include "tst_engines_modules.moc"
