// The program's engines live in modules of their own. The controller starts, looks up and stops
// its engines without loading any, so nothing of FFmpeg, libcurl, PulseAudio or GStreamer is mapped
// before the first play; the first play through an engine loads its module, hands it what the
// controller said before, and plays into the null output. Like the program, this test links no
// engine. The modules' code reaches the program's own settings, HTTP session and metadata manager,
// and the engines that share the audio library share one. A module file cut short fails the station
// with a line that names it, and never reaches the system loader; so does one built for another
// processor, named as such. The media-player engine's module starts GStreamer as it loads, so its
// first play never waits for GStreamer on the main thread. Loads run on threads the program owns:
// a module that is slow to load holds up nobody else, and quitting at any moment of a load ends
// cleanly (the test runs itself as the child that plays and quits).

#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/util/diagnostics.h"
#include "playback/core/enginemodule.h"
#include "playback/core/moduleengine.h"
#include "playback/core/modulelibrary.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/metadata/metadatamanager.h"
#include "tests/playback/bass/basstestsupport.h"
#include "tests/playback/engines/gatedmodule/gateguard.h"
#include "tests/playback/engines/gatedmodule/gstreamerstartgate.h"
#include "tests/playback/engines/gatedmodule/moduleheldinrelocation.h"
#include "tests/support/mappedlibraries.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <memory>
#include <thread>

using BassTestSupport::RecordingDelegate;
using Playback::PlayState;

