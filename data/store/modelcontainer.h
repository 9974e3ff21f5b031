#pragma once

#include "data/store/damagedstore.h"
#include "data/store/modelcontext.h"
#include "data/store/storeresult.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

// How a start tries a store file that it cannot use for a moment: another program holds a lock on
// it, or a read of it failed. Such a file is neither damaged nor in a folder that cannot be written.
struct StoreOpenTries
{
    int count = 3;
    // Between two tries.
    std::chrono::milliseconds wait{500};
    // How long a try waits for another program's lock on the file.
    std::chrono::milliseconds busyTimeout{2000};
    // Called before the next try, with the number of tries made (for tests).
    std::function<void(int)> beforeNextTry;
};

// The local object store: one SQLite file holding the nine record types, reached through its one
// main context. The program uses sharedModelContainer(); tests open their own container on a file
// in a temporary folder.
//
// A store that cannot live on its file at start (the data folder cannot be written) lives in memory
// and moves to its file once it can: the container owns that move, tries it after each save of its
// context and every fileRetryInterval(), and says movedToFile() when it is done.
class ModelContainer : public QObject
{
    Q_OBJECT

public:
    // How the store came to be when it was opened with openOrRecover().
    enum class StartCondition {
        opened,          // the file, as it was
        setAsideDamaged, // the file was damaged: kept as setAsidePath(), a fresh store took its place
        salvagedDamaged, // as setAsideDamaged, and the fresh store holds the rows that could still be read
        inMemory,        // the file could not be written: the store lives in memory until moveToFile()
        damagedInMemory, // the file was damaged and its folder cannot be written: the rows that could
                         // be read live in memory; moveToFile() sets the damaged file aside
        interrupted,     // a stop was asked for while the damaged file was read, or while a file
                         // that could not be used for a moment was tried: the file is as it was,
                         // the store an empty one in memory that is never written
        // The file could not be used for a moment (another program's lock, a failed read) on every
        // try, or what stands at its path (or its journal's) is not a file (a named pipe, a socket,
        // a device), which is never opened: the store lives in memory with what could be read of
        // it and is never written there; the file is as it was and tried again at the next start.
        unavailableInMemory,
    };

    // Opens (or creates) the store file. Never deletes or overwrites a file it cannot use, and
    // never opens what is not a file (notAFile). Its error's kind tells a file whose content SQLite
    // does not take (damaged) from one that cannot be written (a read-only folder, a file whose
    // mode does not allow writing, a full disk) and from one that cannot be used for a moment
    // (inUse: another program's lock; other: a failed read). Once open, the connection waits at
    // most a frame or two for another program's lock: a read or save that meets one fails (inUse).
    static StoreResult<std::unique_ptr<ModelContainer>> open(const QString &filePath);
    static StoreResult<std::unique_ptr<ModelContainer>> open(const QString &filePath,
                                                             std::chrono::milliseconds busyTimeout);
    // A store in memory that belongs to `filePath` and writes it only through moveToFile(); it
    // starts with the records of `copyFrom` when that is a readable store.
    static StoreResult<std::unique_ptr<ModelContainer>> openInMemory(const QString &filePath,
                                                                      const QString &copyFrom = {});
    static StoreResult<std::unique_ptr<ModelContainer>>
    openInMemory(const QString &filePath, const QString &copyFrom, std::chrono::milliseconds busyTimeout);
    // Opens the store file, after clearing what a write cut short left beside it. A file whose
    // content is not what SQLite expects (damaged, no database, a format it does not read, a
    // malformed schema) is read into a fresh store built beside it, which takes its place once
    // complete; the damaged one is kept as "<file>.corrupt-<UTC time>". A start cut short on the
    // way finds the damaged file where it was. Only where the folder cannot be written (read-only,
    // full) does the store live in memory: with the file's records, or with what could be read of a
    // damaged one, also when the folder takes the new store but not all of its rows (a disk nearly
    // full); the damaged file stays where it is until moveToFile() replaces it. A file that cannot
    // be used for a moment (a lock another program holds, a failed read) is tried again as `tries`
    // says, and after the last try the store lives in memory for this run without ever writing the
    // file (unavailableInMemory), as it does at once, reading nothing, where the file or a journal
    // is not a file at all. None only when not even a store in memory can be made. `control` may stop the
    // reading of a damaged file, and the tries (by default requestRecoveryStop() does).
    static std::unique_ptr<ModelContainer> openOrRecover(const QString &filePath,
                                                         const DamagedStore::SalvageControl &control = {},
                                                         const StoreOpenTries &tries = {});

