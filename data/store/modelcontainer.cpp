#include "data/store/modelcontainer.h"

#include "data/store/sqlschema.h"
#include "data/util/diagnostics.h"
#include "data/util/privatefiles.h"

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

StoreError sqlError(const QString &what, const QSqlError &error)
{
    return StoreError(what + QStringLiteral(": ") + error.text());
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
        return StoreError(QStringLiteral("Cannot create the folder %1").arg(file.absolutePath()));
    if (file.exists() && !file.isFile())
        return StoreError(QStringLiteral("The store %1 is not a file").arg(filePath));
    makePrivateStoreFile(filePath);

    const QString connectionName =
        QStringLiteral("pellarin-store-") + QUuid::createUuid().toString(QUuid::Id128);
    std::unique_ptr<ModelContainer> container(new ModelContainer(filePath, connectionName));
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        database.setDatabaseName(filePath);
        if (!database.open())
            return sqlError(QStringLiteral("Cannot open the store %1").arg(filePath), database.lastError());
        StoreResult<void> prepared = prepareSchema(database);
        if (prepared)
            prepared = checkWritable(database);
        if (!prepared)
            return StoreError(QStringLiteral("%1 (%2)").arg(prepared.error().description(), filePath));
    }
    container->m_mainContext.reset(new ModelContext(*container));
    return container;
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
        StoreResult<std::unique_ptr<ModelContainer>> opened =
            ModelContainer::open(ModelContainer::defaultFilePath());
        if (!opened) {
            printWarning(opened.error().description());
            printWarning(QStringLiteral("Failed to initialize model container."));
            std::exit(EXIT_FAILURE);
        }
        // Kept for the life of the process, never destroyed.
        return opened.value().release();
    }();
    return *container;
}