namespace {

// The child run of this test, the program's first play with an animated cover: plays the stream at
// $PELLARIN_TEST_STREAM through the BASS engine while the video module loads alongside, and
// $PELLARIN_TEST_QUIT_AFTER_MS after the play quits, after a stop when $PELLARIN_TEST_STOP_FIRST is
// set, through the engine module $PELLARIN_TEST_ENGINE_MODULE. The BASS-like engine holds a play
// back for a second before it opens the stream, so its quits fall before, during or right after the
// loads; the others open at once, so theirs fall while the stream is being opened as well.
const char quitAfterVariable[] = "PELLARIN_TEST_QUIT_AFTER_MS";

int playAndQuit(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The loads log as they go, as with --verbose.
    setDiagnosticsEnabled(true);
    // Never destroyed, as in the program.
    auto *engine = new ModuleEngine({qEnvironmentVariable("PELLARIN_TEST_ENGINE_MODULE"), true});
    engine->setURL(QUrl(qEnvironmentVariable("PELLARIN_TEST_STREAM")));
    engine->play();
    ModuleLibrary::loadInBackground(QStringLiteral("pellarin-video"), "pellarinRegisterVideoTypes",
                                    &application, [](QFunctionPointer) {});
    const bool stopFirst = qEnvironmentVariableIsSet("PELLARIN_TEST_STOP_FIRST");
    QTimer::singleShot(qEnvironmentVariableIntValue(quitAfterVariable), &application, [&] {
        if (stopFirst)
            engine->stop();
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// Also counts the failures reported.
struct FailureRecordingDelegate : RecordingDelegate
{
    void playerDidFail() override { ++failures; }
    int failures = 0;
};

// The child run of mediaPlayerEngineStartsGStreamerOffTheMainThread: a first play of the stream at
// $PELLARIN_TEST_STREAM through the media-player engine's module, while GStreamer's start is held at
// its plugin scan (GStreamerStartGate) until this run opens the file $PELLARIN_TEST_GSTREAMER_GATE.
const char gstreamerGateVariable[] = "PELLARIN_TEST_GSTREAMER_GATE";
const char gstreamerWaitingVariable[] = "PELLARIN_TEST_GSTREAMER_WAITING";

int playWhileGStreamerStarts(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString gate = qEnvironmentVariable(gstreamerGateVariable);
    const QString waiting = qEnvironmentVariable(gstreamerWaitingVariable);
    GateGuard guard(gate);
    const auto failure = [&](const char *why) {
        guard.stop();
        QFile(gate).open(QIODevice::WriteOnly);
        std::fprintf(stderr, "%s\n", why);
        return 1;
    };
    // Never destroyed, as in the program.
    auto *engine = new ModuleEngine({QStringLiteral("pellarin-engine-fr"), false});
    RecordingDelegate delegate;
    engine->setDelegate(&delegate);
    engine->setURL(QUrl(qEnvironmentVariable("PELLARIN_TEST_STREAM")));
    engine->play();
    // Longer than the guard's half minute: a main thread held in GStreamer's start would see the file
    // only once the guard has opened the gate.
    if (!QTest::qWaitFor([&] { return QFile::exists(waiting); }, 60000))
        return failure("GStreamer's start never reached its plugin scan");
    // GStreamer's start stands at the gate while the main thread turns; the engine is handed over
    // only once GStreamer is ready.
    const bool handedBeforeGStreamerStarted = engine->loadedEngine() != nullptr;
    if (!guard.stop() || handedBeforeGStreamerStarted)
        return failure("the main thread waited for GStreamer's start");
    QFile(gate).open(QIODevice::WriteOnly);
    // GStreamer now scans every plugin installed, as long as the machine needs.
    if (!QTest::qWaitFor([&] { return delegate.count(PlayState::playing) > 0; }, 120000))
        return failure("the station never played once GStreamer had started");
    engine->stop();
    engine->setDelegate(nullptr);
    // Through the quit, which ends GStreamer's threads.
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

// The gated module (tests/playback/engines/gatedmodule): its loading waits until the file named by
// $PELLARIN_TEST_MODULE_GATE exists.
const QString gatedModule = QStringLiteral("pellarin-test-gated");

// Where a module file's headers place its parts: the ends of the program headers, of the loaded
// segments and of the section headers, in bytes from the file's start.
struct ModuleLayout
{
    quint64 programHeadersEnd = 0;
    quint64 loadedSegmentsEnd = 0;
    quint64 sectionHeadersEnd = 0;
};

ElfW(Ehdr) fileHeader(const QByteArray &module)
{
    ElfW(Ehdr) header{};
    if (module.size() >= qsizetype(sizeof(header)))
        std::memcpy(&header, module.constData(), sizeof(header));
    return header;
}

ModuleLayout layoutOf(const QByteArray &module)
{
    const ElfW(Ehdr) header = fileHeader(module);
    ModuleLayout layout;
    layout.programHeadersEnd = header.e_phoff + quint64(header.e_phnum) * header.e_phentsize;
    for (int index = 0; index < header.e_phnum; ++index) {
        ElfW(Phdr) segment{};
        std::memcpy(&segment, module.constData() + header.e_phoff + quint64(index) * header.e_phentsize,
                    sizeof(segment));
        if (segment.p_type == PT_LOAD)
            layout.loadedSegmentsEnd =
                std::max<quint64>(layout.loadedSegmentsEnd, segment.p_offset + segment.p_filesz);
    }
    layout.sectionHeadersEnd = header.e_shoff + quint64(header.e_shnum) * header.e_shentsize;
    return layout;
}

// The module without its section headers, which the system loader does not need.
QByteArray withoutSectionHeaders(QByteArray module)
{
    ElfW(Ehdr) header = fileHeader(module);
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = SHN_UNDEF;
    std::memcpy(module.data(), &header, sizeof(header));
    return module;
}

QByteArray withProgramHeadersAt(QByteArray module, quint64 offset)
{
    ElfW(Ehdr) header = fileHeader(module);
    header.e_phoff = offset;
    std::memcpy(module.data(), &header, sizeof(header));
    return module;
}

enum class Cut {
    firstEightKiB,
    headerOnly,
    programHeadersButTheLastByte,
    loadedSegmentsButTheLastByte,
    loadedSegmentsWhole,
    sectionHeadersButTheLastByte,
    programHeadersPlacedPastTheEnd,
    whole,
};

// The file `cut` makes of a built module.
QByteArray cutModule(const QByteArray &module, Cut cut)
{
    const ModuleLayout layout = layoutOf(module);
    switch (cut) {
    case Cut::firstEightKiB:
        return module.left(8192);
    case Cut::headerOnly:
        return module.left(sizeof(ElfW(Ehdr)));
    case Cut::programHeadersButTheLastByte:
        return module.left(qsizetype(layout.programHeadersEnd - 1));
    case Cut::loadedSegmentsButTheLastByte:
        return withoutSectionHeaders(module).left(qsizetype(layout.loadedSegmentsEnd - 1));
    case Cut::loadedSegmentsWhole:
        return withoutSectionHeaders(module).left(qsizetype(layout.loadedSegmentsEnd));
    case Cut::sectionHeadersButTheLastByte:
        return module.left(qsizetype(layout.sectionHeadersEnd - 1));
    case Cut::programHeadersPlacedPastTheEnd:
        // So far that the place plus their size wraps around to a small number.
        return withProgramHeadersAt(module, ~quint64(0) - 7);
    case Cut::whole:
        return module;
    }
    return {};
}

// A built module made to say it is built for another processor: its ELF class (word size), byte order
// and machine as given.
QByteArray builtFor(QByteArray module, unsigned char elfClass, unsigned char byteOrder, quint16 machine)
{
    module[EI_CLASS] = char(elfClass);
    module[EI_DATA] = char(byteOrder);
    const int at = EI_NIDENT + 2; // after the type
    const bool bigEndian = byteOrder == ELFDATA2MSB;
    module[at] = char(bigEndian ? machine >> 8 : machine & 0xFF);
    module[at + 1] = char(bigEndian ? machine & 0xFF : machine >> 8);
    return module;
}

// The machine this test runs on, from its own ELF header.
quint16 ownMachine()
{
    QFile program(QCoreApplication::applicationFilePath());
    return program.open(QIODevice::ReadOnly) ? fileHeader(program.read(sizeof(ElfW(Ehdr)))).e_machine
                                             : quint16(EM_NONE);
}

QString builtModuleFile(const QString &module)
{
    qputenv("PELLARIN_MODULE_DIR", PELLARIN_TEST_MODULE_DIR);
    const QString file = ModuleLibrary::locate(module);
    qunsetenv("PELLARIN_MODULE_DIR");
    return file;
}

} // namespace

Q_DECLARE_METATYPE(Cut)

class EnginesModulesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controllerAtRestLoadsNoEngine();
    void firstPlayLoadsTheEngineModule_data();
    void firstPlayLoadsTheEngineModule();
    void moduleThatCannotLoadFailsTheStation_data();
    void moduleThatCannotLoadFailsTheStation();
    void moduleFileNotWholeFailsTheStation_data();
    void moduleFileNotWholeFailsTheStation();
    void moduleForAnotherProcessorIsNamedSo_data();
    void moduleForAnotherProcessorIsNamedSo();
    void mediaPlayerEngineStartsGStreamerOffTheMainThread();
    void stopWhileLoadingKeepsTheEngineStill();
    void configuredFolderComesFirst();
    void enginesReachTheProgramsObjects_data();
    void enginesReachTheProgramsObjects();
    void audioEnginesShareOneAudioLibrary();
    void slowLoadHoldsUpNobodyElse();
    void loadAskedForWhileAModuleIsMappedWaitsForNothing();
    void quittingAtAnyMomentOfALoadEndsCleanly_data();
    void quittingAtAnyMomentOfALoadEndsCleanly();

private:
    // Plays through module `module`, which lies in `folder` and must fail the station, and whether it
    // was then `mapped`.
    void playFailsThrough(const QString &module, const QString &folder, bool mapped);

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

void EnginesModulesTest::moduleThatCannotLoadFailsTheStation_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<bool>("placeBrokenFile");
    QTest::addColumn<bool>("stopWhileLoading");
    QTest::addColumn<QString>("warning");
    QTest::newRow("missing") << "pellarin-engine-none" << false << false << "not found in ";
    QTest::newRow("not a library") << "pellarin-engine-broken" << true << false << "not loaded from ";
    QTest::newRow("stopped while looked for") << "pellarin-engine-none" << false << true << "not found in ";
}

void EnginesModulesTest::moduleThatCannotLoadFailsTheStation()
{
    QFETCH(QString, module);
    QFETCH(bool, placeBrokenFile);
    QFETCH(bool, stopWhileLoading);
    QFETCH(QString, warning);
    QTemporaryDir folder;
    if (placeBrokenFile) {
        QFile broken(folder.filePath(module + QStringLiteral(".so")));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a library") > 0);
    }
    qputenv("PELLARIN_MODULE_DIR", folder.path().toUtf8());
    // The warning names the module and, when it is missing, every folder looked in.
    const QString detail = placeBrokenFile ? QFileInfo(folder.path()).canonicalFilePath()
                                           : ModuleLibrary::searchPath().join(QStringLiteral(", "));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("module ") + module + QLatin1Char(' ') + warning +
                                            QRegularExpression::escape(detail)));

    ModuleEngine engine({module, true});
    FailureRecordingDelegate delegate;
    engine.setDelegate(&delegate);
    engine.setURL(QUrl(QStringLiteral("http://127.0.0.1:9/stream")));
    engine.play();
    if (stopWhileLoading)
        engine.stop();
    // Told after the engine, by the same load.
    bool loadEnded = false;
    ModuleLibrary::loadInBackground(module, "pellarinEngine", this,
                                    [&](QFunctionPointer) { loadEnded = true; });
    QTRY_VERIFY(loadEnded);
    qunsetenv("PELLARIN_MODULE_DIR");
    // A stop that was asked for is no failure.
    QCOMPARE(delegate.failures, stopWhileLoading ? 0 : 1);
    QCOMPARE(delegate.states, (QList<PlayState>{PlayState::buffering, PlayState::stopped}));
    QVERIFY(!engine.loadedEngine());
    engine.setDelegate(nullptr);
}

void EnginesModulesTest::moduleFileNotWholeFailsTheStation_data()
{
    // Built modules: an engine's, and the gated one (no engine in it, loaded at once without a gate).
    QTest::addColumn<QString>("builtModule");
    QTest::addColumn<Cut>("cut");
    QTest::addColumn<QString>("module");
    QTest::addColumn<bool>("loads");
    const QString engine = QStringLiteral("pellarin-engine-bass");
    QTest::newRow("an engine's first 8 KiB")
        << engine << Cut::firstEightKiB << "pellarin-engine-cut1" << false;
    QTest::newRow("the header only") << gatedModule << Cut::headerOnly << "pellarin-engine-cut2" << false;
    QTest::newRow("the program headers but their last byte")
        << gatedModule << Cut::programHeadersButTheLastByte << "pellarin-engine-cut3" << false;
    QTest::newRow("the loaded segments but their last byte")
        << gatedModule << Cut::loadedSegmentsButTheLastByte << "pellarin-engine-cut4" << false;
    QTest::newRow("the section headers but their last byte")
        << gatedModule << Cut::sectionHeadersButTheLastByte << "pellarin-engine-cut5" << false;
    QTest::newRow("the program headers' place past the end")
        << gatedModule << Cut::programHeadersPlacedPastTheEnd << "pellarin-engine-cut6" << false;
    // What the loader needs, to the last byte, and the whole file: loaded, found to have no engine.
    QTest::newRow("the loaded segments whole, no section headers")
        << gatedModule << Cut::loadedSegmentsWhole << "pellarin-engine-cut7" << true;
    QTest::newRow("whole") << gatedModule << Cut::whole << "pellarin-engine-cut8" << true;
}

void EnginesModulesTest::moduleFileNotWholeFailsTheStation()
{
    QFETCH(QString, builtModule);
    QFETCH(Cut, cut);
    QFETCH(QString, module);
    QFETCH(bool, loads);
    QFile built(builtModuleFile(builtModule));
    QVERIFY2(built.open(QIODevice::ReadOnly), qPrintable(built.fileName()));
    QTemporaryDir folder;
    const QString file =
        QFileInfo(folder.path()).canonicalFilePath() + QLatin1Char('/') + module + QStringLiteral(".so");
    QFile placed(file);
    QVERIFY(placed.open(QIODevice::WriteOnly));
    const QByteArray bytes = cutModule(built.readAll(), cut);
    QVERIFY(!bytes.isEmpty() && placed.write(bytes) == bytes.size());
    placed.close();
    // A module that is not whole is named, with what is wrong with it; a whole one without an engine
    // in it is named too.
    const QString warning = loads ? QStringLiteral(" has no pellarinEngine")
                                  : QStringLiteral(" not loaded from ") + QRegularExpression::escape(file) +
                                        QStringLiteral(": the file is cut short");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("module ") + module + warning));
    playFailsThrough(module, folder.path(), loads);
}

