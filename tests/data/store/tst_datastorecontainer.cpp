/*
 * Tests how the store container opens, recovers and writes its file when the file is damaged, the
 * disk is full or read-only, another program holds a lock, or a run is cut short. Several tests
 * start this same binary as a child process in a mode named by its first argument, which main
 * hands to runChild. The child runs with XDG_DATA_HOME pointing at a temporary folder, so its
 * shared container lands there. The test reads the child's verdict from the last line of standard
 * output and its diagnostic warnings from standard error. Helpers build listener-like stores, and
 * read or overwrite raw pages by SQLite's 1-based page numbers at a fixed 4096-byte page size;
 * FailingReads swaps in an SQLite file system whose main-file reads fail on demand. Each test then
 * checks the start condition, the rows kept, the file's digest, and what was set aside or left
 * beside the store.
 */
#include "data/store/favoritelocalmodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/radiouseritemmodel.h"
#include "data/store/searchhistorymodel.h"
#include "data/store/streamlocalmodel.h"
#include "tests/data/store/salvagestepbudget.h"
#include "tests/data/store/storefixture.h"
#include "tests/support/capturedwarnings.h"
#include "tests/support/heldstorelock.h"
#include "tests/support/otherprogramlock.h"
#include "tests/support/smallfilesystem.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The default child mode. It opens the shared store, inserts one search and saves. It then prints
// the start condition, how many searches the store showed before that insert, and whether the save
// was taken.
const char *const openSharedArgument = "--open-shared-store";
// Child mode that inserts a search and quits in the same event-loop turn, so the test can see
// whether the save at quit wrote it.
const char *const changeAndQuitArgument = "--change-and-quit";
// Opens the store, then makes a change while another program holds its lock and quits, waiting
// for the lock at quit as long as the next argument says (in ms).
const char *const keptAtQuitArgument = "--kept-at-quit";
// Reads the damaged store at the default place and is killed (SIGKILL) at the step given next.
const char *const killedInSalvageArgument = "--killed-in-salvage";

// Child process modes: the test runs its own binary with XDG_DATA_HOME pointing where it wants.
int runChild(int argc, char *argv[])
{
    // The application object comes before any mode runs: the kept-at-quit and change-and-quit
    // modes run its event loop, and one of them connects to its aboutToQuit.
    QCoreApplication app(argc, argv);
    // main sends this mode here only when argv[2] is present, so the read of argv[2] below stays
    // within the arguments.
    if (std::strcmp(argv[1], killedInSalvageArgument) == 0) {
        // The step to be killed at. Text that is not a number gives 0, which ++steps never equals
        // because the first step already makes it 1, so the salvage then runs to its end.
        const qint64 killAt = QByteArray(argv[2]).toLongLong();
        qint64 steps = 0;
        DamagedStore::SalvageControl control;
        // Counts every salvage step, and at the chosen one the child sends itself SIGKILL. That
        // signal cannot be caught, so nothing the salvage would do next (clean-up, renames)
        // happens. With argv[2] = 400 the process dies as the 400th step is counted.
        control.onStep = [&steps, killAt] {
            if (++steps == killAt)
                ::kill(::getpid(), SIGKILL);
        };
        // The result is dropped; only getting past this call matters. The test expects exit code
        // -1 (killed), not this return of 3.
        ModelContainer::openOrRecover(ModelContainer::defaultFilePath(), control);
        return 3; // the salvage ended before the step
    }
    // Every remaining mode works on the process-wide shared container, which the test expects
    // under the XDG_DATA_HOME the parent set.
    ModelContext &context = sharedModelContainer().mainContext();
    // Runs in lock step with the test over stdin and stdout. It says whether the store opened and
    // waits for a line, then changes and saves under the test's lock and says whether the change
    // was kept. It waits for a second line and quits.
    if (std::strcmp(argv[1], keptAtQuitArgument) == 0) {
        // Each step waits for a line from the test, which takes the lock between the first two.
        const auto nextLine = [] {
            // The test's lines ("change", "quit") fit this buffer; only whether a line arrived
            // matters, not its text.
            char line[16];
            return std::fgets(line, sizeof line, stdin) != nullptr;
        };
        // argv[2] is the wait in milliseconds. The test passes 60000 when it will release its lock
        // during the quit, and 0 when the lock must outlast the quit.
        context.setLockWaitAtQuit(std::chrono::milliseconds(QByteArray(argv[2]).toLongLong()));
        // Said before the store's own save at quit, which is connected with the first change.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
            // The test waits for this line before releasing its lock, so the release lands inside
            // the quit and not before it.
            std::printf("quitting\n");
            std::fflush(stdout);
        });
        // First line of the handshake: the test takes its lock only after reading it.
        std::printf("%s\n", sharedModelContainer().startCondition() == ModelContainer::StartCondition::opened
                               ? "opened"
                               : "not opened");
        std::fflush(stdout);
        // End of input (the test closed its end or is gone) ends the child with 4, with no change
        // made.
        if (!nextLine())
            return 4;
        // At this point the test holds an exclusive lock on the store file.
        context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("kept under the lock")));
        // Under that lock the save is expected to fail with the inUse kind. The change then stays
        // pending in the context, and it is what the save at quit may write.
        const StoreResult<void> saved = context.save();
        // Prints "kept" only for a failure of kind inUse. A save that succeeded, or failed for
        // another reason, prints "not kept", which fails the test's comparison.
        std::printf("%s\n", !saved && saved.error().kind() == StoreError::Kind::inUse ? "kept" : "not kept");
        std::fflush(stdout);
        if (!nextLine())
            return 4;
        // The quit is queued so that it runs inside app.exec(), where aboutToQuit fires and the
        // save at quit can wait for the lock.
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return app.exec();
    }
    if (std::strcmp(argv[1], changeAndQuitArgument) == 0) {
        // The change and the quit happen in one turn, so only the save at quit can write it.
        QTimer::singleShot(0, &app, [&context] {
            // Inserted with no save of its own and followed at once by the quit, so the row can
            // reach the file only through the save at quit.
            context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("written at quit")));
            QCoreApplication::quit();
        });
        return app.exec();
    }
    // How the store started, how many records it shows, and whether a new one is taken.
    context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("new")));
    // Turned into "written" or "refused" on the verdict line. A store kept in memory still reports
    // written, as the read-only and full-disk tests expect.
    const bool written = context.save().ok();
    // Indexed by the integer value of StartCondition, so the names stand in the order of its
    // enumerators. The tests compare these names with the verdict lines they expect.
    const char *const conditions[] = {"opened",          "setAsideDamaged", "salvagedDamaged",    "inMemory",
                                      "damagedInMemory", "interrupted",     "unavailableInMemory"};
    // The count leaves out the search just inserted: a store that held three searches prints 3. A
    // failed fetch gives an empty list and so prints -1.
    std::printf("%s %lld %s\n", conditions[int(sharedModelContainer().startCondition())],
                static_cast<long long>(context.fetch<SearchHistoryModel>().valueOr({}).size() - 1),
                written ? "written" : "refused");
    return 0;
}

// What a child run left behind: its exit code, and its output with the diagnostic warnings first
// and standard output after them.
struct ChildResult
{
    // -1 when the child timed out (the default result), crashed, or was killed by a signal.
    int exitCode = -1;
    QString output;

    // The child prints its verdict last, so that verdict is the last non-empty line, trimmed. An
    // empty output gives an empty string.
    QString lastLine() const
    {
        const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last().trimmed();
    }
};

// Starts this binary in `mode` with XDG_DATA_HOME set to dataHome and waits up to a minute. On a
// time-out it returns the default result: exit code -1 and no output.
ChildResult runSelf(const QString &mode, const QString &dataHome, const QStringList &arguments = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    child.setProcessEnvironment(environment);
    // The mode goes first among the arguments, because main checks argv[1] for it.
    child.start(QCoreApplication::applicationFilePath(), QStringList{mode} + arguments);
    if (!child.waitForFinished(60000))
        return {};
    // What the child says of its store are warnings of the diagnostics' category, written to
    // standard error with the category's name in front; its own verdict comes last, on standard output.
    const QString prefix = QStringLiteral("pellarin.diagnostics: ");
    // Only warnings of the diagnostics category are kept, with their prefix cut off; every other
    // line of standard error is dropped.
    QStringList lines;
    for (const QString &line : QString::fromUtf8(child.readAllStandardError()).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            lines.append(line.mid(prefix.size()));
    }
    // Standard output comes after the warnings, so lastLine still finds the child's verdict when
    // warnings were written.
    lines.append(QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n')));
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, lines.join(QLatin1Char('\n'))};
}

// A store file with `count` searches in it.
void writeStoreWithHistory(const QString &path, int count)
{
    // Each search text is its phrase repeated eight times. At a count of 2000 the file is well
    // over 16 pages of 4096 bytes, which the truncation case checks. The container is destroyed
    // when the function returns.
    auto created = ModelContainer::open(path);
    // A failed QVERIFY here returns from this helper only. The test is marked failed, but its
    // caller goes on running.
    QVERIFY(created);
    ModelContext &context = created.value()->mainContext();
    for (int index = 0; index < count; ++index)
        context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("search %1 ").arg(index).repeated(8)));
    QVERIFY(context.save());
}

// Texts are "label index": label "search" with count 5 gives "search 0" to "search 4". Later
// checks compare these exact texts.
void addSearches(ModelContext &context, const QString &label, int count)
{
    for (int index = 0; index < count; ++index)
        context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("%1 %2").arg(label).arg(index)));
}

// The text of every search, in the order fetch returns them. A search with no text gives an empty
// string, and a failed fetch gives an empty list, so comparisons fail instead of crashing.
QStringList searchTexts(ModelContext &context)
{
    QStringList texts;
    for (const auto &search : context.fetch<SearchHistoryModel>().valueOr({}))
        texts.append(search->text().value_or(QString()));
    return texts;
}

// Files a write to the store left beside it: none once it is done, whatever became of it.
QStringList leftoversBeside(const QString &storePath)
{
    // Matches names that begin with the store file's name followed by ".new", such as the ".new"
    // and ".new-journal" files that a cut-short copy leaves.
    return QDir(QFileInfo(storePath).absolutePath())
        .entryList({QFileInfo(storePath).fileName() + QStringLiteral(".new*")},
                   QDir::AllEntries | QDir::NoDotAndDotDot);
}

// SHA-256 of the whole file. A missing or unreadable file gives an empty array, which some tests
// check for.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Matches the copies set aside beside the store: the store's name, then ".corrupt-", then any
// suffix.
QStringList setAsideBeside(const QString &storePath)
{
    return QDir(QFileInfo(storePath).absolutePath())
        .entryList({QFileInfo(storePath).fileName() + QStringLiteral(".corrupt-*")},
                   QDir::AllEntries | QDir::NoDotAndDotDot);
}

// The page size the raw-page helpers assume when they turn SQLite's 1-based page numbers into
// offsets: page n starts at (n - 1) * 4096.
constexpr int pageSize = 4096;
// Each favourite carries one stream, so a listener store holds 30 favourite rows and 30 stream
// rows.
constexpr int favoriteCount = 30;

