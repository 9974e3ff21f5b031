// Start-up benchmark driver. Runs on a private session bus as the panel's status-item watcher:
//   1. starts Pellarin (PELLARIN_TRACE_STARTUP=1) and times launch -> status item registered;
//   2. reads its resident memory and the shared libraries it maps while idle with the popover
//      closed;
//   3. clicks the item (Activate) and times click -> the popover's first frame, then reads memory;
//   4. lets the popover walk through its tabs (PELLARIN_TRACE_TABS) and times each tab's first frame
//      after its selection;
//   5. closes the popover and reads memory once it has let its graphics go; opens it again and
//      times that click -> its first frame, and closes it;
//   6. sends play/pause over MPRIS (the saved station plays: the session's first play, which loads
//      the engine's module), times it until "Playing", lets it play, reads memory;
//   7. stops it again, lets it rest and measures its CPU time at rest;
//   8. starts Pellarin once more (PELLARIN_TRACE_VIDEO_AT_PLAY=1: its first play loads the video
//      module alongside the engine's) and, from the play request until a while after both modules
//      are loaded, keeps asking it over the bus: the longest wait between two answers is the longest
//      the main thread was held up during a first play;
//   9. the same for a first play on the media-player engine (the settings in the folder
//      $PELLARIN_BENCH_FR_CONFIG_HOME choose it): once with GStreamer's registry at a new file
//      (GST_REGISTRY), which GStreamer then builds during the play, and once more with that file;
//  10. starts the bare Qt Quick application and reads its memory and idle CPU once it has drawn;
//      then once more on Qt Quick's software renderer, for comparison.
// CPU at rest is measured over <idle seconds> and given per minute; step 2 measures it too, before
// anything has played.
// Prints one line per figure. Arguments: <pellarin> <bare-quick> <settle seconds> [idle seconds].
#include "scripts/bench/benchloop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace {

using BenchLoop::monotonicMs;
using BenchLoop::rssMiB;
using BenchLoop::settle;
using BenchLoop::sharedLibraryCount;
using BenchLoop::waitFor;

class Watcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

public:
    bool hostRegistered() const { return true; }
    QString service;
    double registeredAt = 0;

public slots:
    void RegisterStatusNotifierItem(const QString &name)
    {
        registeredAt = monotonicMs();
        service = name;
    }
};

// The program's trace lines: "pellarin-trace <name> <ms>".
double traceTime(QByteArray &output, QProcess &process, const QByteArray &name)
{
    output += process.readAllStandardOutput();
    const QByteArray key = "pellarin-trace " + name + ' ';
    const qsizetype at = output.lastIndexOf(key);
    if (at < 0)
        return 0;
    const qsizetype end = output.indexOf('\n', at);
    return output.mid(at + key.size(), end - at - key.size()).toDouble();
}

} // namespace

// User and system CPU seconds the process has used so far.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in brackets and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks; // utime, stime
}

// CPU seconds per minute the process uses over the next `seconds`, while this driver only waits.
double idleCpuPerMinute(qint64 pid, int seconds)
{
    const double before = cpuSeconds(pid);
    QThread::sleep(seconds);
    return (cpuSeconds(pid) - before) * 60.0 / seconds;
}

// The figure "<name> loaded in <ms> ms" of a module from the program's diagnostics, or -1.
double moduleLoadMs(const QByteArray &diagnostics, const QByteArray &module)
{
    const QByteArray key = "## module " + module;
    const qsizetype at = diagnostics.indexOf(key);
    const QByteArray loadedIn = " loaded in ";
    const qsizetype loaded = at >= 0 ? diagnostics.indexOf(loadedIn, at) : -1;
    if (loaded < 0 || diagnostics.lastIndexOf('\n', loaded) > at)
        return -1;
    const qsizetype from = loaded + loadedIn.size();
    return diagnostics.mid(from, diagnostics.indexOf(' ', from) - from).toDouble();
}

// A first play measured in steps 8 and 9: what the program is started with, the modules whose load
// it waits for, and the names of its figures.
struct FirstPlay
{
    QProcessEnvironment environment;
    QList<QByteArray> modules;     // the start of each module's name
    QByteArray gapFigure;          // the longest wait between two answers
    QList<QByteArray> loadFigures; // each module's load time, in the order of `modules`
};

