#include "data/store/modelcontainer.h"
#include "data/store/searchhistorymodel.h"
#include "tests/support/smallfilesystem.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>

namespace {

const char *const openSharedArgument = "--open-shared-store";
const char *const changeAndQuitArgument = "--change-and-quit";

// Child process modes: the test runs its own binary with XDG_DATA_HOME pointing where it wants.
int runChild(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ModelContext &context = sharedModelContainer().mainContext();
    if (std::strcmp(argv[1], changeAndQuitArgument) == 0) {
        // The change and the quit happen in one turn, so only the save at quit can write it.
        QTimer::singleShot(0, &app, [&context] {
            context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("written at quit")));
            QCoreApplication::quit();
        });
        return app.exec();
    }
    return 0;
}

struct ChildResult
{
    int exitCode = -1;
    QString output;
};

ChildResult runSelf(const QString &mode, const QString &dataHome)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {mode});
    if (!child.waitForFinished(60000))
        return {};
    // What the child says of its store are warnings of the diagnostics' category, written to
    // standard error with the category's name in front.
    const QString prefix = QStringLiteral("pellarin.diagnostics: ");
    QStringList lines;
    for (const QString &line : QString::fromUtf8(child.readAllStandardError()).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            lines.append(line.mid(prefix.size()));
    }
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, lines.join(QLatin1Char('\n'))};
}

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class DataStoreContainerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sharedContainerIsCreatedOnceAtTheDataFolder();
    void unopenableStoreEndsTheProgram_data();
    void unopenableStoreEndsTheProgram();
    void storeOnAReadOnlyDiskEndsTheProgram();
    void changeMadeJustBeforeQuitIsSaved();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

void DataStoreContainerTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
}

void DataStoreContainerTest::sharedContainerIsCreatedOnceAtTheDataFolder()
{
    const QString expected = m_home->dataHome() + QStringLiteral("/pellarin/pellarin.store.sqlite");
    QVERIFY(!QFile::exists(expected));
    ModelContainer &first = sharedModelContainer();
    QCOMPARE(&sharedModelContainer(), &first);
    QCOMPARE(&first.mainContext(), &sharedModelContainer().mainContext());
    QCOMPARE(first.filePath(), expected);
    QVERIFY(QFile::exists(expected));
}

void DataStoreContainerTest::unopenableStoreEndsTheProgram_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file that is not SQLite") << QStringLiteral("text");
    QTest::newRow("folder in place of the file") << QStringLiteral("folder");
    QTest::newRow("data folder is a file") << QStringLiteral("blocked");
}

void DataStoreContainerTest::unopenableStoreEndsTheProgram()
{
    QFETCH(QString, kind);
    QTemporaryDir dataHome;
    const QString folder = dataHome.filePath(QStringLiteral("pellarin"));
    const QString storePath = folder + QStringLiteral("/pellarin.store.sqlite");
    QString guarded = storePath;
    if (kind == QLatin1String("blocked")) {
        guarded = folder;
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    } else {
        QVERIFY(QDir().mkpath(folder));
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(storePath));
            QFile inside(storePath + QStringLiteral("/keep.txt"));
            QVERIFY(inside.open(QIODevice::WriteOnly));
            inside.write("kept");
            guarded = inside.fileName();
        } else {
            QFile file(storePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("These are my notes, not a database.\n").repeated(200));
        }
    }
    const QByteArray before = fileDigest(guarded);
    QVERIFY(!before.isEmpty());

    const ChildResult result = runSelf(QString::fromLatin1(openSharedArgument), dataHome.path());
    QVERIFY2(result.exitCode > 0, qPrintable(result.output));
    const QStringList lines = result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(!lines[0].isEmpty());
    QCOMPARE(lines[1], QStringLiteral("Failed to initialize model container."));
    QCOMPARE(fileDigest(guarded), before);
    QCOMPARE(
        QDir(QFileInfo(guarded).absolutePath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
}

void DataStoreContainerTest::storeOnAReadOnlyDiskEndsTheProgram()
{
    TestSupport::SmallFileSystem disk(1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNotMounted()));
    const QString storePath = disk.path() + QStringLiteral("/pellarin/pellarin.store.sqlite");
    {
        auto created = ModelContainer::open(storePath);
        QVERIFY(created);
        created.value()->mainContext().insert(std::make_shared<SearchHistoryModel>(QStringLiteral("kept")));
        QVERIFY(created.value()->mainContext().save());
    }
    QVERIFY(disk.makeReadOnly());
    const QByteArray before = fileDigest(storePath);

    const ChildResult result = runSelf(QString::fromLatin1(openSharedArgument), disk.path());
    QVERIFY2(result.exitCode > 0, qPrintable(result.output));
    const QStringList lines = result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(QStringLiteral("cannot be written")), qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("Failed to initialize model container."));
    QCOMPARE(fileDigest(storePath), before);
}

void DataStoreContainerTest::changeMadeJustBeforeQuitIsSaved()
{
    QTemporaryDir dataHome;
    const ChildResult result = runSelf(QString::fromLatin1(changeAndQuitArgument), dataHome.path());
    QCOMPARE(result.exitCode, 0);

    auto opened = ModelContainer::open(dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite")));
    QVERIFY(opened);
    const auto records = opened.value()->mainContext().fetch<SearchHistoryModel>().valueOr({});
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0]->text(), QStringLiteral("written at quit"));
}

int main(int argc, char *argv[])
{
    if (argc > 1 &&
        (std::strcmp(argv[1], openSharedArgument) == 0 || std::strcmp(argv[1], changeAndQuitArgument) == 0))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    DataStoreContainerTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datastorecontainer.moc"
