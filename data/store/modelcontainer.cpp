#include "data/store/modelcontainer.h"

#include "data/store/entityschema.h"
#include "data/store/sqlitehandle.h"
#include "data/store/sqlschema.h"
#include "data/store/storeerrorkind.h"
#include "data/store/storefiles.h"
#include "data/util/diagnostics.h"
#include "data/util/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sqlite3.h>

namespace {

StoreError sqlError(const QString &what, const QSqlError &error, const QSqlDatabase &database)
{
    return StoreError(what + QStringLiteral(": ") + error.text(), StoreErrorKind::of(error, database));
}

// Reads every page of the file, so a store whose later pages are lost or overwritten is found out
// at start rather than by the first fetch that reaches them.
StoreResult<void> checkIntegrity(QSqlDatabase &database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA quick_check(1)")))
        return sqlError(QStringLiteral("Cannot read the store"), query.lastError(), database);
    const QString verdict = query.next() ? query.value(0).toString() : QString();
    if (verdict != QLatin1String("ok"))
        return StoreError(QStringLiteral("The store is damaged: ") + verdict, StoreError::Kind::damaged);
    return {};
}

QSet<QString> existingColumns(QSqlDatabase &database, const EntitySchema &schema, QSqlError &error)
{
    QSet<QString> names;
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(SqlSchema::tableName(schema)))) {
        error = query.lastError();
        return names;
    }
    while (query.next())
        names.insert(query.value(1).toString());
    return names;
}

// Creates missing tables and adds the columns of properties an older file does not have yet.
StoreResult<void> prepareSchema(QSqlDatabase &database)
{
    if (!database.transaction())
        return sqlError(QStringLiteral("Cannot read the store"), database.lastError(), database);
    for (const EntitySchema *schema : allEntitySchemas()) {
        QStringList definitions{SqlSchema::quoted(QString::fromUtf8(SqlSchema::primaryKeyColumn)) +
                                QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT")};
        const QList<SqlSchema::Column> columns = SqlSchema::columns(*schema);
        for (const SqlSchema::Column &column : columns)
            definitions.append(SqlSchema::quoted(column.name) + QLatin1Char(' ') + column.type);
        QSqlQuery query(database);
        const QString create =
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                .arg(SqlSchema::tableName(*schema), definitions.join(QStringLiteral(", ")));
        QSqlError error;
        if (!query.exec(create))
            error = query.lastError();
        const QSet<QString> existing =
            error.isValid() ? QSet<QString>() : existingColumns(database, *schema, error);
        for (const SqlSchema::Column &column : columns) {
            if (error.isValid() || existing.contains(column.name))
                continue;
            if (!query.exec(
                    QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                        .arg(SqlSchema::tableName(*schema), SqlSchema::quoted(column.name), column.type)))
                error = query.lastError();
        }
        if (error.isValid()) {
            database.rollback();
            return sqlError(QStringLiteral("Cannot prepare the store table %1").arg(schema->name), error, database);
        }
    }
    if (!database.commit())
        return sqlError(QStringLiteral("Cannot prepare the store"), database.lastError(), database);
    return {};
}

// A store that opens but cannot be written (a read-only disk or file) would let the program run
// on with every save failing; a write that is rolled back finds that out at once.
StoreResult<void> checkWritable(QSqlDatabase &database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return sqlError(QStringLiteral("The store cannot be written"), query.lastError(), database);
    const bool written = query.exec(QStringLiteral("CREATE TABLE pellarin_write_check (x)"));
    const QSqlError error = query.lastError();
    query.exec(QStringLiteral("ROLLBACK"));
    if (!written)
        return sqlError(QStringLiteral("The store cannot be written"), error, database);
    return {};
}

// Marks, in the file's header, a store that holds no deleted row: one this program has cleared once
// and written since with SQLite's secure delete on. A version before marked a store without
// clearing it when it had no free pages (0x506c6e31), so that mark does not say it.
constexpr int clearedStoreMark = 0x506c6e32;

// SQLite leaves a deleted row's bytes where it was, on the page it freed or in the free space of
// the leaf that held it, unless secure delete is on; a salvage of a damaged store could take them
// for rows lost, and `strings` reads them. The program's connections keep secure delete on, so
// what they delete is overwritten; every store without the mark is rewritten once, free pages or
// not, unless it was made empty just now. A store that cannot be rewritten now (a nearly full
// disk) works as before and is rewritten at a later start: the mark is set only once it was.
void keepDeletedRowsCleared(QSqlDatabase &database, bool created)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next() ||
        query.value(0).toInt() == clearedStoreMark)
        return;
    query.finish();
    if (!created && !query.exec(QStringLiteral("VACUUM"))) {
        printWarning(QStringLiteral("Cannot clear the store's deleted rows: %1").arg(query.lastError().text()));
        return;
    }
    query.exec(QStringLiteral("PRAGMA application_id = %1").arg(clearedStoreMark));
}