// A store as a listener's grows: searches, favourites with their streams, then `stationCount` own
// stations, so the tables' first pages (their roots) lie at the start of the file and the own
// stations' rows on the pages after them.
void writeListenerStore(const QString &path, int stationCount)
{
    // Opened through the container so that its tables are created as the program creates them; the
    // container closes when the function returns.
    auto created = ModelContainer::open(path);
    QVERIFY(created);
    ModelContext &context = created.value()->mainContext();
    addSearches(context, QStringLiteral("search"), 5);
    for (int index = 0; index < favoriteCount; ++index) {
        auto favorite = std::make_shared<FavoriteLocalModel>();
        favorite->setName(QStringLiteral("favourite %1").arg(index));
        auto stream = std::make_shared<StreamLocalModel>();
        stream->setUrl(QStringLiteral("http://127.0.0.1/%1").arg(index));
        favorite->setStreams(QList<StreamLocalModelPtr>{stream});
        context.insert(favorite);
    }
    // Saved before any station is added, so the searches', favourites' and streams' tables take
    // the first pages, and the stations' rows fill the pages after them.
    QVERIFY(context.save());
    for (int index = 0; index < stationCount; ++index) {
        auto station = std::make_shared<RadioUserItemModel>();
        // Each name is its phrase four times, so 3000 stations spread over far more than 50 pages.
        station->setName(QStringLiteral("own station %1 ").arg(index).repeated(4));
        context.insert(station);
    }
    QVERIFY(context.save());
}

// The first page of each table of the store file, by table name.
QHash<QString, qint64> rootPages(const QString &path)
{
    // Read from sqlite_master over a connection of its own, under a unique name. The database
    // object is scoped to the block so it is gone before removeDatabase runs, which QSqlDatabase
    // needs to remove a connection without warning.
    QHash<QString, qint64> roots;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            // rootpage is the number of each table's root b-tree page. A file that cannot be
            // opened gives an empty map, so every lookup then returns 0.
            query.exec(QStringLiteral("SELECT name, rootpage FROM sqlite_master WHERE type = 'table'"));
            while (query.next())
                roots.insert(query.value(0).toString(), query.value(1).toLongLong());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return roots;
}

// Page 1 starts at offset 0. A failed open or seek gives an empty array, and a page past the end
// gives a short or empty one.
QByteArray pageBytes(const QString &path, qint64 page)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek((page - 1) * pageSize))
        return {};
    return file.read(pageSize);
}

// The check rejects page 1, where the file header lies, and any page number below it.
void writePage(const QString &path, qint64 page, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(page > 1 && file.open(QIODevice::ReadWrite) && file.seek((page - 1) * pageSize));
    QCOMPARE(file.write(bytes), qint64(pageSize));
}

// The first page on the list of free pages (the first leaf of its first trunk page).
qint64 firstFreePage(const QString &path)
{
    // A 4-byte big-endian number at `at`, the way SQLite stores page numbers and counts in its
    // header and freelist pages.
    const auto number = [](const QByteArray &bytes, int at) {
        return qint64(quint8(bytes[at])) << 24 | qint64(quint8(bytes[at + 1])) << 16 |
               qint64(quint8(bytes[at + 2])) << 8 | qint64(quint8(bytes[at + 3]));
    };
    // Offset 32 of the file header holds the first freelist trunk page, or 0 when nothing is free.
    // Page 0 then seeks to before the file, so the read comes back empty.
    const QByteArray trunk = pageBytes(path, number(pageBytes(path, 1), 32));
    // A trunk page holds its leaf count at offset 4 and its first leaf page number at offset 8.
    // With no trunk or no leaves this returns 0.
    return trunk.size() == pageSize && number(trunk, 4) > 0 ? number(trunk, 8) : 0;
}

// Asks SQLite's dbstat virtual table for the lowest-numbered leaf page of `table`. Gives 0 when
// the query fails, including in a SQLite built without dbstat.
qint64 firstLeafOf(const QString &path, const QString &table)
{
    qint64 page = 0;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            query.prepare(QStringLiteral("SELECT min(pageno) FROM dbstat WHERE name = ? AND pagetype = 'leaf'"));
            query.addBindValue(table);
            if (query.exec() && query.next())
                page = query.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return page;
}

// How many rows of `table` lie on its leaf pages outside `first` to `last`.
int rowsOnLeavesOutside(const QString &path, const QString &table, qint64 first, qint64 last)
{
    // Starts at -1 so that a failed query can be told apart from a count of 0. ncell of a table
    // leaf is its row count, and sum() over no matching pages gives NULL, which reads as 0.
    int rows = -1;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            query.prepare(QStringLiteral("SELECT sum(ncell) FROM dbstat WHERE name = ? AND pagetype = 'leaf' "
                                         "AND pageno NOT BETWEEN ? AND ?"));
            query.addBindValue(table);
            query.addBindValue(first);
            query.addBindValue(last);
            if (query.exec() && query.next())
                rows = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Overwrites the pages `first` to `last` (numbered from 1, as SQLite does) with 0xFF bytes.
void damagePages(const QString &path, qint64 first, qint64 last)
{
    // The whole range must lie inside the file. For pages 6 to 8, 3 * 4096 = 12288 bytes are
    // written from offset 20480.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(last * pageSize <= file.size());
    QVERIFY(file.seek((first - 1) * pageSize));
    QCOMPARE(file.write(QByteArray((last - first + 1) * pageSize, char(0xff))), (last - first + 1) * pageSize);
}

// Whole pages only; a partial page at the end is not counted.
qint64 pageCount(const QString &path)
{
    return QFileInfo(path).size() / pageSize;
}

// Writes one byte at a file offset. The tests use it on the database header at offsets 3, 18 and
// 47.
void setHeaderByte(const QString &path, int at, char value)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(at));
    QCOMPARE(file.write(&value, 1), qint64(1));
}

// Searches the raw bytes, so it also finds text that SQLite left on a page after its row was
// deleted, not only live rows.
bool fileHolds(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes);
}

// SQLite's default file system, but every read of a store's main file fails (SQLITE_IOERR_READ,
// errno EIO) while `failing` is set, as a disk with a passing fault does.
class FailingReads
{
public:
    // Copies the default file system's table, renames it and routes open through this class. It
    // then registers the copy as the new default (the second argument, 1), so every connection
    // opened afterwards goes through it.
    FailingReads()
    {
        m_base = sqlite3_vfs_find(nullptr);
        m_vfs = *m_base;
        m_vfs.zName = "pellarin-failing-reads";
        // Each file this system opens is a File header followed by the default system's own file
        // object, so SQLite must allocate room for both.
        m_vfs.szOsFile = int(sizeof(File)) + m_base->szOsFile;
        // open reaches this object through pAppData, for the failing flag and the default file
        // system.
        m_vfs.pAppData = this;
        m_vfs.xOpen = &FailingReads::open;
        m_methods = {};
        // A version-3 method table, so SQLite also uses the shared-memory and fetch methods set
        // below.
        m_methods.iVersion = 3;
        m_methods.xClose = [](sqlite3_file *file) {
            sqlite3_file *const real = realOf(file);
            return real->pMethods->xClose(real);
        };
        m_methods.xRead = [](sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset) {
            const File *const self = reinterpret_cast<File *>(file);
            // Only main database files fail; journals and the other files opened through this
            // system read as usual.
            if (self->mainFile && self->owner->failing.load()) {
                // errno is set as a failing disk would set it, for any code that looks at it after
                // SQLITE_IOERR_READ.
                errno = EIO;
                return SQLITE_IOERR_READ;
            }
            return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
        };
        m_methods.xWrite = [](sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset) {
            return realOf(file)->pMethods->xWrite(realOf(file), buffer, amount, offset);
        };
        m_methods.xTruncate = [](sqlite3_file *file, sqlite3_int64 size) {
            return realOf(file)->pMethods->xTruncate(realOf(file), size);
        };
        m_methods.xSync = [](sqlite3_file *file, int flags) {
            return realOf(file)->pMethods->xSync(realOf(file), flags);
        };
        m_methods.xFileSize = [](sqlite3_file *file, sqlite3_int64 *size) {
            return realOf(file)->pMethods->xFileSize(realOf(file), size);
        };
        m_methods.xLock = [](sqlite3_file *file, int lock) {
            return realOf(file)->pMethods->xLock(realOf(file), lock);
        };
        m_methods.xUnlock = [](sqlite3_file *file, int lock) {
            return realOf(file)->pMethods->xUnlock(realOf(file), lock);
        };
        m_methods.xCheckReservedLock = [](sqlite3_file *file, int *reserved) {
            return realOf(file)->pMethods->xCheckReservedLock(realOf(file), reserved);
        };
        m_methods.xFileControl = [](sqlite3_file *file, int op, void *argument) {
            return realOf(file)->pMethods->xFileControl(realOf(file), op, argument);
        };
        m_methods.xSectorSize = [](sqlite3_file *file) { return realOf(file)->pMethods->xSectorSize(realOf(file)); };
        m_methods.xDeviceCharacteristics = [](sqlite3_file *file) {
            return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
        };
        m_methods.xShmMap = [](sqlite3_file *file, int region, int size, int extend, void volatile **mapped) {
            return realOf(file)->pMethods->xShmMap(realOf(file), region, size, extend, mapped);
        };
        m_methods.xShmLock = [](sqlite3_file *file, int offset, int count, int flags) {
            return realOf(file)->pMethods->xShmLock(realOf(file), offset, count, flags);
        };
        m_methods.xShmBarrier = [](sqlite3_file *file) { realOf(file)->pMethods->xShmBarrier(realOf(file)); };
        m_methods.xShmUnmap = [](sqlite3_file *file, int remove) {
            return realOf(file)->pMethods->xShmUnmap(realOf(file), remove);
        };
        // No mapped pages: every read goes through xRead.
        m_methods.xFetch = [](sqlite3_file *, sqlite3_int64, int, void **page) {
            *page = nullptr;
            return SQLITE_OK;
        };
        m_methods.xUnfetch = [](sqlite3_file *, sqlite3_int64, void *) { return SQLITE_OK; };
        sqlite3_vfs_register(&m_vfs, 1);
    }
    // Unregisters this system and makes the former default the default again, so connections made
    // after the test use the ordinary file system.
    ~FailingReads()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_base, 1);
    }
    FailingReads(const FailingReads &) = delete;
    FailingReads &operator=(const FailingReads &) = delete;

    // Set by the test to make main-file reads fail, and cleared to end the fault; atomic, so reads
    // and writes of the flag don't tear.
    std::atomic<bool> failing{false};

