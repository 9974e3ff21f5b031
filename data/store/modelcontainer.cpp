#include "data/store/modelcontainer.h"

#include "data/store/entityschema.h"
#include "data/store/sqlschema.h"
#include "data/util/diagnostics.h"
#include "data/util/privatefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// SQLite's primary result codes that tell a damaged file from one that cannot be written.
constexpr int sqliteCorrupt = 11;
constexpr int sqliteNotADatabase = 26;

StoreError::Kind kindOf(const QSqlError &error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    if (numeric && (code == sqliteCorrupt || code == sqliteNotADatabase))
        return StoreError::Kind::damaged;
    return StoreError::Kind::notWritable;
}

StoreError sqlError(const QString &what, const QSqlError &error)
{
    return StoreError(what + QStringLiteral(": ") + error.text(), kindOf(error));
}

// Reads every page of the file, so a store whose later pages are lost or overwritten is found out
// at start rather than by the first fetch that reaches them.
StoreResult<void> checkIntegrity(QSqlDatabase &database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA quick_check(1)")))
        return sqlError(QStringLiteral("Cannot read the store"), query.lastError());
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
        return sqlError(QStringLiteral("Cannot read the store"), database.lastError());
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
            return sqlError(QStringLiteral("Cannot prepare the store table %1").arg(schema->name), error);
        }
    }
    if (!database.commit())
        return sqlError(QStringLiteral("Cannot prepare the store"), database.lastError());
    return {};
}

// A store that opens but cannot be written (a read-only disk or file) would let the program run
// on with every save failing; a write that is rolled back finds that out at once.
StoreResult<void> checkWritable(QSqlDatabase &database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return sqlError(QStringLiteral("The store cannot be written"), query.lastError());
    const bool written = query.exec(QStringLiteral("CREATE TABLE pellarin_write_check (x)"));
    const QSqlError error = query.lastError();
    query.exec(QStringLiteral("ROLLBACK"));
    if (!written)
        return sqlError(QStringLiteral("The store cannot be written"), error);
    return {};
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

// Opens the store file on a connection of the given name and makes sure every page of it reads,
// its tables are current and it takes writes.
StoreResult<void> openFileConnection(const QString &connectionName, const QString &filePath)
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(filePath);
    if (!database.open())
        return sqlError(QStringLiteral("Cannot open the store %1").arg(filePath), database.lastError());
    StoreResult<void> prepared = checkIntegrity(database);
    if (prepared)
        prepared = prepareSchema(database);
    if (prepared)
        prepared = checkWritable(database);
    if (!prepared)
        return StoreError(QStringLiteral("%1 (%2)").arg(prepared.error().description(), filePath),
                          prepared.error().kind());
    return {};
}

