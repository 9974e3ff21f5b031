#pragma once

#include "data/store/modelcontext.h"
#include "data/store/storeresult.h"

#include <QString>
#include <memory>

// The local object store: one SQLite file holding the nine record types, reached through its one
// main context. The program uses sharedModelContainer(); tests open their own container on a file
// in a temporary folder.
class ModelContainer
{
public:
    // How the store came to be when it was opened with openOrRecover().
    enum class StartCondition {
        opened,           // the file, as it was
        setAsideDamaged,  // the file was damaged: kept as setAsidePath(), a fresh store took its place
        inMemory,         // the file cannot be written: the store lives in memory until the program ends
    };

    // Opens (or creates) the store file. Never deletes or overwrites a file it cannot use.
    static StoreResult<std::unique_ptr<ModelContainer>> open(const QString &filePath);
    // A store in memory that belongs to `filePath` but never writes it; it starts with the records
    // of `copyFrom` when that is a readable store.
    static StoreResult<std::unique_ptr<ModelContainer>> openInMemory(const QString &filePath,
                                                                      const QString &copyFrom = {});
    // Opens the store file; a damaged one is moved aside as "<file>.corrupt-<UTC time>" and a fresh
    // store made in its place; one that cannot be written is read into memory. None only when not
    // even a store in memory can be made.
    static std::unique_ptr<ModelContainer> openOrRecover(const QString &filePath);

    ~ModelContainer();
    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    ModelContext &mainContext() { return *m_mainContext; }
    QString filePath() const { return m_filePath; }
    // Name of the SQLite connection (QSqlDatabase::database(name)).
    QString connectionName() const { return m_connectionName; }
    StartCondition startCondition() const { return m_startCondition; }
    bool isInMemory() const { return m_startCondition == StartCondition::inMemory; }
    // Where the damaged file was put (setAsideDamaged).
    QString setAsidePath() const { return m_setAsidePath; }

    // <XDG_DATA_HOME or ~/.local/share>/pellarin/pellarin.store.sqlite
    static QString defaultFilePath();

private:
    ModelContainer(QString filePath, QString connectionName);

    QString m_filePath;
    QString m_connectionName;
    StartCondition m_startCondition = StartCondition::opened;
    QString m_setAsidePath;
    std::unique_ptr<ModelContext> m_mainContext;
};

// The process-wide container at the default location, created on first use with openOrRecover():
// its startCondition() tells how. Only when not even a store in memory can be made are the error
// and "Failed to initialize model container." printed and the program ended with a non-zero code.
ModelContainer &sharedModelContainer();
