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
    // Opens (or creates) the store file. Never deletes or overwrites a file it cannot use.
    static StoreResult<std::unique_ptr<ModelContainer>> open(const QString &filePath);

    ~ModelContainer();
    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    ModelContext &mainContext() { return *m_mainContext; }
    QString filePath() const { return m_filePath; }
    // Name of the SQLite connection (QSqlDatabase::database(name)).
    QString connectionName() const { return m_connectionName; }

    // <XDG_DATA_HOME or ~/.local/share>/pellarin/pellarin.store.sqlite
    static QString defaultFilePath();

private:
    ModelContainer(QString filePath, QString connectionName);

    QString m_filePath;
    QString m_connectionName;
    std::unique_ptr<ModelContext> m_mainContext;
};

// The process-wide container at the default location, created on first use. When the store cannot
// be opened, the error and "Failed to initialize model container." are printed and the program
// ends with a non-zero exit code.
ModelContainer &sharedModelContainer();
