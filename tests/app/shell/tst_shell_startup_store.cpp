// The program's start on a store it cannot use as it is: a damaged file (random bytes, cut short,
// a folder in its place, some pages overwritten) is set aside and a fresh store takes its place,
// with what could still be read of it; a data folder that cannot
// be written (read-only, full) leaves the store in memory. Either way the program starts, shows its
// status item, tells the listener once through the desktop's notifications, and ends cleanly.
#include "app/shell/quitsignals.h"
#include "app/views/models/mainviewmodel.h"
#include "data/store/searchhistorymodel.h"
#include "data/util/localization.h"
#include "fakewatcher.h"
#include "localbackend/localbackend.h"
#include "privatesessionbus.h"
#include "tests/support/languagetables.h"
#include "tests/support/smallfilesystem.h"
#include "tests/support/testenvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

const QString mprisService = QStringLiteral("org.mpris.MediaPlayer2.pellarin");

// The desktop's side: "org.freedesktop.Notifications" keeping what it was asked to show.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        QString summary;
        QString body;
    };
    QList<Shown> shown;

public slots:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        shown.append({summary, body});
        return uint(shown.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

class TestShellStartupStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsAndSaysWhatBecameOfTheStore_data();
    void startsAndSaysWhatBecameOfTheStore();
    void popoverLineFollowsTheStoreCondition();
    void quitSignalStopsTheReadingOfADamagedStore();

private:
    // Starts the program on `dataHome` until its status item shows (and a notification had time to
    // arrive), then ends it; false when it did not start or end cleanly.
    bool runProgram(const QString &dataHome, QString *output);

    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<FakeWatcher> m_watcher;
    FakeNotifications m_notifications;
    std::unique_ptr<localbackend::LocalBackend> m_backend;
    QString m_program;
};

void TestShellStartupStore::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>(PrivateSessionBus::Activation::none);
    QVERIFY(m_bus->isRunning());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("No session bus.");
    m_program = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/pellarin");
    if (!QFile::exists(m_program))
        QSKIP("The program is not built.");
    m_watcher = std::make_unique<FakeWatcher>(bus);
    QVERIFY(m_watcher->start());
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_notifications,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    m_backend = std::make_unique<localbackend::LocalBackend>();
    QVERIFY(m_backend->listen());
}

bool TestShellStartupStore::runProgram(const QString &dataHome, QString *output)
{
    QTemporaryDir home;
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment =
        TestSupport::programEnvironment(home.path(), dataHome, m_backend->baseUrl());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

    m_watcher->registered.clear();
    QProcess pellarin;
    pellarin.setProcessEnvironment(environment);
    pellarin.setProcessChannelMode(QProcess::MergedChannels);
    pellarin.start(m_program, {});
    bool started = pellarin.waitForStarted();
    started = started && QTest::qWaitFor([this] { return !m_watcher->registered.isEmpty(); }, 20000);
    // The program answers calls only once its launch, which sends the notification, has ended; the
    // bus delivers what one connection sends in order, so after this answer the notice is here.
    QDBusConnection bus = QDBusConnection::sessionBus();
    started = started && QTest::qWaitFor([&bus] { return bus.interface()->isServiceRegistered(mprisService).value(); }, 20000);
    QDBusMessage get = QDBusMessage::createMethodCall(mprisService, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    started = started && bus.call(get, QDBus::BlockWithGui, 20000).type() == QDBusMessage::ReplyMessage;
    QCoreApplication::processEvents();
    pellarin.terminate();
    const bool ended = pellarin.waitForFinished(20000);
    *output = QString::fromUtf8(pellarin.readAll().right(4000));
    return started && ended && pellarin.exitStatus() == QProcess::NormalExit && pellarin.exitCode() == 0;
}

void TestShellStartupStore::startsAndSaysWhatBecameOfTheStore_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("said");
    QTest::newRow("random bytes") << QStringLiteral("random") << QStringLiteral("damaged");
    QTest::newRow("cut to 4 KiB") << QStringLiteral("truncated") << QStringLiteral("damaged");
    QTest::newRow("a folder in its place") << QStringLiteral("folder") << QStringLiteral("damaged");
    // Never opened (an open would wait for a writer for ever): the program starts on a store in
    // memory, ends on SIGTERM, and leaves the pipe where it is.
    QTest::newRow("a named pipe in its place")
        << QStringLiteral("fifo") << QStringLiteral("in use by another program or could not be read");
    QTest::newRow("pages overwritten") << QStringLiteral("pages") << QStringLiteral("could not be read");
    QTest::newRow("read-only data folder") << QStringLiteral("readonly") << QStringLiteral("cannot be written");
    QTest::newRow("full data folder") << QStringLiteral("full") << QStringLiteral("cannot be written");
    QTest::newRow("pages overwritten, read-only data folder")
        << QStringLiteral("pages-readonly") << QStringLiteral("damaged, and the data folder cannot be written");
}

