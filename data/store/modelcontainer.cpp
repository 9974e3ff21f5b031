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
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <cstdlib>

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

} // namespace

ModelContainer::ModelContainer(QString filePath, QString connectionName)
    : m_filePath(std::move(filePath))
    , m_connectionName(std::move(connectionName))
{}

ModelContainer::~ModelContainer()
{
    m_mainContext.reset();
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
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

    const QString connectionName =
        QStringLiteral("pellarin-store-") + QUuid::createUuid().toString(QUuid::Id128);
    std::unique_ptr<ModelContainer> container(new ModelContainer(filePath, connectionName));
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
    }
    container->m_mainContext.reset(new ModelContext(*container));
    return container;
}

namespace {

// Copies the rows of every record type the file at `path` holds, in the columns both sides know.
// Anything it cannot read is left out: the copy is a courtesy, the store starts anyway.
void copyStoredRows(QSqlDatabase &database, const QString &path)
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral("ATTACH DATABASE ? AS stored"));
    query.addBindValue(path);
    if (!query.exec()) {
        printDiagnostic(QStringLiteral("The store %1 cannot be read: %2").arg(path, query.lastError().text()));
        return;
    }
    for (const EntitySchema *schema : allEntitySchemas()) {
        const QString table = SqlSchema::tableName(*schema);
        QSet<QString> storedColumns;
        if (query.exec(QStringLiteral("PRAGMA stored.table_info(%1)").arg(table))) {
            while (query.next())
                storedColumns.insert(query.value(1).toString());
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
        if (!query.exec(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM stored.%1").arg(table, columns)))
            printDiagnostic(QStringLiteral("Cannot read %1 from the store: %2").arg(table, query.lastError().text()));
    }
    query.finish();
    query.exec(QStringLiteral("DETACH DATABASE stored"));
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
    const QString connectionName =
        QStringLiteral("pellarin-store-") + QUuid::createUuid().toString(QUuid::Id128);
    std::unique_ptr<ModelContainer> container(new ModelContainer(filePath, connectionName));
    container->m_startCondition = StartCondition::inMemory;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        database.setDatabaseName(QStringLiteral(":memory:"));
        if (!database.open())
            return sqlError(QStringLiteral("Cannot open a store in memory"), database.lastError());
        StoreResult<void> prepared = prepareSchema(database);
        if (!prepared)
            return prepared.error();
        if (!copyFrom.isEmpty() && QFileInfo(copyFrom).isFile())
            copyStoredRows(database, copyFrom);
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
                fresh.value()->m_startCondition = StartCondition::setAsideDamaged;
                fresh.value()->m_setAsidePath = aside;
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
    printWarning(QStringLiteral("The store is kept in memory: nothing is written to %1").arg(filePath));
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