private:
    // SQLite's base object comes first, so a File pointer can stand for an sqlite3_file. After it
    // come the owner and whether the file is a main database; the default system's file follows
    // straight after.
    struct File
    {
        sqlite3_file base;
        FailingReads *owner;
        bool mainFile;
    };

    static sqlite3_file *realOf(sqlite3_file *file)
    {
        // The default system's file object starts just past this header, in the room that szOsFile
        // added.
        return reinterpret_cast<sqlite3_file *>(reinterpret_cast<File *>(file) + 1);
    }

    static int open(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *const owner = static_cast<FailingReads *>(vfs->pAppData);
        File *const self = reinterpret_cast<File *>(file);
        // Left null until the default open has set its own. SQLite calls xClose only on files
        // whose pMethods is set, so a failed open is never closed through these methods.
        self->base.pMethods = nullptr;
        self->owner = owner;
        // Decided from the open flags, so only files that SQLite opens as main databases get the
        // failing reads.
        self->mainFile = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        sqlite3_file *const real = realOf(file);
        const int result = owner->m_base->xOpen(owner->m_base, name, real, flags, outFlags);
        if (real->pMethods)
            self->base.pMethods = &owner->m_methods;
        return result;
    }

    // The default file system at the time this object was made; every call except a failing read
    // is passed on to it.
    sqlite3_vfs *m_base = nullptr;
    // Registered by its address, so this object must stay where it is while registered; copying is
    // deleted for that reason.
    sqlite3_vfs m_vfs{};
    sqlite3_io_methods m_methods{};
};

// How many records of T the main context shows; a failed fetch counts as 0.
template<typename T>
qsizetype countOf(ModelContainer &store)
{
    return store.mainContext().fetch<T>().valueOr({}).size();
}

} // namespace

// Each private slot is a QtTest test, and a slot ending in _data feeds rows to the slot of the
// same name.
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
    void changeKeptForALockIsWrittenAtQuitOnceTheLockEnds_data();
    void changeKeptForALockIsWrittenAtQuitOnceTheLockEnds();
    void storeInMemoryMovesToItsFileOnceItCan_data();
    void storeInMemoryMovesToItsFileOnceItCan();
    void storeStaysInMemoryWhenItsFileCannotBeWrittenWhole();
    void readableRowsOfADamagedStoreAreKept();
    void salvageEndsWhateverPagesAreDamaged_data();
    void salvageEndsWhateverPagesAreDamaged();
    void salvageStoppedPartWayLeavesTheDamagedFileForTheNextStart_data();
    void salvageStoppedPartWayLeavesTheDamagedFileForTheNextStart();
    void salvageKilledPartWayIsDoneAgainAtTheNextStart_data();
    void salvageKilledPartWayIsDoneAgainAtTheNextStart();
    void startCutBeforeTheSalvagedStoreTookItsPlaceKeepsOneCopyAside();
    void damagedStoreOnAnUnwritableDiskReachesItsFileOnceItCan_data();
    void damagedStoreOnAnUnwritableDiskReachesItsFileOnceItCan();
    void leftoversOfAWriteCutShortAreClearedAtStart_data();
    void leftoversOfAWriteCutShortAreClearedAtStart();
    void storeSqliteDoesNotTakeIsSalvagedAndWrittenAgain_data();
    void storeSqliteDoesNotTakeIsSalvagedAndWrittenAgain();
    void storeInUseForAMomentIsTriedAgainAndNeverSetAside_data();
    void storeInUseForAMomentIsTriedAgainAndNeverSetAside();
    void deletedRowsOfAnEarlierVersionAreClearedAtTheFirstStart_data();
    void deletedRowsOfAnEarlierVersionAreClearedAtTheFirstStart();
    void whatIsNotAFileIsNeverOpenedNorTouched_data();
    void whatIsNotAFileIsNeverOpenedNorTouched();
    void storeFileMadeReadOnlyIsNeverWritten();
    void lockAnotherProgramTakesWhileRunningKeepsChangesUntilItEnds_data();
    void lockAnotherProgramTakesWhileRunningKeepsChangesUntilItEnds();

private:
    // Made once in initTestCase and kept through every test.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

void DataStoreContainerTest::initTestCase()
{
    // Set up before the first test. The shared-container test then expects the store under its
    // data folder and checks that no store is there yet.
    m_home = std::make_unique<TestSupport::IsolatedHome>();
}

void DataStoreContainerTest::sharedContainerIsCreatedOnceAtTheDataFolder()
{
    const QString expected = m_home->dataHome() + QStringLiteral("/pellarin/pellarin.store.sqlite");
    QVERIFY(!QFile::exists(expected));
    // The first call makes the store file at the data folder.
    ModelContainer &first = sharedModelContainer();
    // Later calls give the same container and the same main context.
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
        // A folder stands at the store's path, holding a file whose bytes must move with the
        // folder to the set-aside name.
        QVERIFY(QDir().mkpath(storePath));
        keptFile = storePath + QStringLiteral("/keep.txt");
        QFile inside(keptFile);
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write("kept");
    } else if (kind == QLatin1String("random") || kind == QLatin1String("text")) {
        QFile file(storePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 64 KiB of random bytes. In the text case the file holds a repeated plain-text note
        // instead.
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        for (qsizetype index = 0; index < bytes.size(); ++index)
            bytes[index] = char(QRandomGenerator::global()->bounded(256));
        file.write(kind == QLatin1String("random")
                       ? bytes
                       : QByteArray("These are my notes, not a database.\n").repeated(200));
    } else {
        // 2000 long searches make a real store. Cutting it to its first 4096 bytes keeps page 1
        // and drops every page the schema points to.
        writeStoreWithHistory(storePath, 2000);
        QFile file(storePath);
        // Over 16 pages before the cut, so the cut surely removes pages the store needs and not
        // only spare room.
        QVERIFY(file.size() > 16 * 4096);
        QVERIFY(file.resize(4096));
    }
    const QByteArray before = fileDigest(keptFile);
    QVERIFY(!before.isEmpty());

    const ChildResult result = runSelf(QString::fromLatin1(openSharedArgument), dataHome.path());
    QCOMPARE(result.exitCode, 0);
    // 0 searches before the child's own insert: the fresh store starts empty and takes the write.
    QCOMPARE(result.lastLine(), QStringLiteral("setAsideDamaged 0 written"));

    const QStringList aside = QDir(folder).entryList({QStringLiteral("pellarin.store.sqlite.corrupt-*")},
                                                     QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(aside.size(), 1);
    // The child's warnings name the set-aside file.
    QVERIFY2(result.output.contains(aside.first()), qPrintable(result.output));
    // The kept file sits at the same relative place under the set-aside name. In the folder case,
    // store/keep.txt becomes <aside>/keep.txt.
    const QString movedFile = QString(keptFile).replace(storePath, folder + QLatin1Char('/') + aside.first());
    QCOMPARE(fileDigest(movedFile), before);

    // The fresh store is a good one: the next start uses it as it is.
    const ChildResult again = runSelf(QString::fromLatin1(openSharedArgument), dataHome.path());
    QCOMPARE(again.exitCode, 0);
    // 1 now: the search that the first child wrote.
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
    // A small file system of its own, made with 1024 as its size, which the test can fill or make
    // read-only. The test is skipped where it cannot be mounted.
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
    // Empty in the no-store case, where it is never compared.
    const QByteArray before = fileDigest(storePath);

    const ChildResult result = runSelf(QString::fromLatin1(openSharedArgument), disk.path());
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    // What the file held is there to see; a change is taken, and goes nowhere.
    QCOMPARE(result.lastLine(), withStore ? QStringLiteral("inMemory 3 written") : QStringLiteral("inMemory 0 written"));
    if (withStore)
        QCOMPARE(fileDigest(storePath), before);
    // No copy is set aside: an unwritable disk is not treated as damage.
    QCOMPARE(QDir(QFileInfo(storePath).absolutePath())
                 .entryList({QStringLiteral("*.corrupt-*")}, QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());

    disk.freeSpace();
    if (withStore) {
        // Read again from the same path once space is free. The three searches must still be
        // there, so the full disk left the file whole.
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
    // Exactly one search. No file existed before the child, so its only row is the one written at
    // quit.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0]->text(), QStringLiteral("written at quit"));
}

void DataStoreContainerTest::changeKeptForALockIsWrittenAtQuitOnceTheLockEnds_data()
{
    QTest::addColumn<bool>("releasedAtQuit");
    QTest::newRow("the lock ends while the quit waits") << true;
    QTest::newRow("the lock outlasts the quit") << false;
}

// A quit while another program holds the store's lock waits for it a little: a change made under
// a lock that ends meanwhile is written, and one under a lock that outlasts the wait is said lost.
void DataStoreContainerTest::changeKeptForALockIsWrittenAtQuitOnceTheLockEnds()
{
    QFETCH(bool, releasedAtQuit);
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    // One search exists first, so the child opens a file rather than making one.
    writeStoreWithHistory(storePath, 1);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    child.setProcessEnvironment(environment);
    // Long enough that only a lock that is never let go outlasts it, however loaded the machine.
    const QString waitAtQuit = releasedAtQuit ? QStringLiteral("60000") : QStringLiteral("0");
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(keptAtQuitArgument), waitAtQuit});
    // Reads one line of the child's output, waiting up to a minute for data each time. A time-out
    // gives an empty string, which fails the next comparison instead of hanging.
    const auto childSays = [&child] {
        while (!child.canReadLine()) {
            if (!child.waitForReadyRead(60000))
                return QString();
        }
        return QString::fromUtf8(child.readLine()).trimmed();
    };
    QCOMPARE(childSays(), QStringLiteral("opened"));
    // Held in an optional so it can be released during the quit, or dropped later with reset.
    std::optional<TestSupport::OtherProgramLock> lock(std::in_place, storePath,
                                                      TestSupport::OtherProgramLock::Kind::exclusive);
    QVERIFY2(lock->isHeld(), qPrintable(lock->failure()));
    // The child makes its change only now, when the lock is already held.
    child.write("change\n");
    QCOMPARE(childSays(), QStringLiteral("kept"));
    // The lock ends only once the quit has begun.
    child.write("quit\n");
    // After the last line, stdin is closed, so any further read in the child sees the end of
    // input.
    child.closeWriteChannel();
    QCOMPARE(childSays(), QStringLiteral("quitting"));
    // Released only after "quitting", so the child is already waiting for the lock at quit. With
    // the 0 ms wait the lock outlasts the quit instead.
    if (releasedAtQuit)
        QVERIFY(lock->release());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    // Read after the child has ended; its standard error holds any warning that names lost
    // changes.
    const QString warnings = QString::fromUtf8(child.readAllStandardError());
    // The lock goes before the store is opened here, so this open is not blocked by it.
    lock.reset();

    auto opened = ModelContainer::open(storePath);
    QVERIFY(opened);
    const QStringList texts = searchTexts(opened.value()->mainContext());
    // The change reaches the file only when the lock ended within the wait.
    QCOMPARE(texts.contains(QStringLiteral("kept under the lock")), releasedAtQuit);
    QCOMPARE(warnings.contains(QStringLiteral("are lost")), !releasedAtQuit);
}

void DataStoreContainerTest::storeInMemoryMovesToItsFileOnceItCan_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("bySave");
    QTest::newRow("full disk, moved at the next save") << QStringLiteral("full") << true;
    QTest::newRow("full disk, moved by the retry") << QStringLiteral("full") << false;
    QTest::newRow("read-only disk, moved at the next save") << QStringLiteral("readonly") << true;
}