// The SQLite handle behind a QSQLITE connection; none for another driver.
sqlite3 *sqliteHandle(const QSqlDatabase &database)
{
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

void removeStoreFiles(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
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

// Puts the complete file `from` in the place of `to` in one step.
StoreResult<void> replaceFile(const QString &from, const QString &to)
{
    // Journal files left by the old file belong to it alone: SQLite would take them for the new
    // one's. Its content was read whole into memory, so they hold nothing that is not there.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(to + QLatin1String(suffix));
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return StoreError(QStringLiteral("Cannot put %1 in place of %2: %3")
                              .arg(from, to, QString::fromLocal8Bit(std::strerror(errno))),
                          StoreError::Kind::notWritable);
    // The new name is kept on the disk too, not only in the cache.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

} // namespace

ModelContainer::ModelContainer(QString filePath, QString connectionName)
    : m_filePath(std::move(filePath))
    , m_connectionName(std::move(connectionName))
{}

ModelContainer::~ModelContainer()
{
    m_mainContext.reset();
    closeConnection(m_connectionName);
}

StoreResult<std::unique_ptr<ModelContainer>> ModelContainer::open(const QString &filePath)
{
    const QFileInfo file(filePath);
    if (!PrivateFiles::makeFolder(file.absolutePath()))
        return StoreError(QStringLiteral("Cannot create the folder %1").arg(file.absolutePath()),
                          StoreError::Kind::notWritable);
    if (file.exists() && !file.isFile())
        return StoreError(QStringLiteral("The store %1 is not a file").arg(filePath), StoreError::Kind::damaged);
    makePrivateStoreFile(filePath);

    std::unique_ptr<ModelContainer> container(new ModelContainer(filePath, newConnectionName()));
    StoreResult<void> opened = openFileConnection(container->m_connectionName, filePath);
    if (!opened)
        return opened.error();
    container->m_mainContext.reset(new ModelContext(*container));
    return container;
}

StoreResult<void> ModelContainer::moveToFile()
{
    if (!m_inMemory)
        return {};
    if (!m_holdsWholeFile)
        return StoreError(
            QStringLiteral("The store in memory does not hold all of %1 and is not written there")
                .arg(m_filePath));
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!PrivateFiles::makeFolder(folder))
        return StoreError(QStringLiteral("Cannot create the folder %1").arg(folder),
                          StoreError::Kind::notWritable);

    // Built beside the file and put in its place only once complete, so a disk that fills up on
    // the way leaves the file as it was.
    const QString building = m_filePath + QStringLiteral(".new");
    removeStoreFiles(building);
    StoreResult<void> written = writeCopy(QSqlDatabase::database(m_connectionName, false), building);
    if (written)
        written = replaceFile(building, m_filePath);
    if (!written) {
        removeStoreFiles(building);
        return written;
    }

    const QString connectionName = newConnectionName();
    StoreResult<void> opened = openFileConnection(connectionName, m_filePath);
    if (!opened) {
        // The file holds what the memory holds; the next attempt writes it again.
        closeConnection(connectionName);
        return opened;
    }
    closeConnection(m_connectionName);
    m_connectionName = connectionName;
    m_inMemory = false;
    m_holdsWholeFile = false;
    return {};
}

namespace {

// Copies the rows of every record type the file at `path` holds, in the columns both sides know.
// Anything it cannot read is left out: the copy is a courtesy, the store starts anyway. True when
// every table was copied whole.
bool copyStoredRows(QSqlDatabase &database, const QString &path)
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral("ATTACH DATABASE ? AS stored"));
    query.addBindValue(path);
    if (!query.exec()) {
        printDiagnostic(QStringLiteral("The store %1 cannot be read: %2").arg(path, query.lastError().text()));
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
    query.exec(QStringLiteral("DETACH DATABASE stored"));
    return whole;
}

// One prepared statement on a raw SQLite connection.
class Statement
{
public:
    Statement(sqlite3 *database, const QString &sql)
    {
        if (database)
            sqlite3_prepare_v2(database, sql.toUtf8().constData(), -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }
    // Runs the statement again from the first row it finds at or after `key`.
    void restartAt(qint64 key)
    {
        sqlite3_reset(m_statement);
        sqlite3_bind_int64(m_statement, 1, key);
    }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// The rows of one table of a damaged file that can still be read, in key order. A damaged page
// stops a scan where it lies; the scan goes on from the first key past it that can be reached.
class DamagedTableReader
{
public:
    DamagedTableReader(sqlite3 *damaged, const QString &table, const QStringList &columns)
        : m_rows(damaged, QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid >= ? ORDER BY rowid")
                              .arg(columns.join(QStringLiteral(", ")), table))
        , m_probe(damaged,
                  QStringLiteral("SELECT rowid FROM %1 WHERE rowid >= ? ORDER BY rowid LIMIT 1").arg(table))
    {}

    bool isValid() const { return m_rows.isValid() && m_probe.isValid(); }
    bool lostSome() const { return m_lostSome; }

    // Calls `take` with the statement on each row that can be read.
    template<typename Take>
    void readAll(Take take)
    {
        std::optional<qint64> next = std::numeric_limits<qint64>::min();
        while (next) {
            m_rows.restartAt(*next);
            std::optional<qint64> last;
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(m_rows.get())) == SQLITE_ROW) {
                last = sqlite3_column_int64(m_rows.get(), 0);
                take(m_rows.get());
            }
            if (step == SQLITE_DONE)
                return;
            m_lostSome = true;
            if (last && *last == std::numeric_limits<qint64>::max())
                return;
            next = nextReadableKey(last ? *last + 1 : *next);
        }
    }

private:
    enum class Probe { row, end, unreadable };

    Probe probe(qint64 key)
    {
        m_probe.restartAt(key);
        switch (sqlite3_step(m_probe.get())) {
        case SQLITE_ROW:
            return Probe::row;
        case SQLITE_DONE:
            return Probe::end;
        default:
            return Probe::unreadable;
        }
    }

    // The first key after the unreadable `from` where a scan can start again; none when every key
    // up to the largest is unreachable. Looks ahead in doubling steps, then narrows the last step
    // down, so a damaged stretch costs some tens of lookups however many keys it spans.
    std::optional<qint64> nextReadableKey(qint64 from)
    {
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        qint64 unreadable = from;
        qint64 readable = largest;
        bool found = false;
        for (qint64 gap = 1; !found; gap = gap > largest / 2 ? largest : gap * 2) {
            const qint64 key = from > largest - gap ? largest : from + gap;
            if (probe(key) != Probe::unreadable) {
                readable = key;
                found = true;
            } else if (key == largest) {
                return std::nullopt;
            } else {
                unreadable = key;
            }
        }
        // Unsigned: the keys may lie further apart than a signed number can tell.
        while (quint64(readable) - quint64(unreadable) > 1) {
            const qint64 middle = qint64(quint64(unreadable) + (quint64(readable) - quint64(unreadable)) / 2);
            if (probe(middle) == Probe::unreadable)
                unreadable = middle;
            else
                readable = middle;
        }
        return readable;
    }

    Statement m_rows;
    Statement m_probe;
    bool m_lostSome = false;
};

// The columns of `schema` that the table in `damaged` has too, the key first; empty when its
// description cannot be read.
QStringList sharedColumns(sqlite3 *damaged, const EntitySchema &schema)
{
    QSet<QString> stored;
    Statement info(damaged, QStringLiteral("PRAGMA table_info(%1)").arg(SqlSchema::tableName(schema)));
    while (info.isValid() && sqlite3_step(info.get()) == SQLITE_ROW)
        stored.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 1))));
    QStringList shared;
    const QString key = QString::fromUtf8(SqlSchema::primaryKeyColumn);
    if (stored.contains(key))
        shared.append(SqlSchema::quoted(key));
    for (const SqlSchema::Column &column : SqlSchema::columns(schema)) {
        if (stored.contains(column.name))
            shared.append(SqlSchema::quoted(column.name));
    }
    return shared;
}