// The store holds the listener's history, favourites and own stations: only the user may read it.
// SQLite gives its journal files the mode of the store file, so a store created 0600 keeps them
// private too; existing files of an earlier version are tightened.
void makePrivateStoreFile(const QString &filePath)
{
    QFile store(filePath);
    if (!store.exists() &&
        store.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::filePermissions))
        store.close();
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        PrivateFiles::tightenFile(filePath + QLatin1String(suffix));
}

QString newConnectionName()
{
    return QStringLiteral("pellarin-store-") + QUuid::createUuid().toString(QUuid::Id128);
}

void closeConnection(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    QSqlDatabase::database(connectionName, false).close();
    QSqlDatabase::removeDatabase(connectionName);
}

// How long the checks of a store file being opened wait for another program's lock on it, by
// default (the time Qt's driver gives).
constexpr std::chrono::milliseconds openingBusyTimeout{5000};

constexpr std::chrono::milliseconds connectionBusyTimeout = ModelContainer::lockWait;

void setBusyTimeout(const QSqlDatabase &database, std::chrono::milliseconds timeout)
{
    if (sqlite3 *const handle = sqliteHandle(database))
        sqlite3_busy_timeout(handle, int(timeout.count()));
}

// Opens the store file on a connection of the given name and makes sure every page of it reads,
// its tables are current and it takes writes; while it does, a lock another program holds is
// waited for `busyTimeout`.
StoreResult<void> openFileConnection(const QString &connectionName, const QString &filePath,
                                     std::chrono::milliseconds busyTimeout = openingBusyTimeout)
{
    // An empty file is a store made just now: it has nothing deleted to clear.
    const bool created = QFileInfo(filePath).size() == 0;
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(filePath);
    if (!database.open())
        return sqlError(QStringLiteral("Cannot open the store %1").arg(filePath), database.lastError(), database);
    setBusyTimeout(database, busyTimeout);
    QSqlQuery(database).exec(QStringLiteral("PRAGMA secure_delete = ON"));
    StoreResult<void> prepared = checkIntegrity(database);
    if (prepared)
        prepared = prepareSchema(database);
    if (prepared)
        prepared = checkWritable(database);
    if (!prepared)
        return StoreError(QStringLiteral("%1 (%2)").arg(prepared.error().description(), filePath),
                          prepared.error().kind());
    keepDeletedRowsCleared(database, created);
    setBusyTimeout(database, connectionBusyTimeout);
    return {};
}


// Copies the whole store of `source` into the new file `path` with SQLite's backup.
StoreResult<void> writeCopy(const QSqlDatabase &source, const QString &path)
{
    sqlite3 *const from = sqliteHandle(source);
    if (!from)
        return StoreError(QStringLiteral("The store has no SQLite connection"));
    QFile created(path);
    if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::filePermissions))
        return StoreError(QStringLiteral("Cannot create %1: %2").arg(path, created.errorString()),
                          StoreError::Kind::notWritable);
    created.close();
    sqlite3 *to = nullptr;
    int result = sqlite3_open_v2(path.toUtf8().constData(), &to, SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK) {
        sqlite3_backup *const backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup) {
            result = sqlite3_errcode(to);
        } else {
            result = sqlite3_backup_step(backup, -1);
            const int finished = sqlite3_backup_finish(backup);
            result = result == SQLITE_DONE ? finished : result;
        }
    }
    sqlite3_close(to);
    if (result != SQLITE_OK)
        return StoreError(
            QStringLiteral("Cannot write %1: %2").arg(path, QString::fromUtf8(sqlite3_errstr(result))),
            StoreError::Kind::notWritable);
    return {};
}