void TestShellStartupStore::startsAndSaysWhatBecameOfTheStore()
{
    QFETCH(QString, fault);
    QFETCH(QString, said);
    const bool onSmallDisk = fault == QLatin1String("readonly") || fault == QLatin1String("full") ||
                             fault == QLatin1String("pages-readonly");
    TestSupport::SmallFileSystem disk(2048);
    QTemporaryDir plainFolder;
    if (onSmallDisk && !disk.isMounted())
        QSKIP(qPrintable(disk.whyNotMounted()));
    const QString dataHome = onSmallDisk ? disk.path() : plainFolder.path();
    const QString folder = dataHome + QStringLiteral("/pellarin");
    const QString store = folder + QStringLiteral("/pellarin.store.sqlite");
    QString output;

    if (onSmallDisk || fault == QLatin1String("truncated")) {
        // A store the program made itself, with a few hundred searches in it.
        QVERIFY2(runProgram(dataHome, &output), qPrintable(output));
        QCOMPARE(m_notifications.shown.size(), 0);
        QVERIFY(QFileInfo(store).size() > 0);
    }
    QVERIFY(QDir().mkpath(folder));
    if (fault == QLatin1String("random")) {
        QFile file(store);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes(256 * 1024, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(QRandomGenerator::global()->bounded(256));
        file.write(bytes);
    } else if (fault == QLatin1String("truncated")) {
        QFile file(store);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Longer than a page, so cutting it loses the tables' pages.
        file.seek(file.size());
        QVERIFY(file.size() > 4096 || file.write(QByteArray(8 * 4096, '\0')) > 0);
        QVERIFY(file.resize(4096));
    } else if (fault.startsWith(QLatin1String("pages"))) {
        {
            auto created = ModelContainer::open(store);
            QVERIFY(created);
            ModelContext &context = created.value()->mainContext();
            for (int index = 0; index < 2000; ++index)
                context.insert(std::make_shared<SearchHistoryModel>(
                    QStringLiteral("search %1 ").arg(index).repeated(8)));
            QVERIFY(context.save());
        }
        QFile file(store);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 4096;
        for (const qint64 page : {pages / 2, pages / 2 + 3}) {
            QVERIFY(file.seek(page * 4096));
            file.write(QByteArray(4096, char(0x5a)));
        }
        file.close();
        if (fault == QLatin1String("pages-readonly"))
            QVERIFY(disk.makeReadOnly());
    } else if (fault == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(store + QStringLiteral("/inside")));
    } else if (fault == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(store).constData(), 0600), 0);
    } else if (fault == QLatin1String("readonly")) {
        QVERIFY(disk.makeReadOnly());
    } else {
        disk.fill();
    }

    QVERIFY2(runProgram(dataHome, &output), qPrintable(output));
    QTRY_COMPARE_WITH_TIMEOUT(m_notifications.shown.size(), 1, 10000);
    const FakeNotifications::Shown notice = m_notifications.shown.takeFirst();
    QVERIFY2(notice.summary.contains(QStringLiteral("Pellarin")), qPrintable(notice.summary));
    QVERIFY2(notice.body.contains(said), qPrintable(notice.body));

    const QStringList aside = QDir(folder).entryList({QStringLiteral("pellarin.store.sqlite.corrupt-*")},
                                                     QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    if (onSmallDisk) {
        QCOMPARE(aside.size(), 0);
        return;
    }
    if (fault == QLatin1String("fifo")) {
        QCOMPARE(aside.size(), 0);
        struct stat status = {};
        QVERIFY(::stat(QFile::encodeName(store).constData(), &status) == 0 && S_ISFIFO(status.st_mode));
        QVERIFY(!QFileInfo::exists(store + QStringLiteral(".new")));
        return;
    }
    QCOMPARE(aside.size(), 1);
    QVERIFY(QFileInfo(store).isFile());
    if (fault == QLatin1String("pages")) {
        auto kept = ModelContainer::open(store);
        QVERIFY(kept);
        const qsizetype searches = kept.value()->mainContext().fetch<SearchHistoryModel>().valueOr({}).size();
        QVERIFY2(searches > 1800 && searches < 2000, qPrintable(QString::number(searches)));
    }
    // The fresh store serves the next start as it is: nothing more to say.
    QVERIFY2(runProgram(dataHome, &output), qPrintable(output));
    QCOMPARE(m_notifications.shown.size(), 0);
}