void EnginesModulesTest::moduleForAnotherProcessorIsNamedSo_data()
{
    QTest::addColumn<int>("elfClass");
    QTest::addColumn<int>("byteOrder");
    QTest::addColumn<int>("machine");
    QTest::addColumn<QString>("named");
    // Another processor than this one, of the same word size and byte order.
    const bool onAArch64 = ownMachine() == EM_AARCH64;
    QTest::newRow("another processor")
        << int(ELFCLASS64) << int(ELFDATA2LSB) << int(onAArch64 ? EM_X86_64 : EM_AARCH64)
        << (onAArch64 ? "x86-64, 64-bit, little-endian" : "AArch64, 64-bit, little-endian");
    QTest::newRow("32-bit") << int(ELFCLASS32) << int(ELFDATA2LSB) << int(EM_386)
                            << "x86, 32-bit, little-endian";
    QTest::newRow("big-endian") << int(ELFCLASS64) << int(ELFDATA2MSB) << int(EM_PPC64)
                                << "PowerPC 64, 64-bit, big-endian";
}

void EnginesModulesTest::moduleForAnotherProcessorIsNamedSo()
{
    QFETCH(int, elfClass);
    QFETCH(int, byteOrder);
    QFETCH(int, machine);
    QFETCH(QString, named);
    QFile built(builtModuleFile(gatedModule));
    QVERIFY2(built.open(QIODevice::ReadOnly), qPrintable(built.fileName()));
    QTemporaryDir folder;
    const QString module = QStringLiteral("pellarin-engine-elsewhere");
    const QString file =
        QFileInfo(folder.path()).canonicalFilePath() + QLatin1Char('/') + module + QStringLiteral(".so");
    QFile placed(file);
    QVERIFY(placed.open(QIODevice::WriteOnly));
    const QByteArray bytes = builtFor(built.readAll(), elfClass, byteOrder, quint16(machine));
    QVERIFY(placed.write(bytes) == bytes.size());
    placed.close();
    // The file is there: the warning says what it is built for, against what this program runs on.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(
            QStringLiteral("module ") + module + QStringLiteral(" not loaded from ") +
            QRegularExpression::escape(file) + QStringLiteral(": it is built for another processor: ") +
            QRegularExpression::escape(named) +
            QStringLiteral(" \\(ELF machine %1\\), where this program runs on ").arg(machine)));
    playFailsThrough(module, folder.path(), false);
}

