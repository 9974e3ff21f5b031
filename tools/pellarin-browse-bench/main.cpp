// Browsing benchmark driver: runs the program's own launch (AppDelegate) in this process, opens the
// popover and measures the station search on the backend that PELLARIN_BACKEND_URL names:
//   1. resident memory with the popover open on its first tab, then on the search tab;
//   2. keystrokes in the search field: the time from each key press to the first frame that shows
//      rows of the new search;
//   3. the result list flicked from top to bottom (every page loaded) and back: the time each frame
//      took (from the animation step to the finished frame) and the time between frames;
//   4. resident memory after the scroll, and again after the tab is left.
// Prints one "name value" line per figure (and a few "info ..." lines). scripts/bench/browsing.sh
// starts the backend with its generated catalogue and runs this in a display of its own.
//
//   pellarin-browse-bench [--keys TEXT] [--settle SECONDS] [--velocity POINTS_PER_SECOND] [--skip-teardown]
//   pellarin-browse-bench --favorites PHASE --account NAME:PASSWORD --count N [--settle SECONDS]
//   pellarin-browse-bench --own-stations N --additions M [--settle SECONDS]
//   pellarin-browse-bench --pictures N --trickling T [--trickle-ms MS] [--same-host]
// The second form measures the favourites instead (favorites.cpp; scripts/bench/favorites.sh), the
// third the own stations (ownstations.cpp), the fourth logos of which some trickle (pictures.cpp);
// scripts/bench/scale.sh runs the last two.
#include "app/shell/appdelegate.h"
#include "app/shell/rendering.h"
#include "app/views/models/mainviewmodel.h"
#include "favorites.h"
#include "finditem.h"
#include "ownstations.h"
#include "pictures.h"
#include "scripts/bench/benchloop.h"
#include "services/stations/radiolistmanager.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using BenchLoop::monotonicMs;
using BenchLoop::settle;
using BenchLoop::waitFor;

// The resident memory of this process in MiB.
double rssMiB()
{
    return BenchLoop::rssMiB(QCoreApplication::applicationPid());
}

// Where the resident memory lies: anonymous pages (the heap and other private memory), pages of
// mapped files (libraries, fonts, caches) and shared memory (the window's image on X11), with how much
// of the heap the allocator has handed out.
void printMemoryBreakdown(const char *when)
{
    double anonymous = -1;
    double files = -1;
    double shared = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            const QByteArray kib = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0);
            const double mib = kib.toDouble() / 1024.0;
            if (line.startsWith("RssAnon:"))
                anonymous = mib;
            else if (line.startsWith("RssFile:"))
                files = mib;
            else if (line.startsWith("RssShmem:"))
                shared = mib;
        }
    }
    double heapInUse = -1;
#ifdef __GLIBC__
    const struct mallinfo2 heap = mallinfo2();
    heapInUse = double(heap.uordblks + heap.hblkhd) / 1048576.0;
#endif
    std::printf("info memory %s: anonymous %.1f MiB (heap in use %.1f), file-backed %.1f, shared %.1f\n",
                when, anonymous, heapInUse, files, shared);
    std::fflush(stdout);
}

QQuickItem *delegateAt(QQuickItem *list, int row)
{
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Qt::DirectConnection, Q_RETURN_ARG(QQuickItem *, item),
                              Q_ARG(int, row));
    return item;
}

double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = qsizetype(std::ceil(fraction * double(values.size()))) - 1;
    return values.at(std::clamp<qsizetype>(at, 0, values.size() - 1));
}

double shareWithin(const QList<double> &values, double limit)
{
    if (values.isEmpty())
        return 0;
    return double(std::count_if(values.cbegin(), values.cend(), [limit](double value) { return value <= limit; })) /
           double(values.size());
}

// Times of the window's frames: when the animation step of each frame ran (main thread) and when
// the frame was finished (the render thread, or the main thread with the basic render loop).
class FrameClock
{
public:
    explicit FrameClock(QQuickWindow *window)
    {
        QObject::connect(window, &QQuickWindow::afterAnimating, window, [this] { frameStarted(); },
                         Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { frameFinished(); },
                         Qt::DirectConnection);
    }

