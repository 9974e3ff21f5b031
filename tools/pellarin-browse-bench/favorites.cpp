// The favourites mode of the browsing benchmark (--favorites PHASE): the program's own launch in this
// process (AppDelegate, its store in the XDG data folder, its popover window on the favourites tab),
// against the backend that PELLARIN_BACKEND_URL names, with the account --account (name:password)
// that holds --count favourites there. Phases, each a process of its own on the store the phase
// before left:
//   sign-in         the account signs in on an empty store: download, merge, store, show;
//   sign-in-again   the stored favourites are shown signed out, then the account signs in again;
//   refresh         as sign-in-again, until the refresh from the catalogue that follows it has ended;
//   launch          signed out, the stored favourites are read and shown (measured from the open
//                   popover on);
//   drag            signed in with every favourite shown, the last one is dragged to the top (every
//                   place moves), until the move is stored;
//   leave           as drag (not measured), then the screen is left: every place is sent, until the
//                   backend has answered all;
//   leave-failing   as leave on an empty store, the account signing in first, against a backend that
//                   fails every upload: measured for 30 s after the screen is left, then the program
//                   quits (the script counts the uploads the backend received);
//   limit           signed in with every favourite shown, the first one is unstarred and starred
//                   again, each followed by its pass, and then a station that is no favourite is
//                   starred (refused when the favourites are at their limit).
// Prints the longest time the event loop went without turning (a 5 ms timer's longest gap, from the
// phase's start until its end and a settling time after), the main thread's processor time, the
// time the phase took, the peak and present resident memory of the process, and what it saw (the
// rows shown: for the leave phases, when the screen was left; leave-failing also the wait before the
// program's next try at the backend, -1 when it was not holding back).
#include "favorites.h"
#include "finditem.h"

#include "app/shell/appdelegate.h"
#include "app/views/models/mainviewmodel.h"
#include "app/views/models/tabmenumodel.h"
#include "services/account/profilemanager.h"
#include "services/favorites/favoritemanager.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

const QStringList phases{"sign-in", "sign-in-again", "refresh", "launch", "drag", "leave", "leave-failing", "limit"};

// How long the leave-failing phase watches the uploads to a failing backend.
constexpr int failingBackendMs = 30000;

// The longest time the event loop went without running a 5 ms timer, while it is alive.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_sinceLastTick.restart()); });
        m_sinceLastTick.start();
        m_timer.start();
    }
    qint64 longestMilliseconds() const { return std::max(m_longest, m_sinceLastTick.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLastTick;
    qint64 m_longest = 0;
};

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// A figure of /proc/self/status in MiB ("VmHWM", "VmRSS").
double statusMiB(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void printFigure(const char *name, double value)
{
    std::printf("%s %.1f\n", name, value);
    std::fflush(stdout);
}

// Turns the event loop until `condition` holds, checking it every 20 ms; false after `timeoutMs`.
bool runUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer waited;
    waited.start();
    bool met = condition();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        met = condition();
        if (met || waited.elapsed() > timeoutMs)
            loop.quit();
    });
    if (!met) {
        check.start(20);
        loop.exec();
    }
    return met;
}

// What a phase measures: from start() until the figures are printed.
class Measurement
{
public:
    void start()
    {
        m_meter.emplace();
        m_cpuAtStart = threadCpuMilliseconds();
        m_elapsed.start();
    }
    bool started() const { return m_meter.has_value(); }
    void markDone() { m_doneAfter = double(m_elapsed.elapsed()); }
    void print() const
    {
        printFigure("done_after_ms", m_doneAfter);
        printFigure("longest_stall_ms", double(m_meter->longestMilliseconds()));
        printFigure("main_thread_cpu_ms", threadCpuMilliseconds() - m_cpuAtStart);
        printFigure("peak_rss_mib", statusMiB("VmHWM"));
        printFigure("rss_mib", statusMiB("VmRSS"));
        // Where the resident memory lies at the end: the heap and other private memory, mapped files
        // (libraries, fonts), shared memory (the window's image).
        printFigure("rss_anonymous_mib", statusMiB("RssAnon"));
        printFigure("rss_file_mib", statusMiB("RssFile"));
        printFigure("rss_shared_mib", statusMiB("RssShmem"));
    }

private:
    std::optional<StallMeter> m_meter;
    double m_cpuAtStart = 0;
    QElapsedTimer m_elapsed;
    double m_doneAfter = -1;
};

constexpr int longestWaitMs = 900000;

} // namespace