// Copies the rows of every record type the file at `path` holds, in the columns both sides know.
// Anything it cannot read is left out: the copy is a courtesy, the store starts anyway. True when
// every table was copied whole. It is read in one transaction, so a lock another program holds on
// the file is waited for once, `busyTimeout`, and the rows are those of one moment.
bool copyStoredRows(QSqlDatabase &database, const QString &path, std::chrono::milliseconds busyTimeout)
{
    QSqlQuery query(database);
    setBusyTimeout(database, busyTimeout);
    query.prepare(QStringLiteral("ATTACH DATABASE ? AS stored"));
    query.addBindValue(path);
    if (!query.exec()) {
        printDiagnostic(QStringLiteral("The store %1 cannot be read: %2").arg(path, query.lastError().text()));
        setBusyTimeout(database, connectionBusyTimeout);
        return false;
    }
    if (!query.exec(QStringLiteral("BEGIN")) ||
        !query.exec(QStringLiteral("SELECT count(*) FROM stored.sqlite_master"))) {
        printDiagnostic(QStringLiteral("The store %1 cannot be read: %2").arg(path, query.lastError().text()));
        query.exec(QStringLiteral("ROLLBACK"));
        query.exec(QStringLiteral("DETACH DATABASE stored"));
        setBusyTimeout(database, connectionBusyTimeout);
        return false;
    }
    bool whole = true;
    for (const EntitySchema *schema : allEntitySchemas()) {
        const QString table = SqlSchema::tableName(*schema);
        QSet<QString> storedColumns;
        if (query.exec(QStringLiteral("PRAGMA stored.table_info(%1)").arg(table))) {
            while (query.next())
                storedColumns.insert(query.value(1).toString());
        } else {
            whole = false;
        }
        QStringList shared;
        const QString key = QString::fromUtf8(SqlSchema::primaryKeyColumn);
        if (storedColumns.contains(key))
            shared.append(SqlSchema::quoted(key));
        for (const SqlSchema::Column &column : SqlSchema::columns(*schema)) {
            if (storedColumns.contains(column.name))
                shared.append(SqlSchema::quoted(column.name));
        }
        if (shared.isEmpty())
            continue;
        const QString columns = shared.join(QStringLiteral(", "));
        if (!query.exec(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM stored.%1").arg(table, columns))) {
            printDiagnostic(QStringLiteral("Cannot read %1 from the store: %2").arg(table, query.lastError().text()));
            whole = false;
        }
    }
    query.finish();
    if (!query.exec(QStringLiteral("COMMIT"))) {
        whole = false;
        query.exec(QStringLiteral("ROLLBACK"));
    }
    query.exec(QStringLiteral("DETACH DATABASE stored"));
    setBusyTimeout(database, connectionBusyTimeout);
    return whole;
}

// Set by requestRecoveryStop(), from a signal handler too.
std::atomic<bool> recoveryStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

ModelContainer::ModelContainer(QString filePath, QString connectionName)
    : m_filePath(std::move(filePath))
    , m_connectionName(std::move(connectionName))
{
    m_fileRetry.setInterval(defaultFileRetryInterval);
    connect(&m_fileRetry, &QTimer::timeout, this, &ModelContainer::tryMoveToFile);
}

ModelContainer::~ModelContainer()
{
    m_mainContext.reset();
    closeConnection(m_connectionName);
}

void ModelContainer::makeContext()
{
    m_mainContext.reset(new ModelContext(*this));
    // A save may find the folder writable again.
    connect(m_mainContext.get(), &ModelContext::saved, this, &ModelContainer::tryMoveToFile);
    if (canMoveToFile())
        m_fileRetry.start();
}

StoreResult<std::unique_ptr<ModelContainer>> ModelContainer::open(const QString &filePath)
{
    return open(filePath, openingBusyTimeout);
}

StoreResult<std::unique_ptr<ModelContainer>> ModelContainer::open(const QString &filePath,
                                                                std::chrono::milliseconds busyTimeout)
{
    // Looked at before anything opens it: an open of a named pipe waits for a writer for ever.
    const QString notAFile = StoreFiles::notAFileAmongStoreFiles(filePath);
    if (!notAFile.isEmpty())
        return StoreError(QStringLiteral("The store cannot be opened: %1, not a file").arg(notAFile),
                          StoreError::Kind::notAFile);
    const QFileInfo file(filePath);
    if (!PrivateFiles::makeFolder(file.absolutePath()))
        return StoreError(QStringLiteral("Cannot create the folder %1").arg(file.absolutePath()),
                          StoreError::Kind::notWritable);
    if (file.exists() && !file.isFile())
        return StoreError(QStringLiteral("The store %1 is not a file").arg(filePath), StoreError::Kind::damaged);
    if (StoreFiles::isReadOnlyFile(filePath))
        return StoreError(
            QStringLiteral("The store %1 is read-only: its mode does not allow writing").arg(filePath),
            StoreError::Kind::notWritable);
    makePrivateStoreFile(filePath);

    std::unique_ptr<ModelContainer> container(new ModelContainer(filePath, newConnectionName()));
    StoreResult<void> opened = openFileConnection(container->m_connectionName, filePath, busyTimeout);
    if (!opened)
        return opened.error();
    container->makeContext();
    return container;
}

StoreResult<std::unique_ptr<ModelContainer>> ModelContainer::openInMemory(const QString &filePath,
                                                                        const QString &copyFrom)
{
    return openInMemory(filePath, copyFrom, openingBusyTimeout);
}

StoreResult<std::unique_ptr<ModelContainer>> ModelContainer::openInMemory(const QString &filePath,
                                                                        const QString &copyFrom,
                                                                        std::chrono::milliseconds busyTimeout)
{
    std::unique_ptr<ModelContainer> container(new ModelContainer(filePath, newConnectionName()));
    container->m_startCondition = StartCondition::inMemory;
    container->m_inMemory = true;
    {
        QSqlDatabase database =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), container->m_connectionName);
        database.setDatabaseName(QStringLiteral(":memory:"));
        if (!database.open())
            return sqlError(QStringLiteral("Cannot open a store in memory"), database.lastError(), database);
        StoreResult<void> prepared = prepareSchema(database);
        if (!prepared)
            return prepared.error();
        bool copiedWhole = false;
        if (!copyFrom.isEmpty() && QFileInfo(copyFrom).isFile() &&
            StoreFiles::notAFileAmongStoreFiles(copyFrom).isEmpty())
            copiedWhole = copyStoredRows(database, copyFrom, busyTimeout);
        // Replacing the file must not lose anything it holds: only a store that read all of it, or
        // one whose file is not there (or empty), may take its place.
        const QFileInfo file(filePath);
        container->m_holdsWholeFile =
            !file.exists() || (file.isFile() && (file.size() == 0 || (copiedWhole && copyFrom == filePath)));
    }
    container->makeContext();
    return container;
}