void EnginesModulesTest::playFailsThrough(const QString &module, const QString &folder, bool mapped)
{
    qputenv("PELLARIN_MODULE_DIR", folder.toUtf8());
    ModuleEngine engine({module, true});
    FailureRecordingDelegate delegate;
    engine.setDelegate(&delegate);
    engine.setURL(QUrl(QStringLiteral("http://127.0.0.1:9/stream")));
    engine.play();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.failures, 1, 20000);
    qunsetenv("PELLARIN_MODULE_DIR");
    QCOMPARE(delegate.states, (QList<PlayState>{PlayState::buffering, PlayState::stopped}));
    QVERIFY(!engine.loadedEngine());
    QCOMPARE(TestSupport::librariesNamed(TestSupport::mappedLibraries(), {module}).size(), mapped ? 1 : 0);
    engine.setDelegate(nullptr);
}

void EnginesModulesTest::mediaPlayerEngineStartsGStreamerOffTheMainThread()
{
    // In a run of its own, where GStreamer has not started yet.
    TestSupport::StreamServer server;
    server.serveIcy("/stream", BassTestSupport::mp3Station());
    GStreamerStartGate gate;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    gate.addTo(environment);
    environment.insert(QString::fromLatin1(gstreamerGateVariable), gate.gateFile());
    environment.insert(QString::fromLatin1(gstreamerWaitingVariable), gate.waitingFile());
    environment.insert(QStringLiteral("PELLARIN_TEST_STREAM"), QString::fromStdString(server.url("/stream")));
    const QString failure = TestSupport::failureOfChildRun(environment, 200000);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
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

void EnginesModulesTest::slowLoadHoldsUpNobodyElse()
{
    using Constructions = int (*)();
    QVERIFY(ModuleLibrary::load(QStringLiteral("pellarin-engine-as")));
    // The gated module loads on a loading thread and on one more at the same time, both held up in
    // its constructor until the gate opens.
    QTemporaryDir gate;
    const QString gateFile = gate.filePath(QStringLiteral("open"));
    qputenv("PELLARIN_TEST_MODULE_GATE", gateFile.toUtf8());
    qputenv("PELLARIN_MODULE_DIR", PELLARIN_TEST_MODULE_DIR);
    std::optional<bool> loadedInBackground;
    ModuleLibrary::loadInBackground(
        gatedModule, "pellarinGatedModuleConstructions", this,
        [&](QFunctionPointer function) { loadedInBackground = function != nullptr; });
    std::atomic<bool> loadedAlongside = false;
    std::jthread alongside([&] { loadedAlongside = ModuleLibrary::load(gatedModule); });
    // Only a guard against a hang: the look-up below opens the gate long before.
    GateGuard guard(gateFile);

    // Once the gated module is loading, a module loaded before is there at once: its look-up does
    // not wait for the gated loads.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(gateFile + QStringLiteral(".waiting")), 20000);
    QVERIFY(ModuleLibrary::load(QStringLiteral("pellarin-engine-as")));
    QVERIFY(!loadedInBackground);
    QVERIFY(guard.stop());
    QVERIFY(QFile(gateFile).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(loadedInBackground.has_value(), 20000);
    alongside.join();
    qunsetenv("PELLARIN_MODULE_DIR");
    qunsetenv("PELLARIN_TEST_MODULE_GATE");
    QVERIFY(*loadedInBackground);
    QVERIFY(loadedAlongside);
    // Both loads ended with the one module.
    const auto constructions = reinterpret_cast<Constructions>(
        ModuleLibrary::resolve(gatedModule, "pellarinGatedModuleConstructions"));
    QVERIFY(constructions);
    QCOMPARE(constructions(), 1);
}

void EnginesModulesTest::loadAskedForWhileAModuleIsMappedWaitsForNothing()
{
#if !defined(__x86_64__)
    QSKIP("The gated module waits in its relocation on x86-64 only.");
#endif
    ModuleHeldInRelocation mapped(this);
    QVERIFY(mapped.waitUntilHeld());

    // While the loader relocates it, and holds the thread-local storage every new thread needs: a
    // second load is asked for, and the call returns at once.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("module pellarin-engine-later not found")));
    std::optional<bool> laterLoaded;
    ModuleLibrary::loadInBackground(QStringLiteral("pellarin-engine-later"), "pellarinEngine", this,
                                    [&](QFunctionPointer function) { laterLoaded = function != nullptr; });
    QVERIFY(mapped.stopGuard());
    QVERIFY(!mapped.loaded() && !laterLoaded);

    mapped.open();
    QTRY_VERIFY_WITH_TIMEOUT(mapped.loaded() && laterLoaded, 20000);
    QVERIFY(*mapped.loaded());
    QVERIFY(!*laterLoaded);
}

void EnginesModulesTest::quittingAtAnyMomentOfALoadEndsCleanly_data()
{
    QTest::addColumn<QString>("module");
    QTest::newRow("BASS-like") << "pellarin-engine-bass";
    QTest::newRow("audio stream") << "pellarin-engine-as";
    QTest::newRow("media player") << "pellarin-engine-fr";
}

void EnginesModulesTest::quittingAtAnyMomentOfALoadEndsCleanly()
{
    QFETCH(QString, module);
    TestSupport::StreamServer server;
    server.serveIcy("/stream", BassTestSupport::mp3Station());
    // Quits (every other round after a stop) from 0 to 200 ms after the play, by steps of 5 ms,
    // so the quit falls before, in and after the loads.
    constexpr int rounds = 41;
    for (int round = 0; round < rounds; ++round) {
        const int quitAfter = round * 200 / (rounds - 1);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(quitAfterVariable), QString::number(quitAfter));
        environment.insert(QStringLiteral("PELLARIN_TEST_ENGINE_MODULE"), module);
        environment.insert(QStringLiteral("PELLARIN_TEST_STREAM"),
                           QString::fromStdString(server.url("/stream")));
        if (round % 2 == 1)
            environment.insert(QStringLiteral("PELLARIN_TEST_STOP_FIRST"), QStringLiteral("1"));
        const QString failure = TestSupport::failureOfChildRun(environment, 30000);
        QVERIFY2(failure.isEmpty(),
                 qPrintable(QStringLiteral("quit %1 ms after the play%2: %3")
                                .arg(quitAfter)
                                .arg(round % 2 == 1 ? QStringLiteral(", after a stop") : QString())
                                .arg(failure)));
    }
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(quitAfterVariable))
        return playAndQuit(argc, argv);
    if (qEnvironmentVariableIsSet(gstreamerGateVariable))
        return playWhileGStreamerStarts(argc, argv);
    QCoreApplication application(argc, argv);
    EnginesModulesTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_engines_modules.moc"