    void startRecording()
    {
        QMutexLocker lock(&m_mutex);
        m_recording = true;
        m_durations.clear();
        m_intervals.clear();
        m_lastFinished = 0;
        m_started = 0;
    }
    void stopRecording()
    {
        QMutexLocker lock(&m_mutex);
        m_recording = false;
    }
    // The recorded times, handed over whole: the memory readings that follow count the program, not
    // this driver's records.
    QList<double> takeDurations()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_durations, {});
    }
    QList<double> takeIntervals()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_intervals, {});
    }
    // Called for every finished frame with its time.
    std::function<void(double)> onFrameFinished;

private:
    void frameStarted()
    {
        QMutexLocker lock(&m_mutex);
        if (m_started == 0)
            m_started = monotonicMs();
    }
    void frameFinished()
    {
        const double now = monotonicMs();
        {
            QMutexLocker lock(&m_mutex);
            if (m_recording) {
                if (m_started > 0)
                    m_durations.append(now - m_started);
                if (m_lastFinished > 0)
                    m_intervals.append(now - m_lastFinished);
                m_lastFinished = now;
            }
            m_started = 0;
        }
        if (onFrameFinished)
            onFrameFinished(now);
    }

    mutable QMutex m_mutex;
    bool m_recording = false;
    double m_started = 0;
    double m_lastFinished = 0;
    QList<double> m_durations;
    QList<double> m_intervals;
};

void sendKey(QWindow *window, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window, &release);
}