std::unique_ptr<ModelContainer> ModelContainer::openOrRecover(const QString &filePath,
                                                              const DamagedStore::SalvageControl &control,
                                                              const StoreOpenTries &tries)
{
    DamagedStore::SalvageControl stoppable = control;
    if (!stoppable.stop)
        stoppable.stop = &recoveryStop;
    // A new store that is still beside the store was never finished: a finished one took its place.
    StoreFiles::removeLeftovers(filePath);
    StoreResult<std::unique_ptr<ModelContainer>> opened = StoreError(QString());
    for (int tried = 0;;) {
        opened = open(filePath, tries.busyTimeout);
        if (opened)
            return std::move(opened.value());
        printWarning(opened.error().description());
        ++tried;
        // Something that is not a file is never opened, nor moved, nor replaced: the listener
        // (or another program) put it there, and may take it away before the next start.
        if (opened.error().kind() == StoreError::Kind::notAFile)
            return unavailableStore(filePath, tries);
        // A lock, a failed read: the file may be whole, and the next try may find it free.
        if (opened.error().kind() != StoreError::Kind::other &&
            opened.error().kind() != StoreError::Kind::inUse)
            break;
        if (stoppable.stop->load(std::memory_order_relaxed))
            return interruptedStore(filePath, QStringLiteral("Opening the store was stopped; it is opened again "
                                                             "at the next start"));
        if (tried >= tries.count)
            return unavailableStore(filePath, tries);
        printWarning(QStringLiteral("The store %1 is tried again (%2 of %3 tries made)")
                         .arg(filePath)
                         .arg(tried)
                         .arg(tries.count));
        if (tries.beforeNextTry)
            tries.beforeNextTry(tried);
        QThread::msleep(static_cast<unsigned long>(tries.wait.count()));
    }

    if (opened.error().kind() == StoreError::Kind::damaged)
        return recoverDamaged(filePath, stoppable);
    // The file only cannot be written: it still holds the records.
    StoreResult<std::unique_ptr<ModelContainer>> memory = openInMemory(filePath, filePath);
    if (!memory) {
        printWarning(memory.error().description());
        return nullptr;
    }
    printWarning(QStringLiteral("The store is kept in memory: nothing is written to %1 until it can be")
                     .arg(filePath));
    return std::move(memory.value());
}

