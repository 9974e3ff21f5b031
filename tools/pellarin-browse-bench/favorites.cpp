// The favourites mode of the browsing benchmark (--favorites PHASE): the favourites service and the
// favourites screen's view model on the store file --store, against the backend that
// PELLARIN_BACKEND_URL names, with the account --account (name:password). Phases:
//   sign-in         the account signs in on an empty store: download, merge, store, show;
//   sign-in-again   the stored favourites are shown signed out, then the account signs in again;
//   launch          signed out, the stored favourites are read and shown.
// Prints the longest time the event loop went without turning (a 5 ms timer's longest gap, from the
// phase's start until the list shows --count rows, or as many as the favourites' limit keeps, and a
// settling time after), the main thread's
// processor time, and the peak and present resident memory of the process.
#include "favorites.h"

#include "data/net/httpsession.h"
#include "data/store/modelcontainer.h"
#include "services/favorites/favoritemanager.h"
#include "ui/browse/models/browseservices.h"
#include "ui/browse/models/favoritesviewmodel.h"
#include "ui/browse/models/stationlistmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

// The account as the favourites see it: a text property "token" announced on every assignment.
class BenchAccount : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)

public:
    QString token() const { return m_token; }
    void setToken(const QString &token)
    {
        m_token = token;
        emit tokenChanged();
    }

signals:
    void tokenChanged();

private:
    QString m_token;
};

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

// A new token for the account, from the backend's sign-in; empty when it refused.
QString signIn(const QUrl &backend, const QString &account)
{
    QNetworkAccessManager network;
    QNetworkRequest request(backend.resolved(QUrl(QStringLiteral("/users/login"))));
    request.setRawHeader("Authorization", "Basic " + account.toUtf8().toBase64());
    QNetworkReply *reply = network.post(request, QByteArray());
    runUntil([reply] { return reply->isFinished(); }, 30000);
    const QString token = QJsonDocument::fromJson(reply->readAll()).object().value("token").toString();
    delete reply;
    return token;
}

} // namespace

int runFavoritesBench(const FavoritesBenchOptions &options)
{
    const QUrl backend(qEnvironmentVariable("PELLARIN_BACKEND_URL"));
    const bool signsIn = options.phase != QLatin1String("launch");
    if (options.phase != QLatin1String("sign-in") && options.phase != QLatin1String("sign-in-again") &&
        options.phase != QLatin1String("launch")) {
        std::fprintf(stderr, "no such phase: %s\n", qPrintable(options.phase));
        return 2;
    }
    const QString token = signsIn ? signIn(backend, options.account) : QString();
    if (signsIn && token.isEmpty()) {
        std::fprintf(stderr, "the backend at %s refused the sign-in\n", qPrintable(backend.toString()));
        return 1;
    }
    auto container = ModelContainer::open(options.store);
    if (!container) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(container.error().description()));
        return 1;
    }
    ModelContext &store = container.value()->mainContext();
    HTTPSession session(HTTPSession::Configuration{backend, std::chrono::seconds(120)});
    BenchAccount account;

    std::optional<StallMeter> meter;
    double cpuAtStart = 0;
    QElapsedTimer elapsed;
    const auto start = [&] {
        meter.emplace();
        cpuAtStart = threadCpuMilliseconds();
        elapsed.start();
    };
    if (options.phase == QLatin1String("launch"))
        start();

    FavoriteManager favorites(FavoriteManager::Dependencies{&store, &session, &account, nullptr,
                                                            QStringLiteral("group.bench.favorites")});
    BrowseServices services;
    services.store = &store;
    services.favorites = &favorites;
    FavoritesViewModel screen(services);
    // What the screen's reorderable list reads on every change of the count.
    qsizetype idsRead = 0;
    QObject::connect(&screen, &FavoritesViewModel::countChanged, [&] { idsRead = screen.rowIds().size(); });
    // A backend that lists more favourites than the limit has the first ones kept.
    const qsizetype kept = std::min<qsizetype>(options.count, favorites.favoritesLimit());
    const auto shown = [&] {
        return favorites.state() == FavoriteManager::StateData::success &&
               screen.stations()->rowCount() == kept && favorites.list().size() == kept;
    };
    int merges = 0;
    QObject::connect(&favorites, &FavoriteManager::mergeFinished, [&merges] { ++merges; });

    if (options.phase == QLatin1String("sign-in-again")) {
        // The stored favourites are on display before the account signs in.
        if (!runUntil(shown, 600000)) {
            std::fprintf(stderr, "the stored favourites were not shown: %lld of %lld\n",
                         qlonglong(screen.stations()->rowCount()), qlonglong(kept));
            return 1;
        }
    }
    if (signsIn) {
        start();
        account.setToken(token);
    }
    const bool done = runUntil([&] { return (!signsIn || merges > 0) && shown(); }, 600000);
    const double shownAfter = double(elapsed.elapsed());
    // What follows the merge on later turns (the store's end of turn, the change announcement).
    runUntil([] { return false; }, options.settleMs);
    printFigure("favorites", options.count);
    printFigure("rows_shown", screen.stations()->rowCount());
    printFigure("row_ids_read", double(idsRead));
    printFigure("shown_after_ms", shownAfter);
    printFigure("longest_stall_ms", double(meter->longestMilliseconds()));
    printFigure("main_thread_cpu_ms", threadCpuMilliseconds() - cpuAtStart);
    printFigure("peak_rss_mib", statusMiB("VmHWM"));
    printFigure("rss_mib", statusMiB("VmRSS"));
    if (!done) {
        std::fprintf(stderr, "the favourites were not all shown: %lld of %lld\n",
                     qlonglong(screen.stations()->rowCount()), qlonglong(kept));
        return 1;
    }
    return 0;
}

#include "favorites.moc"
