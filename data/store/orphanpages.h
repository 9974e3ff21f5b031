#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// The rows of a damaged store file that no table reaches any more: those on the leaf pages under a
// damaged root or inner page, which SQLite cannot find.
namespace DamagedStore {

// One value of a stored record, as the file holds it.
struct StoredValue
{
    enum class Kind { null, integer, real, text, blob };
    Kind kind = Kind::null;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // UTF-8 text, or a blob
};

struct StoredRow
{
    qint64 key = 0;
    QList<StoredValue> values; // the record's fields, in the table's column order
};

// The columns of a table of the file, in their order there (the key first), and whether some of
// its rows could not be read the ordinary way.
struct TableShape
{
    enum class Column { key, integer, real, text };
    QList<Column> columns;
    bool lostRows = false;
};

struct OrphanOutcome
{
    qint64 rows = 0;
    // Pages whose rows fit no table, or more than one: left unread.
    qint64 pagesLeft = 0;
    // The file's list of free pages is damaged, so nothing was read: a free page may still hold
    // rows deleted long ago.
    bool freeListDamaged = false;
    bool stopped = false;
};

// Reads the table leaf pages of the store file at `path` that neither a tree of `rootPages` nor the
// list of free pages reaches, and hands each of their rows to `take`, with the index in `shapes` of
// the table they belong to: the one table whose shape every row of the page fits, when that table
// lost rows. `nextStep` is called before each page is read; false ends the reading there.
OrphanOutcome readOrphanRows(const QString &path, const QList<qint64> &rootPages,
                             const QList<TableShape> &shapes, const std::function<bool()> &nextStep,
                             const std::function<void(qsizetype table, const StoredRow &row)> &take);

} // namespace DamagedStore
