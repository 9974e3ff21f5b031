// The own stations screen in QML with a few thousand stations: a station added, removed or moved
// while the list shows is followed without any copy of the whole list, by the screen's model or its
// rows, so what a change takes does not grow with the rows on screen; and dragging still reorders.
//
// The main thread's heap requests are counted by the C library's allocation functions, which this
// program replaces with counting ones.

#include "app/views/models/mainviewmodel.h"
#include "app/views/registerviews.h"
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/modelcontainer.h"
#include "data/store/radiouseritemmodel.h"
#include "services/userstations/userstationmanager.h"
#include "tests/app/shell/privatesessionbus.h"
#include "tests/support/hostedmainview.h"
#include "tests/support/testenvironment.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"
#include "ui/browse/models/browseservices.h"
#include "ui/browse/models/ownstationsviewmodel.h"

#include <QAbstractEventDispatcher>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <atomic>
#include <cstddef>

using TestSupport::settle;
using HostedView = TestSupport::HostedMainView;

namespace {

// Heap requests of the thread that counts, while it counts.
thread_local bool countsHere = false;
std::atomic<qint64> requestedBytes = 0;

void noteRequest(std::size_t bytes)
{
    if (countsHere)
        requestedBytes.fetch_add(qint64(bytes), std::memory_order_relaxed);
}

} // namespace

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void __libc_free(void *pointer);

void *malloc(std::size_t size)
{
    noteRequest(size);
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size)
{
    noteRequest(count * size);
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, std::size_t size)
{
    noteRequest(size);
    return __libc_realloc(pointer, size);
}

void free(void *pointer)
{
    __libc_free(pointer);
}
}