void DataStoreContainerTest::storeInMemoryMovesToItsFileOnceItCan()
{
    QFETCH(QString, fault);
    QFETCH(bool, bySave);
    TestSupport::SmallFileSystem disk(1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNotMounted()));
    const QString storePath = disk.path() + QStringLiteral("/pellarin/pellarin.store.sqlite");
    writeStoreWithHistory(storePath, 3);
    if (fault == QLatin1String("full"))
        disk.fill();
    else
        QVERIFY(disk.makeReadOnly());

    QStringList expected;
    {
        std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
        QVERIFY(store);
        // The full or read-only disk keeps the store in memory from the start.
        QVERIFY(store->isInMemory());
        ModelContext &context = store->mainContext();
        QSignalSpy moved(store.get(), &ModelContainer::movedToFile);
        addSearches(context, QStringLiteral("while it could not be written"), 60);
        // The save is taken in memory though the disk can't take it, and no move is signalled.
        QVERIFY(context.save());
        QVERIFY(store->isInMemory());
        QCOMPARE(moved.size(), 0);

        if (fault == QLatin1String("readonly"))
            QVERIFY(disk.makeWritable());
        else
            disk.freeSpace();
        if (bySave) {
            addSearches(context, QStringLiteral("once it could"), 60);
            QVERIFY(context.save());
            QCOMPARE(moved.size(), 1);
        } else {
            // With a 20 ms retry interval the container tries its file by itself; the spy waits
            // for the movedToFile signal.
            store->setFileRetryInterval(std::chrono::milliseconds(20));
            QVERIFY(moved.wait());
        }
        QVERIFY(!store->isInMemory());
        addSearches(context, QStringLiteral("on the file"), 60);
        QVERIFY(context.save());
        // Still 1 after a save on the file: the move is signalled once.
        QCOMPARE(moved.size(), 1);
        expected = searchTexts(context);
    }
    // 3 from the file, 60 made in memory and 60 on the file make 123. The save path adds 60 more
    // before the move, giving 183.
    QCOMPARE(expected.size(), bySave ? 183 : 123);
    QCOMPARE(leftoversBeside(storePath), QStringList());
    // The file the store moved to has no read permission for group or others.
    QCOMPARE(QFileInfo(storePath).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());

    // The next start finds all of it in the file.
    std::unique_ptr<ModelContainer> restarted = ModelContainer::openOrRecover(storePath);
    QVERIFY(restarted);
    QCOMPARE(restarted->startCondition(), ModelContainer::StartCondition::opened);
    QCOMPARE(searchTexts(restarted->mainContext()), expected);
}

void DataStoreContainerTest::storeStaysInMemoryWhenItsFileCannotBeWrittenWhole()
{
    TestSupport::SmallFileSystem disk(1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNotMounted()));
    const QString storePath = disk.path() + QStringLiteral("/pellarin/pellarin.store.sqlite");
    writeStoreWithHistory(storePath, 3);
    disk.fill();
    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
    QVERIFY(store);
    ModelContext &context = store->mainContext();
    QSignalSpy moved(store.get(), &ModelContainer::movedToFile);
    // 1500 long searches make the store in memory much larger than the 32 KiB left free later.
    for (int index = 0; index < 1500; ++index)
        context.insert(
            std::make_shared<SearchHistoryModel>(QStringLiteral("search %1 ").arg(index).repeated(8)));
    QVERIFY(context.save());

    // Room for a part of the store only: the new file is cut short on the way.
    disk.freeSpace();
    QFile filler(disk.path() + QStringLiteral("/partial-filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    // 32 KiB stay free: the filler takes every other available byte.
    const qint64 room = 32 * 1024;
    QVERIFY(filler.write(QByteArray(QStorageInfo(disk.path()).bytesAvailable() - room, 'x')) > 0);
    filler.close();
    const QByteArray before = fileDigest(storePath);
    context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("still in memory")));
    // The save is taken in memory. The move to the file fails part way, so the file keeps its old
    // bytes and no .new file is left.
    QVERIFY(context.save());
    QVERIFY(store->isInMemory());
    QCOMPARE(moved.size(), 0);
    QCOMPARE(fileDigest(storePath), before);
    QCOMPARE(leftoversBeside(storePath), QStringList());

    // With the filler gone there is room, and the next save moves the store.
    QVERIFY(filler.remove());
    context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("moved")));
    QVERIFY(context.save());
    QCOMPARE(moved.size(), 1);
    const QStringList expected = searchTexts(context);
    // 3 from the file, the 1500, and the two single inserts: 1505.
    QCOMPARE(expected.size(), 1505);
    store.reset();
    std::unique_ptr<ModelContainer> restarted = ModelContainer::openOrRecover(storePath);
    QVERIFY(restarted);
    QCOMPARE(restarted->startCondition(), ModelContainer::StartCondition::opened);
    QCOMPARE(searchTexts(restarted->mainContext()), expected);
}

void DataStoreContainerTest::readableRowsOfADamagedStoreAreKept()
{
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    const int stationCount = 3000;
    {
        auto created = ModelContainer::open(storePath);
        QVERIFY(created);
        ModelContext &context = created.value()->mainContext();
        for (int index = 0; index < 30; ++index) {
            auto favorite = std::make_shared<FavoriteLocalModel>();
            favorite->setName(QStringLiteral("favourite %1").arg(index));
            auto stream = std::make_shared<StreamLocalModel>();
            stream->setUrl(QStringLiteral("http://127.0.0.1/%1").arg(index));
            favorite->setStreams(QList<StreamLocalModelPtr>{stream});
            context.insert(favorite);
        }
        QVERIFY(context.save());
        for (int index = 0; index < stationCount; ++index) {
            auto station = std::make_shared<RadioUserItemModel>();
            station->setName(QStringLiteral("own station %1 ").arg(index).repeated(4));
            context.insert(station);
        }
        QVERIFY(context.save());
    }
    // Three pages in the middle of the own stations overwritten, as a failing disk would leave them.
    QFile file(storePath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Whole 4096-byte pages in the file.
    const qint64 pages = file.size() / 4096;
    QVERIFY(pages > 40);
    // Three pages spread through the file. With 100 pages the offsets are 40, 50 and 60 times
    // 4096, the starts of SQLite's pages 41, 51 and 61; with more than 40 pages, page 1 is never
    // hit.
    for (const qint64 page : {pages * 2 / 5, pages / 2, pages * 3 / 5}) {
        QVERIFY(file.seek(page * 4096));
        // Each page is overwritten with one repeated byte, all 4096 bytes.
        file.write(QByteArray(4096, char(0x5a)));
    }
    file.close();
    const QByteArray damaged = fileDigest(storePath);

    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
    QVERIFY(store);
    QCOMPARE(store->startCondition(), ModelContainer::StartCondition::salvagedDamaged);
    // The damaged file is kept, byte for byte, at the set-aside path.
    QCOMPARE(fileDigest(store->setAsidePath()), damaged);
    const auto stations = store->mainContext().fetch<RadioUserItemModel>().valueOr({});
    // More than 90% of the 3000 stations but not all of them: the three damaged pages held some,
    // and the rest were read.
    QVERIFY2(stations.size() > stationCount * 9 / 10 && stations.size() < stationCount,
             qPrintable(QString::number(stations.size())));
    // The last station lies past the damaged pages, so reading went on beyond them.
    QCOMPARE(stations.last()->name(), QStringLiteral("own station %1 ").arg(stationCount - 1).repeated(4));
    const auto favorites = store->mainContext().fetch<FavoriteLocalModel>().valueOr({});
    // The favourites were written first, before the damaged range, so all 30 are kept, and their
    // streams with them.
    QCOMPARE(favorites.size(), 30);
    QCOMPARE(favorites.last()->streams().value_or(QList<StreamLocalModelPtr>()).value(0)->url(),
             QStringLiteral("http://127.0.0.1/29"));

    // The fresh store holds them: the next start opens it as it is.
    store.reset();
    std::unique_ptr<ModelContainer> restarted = ModelContainer::openOrRecover(storePath);
    QVERIFY(restarted);
    QCOMPARE(restarted->startCondition(), ModelContainer::StartCondition::opened);
    QCOMPARE(restarted->mainContext().fetch<RadioUserItemModel>().valueOr({}).size(), stations.size());
    QCOMPARE(QDir(dataHome.filePath(QStringLiteral("pellarin")))
                 .entryList({QStringLiteral("pellarin.store.sqlite.corrupt-*")}, QDir::Files)
                 .size(),
             1);
}

void DataStoreContainerTest::salvageEndsWhateverPagesAreDamaged_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("stations");
    QTest::addColumn<int>("favorites");
    // Pages 6 to 8 at 4096 bytes a page.
    QTest::newRow("bytes 20,480 to 32,767: the roots of three tables")
        << QStringLiteral("first pages") << 3000 << 0;
    QTest::newRow("the first table's root") << QStringLiteral("first table") << 3000 << favoriteCount;
    // Its leaves are whole: they are read without it.
    QTest::newRow("the own stations' root") << QStringLiteral("stations root") << 3000 << favoriteCount;
    // Rows on pages that were freed stay gone: the table was cleared and a thousand own stations
    // added anew, and a free page still holds the rows it had (as where freed pages are not
    // overwritten).
    QTest::newRow("the own stations' root, after they were cleared")
        << QStringLiteral("stations root after clearing") << 1000 << favoriteCount;
    // -1: those on the leaves left whole.
    QTest::newRow("the own stations' root and a third of their leaves")
        << QStringLiteral("stations root and leaves") << -1 << favoriteCount;
    // Pages 2 to the last; only page 1, which holds the schema, is left whole.
    QTest::newRow("every page but the schema") << QStringLiteral("all but schema") << 0 << 0;
}

