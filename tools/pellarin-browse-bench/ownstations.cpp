// The own-stations mode of the browsing benchmark (--own-stations N --additions M): the program's
// own launch with N own stations in its store, the popover open on the own-stations tab, then M
// stations added one at a time as the form's save adds them. Each addition is timed from the save
// until the list shows the new row and the event loop has nothing more to do; the same additions
// are then made with the search tab shown. Prints the resident memory before the additions, right
// after them and once the settling time has passed, and the median and longest time per addition on
// either tab.
#include "ownstations.h"
#include "finditem.h"

#include "app/shell/appdelegate.h"
#include "app/views/models/mainviewmodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/radiouseritemmodel.h"
#include "scripts/bench/benchloop.h"
#include "services/userstations/userstationmanager.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace {

using BenchLoop::monotonicMs;
using BenchLoop::settle;
using BenchLoop::waitFor;

void printFigure(const char *name, double value)
{
    std::printf("%s %.1f\n", name, value);
    std::fflush(stdout);
}

double rssMiB()
{
    return BenchLoop::rssMiB(QCoreApplication::applicationPid());
}

// Brings the store to `count` own stations that are not removed.
bool fillStore(int count)
{
    ModelContext &store = sharedModelContainer().mainContext();
    FetchDescriptor<RadioUserItemModel> shown;
    shown.predicate = [](const RadioUserItemModel &station) { return !station.isRemoved().value_or(false); };
    const qsizetype present = store.fetch(shown).valueOr({}).size();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype number = present; number < count; ++number) {
        auto station = std::make_shared<RadioUserItemModel>();
        station->setIds(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        station->setName(QStringLiteral("Own Station %1").arg(number, 5, 10, QLatin1Char('0')));
        station->setStream(QStringLiteral("http://127.0.0.1:9/own/%1").arg(number));
        station->setCreated_at(now);
        station->setUpdated_at(now);
        station->setSyncDate(now);
        station->setIsRemoved(false);
        station->setOrder(number);
        store.insert(station);
    }
    return store.save().ok();
}

double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = qsizetype(std::ceil(fraction * double(values.size()))) - 1;
    return values.at(std::clamp<qsizetype>(at, 0, values.size() - 1));
}

// Adds `additions` stations one at a time and returns how long each took, from the save until the
// event loop was idle again with `shown()` true.
QList<double> addStations(int additions, const QString &prefix, const std::function<bool(int)> &shown)
{
    QList<double> times;
    UserStationManager *manager = UserStationManager::shared();
    for (int number = 0; number < additions; ++number) {
        const double start = monotonicMs();
        if (!manager->createStation(prefix + QString::number(number), QStringLiteral("http://127.0.0.1:9/added")))
            return {};
        while (!shown(number + 1))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        // What the change left for later turns (the store's end of turn, the views' bindings).
        while (QCoreApplication::instance()->thread()->eventDispatcher()->processEvents(QEventLoop::AllEvents)) {
        }
        times.append(monotonicMs() - start);
        settle(0.05);
    }
    return times;
}

} // namespace

int runOwnStationsBench(const OwnStationsBenchOptions &options)
{
    if (!fillStore(options.stations)) {
        std::fprintf(stderr, "the own stations could not be stored\n");
        return 1;
    }
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.showPopover();
    QQuickWindow *window = delegate.popoverWindow();
    if (!waitFor([window] { return window->isExposed(); }, 10000)) {
        std::fprintf(stderr, "the popover was never shown\n");
        return 1;
    }
    QQuickItem *root = delegate.mainView();
    auto *mainView = root->property("viewModel").value<MainViewModel *>();
    mainView->tabMenu()->tap(MainViewModel::OwnStations);
    QQuickItem *list = nullptr;
    const auto rows = [&] { return list ? list->property("count").toInt() : -1; };
    if (!waitFor(
            [&] {
                list = findItem(root, QStringLiteral("ownStationList"));
                return rows() >= options.stations;
            },
            120000)) {
        std::fprintf(stderr, "the own stations screen did not show %d stations\n", options.stations);
        return 1;
    }
    const int before = rows();
    settle(options.settleMs / 1000.0);
    printFigure("own_stations", before);
    printFigure("rss_before_additions_mib", rssMiB());

    const QList<double> onScreen =
        addStations(options.additions, QStringLiteral("Added "), [&](int added) { return rows() == before + added; });
    if (onScreen.size() != options.additions) {
        std::fprintf(stderr, "a station could not be added\n");
        return 1;
    }
    printFigure("rss_after_additions_mib", rssMiB());
    settle(options.settleMs / 1000.0);
    printFigure("rss_after_additions_settled_mib", rssMiB());
    printFigure("addition_on_own_tab_median_ms", percentile(onScreen, 0.5));
    printFigure("addition_on_own_tab_max_ms", percentile(onScreen, 1.0));

    // The same on the search tab, as a comparison.
    mainView->tabMenu()->tap(MainViewModel::StationSearch);
    settle(options.settleMs / 1000.0);
    const QList<double> elsewhere = addStations(options.additions, QStringLiteral("Added elsewhere "),
                                                [](int) { return true; });
    printFigure("addition_on_search_tab_median_ms", percentile(elsewhere, 0.5));
    printFigure("addition_on_search_tab_max_ms", percentile(elsewhere, 1.0));
    return 0;
}