void TestShellStartupStore::popoverLineFollowsTheStoreCondition()
{
    MainViewModel view(nullptr, nullptr);
    QSignalSpy changed(&view, &MainViewModel::storeNoticeChanged);
    view.setStoreCondition(ModelContainer::StartCondition::opened);
    QCOMPARE(view.storeNotice(), QString());
    QCOMPARE(changed.size(), 0);
    view.setStoreCondition(ModelContainer::StartCondition::setAsideDamaged);
    QCOMPARE(view.storeNotice(), localized("store_set_aside_notice"));
    view.setStoreCondition(ModelContainer::StartCondition::salvagedDamaged);
    QCOMPARE(view.storeNotice(), localized("store_salvaged_notice"));
    view.setStoreCondition(ModelContainer::StartCondition::inMemory);
    QCOMPARE(view.storeNotice(), localized("store_in_memory_notice"));
    QCOMPARE(changed.size(), 3);
    // A store in memory that reached its file is reported as opened: the line goes.
    view.setStoreCondition(ModelContainer::StartCondition::opened);
    QCOMPARE(view.storeNotice(), QString());
    QCOMPARE(changed.size(), 4);
    // A damaged store in memory says both; once on its file, what became of the damaged one.
    view.setStoreCondition(ModelContainer::StartCondition::damagedInMemory);
    QCOMPARE(view.storeNotice(), localized("store_damaged_in_memory_notice"));
    view.setStoreCondition(ModelContainer::StartCondition::salvagedDamaged);
    QCOMPARE(view.storeNotice(), localized("store_salvaged_notice"));
    QCOMPARE(changed.size(), 6);
    // The kinds of record of which a damaged file may have held more are named, in the
    // listener's words.
    const TestSupport::LanguageTables english(QStringLiteral("en"));
    QVERIFY(english.loaded());
    view.setStoreCondition(ModelContainer::StartCondition::salvagedDamaged,
                           {QStringLiteral("RadioUserItemModel"), QStringLiteral("StreamLocalModel")});
    QVERIFY2(view.storeNotice().startsWith(localized("store_salvaged_notice")), qPrintable(view.storeNotice()));
    QVERIFY2(view.storeNotice().endsWith(QStringLiteral(" What may be missing: favorites, own stations.")),
             qPrintable(view.storeNotice()));
    QCOMPARE(changed.size(), 7);
    // A file in use by another program, or that could not be read, is not written this run.
    view.setStoreCondition(ModelContainer::StartCondition::unavailableInMemory);
    QCOMPARE(view.storeNotice(), localized("store_unavailable_notice"));
    QVERIFY2(view.storeNotice().contains(QStringLiteral("next start")), qPrintable(view.storeNotice()));
    QCOMPARE(changed.size(), 8);
}

void TestShellStartupStore::quitSignalStopsTheReadingOfADamagedStore()
{
    // Last of the cases: the stop it asks for holds for the rest of the process.
    QTemporaryDir dataHome;
    const QString store = dataHome.filePath(QStringLiteral("store.sqlite"));
    {
        auto created = ModelContainer::open(store);
        QVERIFY(created);
        ModelContext &context = created.value()->mainContext();
        for (int index = 0; index < 500; ++index)
            context.insert(
                std::make_shared<SearchHistoryModel>(QStringLiteral("search %1 ").arg(index).repeated(8)));
        QVERIFY(context.save());
    }
    {
        QFile file(store);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() / 2));
        file.write(QByteArray(4096, char(0x5a)));
    }
    QFile damaged(store);
    QVERIFY(damaged.open(QIODevice::ReadOnly));
    const QByteArray before = damaged.readAll();
    damaged.close();

    QuitSignals quitSignals;
    QVERIFY(!ModelContainer::recoveryStopRequested());
    QCOMPARE(::raise(SIGTERM), 0);
    QVERIFY(ModelContainer::recoveryStopRequested());
    qint64 steps = 0;
    DamagedStore::SalvageControl control;
    control.onStep = [&steps] { ++steps; };
    std::unique_ptr<ModelContainer> stopped = ModelContainer::openOrRecover(store, control);
    QVERIFY(stopped);
    QCOMPARE(stopped->startCondition(), ModelContainer::StartCondition::interrupted);
    QCOMPARE(steps, 1);
    QVERIFY(damaged.open(QIODevice::ReadOnly));
    QCOMPARE(damaged.readAll(), before);
    QCOMPARE(QDir(dataHome.path()).entryList(QDir::Files), QStringList{QStringLiteral("store.sqlite")});
}

QTEST_GUILESS_MAIN(TestShellStartupStore)
#include "moc_fakewatcher.cpp"
#include "tst_shell_startup_store.moc"