void DataStoreContainerTest::salvageEndsWhateverPagesAreDamaged()
{
    QFETCH(QString, damage);
    QFETCH(int, stations);
    QFETCH(int, favorites);
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    const int stationCount = 3000;
    writeListenerStore(storePath, stationCount);
    // The clearing case first puts an old stations leaf, as it stood before the clearing, onto a
    // page the clearing freed.
    if (damage == QLatin1String("stations root after clearing")) {
        // Read before the clearing, so the page holds some of the first of the 3000 stations.
        const QByteArray formerLeaf = pageBytes(storePath, firstLeafOf(storePath, QStringLiteral("RadioUserItemModel")));
        // Checks that firstLeafOf found a page whose first byte marks a table b-tree leaf in
        // SQLite's file format.
        QCOMPARE(formerLeaf.at(0), char(0x0d));
        auto opened = ModelContainer::open(storePath);
        QVERIFY(opened);
        // Deleted with raw SQL on the container's own connection, which goes round the model code.
        QSqlQuery clear(QSqlDatabase::database(opened.value()->connectionName()));
        QVERIFY(clear.exec(QStringLiteral("DELETE FROM RadioUserItemModel")));
        // Ends the statement before the context saves on the same connection.
        clear.finish();
        ModelContext &context = opened.value()->mainContext();
        for (int index = 0; index < 1000; ++index) {
            auto station = std::make_shared<RadioUserItemModel>();
            station->setName(QStringLiteral("added anew %1").arg(index));
            context.insert(station);
        }
        QVERIFY(context.save());
        // The container is closed before the file is written to from outside.
        opened.value().reset();
        // The old leaf goes onto the first free page. Its rows of the cleared stations now sit in
        // the file on a page that no tree reaches, and the test expects them not to come back.
        writePage(storePath, firstFreePage(storePath), formerLeaf);
    }
    const QHash<QString, qint64> roots = rootPages(storePath);
    const qint64 pages = pageCount(storePath);
    // The stations' root must lie in the first 20 pages, before the pages its rows fill.
    QVERIFY(roots.value(QStringLiteral("RadioUserItemModel")) < 20);
    QVERIFY2(pages > 50, qPrintable(QString::number(pages)));
    if (damage == QLatin1String("first pages")) {
        // As a tester found it: three tables' roots, the favourites' and their streams' among them.
        const QList<qint64> damagedRoots{roots.value(QStringLiteral("HistoryModel")),
                                         roots.value(QStringLiteral("FavoriteLocalModel")),
                                         roots.value(QStringLiteral("StreamLocalModel"))};
        // Checks the layout writeListenerStore gives, so the damage hits these three roots and
        // nothing else.
        QCOMPARE(damagedRoots, (QList<qint64>{6, 7, 8}));
        damagePages(storePath, 6, 8);
    } else if (damage == QLatin1String("first table")) {
        // The searches' root is expected at page 2, right after page 1.
        QCOMPARE(roots.value(QStringLiteral("SearchHistoryModel")), 2);
        damagePages(storePath, 2, 2);
    } else if (damage.startsWith(QLatin1String("stations root")) && !damage.endsWith(QLatin1String("leaves"))) {
        const qint64 root = roots.value(QStringLiteral("RadioUserItemModel"));
        damagePages(storePath, root, root);
    } else if (damage == QLatin1String("stations root and leaves")) {
        // A stretch of pages in the middle of the own stations' leaves too.
        const qint64 root = roots.value(QStringLiteral("RadioUserItemModel"));
        // The middle third of the pages after the root. With root 10 and 310 pages that is pages
        // 110 to 210.
        const qint64 first = root + (pages - root) / 3;
        const qint64 last = root + (pages - root) * 2 / 3;
        // Counted before the damage: exactly these rows, the ones on leaves outside the range, are
        // expected back.
        stations = rowsOnLeavesOutside(storePath, QStringLiteral("RadioUserItemModel"), first, last);
        QVERIFY(stations > stationCount / 2 && stations < stationCount * 3 / 4);
        damagePages(storePath, root, root);
        damagePages(storePath, first, last);
    } else {
        // All pages but page 1: nothing is left to salvage, so the file is only set aside for a
        // fresh store.
        damagePages(storePath, 2, pages);
    }

    // Each step is a page read or a row written: every page is read at most three times (walked
    // or read among those no tree reaches, and twice as part of an overflow chain), every row
    // written once. A salvage that loops (it did from the smallest key) is stopped past that bound.
    const qint64 rowsInFile = 5 + 2 * favoriteCount + stationCount;
    // Rows plus three reads per page. 3065 rows and 400 pages allow 4265 steps.
    SalvageStepBudget budget(rowsInFile + 3 * pages);
    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath, budget.control());
    QVERIFY(store);
    // Fails with the step count when the salvage went past its bound, where stopping it is what
    // ended it.
    QVERIFY2(budget.held(), qPrintable(QStringLiteral("%1 steps, %2 pages").arg(budget.steps).arg(pages)));
    // Any row kept makes it a salvage; with none, the file is only set aside.
    QCOMPARE(store->startCondition(), stations + favorites > 0 ? ModelContainer::StartCondition::salvagedDamaged
                                                                : ModelContainer::StartCondition::setAsideDamaged);
    const auto salvaged = store->mainContext().fetch<RadioUserItemModel>().valueOr({});
    QCOMPARE(salvaged.size(), stations);
    if (damage == QLatin1String("stations root after clearing"))
        QCOMPARE(salvaged.last()->name(), QStringLiteral("added anew 999"));
    QCOMPARE(countOf<FavoriteLocalModel>(*store), favorites);
    // Each favourite has one stream, so the two counts match.
    QCOMPARE(countOf<StreamLocalModel>(*store), favorites);
    // In every case exactly one copy of the damaged file is set aside.
    QCOMPARE(setAsideBeside(storePath).size(), 1);
}

void DataStoreContainerTest::salvageStoppedPartWayLeavesTheDamagedFileForTheNextStart_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("at the first step") << QStringLiteral("first");
    QTest::newRow("half way") << QStringLiteral("middle");
    QTest::newRow("at the last step") << QStringLiteral("last");
}

void DataStoreContainerTest::salvageStoppedPartWayLeavesTheDamagedFileForTheNextStart()
{
    QFETCH(QString, where);
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    const int stationCount = 600;
    writeListenerStore(storePath, stationCount);
    // In this layout pages 6 to 8 hold three tables' roots, as in the first-pages case.
    damagePages(storePath, 6, 8);
    const QByteArray damaged = fileDigest(storePath);

    // How many steps the whole salvage takes, on a copy.
    qint64 allSteps = 0;
    {
        QTemporaryDir other;
        const QString copy = other.filePath(QStringLiteral("store.sqlite"));
        // A full salvage of a copy counts the steps, so the stop points can be picked from within
        // that count.
        QVERIFY(QFile::copy(storePath, copy));
        DamagedStore::SalvageControl counting;
        counting.onStep = [&allSteps] { ++allSteps; };
        std::unique_ptr<ModelContainer> whole = ModelContainer::openOrRecover(copy, counting);
        QVERIFY(whole);
        QCOMPARE(countOf<RadioUserItemModel>(*whole), stationCount);
    }
    // More steps than stations: there is at least one step per row.
    QVERIFY(allSteps > stationCount);
    // Stops at step 1, at half the total, or at the last step. A salvage of 1400 steps stops at 1,
    // 700 or 1400.
    const qint64 stopAt = where == QLatin1String("first") ? 1 : where == QLatin1String("middle") ? allSteps / 2 : allSteps;

    qint64 steps = 0;
    qint64 stepsAfterTheStop = 0;
    std::atomic<bool> stop{false};
    DamagedStore::SalvageControl control;
    control.stop = &stop;
    // Counts any step taken after stop is set; the salvage must take none.
    control.onStep = [&] {
        if (stop)
            ++stepsAfterTheStop;
        if (++steps == stopAt)
            stop = true;
    };
    {
        std::unique_ptr<ModelContainer> cut = ModelContainer::openOrRecover(storePath, control);
        QVERIFY(cut);
        // A stopped salvage ends in the interrupted condition, not as a salvaged store.
        QCOMPARE(cut->startCondition(), ModelContainer::StartCondition::interrupted);
        QCOMPARE(steps, stopAt);
        QCOMPARE(stepsAfterTheStop, 0);
        // Nothing the program might still do before it ends reaches the disk.
        cut->mainContext().insert(std::make_shared<SearchHistoryModel>(QStringLiteral("before the end")));
        // This save lands in memory. The store can't move to its file, so the damaged file is kept
        // for the next start.
        QVERIFY(cut->mainContext().save());
        QVERIFY(cut->isInMemory());
        QVERIFY(!cut->canMoveToFile());
    }
    // The damaged file, byte for byte, with no copy set aside and nothing left beside it.
    QCOMPARE(fileDigest(storePath), damaged);
    QCOMPARE(leftoversBeside(storePath), QStringList());
    QCOMPARE(setAsideBeside(storePath), QStringList());

    // The next start reads it again, and says so.
    std::unique_ptr<ModelContainer> again = ModelContainer::openOrRecover(storePath);
    QVERIFY(again);
    QCOMPARE(again->startCondition(), ModelContainer::StartCondition::salvagedDamaged);
    QCOMPARE(countOf<RadioUserItemModel>(*again), stationCount);
    // 5 searches: the one inserted after the stop never reached the file.
    QCOMPARE(countOf<SearchHistoryModel>(*again), 5);
    QCOMPARE(fileDigest(again->setAsidePath()), damaged);
}

void DataStoreContainerTest::salvageKilledPartWayIsDoneAgainAtTheNextStart_data()
{
    QTest::addColumn<int>("step");
    QTest::newRow("at the first step") << 1;
    // Step 400 falls among the steps for the 600 stations.
    QTest::newRow("half way through the own stations") << 400;
}

void DataStoreContainerTest::salvageKilledPartWayIsDoneAgainAtTheNextStart()
{
    QFETCH(int, step);
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    const int stationCount = 600;
    writeListenerStore(storePath, stationCount);
    damagePages(storePath, 6, 8);
    const QByteArray damaged = fileDigest(storePath);

    // Killed on the way: what it was building is left beside the store.
    const ChildResult killed =
        runSelf(QString::fromLatin1(killedInSalvageArgument), dataHome.path(), {QString::number(step)});
    // -1: the child did not exit normally; it was killed.
    QCOMPARE(killed.exitCode, -1);
    // The killed salvage's unfinished new file stays beside the store.
    QVERIFY2(!leftoversBeside(storePath).isEmpty(), qPrintable(killed.output));
    QCOMPARE(fileDigest(storePath), damaged);

    // The next start finds the damaged file, reads it again and says so; the leftovers go.
    const ChildResult again = runSelf(QString::fromLatin1(openSharedArgument), dataHome.path());
    QCOMPARE(again.exitCode, 0);
    // The next start salvages again; the 5 searches counted are those from before the child's own
    // insert.
    QCOMPARE(again.lastLine(), QStringLiteral("salvagedDamaged 5 written"));
    QCOMPARE(leftoversBeside(storePath), QStringList());
    const QStringList aside = setAsideBeside(storePath);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(fileDigest(QFileInfo(storePath).absolutePath() + QLatin1Char('/') + aside.first()), damaged);
    auto opened = ModelContainer::open(storePath);
    QVERIFY(opened);
    QCOMPARE(countOf<RadioUserItemModel>(*opened.value()), stationCount);
}

void DataStoreContainerTest::startCutBeforeTheSalvagedStoreTookItsPlaceKeepsOneCopyAside()
{
    // Where a start was killed between keeping the damaged file aside (a second name) and putting
    // the salvaged store in its place.
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    writeListenerStore(storePath, 300);
    damagePages(storePath, 6, 8);
    const QByteArray damaged = fileDigest(storePath);
    // A set-aside name made by the test, as a start cut short would have left it.
    const QString keptBefore = storePath + QStringLiteral(".corrupt-20260101T000000000Z");
    // A hard link: the same damaged file under both names, as after the first step of setting it
    // aside.
    QCOMPARE(::link(QFile::encodeName(storePath).constData(), QFile::encodeName(keptBefore).constData()), 0);
    QFile leftover(storePath + QStringLiteral(".new"));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    // A stale .new file, one page of filler bytes, as a cut-short build leaves.
    leftover.write(QByteArray(pageSize, char(0x11)));
    leftover.close();

    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
    QVERIFY(store);
    QCOMPARE(store->startCondition(), ModelContainer::StartCondition::salvagedDamaged);
    QCOMPARE(countOf<RadioUserItemModel>(*store), 300);
    // The set-aside name already there is used, and no second copy is made.
    QCOMPARE(store->setAsidePath(), keptBefore);
    QCOMPARE(setAsideBeside(storePath), QStringList{QFileInfo(keptBefore).fileName()});
    QCOMPARE(fileDigest(keptBefore), damaged);
    QCOMPARE(leftoversBeside(storePath), QStringList());
}