// Steps 8 and 9: the longest the main thread keeps the bus waiting during a first play, from the
// play request until a while after the play's modules are loaded.
void measureFirstPlayGap(const QString &program, Watcher &watcher, QDBusConnection &bus, int settleSeconds,
                         const FirstPlay &play)
{
    QProcess pellarin;
    pellarin.setProcessChannelMode(QProcess::SeparateChannels);
    pellarin.setProcessEnvironment(play.environment);
    watcher.registeredAt = 0;
    // --verbose: the modules' load times come with the diagnostics.
    pellarin.start(program, {QStringLiteral("--verbose")});
    if (!waitFor([&] { return watcher.registeredAt > 0; }, 30000)) {
        std::printf("%s n/a (did not start)\n", play.gapFigure.constData());
        return;
    }
    settle(settleSeconds);
    const QString mpris = QStringLiteral("org.mpris.MediaPlayer2.pellarin");
    const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
    QDBusMessage get = QDBusMessage::createMethodCall(
        mpris, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    QByteArray diagnostics;
    double lastAnswer = monotonicMs();
    double longestGap = 0;
    const auto ask = [&](const QDBusMessage &message) {
        const QDBusMessage reply = bus.call(message, QDBus::Block, 60000);
        const double now = monotonicMs();
        longestGap = std::max(longestGap, now - lastAnswer);
        lastAnswer = now;
        return reply;
    };
    const auto modulesLoaded = [&] {
        return std::all_of(play.modules.cbegin(), play.modules.cend(),
                           [&](const QByteArray &module) { return moduleLoadMs(diagnostics, module) >= 0; });
    };
    ask(QDBusMessage::createMethodCall(mpris, path, QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                       QStringLiteral("PlayPause")));
    // GStreamer may build its registry meanwhile, which takes a while on a busy machine.
    const double deadline = monotonicMs() + 120000;
    bool done = false;
    while (!done && monotonicMs() < deadline) {
        const bool playing = ask(get).arguments().value(0).value<QDBusVariant>().variant().toString() ==
                             QLatin1String("Playing");
        QCoreApplication::processEvents();
        diagnostics += pellarin.readAllStandardError();
        done = playing && modulesLoaded();
    }
    // The bus says "Playing" from the play request on, and a module's load is told on the loading
    // thread: what the main thread does once it has the modules comes a little later.
    for (const double until = monotonicMs() + std::max(settleSeconds, 2) * 1000.0;
         done && monotonicMs() < until;)
        ask(get);
    if (done) {
        std::printf("%s %.1f\n", play.gapFigure.constData(), longestGap);
        for (qsizetype index = 0; index < play.modules.size(); ++index)
            std::printf("%s %.1f\n", play.loadFigures.value(index).constData(),
                        moduleLoadMs(diagnostics, play.modules.at(index)));
    } else {
        std::printf("%s n/a (did not play with its modules)\n", play.gapFigure.constData());
    }
    std::fflush(stdout);
    pellarin.terminate();
    pellarin.waitForFinished(10000);
}

// Step 8: a first play that loads the BASS engine's module and the video module at once.
FirstPlay engineAndVideo()
{
    FirstPlay play;
    play.environment = QProcessEnvironment::systemEnvironment();
    play.environment.insert(QStringLiteral("PELLARIN_TRACE_STARTUP"), QStringLiteral("1"));
    play.environment.insert(QStringLiteral("PELLARIN_TRACE_VIDEO_AT_PLAY"), QStringLiteral("1"));
    play.modules = {"pellarin-video", "pellarin-engine-"};
    play.gapFigure = "first_play_main_thread_gap_ms";
    play.loadFigures = {"first_play_video_module_load_ms", "first_play_engine_module_load_ms"};
    return play;
}

// Step 9: a first play on the media-player engine, with GStreamer's registry at `registry`; `name`
// tells the figures apart.
FirstPlay mediaPlayerEngine(const QString &configHome, const QString &registry, const QByteArray &name)
{
    FirstPlay play;
    play.environment = QProcessEnvironment::systemEnvironment();
    play.environment.insert(QStringLiteral("PELLARIN_TRACE_STARTUP"), QStringLiteral("1"));
    play.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    play.environment.insert(QStringLiteral("GST_REGISTRY"), registry);
    play.modules = {"pellarin-engine-fr"};
    play.gapFigure = "fr_first_play_" + name + "_main_thread_gap_ms";
    play.loadFigures = {"fr_first_play_" + name + "_module_load_ms"};
    return play;
}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr,
                     "usage: startup-driver <pellarin> <bare-quick> <settle seconds> [idle seconds]\n");
        return 2;
    }
    const int settleSeconds = arguments.at(3).toInt();
    const int idleSeconds = arguments.size() > 4 ? arguments.at(4).toInt() : 20;
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "cannot act as the watcher\n");
        return 1;
    }

    QProcess pellarin;
    pellarin.setProcessChannelMode(QProcess::SeparateChannels);
    pellarin.setProcessEnvironment([settleSeconds] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PELLARIN_TRACE_STARTUP"), QStringLiteral("1"));
        environment.insert(QStringLiteral("PELLARIN_TRACE_TABS"), QString::number(settleSeconds + 0.5));
        return environment;
    }());
    QByteArray output;
    const double launchedAt = monotonicMs();
    pellarin.start(arguments.at(1), {});
    if (!waitFor([&] { return watcher.registeredAt > 0; }, 30000)) {
        std::fprintf(stderr, "the status item never registered\n");
        return 1;
    }
    std::printf("registered_ms %.1f\n", watcher.registeredAt - launchedAt);
    settle(settleSeconds);
    std::printf("rss_idle_closed_mib %.1f\n", rssMiB(pellarin.processId()));
    std::printf("libs_idle_closed %d\n", sharedLibraryCount(pellarin.processId()));
    std::printf("cpu_idle_closed_s_per_min %.3f\n", idleCpuPerMinute(pellarin.processId(), idleSeconds));
    std::fflush(stdout);

    const auto callItem = [&](const char *method) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            watcher.service, QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(method));
        call << 200 << 24;
        bus.call(call, QDBus::BlockWithGui, 5000);
    };
    const double clickedAt = monotonicMs();
    callItem("Activate");
    if (!waitFor([&] { return traceTime(output, pellarin, "popover-first-frame") > 0; }, 10000)) {
        std::fprintf(stderr, "the popover drew no frame\n");
        return 1;
    }
    std::printf("popover_first_frame_ms %.1f\n",
                traceTime(output, pellarin, "popover-first-frame") - clickedAt);
    settle(settleSeconds);
    std::printf("rss_idle_open_mib %.1f\n", rssMiB(pellarin.processId()));

    // The tabs in the bar's order after the large player; each is made when first shown.
    for (const int tab : {1, 2, 3, 5, 4}) {
        const QByteArray prefix = "tab-" + QByteArray::number(tab);
        if (!waitFor([&] { return traceTime(output, pellarin, prefix + "-first-frame") > 0; }, 10000)) {
            std::printf("tab_%d_first_frame_ms n/a (no frame)\n", tab);
            continue;
        }
        std::printf("tab_%d_first_frame_ms %.1f\n", tab,
                    traceTime(output, pellarin, prefix + "-first-frame") -
                        traceTime(output, pellarin, prefix + "-selected"));
    }
    callItem("Activate");
    settle(settleSeconds);
    std::printf("rss_closed_after_use_mib %.1f\n", rssMiB(pellarin.processId()));
    std::printf("libs_closed_after_use %d\n", sharedLibraryCount(pellarin.processId()));

    // A later click: the window, its scene and graphics were let go while it was closed.
    const qsizetype framesBefore = output.count("pellarin-trace popover-first-frame ");
    const double reopenedAt = monotonicMs();
    callItem("Activate");
    if (waitFor(
            [&] {
                output += pellarin.readAllStandardOutput();
                return output.count("pellarin-trace popover-first-frame ") > framesBefore;
            },
            10000))
        std::printf("popover_later_frame_ms %.1f\n",
                    traceTime(output, pellarin, "popover-first-frame") - reopenedAt);
    else
        std::printf("popover_later_frame_ms n/a (no frame)\n");
    settle(1);
    callItem("Activate");
    const double closedAt = monotonicMs();
    settle(settleSeconds);

    const QString mpris = QStringLiteral("org.mpris.MediaPlayer2.pellarin");
    QDBusMessage playPause = QDBusMessage::createMethodCall(mpris, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                            QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                                            QStringLiteral("PlayPause"));
    const double playRequestedAt = monotonicMs();
    bus.call(playPause, QDBus::BlockWithGui, 5000);
    const auto playing = [&] {
        QDBusMessage get = QDBusMessage::createMethodCall(mpris, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
        const QDBusMessage reply = bus.call(get, QDBus::BlockWithGui, 5000);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString() ==
               QLatin1String("Playing");
    };
    if (waitFor(playing, 20000)) {
        std::printf("first_play_ms %.1f\n", monotonicMs() - playRequestedAt);
        settle(settleSeconds * 2);
        std::printf("rss_playing_mib %.1f\n", rssMiB(pellarin.processId()));
        std::printf("libs_playing %d\n", sharedLibraryCount(pellarin.processId()));
        // The program says how long its engine's module took to load ("## module
        // pellarin-engine-<name> loaded in <ms> ms").
        output += pellarin.readAllStandardOutput();
        const QByteArray loadedIn = " loaded in ";
        const qsizetype module = output.indexOf("## module pellarin-engine-");
        const qsizetype loaded = module >= 0 ? output.indexOf(loadedIn, module) : -1;
        if (loaded >= 0) {
            const qsizetype from = loaded + loadedIn.size();
            std::printf("engine_module_load_ms %.1f\n",
                        output.mid(from, output.indexOf(' ', from) - from).toDouble());
        }
        bus.call(playPause, QDBus::BlockWithGui, 5000);
        if (waitFor([&] { return !playing(); }, 10000)) {
            settle(settleSeconds + 5); // beyond the output's rest period
            // Qt Quick's picture cache looks once at the pictures the closed popover let go, 30 s
            // after it let them go; rest begins after that look.
            const double pictureCacheLook = closedAt + 31000;
            if (monotonicMs() < pictureCacheLook)
                settle((pictureCacheLook - monotonicMs()) / 1000);
            std::printf("cpu_rest_after_play_s_per_min %.3f\n",
                        idleCpuPerMinute(pellarin.processId(), idleSeconds));
        }
    } else {
        std::printf("rss_playing_mib n/a (did not play)\n");
    }
    pellarin.terminate();
    pellarin.waitForFinished(10000);
    measureFirstPlayGap(arguments.at(1), watcher, bus, settleSeconds, engineAndVideo());
    const QString frConfigHome = qEnvironmentVariable("PELLARIN_BENCH_FR_CONFIG_HOME");
    if (!frConfigHome.isEmpty()) {
        // A file GStreamer has not written yet: it builds its registry during the first play.
        const QString registry = frConfigHome + QStringLiteral("/gstreamer-registry-%1.bin").arg(getpid());
        QFile::remove(registry);
        measureFirstPlayGap(arguments.at(1), watcher, bus, settleSeconds,
                            mediaPlayerEngine(frConfigHome, registry, "empty_registry"));
        measureFirstPlayGap(arguments.at(1), watcher, bus, settleSeconds,
                            mediaPlayerEngine(frConfigHome, registry, "cached_registry"));
        QFile::remove(registry);
    }

    // The floor: the bare window as Qt Quick makes it by default, and once more on Qt Quick's
    // software renderer (the one Pellarin draws its popover with), for comparison.
    const auto startBare = [&](QProcess &bare, bool software) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        if (software)
            environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        bare.setProcessEnvironment(environment);
        bare.start(arguments.at(2), {});
        QByteArray bareOutput;
        waitFor(
            [&] {
                bareOutput += bare.readAllStandardOutput();
                return bareOutput.contains("bare-first-frame");
            },
            10000);
        settle(settleSeconds);
    };
    QProcess bare;
    startBare(bare, false);
    std::printf("rss_bare_quick_mib %.1f\n", rssMiB(bare.processId()));
    std::printf("cpu_bare_quick_s_per_min %.3f\n", idleCpuPerMinute(bare.processId(), idleSeconds));
    bare.terminate();
    bare.waitForFinished(5000);
    QProcess bareSoftware;
    startBare(bareSoftware, true);
    std::printf("rss_bare_quick_software_mib %.1f\n", rssMiB(bareSoftware.processId()));
    std::printf("libs_bare_quick_software %d\n", sharedLibraryCount(bareSoftware.processId()));
    bareSoftware.terminate();
    bareSoftware.waitForFinished(5000);
    std::fflush(stdout);
    return 0;
}

#include "driver.moc"