std::unique_ptr<ModelContainer> ModelContainer::recoverDamaged(const QString &filePath,
                                                               const DamagedStore::SalvageControl &control)
{
    // The damaged file keeps its place until the store built from it beside it is complete, so a
    // start cut short on the way (a quit, a kill) finds it again and reads it again; what it
    // leaves of the new store, the next start clears. The new store is made before the reading,
    // so a start killed at its first step leaves it too.
    const QString building = StoreFiles::buildingPath(filePath);
    std::unique_ptr<ModelContainer> beside;
    {
        StoreResult<std::unique_ptr<ModelContainer>> fresh = open(building);
        if (fresh) {
            beside = std::move(fresh.value());
        } else {
            printWarning(fresh.error().description());
            StoreFiles::removeWithJournals(building);
        }
    }
    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(filePath, control);
    if (read.stopped) {
        beside.reset();
        StoreFiles::removeWithJournals(building);
        return interruptedStore(filePath);
    }
    if (beside) {
        bool stopped = false;
        if (std::unique_ptr<ModelContainer> salvaged =
                salvageBeside(std::move(beside), filePath, read, control, stopped))
            return salvaged;
        if (stopped)
            return interruptedStore(filePath);
    }
    // The folder cannot take the new store: what was read stays in memory, and the damaged file
    // where it is, until it can.
    return salvageIntoMemory(filePath, read, control);
}

std::unique_ptr<ModelContainer> ModelContainer::salvageBeside(std::unique_ptr<ModelContainer> fresh,
                                                              const QString &filePath,
                                                              const DamagedStore::SalvageRead &read,
                                                              const DamagedStore::SalvageControl &control,
                                                              bool &stopped)
{
    const QString building = fresh->m_filePath;
    DamagedStore::SalvageWrite written;
    {
        QSqlDatabase database = QSqlDatabase::database(fresh->m_connectionName, false);
        written = DamagedStore::writeSalvagedRows(database, read, control);
    }
    fresh.reset();
    stopped = written.stopped;
    if (written.stopped || written.failed) {
        if (written.failed)
            printWarning(QStringLiteral("Cannot write what was read of the damaged store to %1: %2")
                             .arg(building, written.error));
        StoreFiles::removeWithJournals(building);
        return nullptr;
    }
    StoreResult<QString> aside = StoreFiles::keepAside(filePath);
    StoreResult<void> replaced = aside ? StoreFiles::replaceFile(building, filePath) : aside.error();
    if (!replaced) {
        printWarning(replaced.error().description());
        StoreFiles::removeWithJournals(building);
        return nullptr;
    }
    printWarning(QStringLiteral("The damaged store is kept as %1").arg(aside.value()));
    DamagedStore::reportSalvage(read, written.rowsWritten);
    StoreResult<std::unique_ptr<ModelContainer>> salvaged = open(filePath);
    if (!salvaged) {
        printWarning(salvaged.error().description());
        return nullptr;
    }
    ModelContainer &container = *salvaged.value();
    container.m_salvagedRows = written.rowsWritten > 0;
    container.m_startCondition =
        container.m_salvagedRows ? StartCondition::salvagedDamaged : StartCondition::setAsideDamaged;
    container.m_setAsidePath = aside.value();
    container.m_tablesMissingRows = read.tablesMissingRows();
    return std::move(salvaged.value());
}