// Copies every row of the damaged store at `path` that can still be read into `database`, with
// its key, so the links between records hold. The damaged file is only read, its journal
// ignored. Returns how many rows were copied.
qint64 salvageRows(QSqlDatabase &database, const QString &path)
{
    sqlite3 *const target = sqliteHandle(database);
    if (!target || !QFileInfo(path).isFile())
        return 0;
    sqlite3 *damaged = nullptr;
    const QString uri =
        QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1");
    if (sqlite3_open_v2(uri.toUtf8().constData(), &damaged, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(damaged);
        return 0;
    }
    qint64 copied = 0;
    bool lostSome = false;
    if (database.transaction()) {
        for (const EntitySchema *schema : allEntitySchemas()) {
            const QStringList columns = sharedColumns(damaged, *schema);
            if (columns.isEmpty())
                continue;
            QStringList placeholders;
            for (qsizetype index = 0; index < columns.size(); ++index)
                placeholders.append(QStringLiteral("?"));
            const QString table = SqlSchema::tableName(*schema);
            Statement insert(target, QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                                         .arg(table, columns.join(QStringLiteral(", ")),
                                              placeholders.join(QStringLiteral(", "))));
            DamagedTableReader reader(damaged, table, columns);
            if (!insert.isValid() || !reader.isValid()) {
                lostSome = true;
                continue;
            }
            reader.readAll([&insert, &copied, count = int(columns.size())](sqlite3_stmt *row) {
                sqlite3_reset(insert.get());
                for (int column = 0; column < count; ++column)
                    sqlite3_bind_value(insert.get(), column + 1, sqlite3_column_value(row, column + 1));
                if (sqlite3_step(insert.get()) == SQLITE_DONE &&
                    sqlite3_changes(sqlite3_db_handle(insert.get())) > 0)
                    ++copied;
            });
            lostSome = lostSome || reader.lostSome();
        }
        if (!database.commit()) {
            database.rollback();
            copied = 0;
        }
    }
    sqlite3_close(damaged);
    printWarning(QStringLiteral("%1 rows were read from the damaged store%2")
                     .arg(copied)
                     .arg(lostSome ? QStringLiteral("; some could not be read") : QString()));
    return copied;
}

// "<file>.corrupt-<UTC time>", as the settings file is kept; the journal files go along, so the
// fresh store does not take them for its own. Empty when the file could not be moved.
QString setAside(const QString &filePath)
{
    const QString aside = filePath + QStringLiteral(".corrupt-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    if (!QFile::rename(filePath, aside) && !QDir().rename(filePath, aside))
        return {};
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        if (QFileInfo::exists(filePath + QLatin1String(suffix)))
            QFile::rename(filePath + QLatin1String(suffix), aside + QLatin1String(suffix));
    }
    return aside;
}

} // namespace

