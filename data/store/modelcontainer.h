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
        salvagedDamaged,  // as setAsideDamaged, and the fresh store holds the rows that could still be read
        inMemory,         // the file could not be written: the store lives in memory until moveToFile()
    };

    // Opens (or creates) the store file. Never deletes or overwrites a file it cannot use.
    static StoreResult<std::unique_ptr<ModelContainer>> open(const QString &filePath);
    // A store in memory that belongs to `filePath` and writes it only through moveToFile(); it
    // starts with the records of `copyFrom` when that is a readable store.
    static StoreResult<std::unique_ptr<ModelContainer>> openInMemory(const QString &filePath,
                                                                      const QString &copyFrom = {});
    // Opens the store file; a damaged one is moved aside as "<file>.corrupt-<UTC time>" and a fresh
    // store made in its place, with every row of the damaged one that can still be read; one that
    // cannot be written is read into memory. None only when not even a store in memory can be made.
    static std::unique_ptr<ModelContainer> openOrRecover(const QString &filePath);

    ~ModelContainer();
    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    ModelContext &mainContext() { return *m_mainContext; }
    QString filePath() const { return m_filePath; }
    // Name of the SQLite connection (QSqlDatabase::database(name)).
    QString connectionName() const { return m_connectionName; }
    StartCondition startCondition() const { return m_startCondition; }
    // The store lives in memory now (it started there and has not been moved to its file yet).
    bool isInMemory() const { return m_inMemory; }
    // Where the damaged file was put (setAsideDamaged, salvagedDamaged).
    QString setAsidePath() const { return m_setAsidePath; }

    // A store in memory may replace its file: it holds all the file held (or there was none).
    bool canMoveToFile() const { return m_inMemory && m_holdsWholeFile; }
    // Writes a store kept in memory to a new file beside its file, puts that in the file's place
    // in one step once it is complete and from then on works on the file. On failure (the folder
    // is still full or read-only) the file is left as it was and the store stays in memory. Does
    // nothing for a store that is on its file already.
    StoreResult<void> moveToFile();

    // <XDG_DATA_HOME or ~/.local/share>/pellarin/pellarin.store.sqlite
    static QString defaultFilePath();

private:
    ModelContainer(QString filePath, QString connectionName);

    QString m_filePath;
    QString m_connectionName;
    StartCondition m_startCondition = StartCondition::opened;
    bool m_inMemory = false;
    bool m_holdsWholeFile = false;
    QString m_setAsidePath;
    std::unique_ptr<ModelContext> m_mainContext;
};

// The process-wide container at the default location, created on first use with openOrRecover():
// its startCondition() tells how. Only when not even a store in memory can be made are the error
// and "Failed to initialize model container." printed and the program ended with a non-zero code.
ModelContainer &sharedModelContainer();
