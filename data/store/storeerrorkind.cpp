#include "data/store/storeerrorkind.h"

#include "data/store/sqlitehandle.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <cerrno>
#include <sqlite3.h>

namespace StoreErrorKind {

namespace {

// The program's own stores never claim in their header what this SQLite does not read or write: a
// schema format above 4 (refused as "unsupported file format", a plain SQLITE_ERROR) or a read or
// write version above 2 (refused, or opened read-only). A file whose header does is damaged. Only
// a file is read: an open of a named pipe would wait for a writer.
bool headerRefusedBySqlite(const QString &filePath)
{
    QFile file(filePath);
    if (filePath.isEmpty() || !QFileInfo(filePath).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(100);
    if (header.size() < 100)
        return false;
    const auto byteAt = [&header](int at) { return quint8(header[at]); };
    const quint32 schemaFormat = quint32(byteAt(44)) << 24 | quint32(byteAt(45)) << 16 |
                                 quint32(byteAt(46)) << 8 | quint32(byteAt(47));
    return !header.startsWith(QByteArrayView("SQLite format 3\0", 16)) || byteAt(18) > 2 || byteAt(19) > 2 ||
           schemaFormat > 4;
}

} // namespace

StoreError::Kind ofCode(int code, sqlite3 *handle, const QString &filePath)
{
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return StoreError::Kind::damaged;
    case SQLITE_READONLY:
        return headerRefusedBySqlite(filePath) ? StoreError::Kind::damaged : StoreError::Kind::notWritable;
    case SQLITE_ERROR:
        return headerRefusedBySqlite(filePath) ? StoreError::Kind::damaged : StoreError::Kind::other;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreError::Kind::inUse;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_FULL:
        return StoreError::Kind::notWritable;
    case SQLITE_IOERR:
        switch (handle ? sqlite3_system_errno(handle) : 0) {
        case ENOSPC:
        case EDQUOT:
        case EROFS:
        case EACCES:
        case EPERM:
            return StoreError::Kind::notWritable;
        default:
            return StoreError::Kind::other;
        }
    default:
        return StoreError::Kind::other;
    }
}

StoreError::Kind of(const QSqlError &error, const QSqlDatabase &database)
{
    sqlite3 *const handle = database.isOpen() ? sqliteHandle(database) : nullptr;
    bool numeric = false;
    int code = error.nativeErrorCode().toInt(&numeric);
    if (!numeric) {
        if (!handle)
            return StoreError::Kind::other;
        code = sqlite3_extended_errcode(handle);
    }
    return ofCode(code, handle, database.databaseName());
}

} // namespace StoreErrorKind
