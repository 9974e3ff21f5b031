#pragma once

#include "data/store/storeresult.h"

#include <QString>

// The store's files on disk: the store, the journals SQLite keeps beside it, the new store built
// beside it before it takes the store's place, and a damaged store kept aside.
namespace StoreFiles {

// What stands at `path` when it is something that is not a file, a folder or nothing: "a named
// pipe (FIFO)", "a socket", "a device". Such a thing is never opened: an open of a named pipe waits
// for a writer for ever. Empty otherwise; a symbolic link is followed.
QString notAFile(const QString &path);

// The first of the store at `storePath` and its journal files that is not a file (see notAFile(),
// and a folder at the journal's or the write-ahead log's path), said as "<path> is <what>"; empty
// when there is none. A folder in the store's own place is not among them: it is set aside as a
// damaged store.
QString notAFileAmongStoreFiles(const QString &storePath);

// A file at `path` whose mode does not let its owner write it (the listener made it read-only):
// it is neither written nor replaced, whatever the program's privileges.
bool isReadOnlyFile(const QString &path);

// Where a new store is built before it takes the place of the store at `storePath`.
QString buildingPath(const QString &storePath);

// Removes the file `path` and its journal files.
void removeWithJournals(const QString &path);

// Removes what a write cut short (the program killed on the way) left beside the store: the new
// store being built and its journal. Never complete: a complete one has taken the store's place.
void removeLeftovers(const QString &storePath);

// Keeps the damaged store at `storePath` as "<store>.corrupt-<UTC time>", its journal files moved
// along, and gives that path (empty when there is nothing at `storePath`). A file stays where it
// is too (a second name, or a copy on a disk without them) until a new store replaces it, so a
// start cut short on the way finds it again, and a second name such a start gave it is used
// again; a folder in the store's place is moved.
StoreResult<QString> keepAside(const QString &storePath);

// Puts the complete file `from` in the place of `to` in one step.
StoreResult<void> replaceFile(const QString &from, const QString &to);

} // namespace StoreFiles