std::unique_ptr<ModelContainer> ModelContainer::salvageIntoMemory(const QString &filePath,
                                                                  const DamagedStore::SalvageRead &read,
                                                                  const DamagedStore::SalvageControl &control)
{
    StoreResult<std::unique_ptr<ModelContainer>> memory = openInMemory(filePath);
    if (!memory) {
        printWarning(memory.error().description());
        return nullptr;
    }
    ModelContainer &container = *memory.value();
    DamagedStore::SalvageWrite written;
    {
        QSqlDatabase database = QSqlDatabase::database(container.m_connectionName, false);
        written = DamagedStore::writeSalvagedRows(database, read, control);
    }
    if (written.stopped)
        return interruptedStore(filePath);
    if (written.failed)
        printWarning(QStringLiteral("Cannot keep what was read of the damaged store in memory: ") +
                     written.error);
    DamagedStore::reportSalvage(read, written.rowsWritten);
    container.m_startCondition = StartCondition::damagedInMemory;
    container.m_salvagedRows = written.rowsWritten > 0;
    container.m_tablesMissingRows = read.tablesMissingRows();
    // Nothing of the damaged file is lost when it is replaced: it is kept aside then.
    container.m_setAsideOnMove = true;
    container.m_fileRetry.start();
    printWarning(QStringLiteral("The store is kept in memory: nothing is written to %1 until it can be")
                     .arg(filePath));
    return std::move(memory.value());
}

std::unique_ptr<ModelContainer> ModelContainer::unavailableStore(const QString &filePath,
                                                                const StoreOpenTries &tries)
{
    // The file may hold all the listener's records and be free at the next start: it is neither
    // set aside nor written, and what the store in memory holds is lost at quit.
    printWarning(QStringLiteral("The store %1 cannot be used now: it is kept in memory for this run, "
                                "nothing is written to it, and it is opened again at the next start")
                     .arg(filePath));
    StoreResult<std::unique_ptr<ModelContainer>> memory = openInMemory(filePath, filePath, tries.busyTimeout);
    if (!memory) {
        printWarning(memory.error().description());
        return nullptr;
    }
    ModelContainer &container = *memory.value();
    container.m_startCondition = StartCondition::unavailableInMemory;
    container.m_holdsWholeFile = false;
    container.m_fileRetry.stop();
    return std::move(memory.value());
}

std::unique_ptr<ModelContainer> ModelContainer::interruptedStore(const QString &filePath, const QString &why)
{
    printWarning(why.isEmpty()
                     ? QStringLiteral("Reading the damaged store was stopped; it is read again at the next start")
                     : why);
    StoreResult<std::unique_ptr<ModelContainer>> memory = openInMemory(filePath);
    if (!memory) {
        printWarning(memory.error().description());
        return nullptr;
    }
    ModelContainer &container = *memory.value();
    container.m_startCondition = StartCondition::interrupted;
    container.m_holdsWholeFile = false;
    container.m_fileRetry.stop();
    return std::move(memory.value());
}

void ModelContainer::requestRecoveryStop() noexcept
{
    recoveryStop.store(true, std::memory_order_relaxed);
}

bool ModelContainer::recoveryStopRequested() noexcept
{
    return recoveryStop.load(std::memory_order_relaxed);
}