void DataStoreContainerTest::damagedStoreOnAnUnwritableDiskReachesItsFileOnceItCan_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("bySave");
    QTest::newRow("read-only disk, moved at the next save") << QStringLiteral("readonly") << true;
    QTest::newRow("read-only disk, moved by the retry") << QStringLiteral("readonly") << false;
    QTest::newRow("full disk, moved at the next save") << QStringLiteral("full") << true;
    // The new store can be made, but not all of its rows written.
    QTest::newRow("nearly full disk, moved at the next save") << QStringLiteral("nearly full") << true;
}

void DataStoreContainerTest::damagedStoreOnAnUnwritableDiskReachesItsFileOnceItCan()
{
    QFETCH(QString, fault);
    QFETCH(bool, bySave);
    // A larger small file system, made with 4096 as its size, so that a 5000-station store fits on
    // it.
    TestSupport::SmallFileSystem disk(4096);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNotMounted()));
    const QString storePath = disk.path() + QStringLiteral("/pellarin/pellarin.store.sqlite");
    const bool nearlyFull = fault == QLatin1String("nearly full");
    // A store whose rows take more than the room left on a nearly full disk.
    const int stationCount = nearlyFull ? 5000 : 600;
    writeListenerStore(storePath, stationCount);
    damagePages(storePath, 6, 8);
    const QByteArray damaged = fileDigest(storePath);
    // The store must be over 400 KiB, the size the nearly-full case is built on.
    if (nearlyFull)
        QVERIFY(QFileInfo(storePath).size() > 400 * 1024);
    if (fault == QLatin1String("full"))
        disk.fill();
    else if (nearlyFull)
        disk.fill(200 * 1024);
    else
        QVERIFY(disk.makeReadOnly());

    const int sessionCount = 50;
    {
        std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
        QVERIFY(store);
        // Salvaged into memory: the damaged file can't be replaced, so it stays in place and no
        // copy is set aside.
        QCOMPARE(store->startCondition(), ModelContainer::StartCondition::damagedInMemory);
        QCOMPARE(store->condition(), ModelContainer::StartCondition::damagedInMemory);
        QVERIFY(store->isInMemory());
        // Every station is read; the damage at pages 6 to 8 hit other tables' roots.
        QCOMPARE(countOf<RadioUserItemModel>(*store), stationCount);
        // The damaged file stays where it was, and nothing was left beside it.
        QCOMPARE(fileDigest(storePath), damaged);
        QCOMPARE(setAsideBeside(storePath), QStringList());
        QCOMPARE(leftoversBeside(storePath), QStringList());
        ModelContext &context = store->mainContext();
        QSignalSpy moved(store.get(), &ModelContainer::movedToFile);
        for (int index = 0; index < sessionCount; ++index) {
            auto station = std::make_shared<RadioUserItemModel>();
            station->setName(QStringLiteral("added in the session %1").arg(index));
            context.insert(station);
        }
        QVERIFY(context.save());
        QVERIFY(store->isInMemory());
        QCOMPARE(moved.size(), 0);
        // The session's save changes nothing on disk while the fault lasts.
        QCOMPARE(fileDigest(storePath), damaged);

        if (fault == QLatin1String("readonly"))
            QVERIFY(disk.makeWritable());
        else
            disk.freeSpace();
        if (bySave) {
            context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("once it could")));
            QVERIFY(context.save());
            QCOMPARE(moved.size(), 1);
        } else {
            store->setFileRetryInterval(std::chrono::milliseconds(20));
            QVERIFY(moved.wait());
        }
        QVERIFY(!store->isInMemory());
        // condition, unlike startCondition, follows the move, and now reads salvagedDamaged.
        QCOMPARE(store->condition(), ModelContainer::StartCondition::salvagedDamaged);
        // The damaged file is set aside only at the move, byte for byte.
        QCOMPARE(fileDigest(store->setAsidePath()), damaged);
        QCOMPARE(setAsideBeside(storePath).size(), 1);
        QCOMPARE(leftoversBeside(storePath), QStringList());
    }

    // The salvaged rows and the session's changes are all in the file.
    std::unique_ptr<ModelContainer> restarted = ModelContainer::openOrRecover(storePath);
    QVERIFY(restarted);
    QCOMPARE(restarted->startCondition(), ModelContainer::StartCondition::opened);
    const auto stations = restarted->mainContext().fetch<RadioUserItemModel>().valueOr({});
    // The salvaged stations first, then the ones added in the session.
    QCOMPARE(stations.size(), stationCount + sessionCount);
    QCOMPARE(stations.first()->name(), QStringLiteral("own station 0 ").repeated(4));
    QCOMPARE(stations.last()->name(), QStringLiteral("added in the session %1").arg(sessionCount - 1));
    // 5 searches salvaged, plus the one saved on the bySave path.
    QCOMPARE(countOf<SearchHistoryModel>(*restarted), bySave ? 6 : 5);
}

void DataStoreContainerTest::leftoversOfAWriteCutShortAreClearedAtStart_data()
{
    QTest::addColumn<bool>("withStore");
    QTest::newRow("beside the store") << true;
    QTest::newRow("with no store yet") << false;
}

void DataStoreContainerTest::leftoversOfAWriteCutShortAreClearedAtStart()
{
    QFETCH(bool, withStore);
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    QVERIFY(QDir().mkpath(QFileInfo(storePath).absolutePath()));
    if (withStore)
        writeStoreWithHistory(storePath, 3);
    const QByteArray before = fileDigest(storePath);
    // What a copy killed half way leaves: the new file, cut short, and its journal.
    for (const QString &name : {QStringLiteral(".new"), QStringLiteral(".new-journal")}) {
        QFile leftover(storePath + name);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write(QByteArray(3 * pageSize, char(0x11)));
    }

    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
    QVERIFY(store);
    // Leftovers alone are not damage: the start opens normally, with a store or without one.
    QCOMPARE(store->startCondition(), ModelContainer::StartCondition::opened);
    QCOMPARE(leftoversBeside(storePath), QStringList());
    QCOMPARE(countOf<SearchHistoryModel>(*store), withStore ? 3 : 0);
    // The store's bytes are untouched by the clearing of leftovers.
    if (withStore)
        QCOMPARE(fileDigest(storePath), before);
}

void DataStoreContainerTest::storeSqliteDoesNotTakeIsSalvagedAndWrittenAgain_data()
{
    QTest::addColumn<QString>("damage");
    // Whether the salvage may still take the file's schema for sound: then it names no table.
    QTest::addColumn<bool>("schemaKept");
    QTest::newRow("schema format 5 (header byte 47): unsupported file format") << QStringLiteral("schema format")
                                                                                << true;
    QTest::newRow("write version 3 (header byte 18): opened read-only") << QStringLiteral("write version") << true;
    // With the header string changed, the schema cannot be trusted as sound, so which tables lost
    // rows is not checked.
    QTest::newRow("the header's string: not a database") << QStringLiteral("header string") << false;
    QTest::newRow("a schema row that does not parse: malformed schema") << QStringLiteral("schema row") << true;
}

void DataStoreContainerTest::storeSqliteDoesNotTakeIsSalvagedAndWrittenAgain()
{
    // The file holds every row intact: only what SQLite reads first says otherwise.
    QFETCH(QString, damage);
    QFETCH(bool, schemaKept);
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    const int stationCount = 300;
    writeListenerStore(storePath, stationCount);
    // Each case changes only what SQLite reads first: one header byte, or one schema row.
    if (damage == QLatin1String("schema format"))
        setHeaderByte(storePath, 47, 5);
    else if (damage == QLatin1String("write version"))
        setHeaderByte(storePath, 18, 3);
    else if (damage == QLatin1String("header string"))
        setHeaderByte(storePath, 3, 'X');
    else
        QVERIFY(StoreFixture::execOutsideOn(
            storePath, {QStringLiteral("PRAGMA writable_schema = ON"),
                        QStringLiteral("INSERT INTO sqlite_master VALUES ('table', 'broken', 'broken', 0, "
                                       "'CREATE TABLE broken (')")}));
    const QByteArray damaged = fileDigest(storePath);

    QStringList expectedSearches;
    {
        std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
        QVERIFY(store);
        // Salvaged into a new file on disk, not kept in memory.
        QCOMPARE(store->startCondition(), ModelContainer::StartCondition::salvagedDamaged);
        QVERIFY(!store->isInMemory());
        QCOMPARE(setAsideBeside(storePath).size(), 1);
        QCOMPARE(fileDigest(store->setAsidePath()), damaged);
        const auto stations = store->mainContext().fetch<RadioUserItemModel>().valueOr({});
        QCOMPARE(stations.size(), stationCount);
        QCOMPARE(stations.last()->name(), QStringLiteral("own station %1 ").arg(stationCount - 1).repeated(4));
        const auto favorites = store->mainContext().fetch<FavoriteLocalModel>().valueOr({});
        QCOMPARE(favorites.size(), favoriteCount);
        QCOMPARE(favorites.last()->streams().value_or(QList<StreamLocalModelPtr>()).value(0)->url(),
                 QStringLiteral("http://127.0.0.1/%1").arg(favoriteCount - 1));
        if (schemaKept)
            QCOMPARE(store->tablesMissingRows(), QStringList());
        addSearches(store->mainContext(), QStringLiteral("added after the salvage"), 3);
        QVERIFY(store->mainContext().save());
        expectedSearches = searchTexts(store->mainContext());
    }
    // 5 searches salvaged and 3 added make 8.
    QCOMPARE(expectedSearches.size(), 8);

    // What was added went to the file: the next start opens it as it is.
    std::unique_ptr<ModelContainer> restarted = ModelContainer::openOrRecover(storePath);
    QVERIFY(restarted);
    QCOMPARE(restarted->startCondition(), ModelContainer::StartCondition::opened);
    QCOMPARE(searchTexts(restarted->mainContext()), expectedSearches);
    QCOMPARE(countOf<RadioUserItemModel>(*restarted), stationCount);
    QCOMPARE(setAsideBeside(storePath).size(), 1);
}

void DataStoreContainerTest::storeInUseForAMomentIsTriedAgainAndNeverSetAside_data()
{
    QTest::addColumn<QString>("fault");
    // How the fault ends: it has passed by the second try, or lasts through every try, or lasts
    // until a quit is asked for after the first try.
    QTest::addColumn<QString>("ending");
    // The rows the store in memory shows when it lasts: what another program's lock lets be read.
    QTest::addColumn<int>("readableStations");
    const QString writeLock = QStringLiteral("BEGIN IMMEDIATE");
    const QString exclusiveLock = QStringLiteral("BEGIN EXCLUSIVE");
    const QString reads = QStringLiteral("reads");
    QTest::newRow("another program's write lock, released") << writeLock << QStringLiteral("passes") << 0;
    QTest::newRow("another program's exclusive lock, released") << exclusiveLock << QStringLiteral("passes") << 0;
    QTest::newRow("failed reads that pass") << reads << QStringLiteral("passes") << 0;
    // A write lock still lets another connection read, so all 100 stations show. Under an
    // exclusive lock or failing reads, none show.
    QTest::newRow("another program's write lock, held") << writeLock << QStringLiteral("lasts") << 100;
    QTest::newRow("another program's exclusive lock, held") << exclusiveLock << QStringLiteral("lasts") << 0;
    QTest::newRow("failed reads that last") << reads << QStringLiteral("lasts") << 0;
    QTest::newRow("another program's write lock, a quit asked for") << writeLock << QStringLiteral("quit") << 0;
    QTest::newRow("failed reads, a quit asked for") << reads << QStringLiteral("quit") << 0;
}

