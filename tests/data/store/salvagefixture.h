#pragma once

#include "data/store/entityschema.h"
#include "data/store/equsermodel.h"
#include "data/store/historymodel.h"
#include "data/store/modelcontext.h"
#include "data/store/pendingfavoritemodel.h"
#include "data/store/savedeqmodel.h"
#include "data/store/searchhistorymodel.h"
#include "data/store/selectedstreammodel.h"
#include "data/store/sqlschema.h"
#include "data/store/typeplayermodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMultiHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <QVariant>
#include <algorithm>

// Store files for the salvage's tests: made at a page size and encoding, read row by row through
// SQLite and page by page as SQLite lays them out; and the oracle a salvage's rows are checked by.

using TableRows = QMap<qint64, QVariantList>;
using StoreRows = QMap<QString, TableRows>;
using StoreKeys = QMap<QString, QSet<qint64>>;

// Runs `work` on a connection of its own to the store file at `path`.
template<typename Work>
void withConnection(const QString &path, Work work)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        if (database.open())
            work(database);
    }
    QSqlDatabase::removeDatabase(name);
}

// Every row of the program's tables in the store file at `path`, by table and key.
inline StoreRows rowsOfStore(const QString &path)
{
    StoreRows rows;
    withConnection(path, [&rows](QSqlDatabase &database) {
        for (const EntitySchema *schema : allEntitySchemas()) {
            QSqlQuery query(database);
            QStringList columns;
            for (const SqlSchema::Column &column : SqlSchema::columns(*schema))
                columns.append(SqlSchema::quoted(column.name));
            query.exec(QStringLiteral("SELECT \"_pk\", %1 FROM %2")
                           .arg(columns.join(QStringLiteral(", ")), SqlSchema::tableName(*schema)));
            TableRows &table = rows[QString::fromUtf8(schema->name)];
            while (query.next()) {
                QVariantList values;
                for (int column = 1; column <= columns.size(); ++column)
                    values.append(query.value(column));
                table.insert(query.value(0).toLongLong(), values);
            }
        }
    });
    return rows;
}

inline quint32 bigEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint32 value = 0;
    for (int index = 0; index < size; ++index)
        value = value << 8 | quint8(bytes[at + index]);
    return value;
}

inline int pageSizeOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(18);
    return header.size() == 18 ? int(bigEndian(header, 16, 2)) : 0;
}