ModelContainer::StartCondition ModelContainer::condition() const
{
    if (m_inMemory)
        return m_startCondition;
    switch (m_startCondition) {
    case StartCondition::inMemory:
        return StartCondition::opened;
    case StartCondition::damagedInMemory:
        return m_salvagedRows ? StartCondition::salvagedDamaged : StartCondition::setAsideDamaged;
    default:
        return m_startCondition;
    }
}

StoreResult<void> ModelContainer::moveToFile()
{
    if (!m_inMemory)
        return {};
    if (!canMoveToFile())
        return StoreError(
            QStringLiteral("The store in memory does not hold all of %1 and is not written there")
                .arg(m_filePath));
    // A store file the listener made read-only is not replaced by one that can be written: it stays
    // as it is, and the store in memory, until its mode allows writing again.
    if (StoreFiles::isReadOnlyFile(m_filePath))
        return StoreError(QStringLiteral("The store %1 is read-only").arg(m_filePath),
                          StoreError::Kind::notWritable);
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!PrivateFiles::makeFolder(folder))
        return StoreError(QStringLiteral("Cannot create the folder %1").arg(folder),
                          StoreError::Kind::notWritable);

    // Built beside the file and put in its place only once complete, so a disk that fills up on
    // the way leaves the file as it was.
    const QString building = StoreFiles::buildingPath(m_filePath);
    StoreFiles::removeWithJournals(building);
    StoreResult<void> written = writeCopy(QSqlDatabase::database(m_connectionName, false), building);
    QString aside;
    if (written && m_setAsideOnMove) {
        StoreResult<QString> kept = StoreFiles::keepAside(m_filePath);
        if (kept)
            aside = kept.value();
        else
            written = kept.error();
    }
    if (written)
        written = StoreFiles::replaceFile(building, m_filePath);
    if (!written) {
        StoreFiles::removeWithJournals(building);
        return written;
    }
    // The file holds what the memory holds now; a damaged one is kept aside.
    m_holdsWholeFile = true;
    if (m_setAsideOnMove) {
        m_setAsideOnMove = false;
        m_setAsidePath = aside;
        printWarning(QStringLiteral("The damaged store is kept as %1").arg(aside));
    }

    const QString connectionName = newConnectionName();
    // While the program runs: the main thread waits no longer for a lock than any statement does.
    StoreResult<void> opened = openFileConnection(connectionName, m_filePath, connectionBusyTimeout);
    if (!opened) {
        // The next attempt writes it again.
        closeConnection(connectionName);
        return opened;
    }
    closeConnection(m_connectionName);
    m_connectionName = connectionName;
    m_inMemory = false;
    m_holdsWholeFile = false;
    return {};
}

std::chrono::milliseconds ModelContainer::fileRetryInterval() const
{
    return m_fileRetry.intervalAsDuration();
}

void ModelContainer::setFileRetryInterval(std::chrono::milliseconds interval)
{
    m_fileRetry.setInterval(interval);
}

void ModelContainer::tryMoveToFile()
{
    if (!canMoveToFile()) {
        m_fileRetry.stop();
        return;
    }
    StoreResult<void> moved = moveToFile();
    if (!moved) {
        printDiagnostic(QStringLiteral("The store stays in memory: ") + moved.error().description());
        return;
    }
    m_fileRetry.stop();
    printWarning(QStringLiteral("The store kept in memory is written to %1 again").arg(m_filePath));
    emit movedToFile();
}

QString ModelContainer::defaultFilePath()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/pellarin/pellarin.store.sqlite");
}

ModelContainer &sharedModelContainer()
{
    static ModelContainer *const container = [] {
        // The program's data folder (the store, the own stations' logos) is the user's alone, also
        // when an earlier version left it open to everyone.
        PrivateFiles::tightenTree(QFileInfo(ModelContainer::defaultFilePath()).absolutePath());
        std::unique_ptr<ModelContainer> opened = ModelContainer::openOrRecover(ModelContainer::defaultFilePath());
        if (!opened) {
            printWarning(QStringLiteral("Failed to initialize model container."));
            std::exit(EXIT_FAILURE);
        }
        // Kept for the life of the process, never destroyed.
        return opened.release();
    }();
    return *container;
}