void printFigure(const char *name, double value)
{
    std::printf("%s %.1f\n", name, value);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // The renderer the program itself chooses before its application object exists.
    Rendering::chooseRenderer();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pellarin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pellarin"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption keysOption(QStringLiteral("keys"),
                                        QStringLiteral("Typed one key at a time, then erased the same way."),
                                        QStringLiteral("text"), QStringLiteral("jazz"));
    const QCommandLineOption settleOption(QStringLiteral("settle"), QStringLiteral("Seconds before each memory reading."),
                                          QStringLiteral("seconds"), QStringLiteral("3"));
    const QCommandLineOption velocityOption(QStringLiteral("velocity"),
                                            QStringLiteral("Flick speed in points a second (the list's most by default)."),
                                            QStringLiteral("points"), QStringLiteral("0"));
    const QCommandLineOption skipTeardownOption(
        QStringLiteral("skip-teardown"),
        QStringLiteral("Ends at once after the last reading, so a heap profiler lists what was held then."));
    const QCommandLineOption favoritesOption(
        QStringLiteral("favorites"),
        QStringLiteral("Measures the favourites: sign-in, sign-in-again, refresh, launch, leave or limit."),
        QStringLiteral("phase"));
    const QCommandLineOption accountOption(QStringLiteral("account"),
                                           QStringLiteral("The account that signs in."),
                                           QStringLiteral("name:password"));
    const QCommandLineOption countOption(
        QStringLiteral("count"), QStringLiteral("The favourites the account holds on the backend."), QStringLiteral("number"));
    const QCommandLineOption ownStationsOption(
        QStringLiteral("own-stations"), QStringLiteral("Measures the own stations screen with this many stations."),
        QStringLiteral("number"));
    const QCommandLineOption additionsOption(
        QStringLiteral("additions"), QStringLiteral("Own stations added one by one."), QStringLiteral("number"),
        QStringLiteral("66"));
    const QCommandLineOption picturesOption(
        QStringLiteral("pictures"), QStringLiteral("Measures this many logos, some of them trickling."),
        QStringLiteral("number"));
    const QCommandLineOption tricklingOption(
        QStringLiteral("trickling"), QStringLiteral("Logos whose bytes trickle."), QStringLiteral("number"),
        QStringLiteral("6"));
    const QCommandLineOption trickleOption(QStringLiteral("trickle-ms"),
                                           QStringLiteral("Milliseconds between two trickled bytes."),
                                           QStringLiteral("milliseconds"), QStringLiteral("5000"));
    const QCommandLineOption sameHostOption(QStringLiteral("same-host"),
                                            QStringLiteral("The healthy logos come from the trickling host."));
    parser.addOptions({keysOption, settleOption, velocityOption, skipTeardownOption, favoritesOption,
                       accountOption, countOption, ownStationsOption, additionsOption,
                       picturesOption, tricklingOption, trickleOption, sameHostOption});
    parser.process(application);
    const QString keys = parser.value(keysOption);
    const double settleSeconds = parser.value(settleOption).toDouble();
    if (parser.isSet(favoritesOption)) {
        return runFavoritesBench({parser.value(favoritesOption), parser.value(accountOption),
                                  parser.value(countOption).toInt(), int(settleSeconds * 1000)});
    }
    if (parser.isSet(picturesOption)) {
        PicturesBenchOptions pictures;
        pictures.pictures = parser.value(picturesOption).toInt();
        pictures.trickling = parser.value(tricklingOption).toInt();
        pictures.trickleMs = parser.value(trickleOption).toInt();
        pictures.sameHost = parser.isSet(sameHostOption);
        return runPicturesBench(pictures);
    }
    if (parser.isSet(ownStationsOption)) {
        return runOwnStationsBench({parser.value(ownStationsOption).toInt(), parser.value(additionsOption).toInt(),
                                    int(settleSeconds * 1000)});
    }

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.showPopover();
    QQuickWindow *window = delegate.popoverWindow();
    FrameClock frames(window);
    if (!waitFor([window] { return window->isExposed(); }, 10000)) {
        std::fprintf(stderr, "the popover was never shown\n");
        return 1;
    }
    const bool software = window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    std::printf("info renderer %s\n", software ? "software" : "with a graphics context");
    QQuickItem *root = delegate.mainView();
    auto *mainView = root->property("viewModel").value<MainViewModel *>();
    settle(settleSeconds);
    printFigure("rss_popover_open_mib", rssMiB());
    printMemoryBreakdown("with the popover open");

    // The search tab, with its first search (every station) on display.
    RadioListManager *search = RadioListManager::shared();
    mainView->tabMenu()->tap(MainViewModel::StationSearch);
    QQuickItem *list = nullptr;
    QQuickItem *field = nullptr;
    const auto searchSettled = [&] {
        return search->state() == RadioListManager::StateData::success && list && list->isVisible() &&
               delegateAt(list, 0);
    };
    if (!waitFor(
            [&] {
                list = findItem(root, QStringLiteral("stationList"));
                field = findItem(root, QStringLiteral("searchField"));
                return field && searchSettled();
            },
            20000)) {
        std::fprintf(stderr, "the search screen showed no stations\n");
        return 1;
    }
    settle(settleSeconds);
    printFigure("rss_search_shown_mib", rssMiB());
    printMemoryBreakdown("on the search tab");
    field->forceActiveFocus();

    // Keystrokes: each waits for the rows of the one before.
    std::atomic<bool> newSearchStarted = false;
    std::atomic<bool> rowsOfNewSearch = false;
    std::atomic<double> firstRowsAt = 0;
    QObject::connect(search, &RadioListManager::stateChanged, window, [&] {
        if (search->state() == RadioListManager::StateData::loading)
            newSearchStarted = true;
    });
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [&] {
            // The main thread waits here: the list and its model hold still.
            if (newSearchStarted && firstRowsAt == 0 && search->state() == RadioListManager::StateData::success &&
                search->searchText() == field->property("text").toString() && list->isVisible() &&
                delegateAt(list, 0))
                rowsOfNewSearch = true;
        },
        Qt::DirectConnection);
    frames.onFrameFinished = [&](double now) {
        if (rowsOfNewSearch && firstRowsAt == 0)
            firstRowsAt = now;
    };
    QStringList typed;
    for (int length = 1; length <= keys.size(); ++length)
        typed.append(keys.left(length));
    for (int length = int(keys.size()) - 1; length >= 0; --length)
        typed.append(keys.left(length));
    QList<double> keystrokes;
    for (const QString &text : std::as_const(typed)) {
        const bool erase = text.size() < field->property("text").toString().size();
        newSearchStarted = false;
        rowsOfNewSearch = false;
        firstRowsAt = 0;
        const double pressedAt = monotonicMs();
        if (erase)
            sendKey(window, Qt::Key_Backspace, QString());
        else
            sendKey(window, QKeySequence::fromString(text.right(1).toUpper())[0].key(), text.right(1));
        if (!waitFor([&] { return firstRowsAt > 0; }, 10000)) {
            std::fprintf(stderr, "no rows for \"%s\"\n", qPrintable(text));
            return 1;
        }
        const double milliseconds = firstRowsAt - pressedAt;
        keystrokes.append(milliseconds);
        std::printf("info keystroke \"%s\" %.1f ms, %lld stations on the first page\n", qPrintable(text),
                    milliseconds, static_cast<long long>(search->list().size()));
        settle(0.3);
    }
    frames.onFrameFinished = nullptr;
    printFigure("keystroke_first_rows_median_ms", percentile(keystrokes, 0.5));
    printFigure("keystroke_first_rows_max_ms", percentile(keystrokes, 1.0));

    // The flick: down to the last page and back up, flicked again whenever it slows down.
    if (!field->property("text").toString().isEmpty() || !waitFor(searchSettled, 10000)) {
        std::fprintf(stderr, "the list of every station did not come back\n");
        return 1;
    }
    settle(1);
    const double maximum = list->property("maximumFlickVelocity").toDouble();
    if (maximum > 0 && parser.value(velocityOption).toDouble() > maximum)
        list->setProperty("maximumFlickVelocity", parser.value(velocityOption).toDouble());
    const double velocity = parser.value(velocityOption).toDouble() > 0 ? parser.value(velocityOption).toDouble()
                                                                        : maximum;
    // Within a point of either end counts: a flick may come to rest a fraction short of it.
    const auto atEnd = [&] {
        return list->property("contentY").toDouble() + list->height() >=
               list->property("originY").toDouble() + list->property("contentHeight").toDouble() - 1;
    };
    const auto atTop = [&] { return list->property("contentY").toDouble() <= list->property("originY").toDouble() + 1; };
    const auto flickUntil = [&](double direction, const std::function<bool()> &arrived) {
        QElapsedTimer sinceFlick;
        return waitFor(
            [&] {
                if (arrived())
                    return true;
                const bool slow = !list->property("flicking").toBool() ||
                                  std::abs(list->property("verticalVelocity").toDouble()) < velocity / 4;
                if (slow && (!sinceFlick.isValid() || sinceFlick.elapsed() >= 100)) {
                    QMetaObject::invokeMethod(list, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, direction * velocity));
                    sinceFlick.start();
                }
                return false;
            },
            600000);
    };
    const double flickStarted = monotonicMs();
    frames.startRecording();
    const bool down = flickUntil(-1, [&] {
        return atEnd() && search->pageComplete() &&
               search->state() == RadioListManager::StateData::success;
    });
    const bool up = down && flickUntil(1, atTop);
    frames.stopRecording();
    if (!down || !up) {
        std::fprintf(stderr,
                     "the flick did not reach the %s of the list: %lld stations, page %lld, search state %d, "
                     "pages %s, %d rows in the list, at the end: %s, contentY %.0f of %.0f, flicking %d, moving %d, "
                     "velocity %.0f\n",
                     down ? "top" : "bottom", static_cast<long long>(search->list().size()),
                     static_cast<long long>(search->currentPage()), int(search->state()),
                     search->pageComplete() ? "complete" : "incomplete", list->property("count").toInt(),
                     atEnd() ? "yes" : "no", list->property("contentY").toDouble(),
                     list->property("contentHeight").toDouble() - list->height(), list->property("flicking").toBool(),
                     list->property("moving").toBool(), list->property("verticalVelocity").toDouble());
        return 1;
    }
    {
        const QList<double> durations = frames.takeDurations();
        const QList<double> intervals = frames.takeIntervals();
        std::printf("info flicked %lld stations at %.0f points/s in %.1f s, %lld frames\n",
                    static_cast<long long>(search->list().size()), velocity,
                    (monotonicMs() - flickStarted) / 1000.0,
                    static_cast<long long>(durations.size()));
        printFigure("frame_time_median_ms", percentile(durations, 0.5));
        printFigure("frame_time_p99_ms", percentile(durations, 0.99));
        printFigure("frame_time_max_ms", percentile(durations, 1.0));
        printFigure("frames_within_16_7_ms_percent", 100.0 * shareWithin(durations, 1000.0 / 60.0));
        printFigure("frame_interval_median_ms", percentile(intervals, 0.5));
        printFigure("frame_interval_p99_ms", percentile(intervals, 0.99));
        printFigure("frame_interval_max_ms", percentile(intervals, 1.0));
        const auto overTwoFrames = std::count_if(intervals.cbegin(), intervals.cend(),
                                                 [](double value) { return value > 33.4; });
        printFigure("frame_intervals_over_33_ms", double(overTwoFrames));
    }

    settle(settleSeconds);
    printFigure("rss_after_scroll_mib", rssMiB());
    printMemoryBreakdown("after the scroll");
    mainView->tabMenu()->tap(MainViewModel::LargePlayer);
    settle(settleSeconds);
    printFigure("rss_after_leaving_mib", rssMiB());
    printMemoryBreakdown("after leaving the tab");
    if (parser.isSet(skipTeardownOption))
        std::_Exit(0);
    return 0;
}
