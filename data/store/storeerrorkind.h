#pragma once

#include "data/store/storeresult.h"

#include <QString>

class QSqlDatabase;
class QSqlError;
struct sqlite3;

// What an error of SQLite says of the store file, by SQLite's result code: its content is not what
// SQLite expects (damaged), or it cannot be written (a read-only folder or file, a full disk), or
// another program holds a lock on it (inUse), or neither (other: a read that failed, a want of
// memory), which a later try may not meet.
namespace StoreErrorKind {

// For an error of a statement on `database`; one that carries no code (a transaction's begin or
// commit) takes the connection's, so it is asked before anything else runs on it.
StoreError::Kind of(const QSqlError &error, const QSqlDatabase &database);

// For the result `code` of SQLite on the connection `handle` (may be none) to the file `filePath`.
StoreError::Kind ofCode(int code, sqlite3 *handle, const QString &filePath);

} // namespace StoreErrorKind