// The variable-length integer of `page` at `at`, which moves past it.
inline quint64 readVarint(const QByteArray &page, qsizetype &at)
{
    quint64 value = 0;
    for (int index = 0; index < 9 && at < page.size(); ++index) {
        const quint8 byte = quint8(page[at++]);
        if (index == 8)
            return value << 8 | byte;
        value = value << 7 | (byte & 0x7f);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

// The tables whose columns have the same types as another's: a row on a page that no tree reaches
// cannot tell which of them it belongs to.
inline QSet<QString> tablesSharingAShape()
{
    QMultiHash<QStringList, QString> byShape;
    for (const EntitySchema *schema : allEntitySchemas()) {
        QStringList types;
        for (const SqlSchema::Column &column : SqlSchema::columns(*schema))
            types.append(column.type);
        byShape.insert(types, QString::fromUtf8(schema->name));
    }
    QSet<QString> sharing;
    for (const QStringList &shape : byShape.uniqueKeys()) {
        const QStringList tables = byShape.values(shape);
        if (tables.size() > 1)
            sharing.unite(QSet<QString>(tables.cbegin(), tables.cend()));
    }
    return sharing;
}

// Checks a salvage's rows against the store before its damage: every row it kept is the row of
// that table and key there, value for value, and every row on a leaf page the damage left whole
// is kept, but where its table shares its shape with another and both may miss rows (then no
// page of theirs that no tree reaches can be told apart).
inline QString checkSalvagedRows(const StoreRows &original, const StoreRows &salvaged,
                                 const StoreKeys &intact, const QStringList &tablesMissingRows)
{
    static const QSet<QString> sharing = tablesSharingAShape();
    QSet<QString> missing(tablesMissingRows.cbegin(), tablesMissingRows.cend());
    const bool untold = (sharing & missing).size() > 1;
    for (auto table = salvaged.cbegin(); table != salvaged.cend(); ++table) {
        for (auto row = table->cbegin(); row != table->cend(); ++row) {
            const TableRows before = original.value(table.key());
            // A row of one table's pages is kept in no other: one that holds a text of another
            // table's row under its key came from that table's tree.
            if (before.value(row.key()) != row.value()) {
                for (auto other = original.cbegin(); other != original.cend(); ++other) {
                    const QVariantList theirs = other->value(row.key());
                    const bool shares =
                        std::any_of(row->cbegin(), row->cend(), [&theirs](const QVariant &value) {
                            return value.typeId() == QMetaType::QString && !value.toString().isEmpty() &&
                                   theirs.contains(value);
                        });
                    if (other.key() != table.key() && shares)
                        return QStringLiteral("%1 has %2's row %3")
                            .arg(table.key(), other.key())
                            .arg(row.key());
                }
            }
            if (!before.contains(row.key()))
                return QStringLiteral("%1 has a row %2 that it never had").arg(table.key()).arg(row.key());
            if (before.value(row.key()) != row.value())
                return QStringLiteral("%1's row %2 is not the row it had").arg(table.key()).arg(row.key());
        }
    }
    for (auto table = intact.cbegin(); table != intact.cend(); ++table) {
        if (untold && sharing.contains(table.key()))
            continue;
        for (qint64 key : table.value()) {
            if (!salvaged.value(table.key()).contains(key))
                return QStringLiteral("%1's row %2 on a whole page is lost").arg(table.key()).arg(key);
        }
    }
    for (auto table = original.cbegin(); table != original.cend(); ++table) {
        if (salvaged.value(table.key()).size() < table->size() && !missing.contains(table.key()))
            return QStringLiteral("%1 lost rows and is not named").arg(table.key());
    }
    return {};
}

inline void makeStoreWithPageSize(const QString &path, int pageSize,
                                  const QString &encoding = QStringLiteral("UTF-8"))
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    withConnection(path, [pageSize, &encoding](QSqlDatabase &database) {
        QSqlQuery query(database);
        query.exec(QStringLiteral("PRAGMA encoding = '%1'").arg(encoding));
        query.exec(QStringLiteral("PRAGMA page_size = %1").arg(pageSize));
        query.exec(QStringLiteral("PRAGMA user_version = 1"));
        // The encoding holds from the first table on; that table leaves no free page behind.
        if (encoding != QLatin1String("UTF-8")) {
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE first (x)")));
            QVERIFY(query.exec(QStringLiteral("DROP TABLE first")));
            QVERIFY(query.exec(QStringLiteral("VACUUM")));
        }
    });
    QCOMPARE(pageSizeOf(path), pageSize);
}

// `value` as SQLite writes a variable-length integer.
inline QByteArray varint(quint64 value)
{
    QByteArray bytes;
    if (value > 0x00ffffffffffffffULL)
        return QByteArray(9, char(0xff)); // no value this file writes
    do {
        bytes.prepend(char((value & 0x7f) | (bytes.isEmpty() ? 0 : 0x80)));
        value >>= 7;
    } while (value != 0);
    return bytes;
}

// Where the parts of a cell of a table leaf page lie in the page, as SQLite lays them out.
struct LeafCellLayout
{
    qsizetype keyAt = 0;
    qsizetype recordAt = 0;
    quint64 payloadSize = 0;
    qsizetype local = 0;
    qsizetype firstOverflowAt = -1; // where the first overflow page's number lies; -1 when none
};

// The cell `cell` of a table leaf page whose b-tree header starts at `headerAt` (100 on page 1).
inline LeafCellLayout leafCellLayout(const QByteArray &page, int cell, int headerAt = 0)
{
    LeafCellLayout layout;
    qsizetype at = bigEndian(page, headerAt + 8 + 2 * cell, 2);
    layout.payloadSize = readVarint(page, at);
    layout.keyAt = at;
    readVarint(page, at);
    layout.recordAt = at;
    const quint64 usable = quint64(page.size());
    const quint64 most = usable - 35;
    quint64 local = layout.payloadSize;
    if (layout.payloadSize > most) {
        const quint64 least = (usable - 12) * 32 / 255 - 23;
        const quint64 kept = least + (layout.payloadSize - least) % (usable - 4);
        local = kept <= most ? kept : least;
        layout.firstOverflowAt = at + qsizetype(local);
    }
    layout.local = qsizetype(local);
    return layout;
}

// A few small records of the kinds besides stations and favourites: `searches` searches, two of each
// setting a listener picks, and `tracks` tracks of the history.
inline void addSmallRecordsOfOtherKinds(ModelContext &context, int searches, int tracks)
{
    for (int index = 0; index < searches; ++index)
        context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("search %1").arg(index)));
    for (int index = 0; index < 2; ++index) {
        context.insert(std::make_shared<EQUserModel>(QStringLiteral("preset %1").arg(index), index,
                                                     QList<float>(12, 1.5f * float(index))));
        context.insert(std::make_shared<SavedEQModel>(QStringLiteral("eq %1").arg(index),
                                                      QStringLiteral("preset %1").arg(index)));
        context.insert(std::make_shared<TypePlayerModel>(QStringLiteral("station %1").arg(index),
                                                         QStringLiteral("engine %1").arg(index)));
        context.insert(std::make_shared<SelectedStreamModel>(QStringLiteral("station %1").arg(index),
                                                             QStringLiteral("stream %1").arg(index)));
        auto pending = std::make_shared<PendingFavoriteModel>();
        pending->setCode(QStringLiteral("code %1").arg(index));
        pending->setIds(QStringLiteral("pending %1").arg(index));
        pending->setIsfavorite(index == 0);
        context.insert(pending);
    }
    for (int index = 0; index < tracks; ++index)
        context.insert(std::make_shared<HistoryModel>(
            QStringLiteral("radio %1").arg(index), QStringLiteral("artist %1").arg(index),
            QStringLiteral("track %1").arg(index), std::nullopt, std::nullopt));
}
