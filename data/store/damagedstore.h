#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

class QSqlDatabase;

// Reading what can still be read of a store file that SQLite reports as damaged.
namespace DamagedStore {

// Who may cut a salvage short, and a look at each of its steps.
struct SalvageControl
{
    // Looked at before every step: once set, the salvage ends there and copies nothing.
    const std::atomic<bool> *stop = nullptr;
    // Called before every step (a row read, a key looked up), so a test can count the steps or
    // ask for a stop at the one it chooses.
    std::function<void()> onStep;
};

struct SalvageOutcome
{
    qint64 rowsCopied = 0;
    // Rows, stretches of rows or whole tables that could not be read.
    bool lostSome = false;
    // Tables of which not one row could be read.
    QStringList tablesLost;
    // The salvage was asked to stop: nothing was copied.
    bool stopped = false;
};

// Copies every row of the damaged store at `path` that can still be read into `database`, with its
// key, so the links between records hold, in one transaction. The damaged file is only read, its
// journal ignored. Every salvage ends, whatever the damage: each damaged page costs a bounded
// number of look-ups, and a table is read over at most as many stretches as the file has pages.
SalvageOutcome salvageRows(QSqlDatabase &database, const QString &path, const SalvageControl &control);

} // namespace DamagedStore