    // Asks every reading of a damaged file, under way or to come, to stop (a quit while the program
    // starts). Safe to call from a signal handler.
    static void requestRecoveryStop() noexcept;
    static bool recoveryStopRequested() noexcept;

    ~ModelContainer() override;
    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    ModelContext &mainContext() { return *m_mainContext; }
    QString filePath() const { return m_filePath; }
    // Name of the SQLite connection (QSqlDatabase::database(name)).
    QString connectionName() const { return m_connectionName; }
    StartCondition startCondition() const { return m_startCondition; }
    // What there is to tell of the store now: its start condition until a store in memory reaches
    // its file, then `opened`, or for a damaged file the condition of a salvage at start.
    StartCondition condition() const;
    // The store lives in memory now (it started there and has not been moved to its file yet).
    bool isInMemory() const { return m_inMemory; }
    // Where the damaged file was put (setAsideDamaged, salvagedDamaged, and damagedInMemory once
    // moved to the file).
    QString setAsidePath() const { return m_setAsidePath; }
    // The record types (by their schema's name) of which a damaged file may have held rows that
    // could not be read; none for a store that opened as it was.
    QStringList tablesMissingRows() const { return m_tablesMissingRows; }

    // A store in memory may replace its file: it holds all the file held (or there was none), or
    // the file is a damaged one that is kept aside when it is replaced.
    bool canMoveToFile() const { return m_inMemory && (m_holdsWholeFile || m_setAsideOnMove); }
    // Writes a store kept in memory to a new file beside its file, puts that in the file's place
    // in one step once it is complete (keeping a damaged file aside first) and from then on works
    // on the file. On failure (the folder is still full or read-only) the file is left as it was
    // and the store stays in memory. Does nothing for a store that is on its file already.
    StoreResult<void> moveToFile();

    // How long a statement of the store's connection waits for another program's lock on the file
    // while the program runs: the connection is the main thread's, so at most a frame or two. A read
    // or save that does not get the lock by then fails as one that found the store in use (and
    // while that lock lasts, the context's next ones do not wait at all).
    static constexpr std::chrono::milliseconds lockWait{30};

    static constexpr std::chrono::milliseconds defaultFileRetryInterval{std::chrono::seconds(30)};
    std::chrono::milliseconds fileRetryInterval() const;
    void setFileRetryInterval(std::chrono::milliseconds interval);

    // <XDG_DATA_HOME or ~/.local/share>/pellarin/pellarin.store.sqlite
    static QString defaultFilePath();

signals:
    // The store that was kept in memory is on its file now: what it held is there, and every
    // later save goes there too.
    void movedToFile();

private:
    ModelContainer(QString filePath, QString connectionName);

    static std::unique_ptr<ModelContainer> recoverDamaged(const QString &filePath,
                                                          const DamagedStore::SalvageControl &control);
    // Writes what was read of the damaged file into the new store `fresh` beside it and puts that
    // in its place; none when the writes fail or are stopped (`stopped`), the damaged file as it was.
    static std::unique_ptr<ModelContainer> salvageBeside(std::unique_ptr<ModelContainer> fresh,
                                                         const QString &filePath,
                                                         const DamagedStore::SalvageRead &read,
                                                         const DamagedStore::SalvageControl &control,
                                                         bool &stopped);
    static std::unique_ptr<ModelContainer> salvageIntoMemory(const QString &filePath,
                                                             const DamagedStore::SalvageRead &read,
                                                             const DamagedStore::SalvageControl &control);
    // `why` is the warning given; by default that the reading of a damaged file was stopped.
    static std::unique_ptr<ModelContainer> interruptedStore(const QString &filePath, const QString &why = {});
    static std::unique_ptr<ModelContainer> unavailableStore(const QString &filePath,
                                                            const StoreOpenTries &tries);
    void makeContext();
    // Tries moveToFile() while the store is in memory and can replace its file.
    void tryMoveToFile();

    QString m_filePath;
    QString m_connectionName;
    StartCondition m_startCondition = StartCondition::opened;
    bool m_inMemory = false;
    bool m_holdsWholeFile = false;
    // The file at m_filePath is a damaged one, to be kept aside when the store moves there.
    bool m_setAsideOnMove = false;
    bool m_salvagedRows = false;
    QStringList m_tablesMissingRows;
    QString m_setAsidePath;
    QTimer m_fileRetry;
    std::unique_ptr<ModelContext> m_mainContext;
};

// The process-wide container at the default location, created on first use with openOrRecover():
// its startCondition() tells how. Only when not even a store in memory can be made are the error
// and "Failed to initialize model container." printed and the program ended with a non-zero code.
ModelContainer &sharedModelContainer();