StoreResult<std::unique_ptr<ModelContainer>> ModelContainer::openInMemory(const QString &filePath,
                                                                        const QString &copyFrom)
{
    std::unique_ptr<ModelContainer> container(new ModelContainer(filePath, newConnectionName()));
    container->m_startCondition = StartCondition::inMemory;
    container->m_inMemory = true;
    {
        QSqlDatabase database =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), container->m_connectionName);
        database.setDatabaseName(QStringLiteral(":memory:"));
        if (!database.open())
            return sqlError(QStringLiteral("Cannot open a store in memory"), database.lastError());
        StoreResult<void> prepared = prepareSchema(database);
        if (!prepared)
            return prepared.error();
        bool copiedWhole = false;
        if (!copyFrom.isEmpty() && QFileInfo(copyFrom).isFile())
            copiedWhole = copyStoredRows(database, copyFrom);
        // Replacing the file must not lose anything it holds: only a store that read all of it, or
        // one whose file is not there (or empty), may take its place.
        const QFileInfo file(filePath);
        container->m_holdsWholeFile =
            !file.exists() || (file.isFile() && (file.size() == 0 || (copiedWhole && copyFrom == filePath)));
    }
    container->m_mainContext.reset(new ModelContext(*container));
    return container;
}

std::unique_ptr<ModelContainer> ModelContainer::openOrRecover(const QString &filePath)
{
    StoreResult<std::unique_ptr<ModelContainer>> opened = open(filePath);
    if (opened)
        return std::move(opened.value());
    printWarning(opened.error().description());

    QString aside;
    if (opened.error().kind() == StoreError::Kind::damaged) {
        aside = setAside(filePath);
        if (aside.isEmpty()) {
            printWarning(QStringLiteral("The damaged store %1 could not be moved aside").arg(filePath));
        } else {
            printWarning(QStringLiteral("The damaged store is kept as %1").arg(aside));
            StoreResult<std::unique_ptr<ModelContainer>> fresh = open(filePath);
            if (fresh) {
                ModelContainer &container = *fresh.value();
                QSqlDatabase database = QSqlDatabase::database(container.m_connectionName, false);
                const bool salvaged = salvageRows(database, aside) > 0;
                container.m_startCondition =
                    salvaged ? StartCondition::salvagedDamaged : StartCondition::setAsideDamaged;
                container.m_setAsidePath = aside;
                return std::move(fresh.value());
            }
            printWarning(fresh.error().description());
        }
    }
    // A damaged file is not read again; one that only cannot be written still holds the records.
    const bool damaged = opened.error().kind() == StoreError::Kind::damaged;
    StoreResult<std::unique_ptr<ModelContainer>> memory =
        openInMemory(filePath, damaged ? QString() : filePath);
    if (!memory) {
        printWarning(memory.error().description());
        return nullptr;
    }
    if (!aside.isEmpty()) {
        QSqlDatabase database = QSqlDatabase::database(memory.value()->m_connectionName, false);
        salvageRows(database, aside);
    }
    printWarning(QStringLiteral("The store is kept in memory: nothing is written to %1 until it can be")
                     .arg(filePath));
    memory.value()->m_setAsidePath = aside;
    return std::move(memory.value());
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