int runFavoritesBench(const FavoritesBenchOptions &options)
{
    const QString &phase = options.phase;
    if (!phases.contains(phase)) {
        std::fprintf(stderr, "no such phase: %s\n", qPrintable(phase));
        return 2;
    }
    const qsizetype kept = std::min<qsizetype>(options.count, FavoriteManager::defaultFavoritesLimit);
    Measurement measured;

    // The program as the listener runs it, its popover open on the favourites.
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.showPopover();
    QQuickWindow *window = delegate.popoverWindow();
    if (!runUntil([window] { return window->isExposed(); }, 10000)) {
        std::fprintf(stderr, "the popover was never shown\n");
        return 1;
    }
    // The launch is measured from the open popover on: the program's own start before it is the
    // start-up benchmark's (scripts/bench/startup.sh); the stored favourites are read on later turns.
    if (phase == QLatin1String("launch"))
        measured.start();
    QQuickItem *root = delegate.mainView();
    auto *mainView = root->property("viewModel").value<MainViewModel *>();
    mainView->tabMenu()->tap(MainViewModel::Favorites);
    FavoriteManager *favorites = FavoriteManager::shared();
    ProfileManager *account = ProfileManager::shared();

    int merges = 0;
    int refreshes = 0;
    int uploadRounds = 0;
    QObject::connect(favorites, &FavoriteManager::mergeFinished, [&merges] { ++merges; });
    QObject::connect(favorites, &FavoriteManager::catalogueRefreshed, [&refreshes] { ++refreshes; });
    QObject::connect(favorites, &FavoriteManager::uploadsDone, [&uploadRounds] { ++uploadRounds; });
    const auto rowsShown = [root] {
        QQuickItem *list = findItem(root, QStringLiteral("favoriteList"));
        return list ? list->property("count").toInt() : -1;
    };
    const auto shown = [&](qsizetype rows) {
        return favorites->state() == FavoriteManager::StateData::success &&
               favorites->list().size() == rows && rowsShown() == rows;
    };
    const auto fail = [&](const char *what) {
        std::fprintf(stderr, "%s: %lld favourites listed, %d rows shown, %d merges\n", what,
                     qlonglong(favorites->list().size()), rowsShown(), merges);
        return 1;
    };

    const bool startsEmpty = phase == QLatin1String("sign-in") || phase == QLatin1String("leave-failing");
    if (!startsEmpty && !runUntil([&] { return shown(kept); }, longestWaitMs))
        return fail("the stored favourites were not shown");
    if (phase != QLatin1String("launch")) {
        if (!measured.started())
            measured.start();
        account->login(options.account.section(QLatin1Char(':'), 0, 0),
                       options.account.section(QLatin1Char(':'), 1));
        if (!runUntil(
                [&] {
                    return account->stateKind() == ProfileManager::StateKind::complete && merges > 0 &&
                           shown(kept);
                },
                longestWaitMs))
            return fail("the account's favourites were not all shown");
    }

    int rowsLeft = -1; // the rows the screen showed when it was left
    if (phase == QLatin1String("refresh")) {
        if (!runUntil([&] { return refreshes > 0; }, longestWaitMs))
            return fail("the refresh from the catalogue did not end");
    } else if (phase == QLatin1String("drag")) {
        // The last favourite dragged to the top moves every place.
        measured.start();
        favorites->moveFavorites({kept - 1}, 0);
        if (!runUntil([&] { return !favorites->orderWriteUnderWay(); }, longestWaitMs))
            return fail("the move was not stored");
    } else if (phase.startsWith(QLatin1String("leave"))) {
        // The screen is left once the drag is stored and has settled, and measured from there.
        favorites->moveFavorites({kept - 1}, 0);
        if (!runUntil([&] { return !favorites->orderWriteUnderWay(); }, longestWaitMs))
            return fail("the move was not stored");
        runUntil([] { return false; }, 1000);
        rowsLeft = rowsShown();
        measured.start();
        mainView->tabMenu()->tap(MainViewModel::LargePlayer);
        if (phase == QLatin1String("leave-failing")) {
            runUntil([] { return false; }, failingBackendMs);
            measured.markDone();
            const auto wait = favorites->transport().uploadRetryWait();
            printFigure("retry_wait_ms", wait ? double(wait->count()) : -1);
            printFigure("favorites", options.count);
            printFigure("rows_shown", rowsLeft);
            measured.print();
            return 0;
        }
        if (!runUntil([&] { return uploadRounds > 0 && favorites->uploadsSettled(); }, longestWaitMs))
            return fail("the order was not all sent");
    } else if (phase == QLatin1String("limit")) {
        measured.start();
        const RadioItemPtr first = favorites->list().first();
        const int mergesBefore = merges;
        favorites->toggleFavorite(first);
        if (!runUntil([&] { return merges > mergesBefore; }, longestWaitMs))
            return fail("no pass followed the unstar");
        printFigure("listed_after_unstar", double(favorites->list().size()));
        printFigure("star_again_taken", favorites->toggleFavorite(first) ? 1 : 0);
        if (!runUntil([&] { return merges > mergesBefore + 1; }, longestWaitMs))
            return fail("no pass followed the star");
        // The catalogue's last station is no favourite of the account.
        RadioItemPtr other;
        bool lookedUp = false;
        favorites->fetchStationByCode(
            QStringLiteral("generated-%1").arg(options.count - 1, 4, 10, QLatin1Char('0')),
            [&](const RadioItemPtr &station, const QString &) {
                other = station;
                lookedUp = true;
            });
        if (!runUntil([&] { return lookedUp; }, 60000) || !other)
            return fail("the catalogue's last station was not found");
        printFigure("other_star_refused", favorites->toggleFavorite(other) ? 0 : 1);
        printFigure("limit_said", favorites->limitNotice() ? 1 : 0);
    }
    measured.markDone();
    // What follows on later turns (the store's end of turn, the change announcement).
    runUntil([] { return false; }, options.settleMs);
    printFigure("favorites", options.count);
    printFigure("rows_shown", rowsLeft >= 0 ? rowsLeft : rowsShown());
    measured.print();
    return 0;
}