namespace {

// The bytes the main thread asks the heap for while `work` runs and the event loop then turns
// until nothing is left to do.
qint64 heapRequestsOf(const std::function<void()> &work)
{
    requestedBytes = 0;
    countsHere = true;
    work();
    while (QThread::currentThread()->eventDispatcher()->processEvents(QEventLoop::AllEvents)) {
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    countsHere = false;
    return requestedBytes;
}

// The own stations' service on a store of its own; no backend answers.
struct Services
{
    QTemporaryDir folder;
    HTTPSession session{HTTPSession::Configuration{QUrl(QStringLiteral("http://127.0.0.1:9")), std::chrono::seconds(5)}};
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<UserStationManager> ownStations;

    Services()
    {
        store = std::move(ModelContainer::open(folder.filePath(QStringLiteral("store.sqlite"))).value());
        ownStations = std::make_unique<UserStationManager>(UserStationManager::Dependencies{
            &store->mainContext(), &session, nullptr, folder.filePath(QStringLiteral("support"))});
        BrowseServices services;
        services.ownStations = ownStations.get();
        services.settings = RadioUserDefaults::shared();
        services.store = &store->mainContext();
        BrowseServices::install(services);
    }
    ~Services() { BrowseServices::install(std::nullopt); }

    void addStored(int count)
    {
        ModelContext &context = store->mainContext();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int number = 0; number < count; ++number) {
            auto station = std::make_shared<RadioUserItemModel>();
            station->setIds(QUuid::createUuid().toString(QUuid::WithoutBraces));
            station->setName(QStringLiteral("Own %1").arg(number));
            station->setStream(QStringLiteral("http://127.0.0.1:9/%1").arg(number));
            station->setUpdated_at(now);
            station->setSyncDate(now);
            station->setIsRemoved(false);
            station->setOrder(number);
            context.insert(station);
        }
        QVERIFY(context.save().ok());
    }
};

// The delegate a list shows for `row`.
QQuickItem *rowItem(QQuickItem *list, int row)
{
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

} // namespace

class OwnStationsAtScaleTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateSessionBus>(PrivateSessionBus::Activation::none);
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        registerPellarinViews();
        m_engine = std::make_unique<QQmlEngine>();
        preparePellarinEngine(*m_engine);
    }

    void cleanupTestCase() { m_engine.reset(); }

    void changeCopiesNoList_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("added") << QStringLiteral("added");
        QTest::newRow("removed") << QStringLiteral("removed");
        QTest::newRow("second moved to the top") << QStringLiteral("moved");
    }

    // What a change takes on top of a fixed part (the rows that come into view, the store's write)
    // grows with the stations by what the live query below the screen takes to compare its rows with
    // the store's, a few hundred bytes a station. A list of every row for each row on screen, as the
    // rows once read their ids from, took over 4 KB a station.
    void changeCopiesNoList()
    {
        QFETCH(QString, change);
        const qint64 fewer = heapRequestsOfAChange(change, 1000);
        const qint64 more = heapRequestsOfAChange(change, 3000);
        if (QTest::currentTestFailed())
            return;
        const qint64 perStation = (more - fewer) / 2000;
        QVERIFY2(perStation < 1500, qPrintable(QStringLiteral("%1 bytes a station").arg(perStation)));
    }

    // Dragging the first row down over the third still reorders the stations.
    void draggingReorders()
    {
        Services services;
        services.addStored(4);
        HostedView view;
        QVERIFY(view.load(*m_engine, MainViewModel::OwnStations));
        QQuickItem *list = view.find("ownStationList");
        QTRY_COMPARE(list->property("count").toInt(), 4);
        auto *own = view.root->findChild<OwnStationsViewModel *>();
        const RadioUserItemModelPtr first = own->stations()->stationAt(0);
        QTRY_VERIFY(rowItem(list, 0));
        const double rowHeight = rowItem(list, 0)->height();
        const QPoint start = list->mapToScene(QPointF(list->width() / 2, rowHeight / 2)).toPoint();
        const QPoint end = list->mapToScene(QPointF(list->width() / 2, rowHeight * 2.5)).toPoint();
        QTest::mousePress(&view.window, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(&view.window, start + (end - start) * step / 10);
        QTest::mouseRelease(&view.window, Qt::LeftButton, Qt::NoModifier, end);
        settle();
        QTRY_COMPARE(own->stations()->stationAt(2), first);
        QCOMPARE(first->order(), 2);
    }

private:
    // The heap requests of one change of the kind `change` with the screen showing `stationCount`
    // stations, after a first change of each kind made whatever a change makes once.
    qint64 heapRequestsOfAChange(const QString &change, int stationCount)
    {
        Services services;
        services.addStored(stationCount);
        HostedView view;
        if (!view.load(*m_engine, MainViewModel::OwnStations))
            return -1;
        QQuickItem *list = view.find("ownStationList");
        auto *own = view.root->findChild<OwnStationsViewModel *>();
        if (!list || !own) {
            QTest::qFail("no own stations list", __FILE__, __LINE__);
            return -1;
        }
        if (!QTest::qWaitFor([&] { return list->property("count").toInt() == stationCount; })) {
            QTest::qFail("the stations were not all shown", __FILE__, __LINE__);
            return -1;
        }
        // The move numbers every station anew, so the measured one changes the order of two.
        services.ownStations->createStation(QStringLiteral("First"), QStringLiteral("http://127.0.0.1:9/a"));
        settle();
        own->remove(0);
        settle();
        own->move({0}, 2);
        settle();

        const int shownBefore = own->stations()->count();
        const qint64 bytes = heapRequestsOf([&] {
            if (change == QLatin1String("added"))
                services.ownStations->createStation(QStringLiteral("Added"), QStringLiteral("http://127.0.0.1:9/b"));
            else if (change == QLatin1String("removed"))
                own->remove(1);
            else
                own->move({1}, 0);
        });
        const int expected = change == QLatin1String("added")     ? shownBefore + 1
                             : change == QLatin1String("removed") ? shownBefore - 1
                                                                  : shownBefore;
        if (own->stations()->count() != expected || list->property("count").toInt() != expected)
            QTest::qFail("the change was not followed", __FILE__, __LINE__);
        return bytes;
    }

    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<QQmlEngine> m_engine;
};

QTEST_MAIN(OwnStationsAtScaleTest)
#include "tst_ui_browse_ownstationsatscale.moc"
