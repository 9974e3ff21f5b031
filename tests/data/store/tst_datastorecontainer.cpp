#include "data/store/modelcontainer.h"
#include "data/store/searchhistorymodel.h"
#include "tests/support/smallfilesystem.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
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
    // How the store started, how many records it shows, and whether a new one is taken.
    context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("new")));
    const bool written = context.save().ok();
    const char *const conditions[] = {"opened", "setAsideDamaged", "inMemory"};
    std::printf("%s %lld %s\n", conditions[int(sharedModelContainer().startCondition())],
                static_cast<long long>(context.fetch<SearchHistoryModel>().valueOr({}).size() - 1),
                written ? "written" : "refused");
    return 0;
}

struct ChildResult
{
    int exitCode = -1;
    QString output;

    QString lastLine() const
    {
        const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last().trimmed();
    }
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
    // standard error with the category's name in front; its own verdict comes last, on standard output.
    const QString prefix = QStringLiteral("pellarin.diagnostics: ");
    QStringList lines;
    for (const QString &line : QString::fromUtf8(child.readAllStandardError()).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            lines.append(line.mid(prefix.size()));
    }
    lines.append(QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n')));
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, lines.join(QLatin1Char('\n'))};
}

// A store file with `count` searches in it.
void writeStoreWithHistory(const QString &path, int count)
{
    auto created = ModelContainer::open(path);
    QVERIFY(created);
    ModelContext &context = created.value()->mainContext();
    for (int index = 0; index < count; ++index)
        context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("search %1 ").arg(index).repeated(8)));
    QVERIFY(context.save());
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
    void damagedStoreIsSetAsideForAFreshOne_data();
    void damagedStoreIsSetAsideForAFreshOne();
    void unwritableStoreIsKeptInMemory_data();
    void unwritableStoreIsKeptInMemory();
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

void DataStoreContainerTest::damagedStoreIsSetAsideForAFreshOne_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("random bytes") << QStringLiteral("random");
    QTest::newRow("text, not SQLite") << QStringLiteral("text");
    QTest::newRow("truncated to 4 KiB") << QStringLiteral("truncated");
    QTest::newRow("damaged pages") << QStringLiteral("pages");
    QTest::newRow("folder in place of the file") << QStringLiteral("folder");
}

void DataStoreContainerTest::damagedStoreIsSetAsideForAFreshOne()
{
    QFETCH(QString, kind);
    QTemporaryDir dataHome;
    const QString folder = dataHome.filePath(QStringLiteral("pellarin"));
    const QString storePath = folder + QStringLiteral("/pellarin.store.sqlite");
    QVERIFY(QDir().mkpath(folder));
    QString keptFile = storePath; // what must survive, byte for byte, at the place it is moved to
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(storePath));
        keptFile = storePath + QStringLiteral("/keep.txt");
        QFile inside(keptFile);
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write("kept");
    } else if (kind == QLatin1String("random") || kind == QLatin1String("text")) {
        QFile file(storePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        for (qsizetype index = 0; index < bytes.size(); ++index)
            bytes[index] = char(QRandomGenerator::global()->bounded(256));
        file.write(kind == QLatin1String("random")
                       ? bytes
                       : QByteArray("These are my notes, not a database.\n").repeated(200));
    } else {
        writeStoreWithHistory(storePath, 2000);
        QFile file(storePath);
        QVERIFY(file.size() > 16 * 4096);
        if (kind == QLatin1String("truncated")) {
            QVERIFY(file.resize(4096));
        } else {
            // Three pages in the middle overwritten, as a failing disk would leave them.
            QVERIFY(file.open(QIODevice::ReadWrite));
            for (const qint64 page : {5, 9, 12}) {
                QVERIFY(file.seek(page * 4096));
                file.write(QByteArray(4096, char(0x5a)));
            }
        }
    }
    const QByteArray before = fileDigest(keptFile);
    QVERIFY(!before.isEmpty());

    const ChildResult result = runSelf(QString::fromLatin1(openSharedArgument), dataHome.path());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.lastLine(), QStringLiteral("setAsideDamaged 0 written"));

    const QStringList aside = QDir(folder).entryList({QStringLiteral("pellarin.store.sqlite.corrupt-*")},
                                                     QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(aside.size(), 1);
    QVERIFY2(result.output.contains(aside.first()), qPrintable(result.output));
    const QString movedFile = QString(keptFile).replace(storePath, folder + QLatin1Char('/') + aside.first());
    QCOMPARE(fileDigest(movedFile), before);

    // The fresh store is a good one: the next start uses it as it is.
    const ChildResult again = runSelf(QString::fromLatin1(openSharedArgument), dataHome.path());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.lastLine(), QStringLiteral("opened 1 written"));
}

void DataStoreContainerTest::unwritableStoreIsKeptInMemory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only disk") << QStringLiteral("readonly");
    QTest::newRow("full disk") << QStringLiteral("full");
    QTest::newRow("full disk, no store yet") << QStringLiteral("full-new");
}

void DataStoreContainerTest::unwritableStoreIsKeptInMemory()
{
    QFETCH(QString, kind);
    TestSupport::SmallFileSystem disk(1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNotMounted()));
    const QString storePath = disk.path() + QStringLiteral("/pellarin/pellarin.store.sqlite");
    const bool withStore = kind != QLatin1String("full-new");
    if (withStore)
        writeStoreWithHistory(storePath, 3);
    else
        QVERIFY(QDir().mkpath(QFileInfo(storePath).absolutePath()));
    if (kind == QLatin1String("readonly"))
        QVERIFY(disk.makeReadOnly());
    else
        disk.fill();
    const QByteArray before = fileDigest(storePath);

    const ChildResult result = runSelf(QString::fromLatin1(openSharedArgument), disk.path());
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    // What the file held is there to see; a change is taken, and goes nowhere.
    QCOMPARE(result.lastLine(), withStore ? QStringLiteral("inMemory 3 written") : QStringLiteral("inMemory 0 written"));
    if (withStore)
        QCOMPARE(fileDigest(storePath), before);
    QCOMPARE(QDir(QFileInfo(storePath).absolutePath())
                 .entryList({QStringLiteral("*.corrupt-*")}, QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());

    disk.freeSpace();
    if (withStore) {
        auto opened = ModelContainer::openInMemory(storePath, storePath);
        QVERIFY(opened);
        QCOMPARE(opened.value()->mainContext().fetch<SearchHistoryModel>().valueOr({}).size(), 3);
    }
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