void DataStoreContainerTest::storeInUseForAMomentIsTriedAgainAndNeverSetAside()
{
    QFETCH(QString, fault);
    QFETCH(QString, ending);
    QFETCH(int, readableStations);
    const bool passes = ending == QLatin1String("passes");
    const bool quit = ending == QLatin1String("quit");
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    const int stationCount = 100;
    writeListenerStore(storePath, stationCount);
    const QByteArray before = fileDigest(storePath);

    // Either a lock held by another connection or failing reads, never both.
    std::optional<TestSupport::HeldStoreLock> lock;
    std::optional<FailingReads> reads;
    if (fault == QLatin1String("reads")) {
        reads.emplace();
        reads->failing = true;
    } else {
        // The row's fault text, one of the two BEGIN statements, is handed to the lock.
        lock.emplace(storePath, fault.toLatin1().constData());
        QVERIFY(lock->isHeld());
    }
    // Ends whichever fault is set. It may run twice, once below for a lasting fault and again
    // before the restart.
    const auto endFault = [&] {
        if (lock)
            lock->release();
        if (reads)
            reads->failing = false;
    };
    // Three tries with no waits and no busy timeout, so the test runs fast. beforeNextTry runs
    // between tries with the number made so far.
    StoreOpenTries tries;
    tries.count = 3;
    tries.wait = std::chrono::milliseconds(0);
    tries.busyTimeout = std::chrono::milliseconds(0);
    int triesMade = 0;
    std::atomic<bool> stop{false};
    DamagedStore::SalvageControl control;
    control.stop = &stop;
    // Between tries, the passing fault ends after the first try, and the quit case sets stop after
    // it.
    tries.beforeNextTry = [&](int made) {
        triesMade = made;
        if (passes)
            endFault();
        if (quit)
            stop = true;
    };
    // Warnings are captured only around the open, so the checks see its messages alone.
    TestSupport::CapturedWarnings::list().clear();
    TestSupport::CapturedWarnings::install();
    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath, control, tries);
    TestSupport::CapturedWarnings::uninstall();
    const QString warnings = TestSupport::CapturedWarnings::text();
    QVERIFY(store);
    QCOMPARE(setAsideBeside(storePath), QStringList());
    QCOMPARE(store->startCondition(), passes ? ModelContainer::StartCondition::opened
                                      : quit ? ModelContainer::StartCondition::interrupted
                                             : ModelContainer::StartCondition::unavailableInMemory);
    // Every case makes at least one more try, and says so.
    QVERIFY2(warnings.contains(QStringLiteral("is tried again (1 of 3 tries made)")), qPrintable(warnings));

    QStringList expectedSearches = searchTexts(store->mainContext());
    if (passes) {
        // The fault passed after the first try, and the second try opened the store.
        QCOMPARE(triesMade, 1);
        QVERIFY(!store->isInMemory());
        QCOMPARE(countOf<RadioUserItemModel>(*store), stationCount);
        addSearches(store->mainContext(), QStringLiteral("added once it could be opened"), 2);
        QVERIFY(store->mainContext().save());
        expectedSearches = searchTexts(store->mainContext());
        // The 5 searches plus 2: 7.
        QCOMPARE(expectedSearches.size(), 7);
    } else {
        // A quit stops after the first try. A lasting fault runs every try, with the hook called
        // count - 1 times between them, here 2.
        QCOMPARE(triesMade, quit ? 1 : tries.count - 1);
        QVERIFY2(warnings.contains(quit ? QStringLiteral("Opening the store was stopped")
                                        : QStringLiteral("nothing is written to it")),
                 qPrintable(warnings));
        QVERIFY(store->isInMemory());
        QCOMPARE(countOf<RadioUserItemModel>(*store), readableStations);
        // The changes of this run live in memory; the file, free again, is never written over.
        endFault();
        addSearches(store->mainContext(), QStringLiteral("kept for this run"), 2);
        QVERIFY(store->mainContext().save());
        // A store that never reached its file can't move to it, even once the fault has ended.
        QVERIFY(!store->canMoveToFile());
        QVERIFY(!store->moveToFile());
        store.reset();
        QCOMPARE(fileDigest(storePath), before);
        QCOMPARE(leftoversBeside(storePath), QStringList());
        // Only the 5 searches the listener store was written with.
        expectedSearches = QStringList();
        for (int index = 0; index < 5; ++index)
            expectedSearches.append(QStringLiteral("search %1").arg(index));
    }
    endFault();
    store.reset();
    // The failing file system goes before the restart, so the restart opens through the default
    // one.
    reads.reset();

    // The next start finds every row the file held, and what was written to it.
    std::unique_ptr<ModelContainer> restarted = ModelContainer::openOrRecover(storePath);
    QVERIFY(restarted);
    QCOMPARE(restarted->startCondition(), ModelContainer::StartCondition::opened);
    QCOMPARE(countOf<RadioUserItemModel>(*restarted), stationCount);
    QCOMPARE(countOf<FavoriteLocalModel>(*restarted), favoriteCount);
    QCOMPARE(searchTexts(restarted->mainContext()), expectedSearches);
    QCOMPARE(setAsideBeside(storePath), QStringList());
}

void DataStoreContainerTest::deletedRowsOfAnEarlierVersionAreClearedAtTheFirstStart_data()
{
    QTest::addColumn<int>("mark");
    // The disk has room for the store's writes but not for its rewrite at the first start.
    QTest::addColumn<bool>("diskTooFull");
    QTest::newRow("no mark") << 0 << false;
    // A nonzero application id, compared only as a mark.
    QTest::newRow("the mark of a version that cleared only stores with free pages") << 0x506c6e31 << false;
    QTest::newRow("no mark, on a disk too full for the rewrite at the first start") << 0 << true;
}

void DataStoreContainerTest::deletedRowsOfAnEarlierVersionAreClearedAtTheFirstStart()
{
    QFETCH(int, mark);
    QFETCH(bool, diskTooFull);
    QTemporaryDir dataHome;
    std::optional<TestSupport::SmallFileSystem> disk;
    if (diskTooFull) {
        disk.emplace(1024);
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->whyNotMounted()));
    }
    // Either on the small disk or in a plain temporary folder.
    const QString storePath = (disk ? disk->path() : dataHome.path()) + QStringLiteral("/pellarin/pellarin.store.sqlite");
    // A store of some size, for the disk that is too full to hold its rewrite.
    writeStoreWithHistory(storePath, 1000);
    const int stationCount = 60;
    {
        auto created = ModelContainer::open(storePath);
        QVERIFY(created);
        ModelContext &context = created.value()->mainContext();
        for (int index = 0; index < stationCount; ++index) {
            auto station = std::make_shared<RadioUserItemModel>();
            // Every fifth station (indexes 2, 7, 12 and on to 57) is named for deletion later: 12
            // of the 60.
            station->setName(index % 5 == 2 ? QStringLiteral("deleted-station-%1").arg(index)
                                            : QStringLiteral("kept-station-%1").arg(index));
            context.insert(station);
        }
        QVERIFY(context.save());
    }
    // An earlier version deleted every fifth station without secure delete, and freed no page.
    QVERIFY(StoreFixture::execOutsideOn(
        storePath, {QStringLiteral("PRAGMA secure_delete = OFF"),
                    QStringLiteral("PRAGMA application_id = %1").arg(mark),
                    QStringLiteral("DELETE FROM RadioUserItemModel WHERE name LIKE 'deleted-station-%'")}));
    // No free pages: the deleted rows' bytes stay on live pages, where only a rewrite of the file
    // removes them.
    QCOMPARE(StoreFixture::querySingleValueOn(storePath, QStringLiteral("PRAGMA freelist_count")).toInt(), 0);
    // The deleted names are still in the raw file.
    QVERIFY(fileHolds(storePath, "deleted-station-"));

    if (disk) {
        // Room for a change's journal, not for the rewrite's, which holds every page.
        QVERIFY(QFileInfo(storePath).size() > 64 * 1024);
        disk->fill(32 * 1024);
        TestSupport::CapturedWarnings::list().clear();
        TestSupport::CapturedWarnings::install();
        {
            std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
            QVERIFY(store);
            QCOMPARE(store->startCondition(), ModelContainer::StartCondition::opened);
            // 48 stations: the 60 less the 12 deleted.
            QCOMPARE(countOf<RadioUserItemModel>(*store), stationCount * 4 / 5);
        }
        TestSupport::CapturedWarnings::uninstall();
        // The start goes on without the clearing and says why.
        QVERIFY2(TestSupport::CapturedWarnings::text().contains(QStringLiteral("Cannot clear the store's deleted rows")),
                 qPrintable(TestSupport::CapturedWarnings::text()));
        // Not marked: the next start tries again.
        QCOMPARE(StoreFixture::querySingleValueOn(storePath, QStringLiteral("PRAGMA application_id")).toInt(), mark);
        disk->freeSpace();
    }

    {
        std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
        QVERIFY(store);
        QCOMPARE(store->startCondition(), ModelContainer::StartCondition::opened);
        QCOMPARE(countOf<RadioUserItemModel>(*store), stationCount * 4 / 5);
    }
    // After this start the deleted names are gone from the raw file, and the kept ones are still
    // there.
    QVERIFY(!fileHolds(storePath, "deleted-station-"));
    QVERIFY(fileHolds(storePath, QStringLiteral("kept-station-%1").arg(stationCount - 1).toUtf8()));
    QCOMPARE(leftoversBeside(storePath), QStringList());

    // Once: the next start finds the store as it left it.
    const QByteArray cleared = fileDigest(storePath);
    std::unique_ptr<ModelContainer> restarted = ModelContainer::openOrRecover(storePath);
    QVERIFY(restarted);
    QCOMPARE(countOf<RadioUserItemModel>(*restarted), stationCount * 4 / 5);
    restarted.reset();
    // A later start leaves the file byte for byte as it was: the clearing runs once.
    QCOMPARE(fileDigest(storePath), cleared);
}

// The folder's entries with what each is (file, folder, link, other), sorted by name.
QStringList entriesOf(const QString &folder)
{
    // Hidden and system entries are listed too, so a socket, a pipe or a link shows up.
    QStringList entries;
    const QFileInfoList infos = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : infos) {
        // Link is tested first, so that a link to a device or folder is reported as a link and not
        // by what it points to.
        const QString what = info.isSymLink() ? QStringLiteral("link")
                             : info.isDir()   ? QStringLiteral("folder")
                             : info.isFile()  ? QStringLiteral("file")
                                              : QStringLiteral("other");
        entries.append(info.fileName() + QLatin1Char(' ') + what);
    }
    return entries;
}

void DataStoreContainerTest::whatIsNotAFileIsNeverOpenedNorTouched_data()
{
    // Where it stands (beside the store's path: "" for the store itself), and what it is.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("what");
    QTest::newRow("a named pipe at the store") << QString() << QStringLiteral("a named pipe (FIFO)");
    QTest::newRow("a socket at the store") << QString() << QStringLiteral("a socket");
    QTest::newRow("a link to /dev/null at the store") << QString() << QStringLiteral("a device");
    QTest::newRow("a named pipe at the journal")
        << QStringLiteral("-journal") << QStringLiteral("a named pipe (FIFO)");
    QTest::newRow("a named pipe at the write-ahead log")
        << QStringLiteral("-wal") << QStringLiteral("a named pipe (FIFO)");
    // SQLite would take a folder there for a journal it cannot read, and fail every read.
    QTest::newRow("a folder at the journal") << QStringLiteral("-journal") << QStringLiteral("a folder");
    QTest::newRow("a folder at the write-ahead log") << QStringLiteral("-wal") << QStringLiteral("a folder");
}

void DataStoreContainerTest::whatIsNotAFileIsNeverOpenedNorTouched()
{
    QFETCH(QString, suffix);
    QFETCH(QString, what);
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    const QString folder = QFileInfo(storePath).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    // A store is written only when the odd entry stands beside it; at the store's own path there
    // is no store.
    if (!suffix.isEmpty())
        writeStoreWithHistory(storePath, 3);
    const QString special = storePath + suffix;
    const QByteArray encoded = QFile::encodeName(special);
    int socketHandle = -1;
    if (what.contains(QLatin1String("pipe"))) {
        // A named pipe that only the owner can read and write.
        QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
    } else if (what.contains(QLatin1String("folder"))) {
        QVERIFY(QDir().mkdir(special));
    } else if (what.contains(QLatin1String("socket"))) {
        socketHandle = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The path must fit in sun_path with room for a terminating zero, which the zeroed address
        // supplies.
        QVERIFY(size_t(encoded.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        // Binding makes the socket entry at the path. The handle stays open until the child has
        // run.
        QCOMPARE(::bind(socketHandle, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    } else {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), special));
    }
    const QStringList before = entriesOf(folder);
    // No store digest when the odd entry stands at the store's own path.
    const QByteArray storeBefore = suffix.isEmpty() ? QByteArray() : fileDigest(storePath);

    // The whole start, as the program makes it: were anything opened, the child would wait for a
    // writer of the pipe for ever (and be ended by the runner's time-out).
    const ChildResult result = runSelf(QString::fromLatin1(openSharedArgument), dataHome.path());
    if (socketHandle >= 0)
        ::close(socketHandle);
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    // The store lives in memory for the run, as for a file in use, and takes a change.
    QCOMPARE(result.lastLine(), QStringLiteral("unavailableInMemory 0 written"));
    QVERIFY2(result.output.contains(QStringLiteral("%1 is %2, not a file").arg(special, what)),
             qPrintable(result.output));
    // Said as what it is, at once: no try could find it gone.
    QVERIFY2(!result.output.contains(QStringLiteral("tried again")), qPrintable(result.output));
    // Nothing was made, moved, removed or written beside it.
    QCOMPARE(entriesOf(folder), before);
    if (!suffix.isEmpty())
        QCOMPARE(fileDigest(storePath), storeBefore);
}

void DataStoreContainerTest::storeFileMadeReadOnlyIsNeverWritten()
{
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    writeStoreWithHistory(storePath, 3);
    const QFileDevice::Permissions readOnly =
        QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(storePath, readOnly));
    const QByteArray before = fileDigest(storePath);
    // The mode with the current user's bits masked out. The check expects only the owner's read
    // bit: group and others lost theirs, and the owner gained no write.
    const auto modeOf = [&storePath] {
        return QFile::permissions(storePath) &
               ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    };

    // The program's start: others lose their access, the owner gains none, and the store, in memory,
    // shows what the file holds and takes a change that goes nowhere.
    const ChildResult result = runSelf(QString::fromLatin1(openSharedArgument), dataHome.path());
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QCOMPARE(result.lastLine(), QStringLiteral("inMemory 3 written"));
    QVERIFY2(result.output.contains(QStringLiteral("is read-only")), qPrintable(result.output));
    // Group and others lost read access, and the owner was given no write.
    QCOMPARE(modeOf(), QFileDevice::ReadOwner);
    QCOMPARE(fileDigest(storePath), before);

    // Nor is it replaced while it stays read-only; once its mode allows writing, the store moves there.
    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
    QVERIFY(store);
    QCOMPARE(store->startCondition(), ModelContainer::StartCondition::inMemory);
    addSearches(store->mainContext(), QStringLiteral("while read-only"), 2);
    QVERIFY(store->mainContext().save());
    // The move is refused while the file stays read-only.
    QVERIFY(!store->moveToFile());
    QCOMPARE(fileDigest(storePath), before);
    QCOMPARE(modeOf(), QFileDevice::ReadOwner);
    // Once the owner may write, the move goes through.
    QVERIFY(QFile::setPermissions(storePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(store->moveToFile());
    const QStringList expected = searchTexts(store->mainContext());
    // 3 from the file plus 2: 5.
    QCOMPARE(expected.size(), 5);
    store.reset();
    std::unique_ptr<ModelContainer> restarted = ModelContainer::openOrRecover(storePath);
    QVERIFY(restarted);
    QCOMPARE(restarted->startCondition(), ModelContainer::StartCondition::opened);
    QCOMPARE(searchTexts(restarted->mainContext()), expected);
}

void DataStoreContainerTest::lockAnotherProgramTakesWhileRunningKeepsChangesUntilItEnds_data()
{
    QTest::addColumn<bool>("exclusive");
    QTest::newRow("an exclusive lock (a backup tool)") << true;
    QTest::newRow("a reader's lock (a database browser)") << false;
}

void DataStoreContainerTest::lockAnotherProgramTakesWhileRunningKeepsChangesUntilItEnds()
{
    QFETCH(bool, exclusive);
    using Lock = TestSupport::OtherProgramLock;
    // Exclusive stands for a backup tool, reader for a database browser.
    const Lock::Kind kind = exclusive ? Lock::Kind::exclusive : Lock::Kind::reader;
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    writeStoreWithHistory(storePath, 3);
    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
    QVERIFY(store);
    QCOMPARE(store->startCondition(), ModelContainer::StartCondition::opened);
    ModelContext &context = store->mainContext();
    QStringList kept = searchTexts(context);
    QCOMPARE(kept.size(), 3);
    // The main thread's connection waits for another program's lock no longer than a frame or two.
    const auto busyTimeout = [&store] {
        QSqlQuery timeout(QSqlDatabase::database(store->connectionName(), false));
        return timeout.exec(QStringLiteral("PRAGMA busy_timeout")) && timeout.next()
                   ? timeout.value(0).toInt()
                   : -1;
    };
    const int runningTimeout = busyTimeout();
    // While running, the wait for a lock is short: between 1 and 40 ms.
    QVERIFY2(runningTimeout > 0 && runningTimeout <= 40, qPrintable(QString::number(runningTimeout)));

    QSignalSpy failures(&context, &ModelContext::saveFailed);
    QSignalSpy written(&context, &ModelContext::saved);
    TestSupport::CapturedWarnings::list().clear();
    TestSupport::CapturedWarnings::install();
    std::optional<Lock> lock(std::in_place, storePath, kind);
    QVERIFY2(lock->isHeld(), qPrintable(lock->failure()));
    // Every change while it lasts finds the store in use, and is kept: the records show it.
    for (int touch = 0; touch < 3; ++touch) {
        addSearches(context, QStringLiteral("under the lock %1").arg(touch), 1);
        // The text addSearches makes for a count of 1: the label followed by 0.
        kept.append(QStringLiteral("under the lock %1 0").arg(touch));
        const StoreResult<void> saved = context.save();
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind(), StoreError::Kind::inUse);
        QCOMPARE(context.lastSaveFailure(), StoreError::Kind::inUse);
        QCOMPARE(searchTexts(context), kept);
    }
    // One the screen says was not saved is taken back, and only that one.
    addSearches(context, QStringLiteral("refused"), 1);
    // refuse takes back the change whose save fails for the lock, so kept is unchanged. Only this
    // save emits saveFailed.
    const StoreResult<void> refused = context.save(ModelContext::WhenInUse::refuse);
    QVERIFY(!refused);
    QCOMPARE(refused.error().kind(), StoreError::Kind::inUse);
    QCOMPARE(searchTexts(context), kept);
    QCOMPARE(failures.size(), 1);
    const StoreResult<QList<std::shared_ptr<RadioUserItemModel>>> read = context.fetch<RadioUserItemModel>();
    // A reader's lock lets fetch read; an exclusive lock fails it with inUse.
    QCOMPARE(read.ok(), !exclusive);
    if (exclusive)
        QCOMPARE(read.error().kind(), StoreError::Kind::inUse);
    const auto inUseSaid = [] {
        return TestSupport::CapturedWarnings::text().count(QStringLiteral("is in use by another program"));
    };
    // Said once for the whole while, not per touch; and waited for once.
    QCOMPARE(inUseSaid(), 1);
    // While the store is in use, the connection's busy timeout drops to 0, so each save fails at
    // once instead of waiting.
    QCOMPARE(busyTimeout(), 0);
    QCOMPARE(written.size(), 0);

    // Once it is released, what was kept is written with no change to make it, and said.
    QVERIFY(lock->release());
    // The kept changes are written by themselves once the lock ends; up to 10 s are allowed for
    // it.
    QVERIFY(written.wait(10000));
    QVERIFY(!context.hasChanges());
    QVERIFY(TestSupport::CapturedWarnings::text().contains(QStringLiteral("no longer locked")));
    // The running timeout comes back once the lock is gone.
    QCOMPARE(busyTimeout(), runningTimeout);
    // A lock taken again is said again, and what it keeps is written at its end as well.
    lock.emplace(storePath, kind);
    QVERIFY2(lock->isHeld(), qPrintable(lock->failure()));
    addSearches(context, QStringLiteral("under the second lock"), 1);
    kept.append(QStringLiteral("under the second lock 0"));
    QVERIFY(!context.save());
    // The second lock is reported as a new one.
    QCOMPARE(inUseSaid(), 2);
    QVERIFY(lock->release());
    QVERIFY(written.wait(10000));
    lock.reset();
    TestSupport::CapturedWarnings::uninstall();
    // Still one failure: only the refused save ever emitted saveFailed.
    QCOMPARE(failures.size(), 1);

    store.reset();
    std::unique_ptr<ModelContainer> restarted = ModelContainer::openOrRecover(storePath);
    QVERIFY(restarted);
    QCOMPARE(searchTexts(restarted->mainContext()), kept);
}

int main(int argc, char *argv[])
{
    // argv[1] picks a child mode. The two modes that read argv[2] are sent on only when it is
    // present; otherwise the arguments go to QtTest.
    if (argc > 1 &&
        (std::strcmp(argv[1], openSharedArgument) == 0 || std::strcmp(argv[1], changeAndQuitArgument) == 0 ||
         ((std::strcmp(argv[1], killedInSalvageArgument) == 0 || std::strcmp(argv[1], keptAtQuitArgument) == 0) &&
          argc > 2)))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    DataStoreContainerTest test;
    // Lets QtTest find this file's directory for tests that look up data next to the source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datastorecontainer.moc"
