#include "data/store/damagedstore.h"
#include "data/store/entityschema.h"
#include "data/store/equsermodel.h"
#include "data/store/favoritelocalmodel.h"
#include "data/store/historymodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/pendingfavoritemodel.h"
#include "data/store/radiouseritemmodel.h"
#include "data/store/savedeqmodel.h"
#include "data/store/searchhistorymodel.h"
#include "data/store/selectedstreammodel.h"
#include "data/store/sqlschema.h"
#include "data/store/streamlocalmodel.h"
#include "data/store/typeplayermodel.h"
#include "tests/data/store/salvagefixture.h"
#include "tests/data/store/salvagestepbudget.h"
#include "tests/data/store/storefixture.h"
#include "tests/support/capturedwarnings.h"
#include "tests/support/smallfilesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

// The salvage of a damaged store, on one small store with every kind of record, damaged in each
// way a table names and in the ways a fixed list of seeds draws.
namespace {

// Small pages make a small store's trees deep (inner pages under the root) and its long records
// run onto overflow pages.
constexpr int fixturePageSize = 512;
constexpr int fixtureStations = 1200;
constexpr int fixtureFavorites = 13;

qint64 rowCount(const StoreRows &rows)
{
    qint64 count = 0;
    for (const TableRows &table : rows)
        count += table.size();
    return count;
}

// Pages of the store's b-trees as SQLite's page statistics give them.
struct PageEntry
{
    QString table;
    qint64 page = 0;
    QString type; // "internal", "leaf" or "overflow"
    QString path; // where in its tree: "/" the root, "/000/" its first child, ...
    int cells = 0;
};

QList<PageEntry> layoutOf(const QString &path)
{
    QList<PageEntry> layout;
    withConnection(path, [&layout](QSqlDatabase &database) {
        QSqlQuery query(database);
        query.exec(
            QStringLiteral("SELECT name, pageno, pagetype, path, ncell FROM dbstat ORDER BY name, path"));
        while (query.next())
            layout.append({query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toString(),
                           query.value(3).toString(), query.value(4).toInt()});
    });
    return layout;
}

QList<PageEntry> pagesOf(const QList<PageEntry> &layout, const QString &table, const QString &type)
{
    QList<PageEntry> pages;
    for (const PageEntry &entry : layout) {
        if (entry.table == table && entry.type == type)
            pages.append(entry);
    }
    return pages;
}

QByteArray readPage(const QString &path, qint64 page, int pageSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek((page - 1) * pageSize))
        return {};
    const QByteArray bytes = file.read(pageSize);
    return bytes.size() == pageSize ? bytes : QByteArray();
}

void writeAt(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(offset + bytes.size() <= file.size());
    QVERIFY(file.seek(offset));
    QCOMPARE(file.write(bytes), bytes.size());
}

void overwritePage(const QString &path, qint64 page, int pageSize, const QByteArray &bytes)
{
    writeAt(path, (page - 1) * pageSize, bytes.leftJustified(pageSize, char(0xff), true));
}

void writeNumber(const QString &path, qint64 offset, quint32 value, int size)
{
    QByteArray bytes(size, '\0');
    for (int index = 0; index < size; ++index)
        bytes[index] = char(value >> (8 * (size - 1 - index)));
    writeAt(path, offset, bytes);
}

// The overflow chains of a table's rows, each as its pages in order.
QList<QList<qint64>> overflowChainsOf(const QList<PageEntry> &layout, const QString &table)
{
    QMap<QString, QList<qint64>> chains; // by the path of the row's cell, "/003/001+"
    for (const PageEntry &entry : layout) {
        const qsizetype plus = entry.path.indexOf(QLatin1Char('+'));
        if (entry.table == table && entry.type == QLatin1String("overflow") && plus > 0)
            chains[entry.path.left(plus)].append(entry.page); // the paths sort in chain order
    }
    return chains.values();
}

// Points the child `slot` of the inner page `page` (its right-most child past the last cell) at
// `target`.
void pointChild(const QString &path, qint64 page, int slot, quint32 target, int pageSize)
{
    const QByteArray bytes = readPage(path, page, pageSize);
    QVERIFY(!bytes.isEmpty());
    const int header = page == 1 ? 100 : 0;
    const int cells = int(bigEndian(bytes, header + 3, 2));
    const qint64 at = slot >= cells ? header + 8 : bigEndian(bytes, header + 12 + 2 * slot, 2);
    // A page whose header is no longer sound has no such pointer.
    if (at + 4 > pageSize)
        return;
    QByteArray pointer(4, '\0');
    for (int index = 0; index < 4; ++index)
        pointer[index] = char(target >> (24 - 8 * index));
    writeAt(path, (page - 1) * pageSize + at, pointer);
}

// The keys of the cells of a table leaf page.
QList<qint64> cellKeys(const QByteArray &page)
{
    QList<qint64> keys;
    const int cells = int(bigEndian(page, 3, 2));
    for (int cell = 0; cell < cells; ++cell) {
        qsizetype at = bigEndian(page, 8 + 2 * cell, 2);
        readVarint(page, at); // the payload's size
        keys.append(qint64(readVarint(page, at)));
    }
    return keys;
}

// The rows of the program's tables that stand on a leaf page of `original` whose bytes `damaged`
// still holds, as those of every overflow page of the row.
StoreKeys keysOnIntactLeaves(const QString &original, const QString &damaged, const QList<PageEntry> &layout,
                             const QSet<qint64> &copied = {})
{
    const int pageSize = pageSizeOf(original);
    const auto intact = [&](qint64 page) {
        const QByteArray before = readPage(original, page, pageSize);
        return !before.isEmpty() && !copied.contains(page) && readPage(damaged, page, pageSize) == before;
    };
    QSet<QString> tables;
    for (const EntitySchema *schema : allEntitySchemas())
        tables.insert(QString::fromUtf8(schema->name));
    StoreKeys keys;
    for (const PageEntry &leaf : layout) {
        if (leaf.type != QLatin1String("leaf") || !tables.contains(leaf.table) || !intact(leaf.page))
            continue;
        const QList<qint64> cells = cellKeys(readPage(original, leaf.page, pageSize));
        QSet<int> broken;
        for (const PageEntry &overflow : layout) {
            if (overflow.type == QLatin1String("overflow") && overflow.table == leaf.table &&
                overflow.path.startsWith(leaf.path) &&
                overflow.path.mid(leaf.path.size() + 3, 1) == QLatin1String("+") && !intact(overflow.page))
                broken.insert(overflow.path.mid(leaf.path.size(), 3).toInt(nullptr, 16));
        }
        for (int cell = 0; cell < cells.size(); ++cell) {
            if (!broken.contains(cell))
                keys[leaf.table].insert(cells[cell]);
        }
    }
    return keys;
}

// A store with records of every type: `stations` own stations, `favorites` favourites with a
// stream each, some records long enough to run onto overflow pages.
void writeStore(const QString &path, int pageSize, int stations, int favorites,
                const QString &encoding = QStringLiteral("UTF-8"))
{
    makeStoreWithPageSize(path, pageSize, encoding);
    auto created = ModelContainer::open(path);
    QVERIFY(created);
    ModelContext &context = created.value()->mainContext();
    addSmallRecordsOfOtherKinds(context, 5, 3);
    for (int index = 0; index < favorites; ++index) {
        auto favorite = std::make_shared<FavoriteLocalModel>();
        favorite->setName(QStringLiteral("favourite %1").arg(index));
        favorite->setIds(QStringLiteral("fav-%1").arg(index));
        favorite->setOrder(index);
        if (index % 5 == 4)
            favorite->setMetadata(QStringLiteral("long metadata %1 ").arg(index).repeated(90));
        auto stream = std::make_shared<StreamLocalModel>();
        stream->setUrl(
            QStringLiteral("http://127.0.0.1/streams/%1/listen.mp3?quality=high&format=mp3").arg(index));
        stream->setIds(QStringLiteral("stream-%1").arg(index));
        stream->setBitrate(128);
        favorite->setStreams(QList<StreamLocalModelPtr>{stream});
        context.insert(favorite);
    }
    QVERIFY(context.save());
    for (int index = 0; index < stations; ++index) {
        auto station = std::make_shared<RadioUserItemModel>();
        station->setName(index % 100 == 99
                             ? QStringLiteral("long own station %1 ").arg(index).repeated(pageSize / 12)
                             : QStringLiteral("own station %1").arg(index));
        station->setStream(QStringLiteral("http://127.0.0.1/own/%1").arg(index));
        station->setIds(QStringLiteral("own-%1").arg(index));
        station->setOrder(index);
        context.insert(station);
    }
    QVERIFY(context.save());
}

// Writes what a salvage read into a new store at `path`, as the program does, and gives the rows
// it holds then.
void writeSalvage(const DamagedStore::SalvageRead &read, const QString &path, StoreRows &rows)
{
    {
        auto salvaged = ModelContainer::open(path);
        QVERIFY(salvaged);
        QSqlDatabase database = QSqlDatabase::database(salvaged.value()->connectionName());
        const DamagedStore::SalvageWrite written = DamagedStore::writeSalvagedRows(database, read, {});
        QVERIFY2(!written.failed, qPrintable(written.error));
        QCOMPARE(written.rowsWritten, read.rowCount());
    }
    rows = rowsOfStore(path);
}

// The damages the table of cases names, each as a store of a listener would suffer it.
enum class Damage {
    firstAndLastLeaf, // the first and the last leaf page of the own stations overwritten
    rootToItself,     // the own stations' root points to itself
    childrenToRoot,   // two inner pages of the own stations point back to its root
    crossLinked,      // five inner pointers lead to other inner pages, of the own stations and the streams
    onePageShort,     // the file lost its last page
    firstPage,        // page 1, the file's header and schema, overwritten
    overflowPage,     // a page that carries on a long own station's record overwritten
    headerPageSize,   // the header's page size doubled
    headerEncoding,   // the header's text encoding made UTF-16
    emptiedSchema,    // page 1, the schema's root, left without cells
    overflowCopied, // a record's first overflow page overwritten with another's, and the first and last leaf
    lastOverflowZeroed,   // an own station's last overflow page zeroed, and the first and last leaf
    headerReserved,       // the header's bytes reserved at each page's end made 1
    headerFractions,      // the header's fixed fractions of a page changed
    cellCountLowered,     // a leaf of the own stations says it has one cell
    rootLeafZeroed,       // the cell count and content start of a table's root leaf zeroed
    pointerIntoFreeBlock, // two own stations deleted without secure delete, a cell pointer led into their
                          // space
    freeListNamesLeaf,    // a list of free pages added whose one free page is a leaf of the own stations
    keyPastSequence, // a bit of the last own station's key flipped past any the table gave, and the first
                     // leaf
    keyOutOfOrder,   // a bit of the key of an own station amid a leaf flipped
    recordHeaderBit, // a bit of an own station's record header flipped to another table's shape, and the
                     // first leaf
    lastOverflowOverMiddle, // a row's last overflow page copied over one before the last of another's chain
    firstOverflowIntoChain, // a row's first-overflow pointer led into the middle of another's chain, moved
                            // last
    staleLeafCopy,          // a stale copy of a leaf with overflowing rows, over another leaf
    schemaTextDamaged, // a column's name in the own stations' statement damaged, and the first and last leaf
    rootLostFreeListNamesLeaf, // the own stations' root overwritten, and a free list added naming a leaf
                               // under it
    schemaFormat,              // the header's schema format made 5, one SQLite does not take
    nextPointerIntoChain,      // the next pointer of a favourite's first overflow page led to the one
                               // overflow page of an own station, where the favourite's chain still fits
    lastOverflowOverLeaf,      // an own station's last overflow page copied over a leaf of other stations
    freeListNamesChainPages,   // a list of free pages added naming the first and last page of a chain
                               // and the one page of another
    dividerLowered,            // a byte of a divider key of an inner page of the own stations lowered
    keyBelowBound, // a bit of the key of an own station alone on its leaf flipped below the leaf's bound
    leafOverSchemaPage, // the selected streams' leaf copied over the schema page listing the engine choices
};

// A leaf page's cells: where each starts and its key.
QList<std::pair<int, qint64>> cellsOf(const QByteArray &page)
{
    QList<std::pair<int, qint64>> cells;
    const QList<qint64> keys = cellKeys(page);
    for (int cell = 0; cell < keys.size(); ++cell)
        cells.append({int(bigEndian(page, 8 + 2 * cell, 2)), keys[cell]});
    return cells;
}

// Deletes two own stations whose cells lie side by side on a leaf, not at the start of its content,
// without secure delete, the one at the lower offset first: their space becomes one free block, in
// which the second's cell stays whole. Then leads the pointer of another cell of the leaf to it.
// The keys deleted go to `deleted`.
void leadPointerIntoFreeBlock(const QString &path, const QList<PageEntry> &leaves, int pageSize,
                              QSet<qint64> *deleted)
{
    for (const PageEntry &leaf : leaves) {
        const QByteArray page = readPage(path, leaf.page, pageSize);
        QList<std::pair<int, qint64>> byOffset = cellsOf(page);
        if (byOffset.size() < 5)
            continue;
        std::sort(byOffset.begin(), byOffset.end());
        // Cells of the middle, so neither is at the start of the content nor ends the page.
        const auto lower = byOffset[1];
        const auto upper = byOffset[2];
        const qint64 moved = byOffset[3].second;
        withConnection(path, [&](QSqlDatabase &database) {
            QSqlQuery query(database);
            QVERIFY(query.exec(QStringLiteral("PRAGMA secure_delete = OFF")));
            for (qint64 key : {lower.second, upper.second})
                QVERIFY(
                    query.exec(QStringLiteral("DELETE FROM RadioUserItemModel WHERE \"_pk\" = %1").arg(key)));
        });
        if (deleted)
            *deleted += {lower.second, upper.second};
        const QByteArray after = readPage(path, leaf.page, pageSize);
        // The deleted cell's bytes are still there, in a free block.
        QCOMPARE(after.mid(upper.first, 8), page.mid(upper.first, 8));
        const QList<std::pair<int, qint64>> cells = cellsOf(after);
        for (int cell = 0; cell < cells.size(); ++cell) {
            if (cells[cell].second == moved)
                writeNumber(path, (leaf.page - 1) * pageSize + 8 + 2 * cell, quint32(upper.first), 2);
        }
        return;
    }
    QFAIL("no leaf of five cells");
}

// The root page of the program's table of the most rows whose root is a leaf.
PageEntry largestRootLeaf(const QList<PageEntry> &layout)
{
    QSet<QString> tables;
    for (const EntitySchema *schema : allEntitySchemas())
        tables.insert(QString::fromUtf8(schema->name));
    PageEntry largest;
    for (const PageEntry &entry : layout) {
        if (entry.type == QLatin1String("leaf") && entry.path == QLatin1String("/") &&
            tables.contains(entry.table) && entry.cells > largest.cells)
            largest = entry;
    }
    return largest;
}

// The root leaf of `table`.
PageEntry rootLeafOf(const QList<PageEntry> &layout, const QString &table)
{
    for (const PageEntry &entry : layout) {
        if (entry.table == table && entry.type == QLatin1String("leaf") && entry.path == QLatin1String("/"))
            return entry;
    }
    return {};
}

// Whether `values` read as a record of the table of `schema`: its key column empty, as the key
// lives in the cell, and each other value of its column's type, as many as it has columns or fewer.
bool fitsTable(const QList<DamagedStore::StoredValue> &values, const EntitySchema &schema)
{
    using Kind = DamagedStore::StoredValue::Kind;
    const QList<SqlSchema::Column> columns = SqlSchema::columns(schema);
    if (values.isEmpty() || values.size() > columns.size() + 1 || values[0].kind != Kind::null)
        return false;
    for (qsizetype index = 1; index < values.size(); ++index) {
        const Kind kind = values[index].kind;
        const QString &type = columns[index - 1].type;
        if (kind != Kind::null && !(type == QLatin1String("TEXT") && kind == Kind::text) &&
            !(type == QLatin1String("INTEGER") && kind == Kind::integer) &&
            !(type == QLatin1String("REAL") && (kind == Kind::integer || kind == Kind::real)))
            return false;
    }
    return true;
}

const EntitySchema *schemaNamed(const QString &table)
{
    for (const EntitySchema *schema : allEntitySchemas()) {
        if (QString::fromUtf8(schema->name) == table)
            return schema;
    }
    return nullptr;
}

// The leaf page that holds the cell an overflow chain's first page carries on, and that cell.
std::pair<qint64, int> cellOfChain(const QList<PageEntry> &layout, const QString &table, qint64 firstPage)
{
    for (const PageEntry &entry : layout) {
        if (entry.page != firstPage || entry.table != table)
            continue;
        const QString cellPath = entry.path.left(entry.path.indexOf(QLatin1Char('+')));
        const QString leafPath = cellPath.chopped(3);
        for (const PageEntry &leaf : layout) {
            if (leaf.table == table && leaf.path == leafPath)
                return {leaf.page, cellPath.right(3).toInt(nullptr, 16)};
        }
    }
    return {0, 0};
}

// Flips one bit of the record header of the cell `cell` of the leaf `page` so that the record
// reads as one of another table, or, where `anyReadable`, reads at all and shows the damage: no
// longer a record of its own table of the values it had. Gives what it did; empty when no bit
// does so.
QString flipRecordHeaderBit(const QString &path, qint64 page, int cell, const QString &table, int pageSize,
                            bool anyReadable, quint32 start = 0)
{
    const QByteArray bytes = readPage(path, page, pageSize);
    const LeafCellLayout at = leafCellLayout(bytes, cell);
    if (at.firstOverflowAt >= 0)
        return {};
    const QByteArray record = bytes.mid(at.recordAt, at.local);
    const std::optional<QList<DamagedStore::StoredValue>> before = DamagedStore::readRecord(record, 16);
    if (!before || record.isEmpty())
        return {};
    const int headerSize = quint8(record[0]) & 0x7f;
    const EntitySchema *own = schemaNamed(table);
    const int bits = 8 * headerSize;
    for (int step = 0; step < bits; ++step) {
        const int bit = int((start + quint32(step)) % quint32(bits));
        QByteArray flipped = record;
        flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
        const std::optional<QList<DamagedStore::StoredValue>> values = DamagedStore::readRecord(flipped, 16);
        bool fitsOther = false;
        for (const EntitySchema *schema : allEntitySchemas())
            fitsOther = fitsOther || (schema != own && values && fitsTable(*values, *schema));
        // A flip that leaves a record of its own table can be told by nothing in the file (a 0
        // made a 1, say): it is no damage a salvage can see.
        const bool fitsOwn = values && fitsTable(*values, *own);
        if (fitsOwn || !(fitsOther || anyReadable))
            continue;
        writeAt(path, (page - 1) * pageSize + at.recordAt + bit / 8, flipped.mid(bit / 8, 1));
        return QStringLiteral("bit %1 of the record header of cell %2 of page %3 (%4) flipped")
            .arg(bit)
            .arg(cell)
            .arg(page)
            .arg(table);
    }
    return {};
}

// Flips the bit `bit` of the first byte of the key of the cell `cell` of the leaf `page` (bit 6 is
// the highest the byte holds of the key).
void flipKeyBit(const QString &path, qint64 page, int cell, int bit, int pageSize)
{
    const QByteArray bytes = readPage(path, page, pageSize);
    const LeafCellLayout at = leafCellLayout(bytes, cell);
    writeAt(path, (page - 1) * pageSize + at.keyAt, QByteArray(1, char(bytes[at.keyAt] ^ (1 << bit))));
}

// Adds a page to the end of the file, counted in the header's page count.
qint64 appendPage(const QString &path, const QByteArray &bytes, int pageSize)
{
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return 0;
    file.write(bytes.leftJustified(pageSize, '\0', true));
    const qint64 pages = file.size() / pageSize;
    file.close();
    writeNumber(path, 28, quint32(pages), 4);
    return pages;
}

// Adds a list of free pages naming `pages`, read whole: its trunk page past the file's end, the
// header's count right.
void addFreeList(const QString &path, const QList<qint64> &pages, int pageSize)
{
    QByteArray trunk(pageSize, '\0');
    trunk[7] = char(pages.size());
    for (qsizetype index = 0; index < pages.size(); ++index) {
        for (int byte = 0; byte < 4; ++byte)
            trunk[8 + 4 * index + byte] = char(pages[index] >> (24 - 8 * byte));
    }
    const qint64 trunkPage = appendPage(path, trunk, pageSize);
    writeNumber(path, 32, quint32(trunkPage), 4);
    writeNumber(path, 36, quint32(pages.size() + 1), 4);
}

// Lowers the last byte of the divider key of the cell `cell` of the table's inner page `page` by up
// to `most`, so that the divider lies below the largest key of the child before it, and still above
// the divider before it. Says what it did; empty where the byte cannot be lowered so.
QString lowerDividerByte(const QString &path, qint64 page, int cell, int pageSize, int most = 3)
{
    const QByteArray bytes = readPage(path, page, pageSize);
    qsizetype at = bigEndian(bytes, 12 + 2 * cell, 2) + 4;
    qsizetype previousAt = cell > 0 ? bigEndian(bytes, 12 + 2 * (cell - 1), 2) + 4 : 0;
    const quint64 previous = cell > 0 ? readVarint(bytes, previousAt) : 0;
    const qsizetype keyAt = at;
    const quint64 key = readVarint(bytes, at);
    const qsizetype last = at - 1;
    const int lowered = qMin<int>(quint8(bytes[last]) & 0x7f, most);
    if (lowered <= 0 || key - quint64(lowered) <= previous)
        return {};
    writeAt(path, (page - 1) * pageSize + last, QByteArray(1, char(quint8(bytes[last]) - lowered)));
    return QStringLiteral("divider %1 at %2 of page %3 lowered by %4")
        .arg(key)
        .arg(keyAt)
        .arg(page)
        .arg(lowered);
}

// A store of the program's page size whose pages are half overflow pages: every other own
// station's name is long.
void writeLongRowsStore(const QString &path)
{
    writeStore(path, 4096, 510, fixtureFavorites);
    withConnection(path, [](QSqlDatabase &database) {
        QSqlQuery query(database);
        QVERIFY(query.exec(QStringLiteral("PRAGMA secure_delete = ON")));
        QVERIFY(query.exec(QStringLiteral("UPDATE RadioUserItemModel "
                                          "SET name = name || printf('%.4500c', '-') "
                                          "WHERE \"_pk\" % 2 = 0")));
        QVERIFY(query.exec(QStringLiteral("VACUUM")));
    });
}

// Damages the store at `path` as `kind` names. Own stations deleted before the damage go to
// `deleted`; the pages whose records can no longer be told from another's go to `untold` (their
// bytes stand on another page too, or another chain's pointer names them now, and the other
// record reads over either as well).
void damage(const QString &path, Damage kind, QSet<qint64> *deleted = nullptr, QSet<qint64> *untold = nullptr)
{
    const QList<PageEntry> layout = layoutOf(path);
    const int pageSize = pageSizeOf(path);
    const QString stations = QStringLiteral("RadioUserItemModel");
    const QList<PageEntry> leaves = pagesOf(layout, stations, QStringLiteral("leaf"));
    const QList<PageEntry> inner = pagesOf(layout, stations, QStringLiteral("internal"));
    const QList<PageEntry> streamsInner =
        pagesOf(layout, QStringLiteral("StreamLocalModel"), QStringLiteral("internal"));
    QVERIFY(leaves.size() > 2);
    // The root and, under it, at least two inner pages.
    QVERIFY2(inner.size() >= 3 && inner.first().path == QLatin1String("/"),
             qPrintable(QString::number(inner.size())));
    QVERIFY(!streamsInner.isEmpty());
    const QByteArray broken(pageSize, char(0xff));
    switch (kind) {
    case Damage::firstAndLastLeaf:
        overwritePage(path, leaves.first().page, pageSize, broken);
        overwritePage(path, leaves.last().page, pageSize, broken);
        break;
    case Damage::rootToItself:
        pointChild(path, inner.first().page, inner.first().cells, quint32(inner.first().page), pageSize);
        break;
    case Damage::childrenToRoot:
        for (const PageEntry &page : {inner[1], inner.last()})
            pointChild(path, page.page, page.cells, quint32(inner.first().page), pageSize);
        break;
    case Damage::crossLinked:
        pointChild(path, streamsInner.first().page, 0, quint32(inner.last().page), pageSize);
        pointChild(path, streamsInner.first().page, streamsInner.first().cells, quint32(inner[1].page),
                   pageSize);
        pointChild(path, inner.first().page, 1, quint32(streamsInner.first().page), pageSize);
        pointChild(path, inner[1].page, 0, quint32(inner.last().page), pageSize);
        pointChild(path, inner.last().page, inner.last().cells, quint32(inner[1].page), pageSize);
        break;
    case Damage::onePageShort: {
        QFile file(path);
        QVERIFY(file.resize(file.size() - pageSize));
        break;
    }
    case Damage::firstPage:
        overwritePage(path, 1, pageSize, broken);
        break;
    case Damage::overflowPage: {
        const QList<PageEntry> overflow = pagesOf(layout, stations, QStringLiteral("overflow"));
        QVERIFY(!overflow.isEmpty());
        overwritePage(path, overflow[overflow.size() / 2].page, pageSize, broken);
        break;
    }
    case Damage::headerPageSize:
        writeNumber(path, 16, quint32(pageSize * 2), 2);
        break;
    case Damage::headerEncoding:
        writeNumber(path, 56, 2, 4);
        break;
    case Damage::emptiedSchema:
        writeNumber(path, 100 + 3, 0, 2);
        break;
    case Damage::overflowCopied: {
        // Two records as long as each other, so their chains are too: the first page of one is
        // overwritten with the first of the other. Chains of more than one page where there are.
        QList<QList<qint64>> chains = overflowChainsOf(layout, QStringLiteral("FavoriteLocalModel"));
        chains += overflowChainsOf(layout, stations);
        for (qsizetype least : {2, 1}) {
            for (qsizetype first = 0; first < chains.size(); ++first) {
                for (qsizetype second = first + 1; second < chains.size(); ++second) {
                    if (chains[first].size() < least || chains[second].size() != chains[first].size())
                        continue;
                    overwritePage(path, chains[first].first(), pageSize,
                                  readPage(path, chains[second].first(), pageSize));
                    if (untold)
                        untold->insert(chains[second].first());
                    // A copy of a chain's last page reads as sound: the damaged leaves make sure
                    // the store is salvaged.
                    overwritePage(path, leaves.first().page, pageSize, broken);
                    overwritePage(path, leaves.last().page, pageSize, broken);
                    return;
                }
            }
        }
        QFAIL("no two chains of one length");
    }
    case Damage::lastOverflowZeroed: {
        const QList<QList<qint64>> chains = overflowChainsOf(layout, stations);
        QVERIFY(!chains.isEmpty());
        overwritePage(path, chains[chains.size() / 2].last(), pageSize, QByteArray(pageSize, '\0'));
        overwritePage(path, leaves.first().page, pageSize, broken);
        overwritePage(path, leaves.last().page, pageSize, broken);
        break;
    }
    case Damage::headerReserved:
        writeNumber(path, 20, 1, 1);
        break;
    case Damage::headerFractions:
        writeNumber(path, 21, 0x412020, 3);
        break;
    case Damage::cellCountLowered: {
        const PageEntry &leaf = leaves[leaves.size() / 2];
        QVERIFY(leaf.cells > 2);
        writeNumber(path, (leaf.page - 1) * pageSize + 3, 1, 2);
        break;
    }
    case Damage::rootLeafZeroed: {
        const PageEntry root = largestRootLeaf(layout);
        QVERIFY(root.cells > 1);
        writeNumber(path, (root.page - 1) * pageSize + 3, 0, 4);
        break;
    }
    case Damage::pointerIntoFreeBlock:
        leadPointerIntoFreeBlock(path, leaves, pageSize, deleted);
        break;
    case Damage::schemaFormat:
        writeNumber(path, 47, 5, 1);
        break;
    case Damage::leafOverSchemaPage: {
        // The two tables have one shape: the engine choices, no longer listed, may miss rows.
        const PageEntry streams = rootLeafOf(layout, QStringLiteral("SelectedStreamModel"));
        const QList<PageEntry> schemaLeaves =
            pagesOf(layout, QStringLiteral("sqlite_schema"), QStringLiteral("leaf"));
        for (const PageEntry &entry : schemaLeaves) {
            const QByteArray bytes = readPage(path, entry.page, pageSize);
            if (entry.page != 1 && bytes.contains("\"TypePlayerModel\"") &&
                !bytes.contains("\"SelectedStreamModel\"")) {
                overwritePage(path, entry.page, pageSize, readPage(path, streams.page, pageSize));
                return;
            }
        }
        QFAIL("no schema page lists the engine choices alone");
    }
    case Damage::dividerLowered:
        QVERIFY(!lowerDividerByte(path, inner[1].page, inner[1].cells / 2, pageSize).isEmpty());
        break;
    case Damage::keyBelowBound: {
        // The highest bit of the key's first byte: the key falls by 128 or more, below every key
        // its place in the tree allows.
        const auto alone = std::find_if(leaves.cbegin() + 1, leaves.cend(),
                                        [](const PageEntry &leaf) { return leaf.cells == 1; });
        QVERIFY(alone != leaves.cend());
        const QByteArray bytes = readPage(path, alone->page, pageSize);
        const quint8 first = quint8(bytes[leafCellLayout(bytes, 0).keyAt]);
        QVERIFY((first & 0x80) && (first & 0x7f));
        int bit = 6;
        while (!(first & (1 << bit)))
            --bit;
        // The key it falls to was deleted before: the table holds no row of it now.
        const qint64 fallen = cellKeys(bytes).first() - (qint64(128) << bit);
        withConnection(path, [fallen](QSqlDatabase &database) {
            QSqlQuery query(database);
            query.exec(QStringLiteral("PRAGMA secure_delete = ON"));
            QVERIFY(query.exec(
                QStringLiteral("DELETE FROM RadioUserItemModel WHERE \"_pk\" = %1").arg(fallen)));
        });
        if (deleted)
            deleted->insert(fallen);
        flipKeyBit(path, alone->page, 0, bit, pageSize);
        break;
    }
    case Damage::freeListNamesLeaf:
        addFreeList(path, {leaves[leaves.size() / 2].page}, pageSize);
        break;
    case Damage::rootLostFreeListNamesLeaf:
        // No walk reaches the leaf: the inner page above it, cut off its root, still does.
        addFreeList(path, {leaves[leaves.size() / 2].page}, pageSize);
        overwritePage(path, inner.first().page, pageSize, broken);
        break;
    case Damage::keyPastSequence: {
        const qint64 last = leaves.last().page;
        flipKeyBit(path, last, int(cellKeys(readPage(path, last, pageSize)).size()) - 1, 6, pageSize);
        // A key in order past the table's sequence is no damage SQLite's check sees.
        overwritePage(path, leaves.first().page, pageSize, broken);
        break;
    }
    case Damage::keyOutOfOrder: {
        const qint64 amid = leaves[leaves.size() / 2].page;
        flipKeyBit(path, amid, int(cellKeys(readPage(path, amid, pageSize)).size()) / 2, 6, pageSize);
        break;
    }
    case Damage::recordHeaderBit:
        for (qsizetype leaf = leaves.size() / 2; leaf < leaves.size(); ++leaf) {
            for (int cell = 0; cell < leaves[leaf].cells; ++cell) {
                if (!flipRecordHeaderBit(path, leaves[leaf].page, cell, stations, pageSize, false)
                         .isEmpty()) {
                    // Nor is a record of another shape.
                    overwritePage(path, leaves.first().page, pageSize, broken);
                    return;
                }
            }
        }
        QFAIL("no bit of a record header makes an own station another table's record");
    case Damage::lastOverflowOverMiddle: {
        QList<QList<qint64>> chains = overflowChainsOf(layout, QStringLiteral("FavoriteLocalModel"));
        chains += overflowChainsOf(layout, stations);
        for (const QList<qint64> &middle : std::as_const(chains)) {
            if (middle.size() < 2)
                continue;
            const QList<qint64> &copied = chains.last() == middle ? chains.first() : chains.last();
            overwritePage(path, middle[middle.size() - 2], pageSize, readPage(path, copied.last(), pageSize));
            return;
        }
        QFAIL("no chain of two pages");
    }
    case Damage::firstOverflowIntoChain: {
        // An own station's chain led into a longer favourite's, where as many pages are left. The
        // favourite's last page lies past the file's others, as one written later does, nearer to
        // the station's leaf than to the page before it in its chain.
        const QList<QList<qint64>> favorites = overflowChainsOf(layout, QStringLiteral("FavoriteLocalModel"));
        const QList<QList<qint64>> owned = overflowChainsOf(layout, stations);
        QVERIFY(!favorites.isEmpty() && !owned.isEmpty());
        const QList<qint64> &led = owned.last();
        const auto longer =
            std::find_if(favorites.cbegin(), favorites.cend(),
                         [&led](const QList<qint64> &chain) { return chain.size() == led.size() + 1; });
        QVERIFY(longer != favorites.cend());
        const QList<qint64> &into = *longer;
        const qint64 moved = appendPage(path, readPage(path, into.last(), pageSize), pageSize);
        overwritePage(path, into.last(), pageSize, QByteArray(pageSize, '\0'));
        writeNumber(path, (into[into.size() - 2] - 1) * pageSize, quint32(moved), 4);
        const auto [leaf, cell] = cellOfChain(layout, stations, led.first());
        QVERIFY(leaf != 0);
        const LeafCellLayout at = leafCellLayout(readPage(path, leaf, pageSize), cell);
        QVERIFY(at.firstOverflowAt > 0);
        writeNumber(path, (leaf - 1) * pageSize + at.firstOverflowAt, quint32(moved), 4);
        break;
    }
    case Damage::staleLeafCopy: {
        // A stale copy of a leaf of own stations with a long one, on a page as near to that one's
        // overflow page as the leaf itself (over a leaf of other stations).
        for (const QList<qint64> &chain : overflowChainsOf(layout, stations)) {
            const qint64 leaf = cellOfChain(layout, stations, chain.first()).first;
            const qint64 stale = 2 * chain.first() - leaf;
            const bool overLeaf =
                std::any_of(leaves.cbegin(), leaves.cend(),
                            [stale](const PageEntry &entry) { return entry.page == stale; });
            if (leaf == 0 || !overLeaf)
                continue;
            overwritePage(path, stale, pageSize, readPage(path, leaf, pageSize));
            return;
        }
        QFAIL("no leaf as near to a chain as its own");
    }
    case Damage::nextPointerIntoChain: {
        const QList<QList<qint64>> favorites = overflowChainsOf(layout, QStringLiteral("FavoriteLocalModel"));
        const QList<QList<qint64>> owned = overflowChainsOf(layout, stations);
        QVERIFY(!favorites.isEmpty() && favorites.first().size() == 2 && !owned.isEmpty());
        QCOMPARE(owned.first().size(), 1);
        writeNumber(path, (favorites.first().first() - 1) * pageSize, quint32(owned.first().first()), 4);
        if (untold)
            untold->insert(owned.first().first());
        break;
    }
    case Damage::lastOverflowOverLeaf: {
        const QList<qint64> chain = overflowChainsOf(layout, stations)[1];
        const qint64 leaf = cellOfChain(layout, stations, chain.first()).first;
        const PageEntry &over = leaves[leaves.size() / 2].page == leaf ? leaves[leaves.size() / 2 + 1]
                                                                       : leaves[leaves.size() / 2];
        overwritePage(path, over.page, pageSize, readPage(path, chain.last(), pageSize));
        break;
    }
    case Damage::freeListNamesChainPages: {
        const QList<qint64> favorite = overflowChainsOf(layout, QStringLiteral("FavoriteLocalModel")).first();
        QCOMPARE(favorite.size(), 2);
        addFreeList(path, {favorite.first(), favorite.last(), overflowChainsOf(layout, stations)[2].first()},
                    pageSize);
        break;
    }
    case Damage::schemaTextDamaged: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        const qsizetype statement = bytes.indexOf("CREATE TABLE \"RadioUserItemModel\"");
        QVERIFY(statement > 0);
        const qsizetype column = bytes.indexOf("\"stream\"", statement);
        QVERIFY(column > statement);
        writeAt(path, column + 4, "\"");
        overwritePage(path, leaves.first().page, pageSize, broken);
        overwritePage(path, leaves.last().page, pageSize, broken);
        break;
    }
    }
}

// A table leaf page of two crafted cells under `key`: a record whose header names a value for each
// of its bytes (every one of them a NULL), and a record that claims nearly the whole file as its
// payload, carried on from page 2.
QByteArray craftedLeaf(int pageSize, qint64 key, qint64 pages)
{
    const int nulls = pageSize - 160;
    quint64 headerSize = quint64(nulls) + 1;
    while (quint64(varint(headerSize).size() + nulls) != headerSize)
        headerSize = quint64(varint(headerSize).size() + nulls);
    const QByteArray record = varint(headerSize) + QByteArray(nulls, '\0');
    const QByteArray nullsCell = varint(quint64(record.size())) + varint(quint64(key)) + record;
    QByteArray claimCell = varint(quint64(pageSize - 4) * quint64(pages - 2)) + varint(quint64(key + 1));
    claimCell += QByteArray(40, '\x01');
    claimCell += QByteArray::fromHex("00000002");
    QByteArray page(pageSize, '\0');
    const int claimAt = pageSize - int(claimCell.size());
    const int nullsAt = claimAt - int(nullsCell.size());
    page[0] = char(0x0d);
    page[4] = 2; // two cells
    page[5] = char(nullsAt >> 8);
    page[6] = char(nullsAt);
    page[8] = char(nullsAt >> 8);
    page[9] = char(nullsAt);
    page[10] = char(claimAt >> 8);
    page[11] = char(claimAt);
    page.replace(nullsAt, nullsCell.size(), nullsCell);
    page.replace(claimAt, claimCell.size(), claimCell);
    return page;
}

// The damages the seeds draw from: what a disk, a copy or a crash does to pages, and what they do
// to the fields a reader could believe alone.
enum class SeedDamage {
    pagesOverwritten,   // pages overwritten with random bytes
    pointersLed,        // pointers of inner pages led anywhere
    cut,                // the file cut at a page
    allThree,           // the three above
    headerPageSize,     // the header's page size set to another
    headerEncoding,     // the header's text encoding set to another, or to none
    cellsEmptied,       // the cell count of page 1, an inner page or a leaf set to 0
    overflowCopied,     // overflow pages overwritten with copies of others
    lastOverflowZeroed, // the last page of overflow chains zeroed
    craftedLeaf,        // a leaf overwritten with crafted records
    headerFields, // header fields the reader judges or does not use: reserved bytes, fractions, schema format
    cellCountLowered,       // leaves' cell counts lowered, or a root leaf's count and content start zeroed
    pointerIntoFreeBlock,   // on a store whose deletes freed no page, cell pointers led into free blocks
    freeListNamesTreePages, // a list of free pages added that names pages of the trees
    keyBits,                // a bit of the keys of cells flipped
    recordHeaderBits,       // a bit of the record headers of cells flipped
    lastOverflowOverMiddle, // last overflow pages copied over pages amid other chains
    firstOverflowIntoChain, // first-overflow pointers led into other chains
    staleLeafCopies,        // copies of leaves left on pages past the trees
    kinds,
    // Kinds drawn on seeds of their own, so each seed above keeps the damage it draws: the claims on
    // a chain's pages, and the weakest claims that must yield.
    nextPointerIntoChain = kinds, // next pointers of overflow pages led into other chains
    lastOverflowOverLeaf,         // last overflow pages copied over leaves the trees reach
    freeListNamesChainPages,      // a list of free pages added that names pages of chains
    dividerBytes,                 // the last byte of divider keys of inner pages lowered
    keyBelowBound,                // a bit of a leaf's first key flipped, the key lowered below the leaf's bound
    pageSizeOnLongRows,           // on a store of long rows (mostly overflow pages), the header's page size set
    laterKinds
};

// Damages the store at `path` in the way `kind` names, as `seed` draws it; says what it did. `copied` gets
// the pages whose bytes now stand on another page too, and the pages of a chain another chain's
// pointer now leads into: a record on them can no longer be told from the other's where that reads
// over either as well. Own stations deleted before the damage go to `deleted`.
QString damageBySeed(const QString &path, SeedDamage kind, quint32 seed, QSet<qint64> &copied,
                     QSet<qint64> *deleted = nullptr)
{
    QRandomGenerator random(seed);
    const QList<PageEntry> layout = layoutOf(path);
    const int pageSize = pageSizeOf(path);
    const qint64 pages = QFileInfo(path).size() / pageSize;
    QList<PageEntry> inner;
    QList<PageEntry> leaves;
    QList<PageEntry> overflow;
    for (const PageEntry &entry : layout) {
        if (entry.type == QLatin1String("internal"))
            inner.append(entry);
        else if (entry.type == QLatin1String("leaf"))
            leaves.append(entry);
        else if (entry.type == QLatin1String("overflow"))
            overflow.append(entry);
    }
    QStringList done;
    const auto overwriteRandomPages = [&] {
        for (int count = 1 + int(random.bounded(3)); count > 0; --count) {
            const qint64 page = 1 + random.bounded(pages);
            QByteArray bytes(pageSize, '\0');
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), pageSize / 4);
            overwritePage(path, page, pageSize, bytes);
            done.append(QStringLiteral("page %1 overwritten").arg(page));
        }
    };
    const auto leadPointers = [&](int most, bool tablesOnly = false) {
        QList<PageEntry> pointing = inner;
        if (tablesOnly)
            pointing.removeIf([](const PageEntry &entry) { return !schemaNamed(entry.table); });
        for (int count = 1 + int(random.bounded(most)); count > 0; --count) {
            const PageEntry &page = pointing[random.bounded(pointing.size())];
            const int slot = int(random.bounded(page.cells + 1));
            const quint32 target = 1 + random.bounded(quint32(pages + 8));
            pointChild(path, page.page, slot, target, pageSize);
            done.append(QStringLiteral("child %1 of page %2 (%3) led to page %4")
                            .arg(slot)
                            .arg(page.page)
                            .arg(page.table)
                            .arg(target));
        }
    };
    const auto cut = [&] {
        const qint64 kept = 1 + random.bounded(pages - 1);
        QFile file(path);
        file.resize(kept * pageSize);
        done.append(QStringLiteral("cut after page %1 of %2").arg(kept).arg(pages));
    };
    const QList<QList<qint64>> longRecordChains =
        overflowChainsOf(layout, QStringLiteral("RadioUserItemModel")) +
        overflowChainsOf(layout, QStringLiteral("FavoriteLocalModel"));
    switch (kind) {
    case SeedDamage::pagesOverwritten:
        overwriteRandomPages();
        break;
    case SeedDamage::pointersLed:
        leadPointers(6);
        break;
    case SeedDamage::cut:
        cut();
        break;
    case SeedDamage::allThree:
        overwriteRandomPages();
        leadPointers(6);
        cut();
        break;
    case SeedDamage::headerPageSize: {
        int size = pageSize;
        while (size == pageSize)
            size = 512 << random.bounded(8);
        writeNumber(path, 16, size == 65536 ? 1 : quint32(size), 2);
        done.append(QStringLiteral("header's page size %1").arg(size));
        if (random.bounded(2) == 1)
            cut();
        break;
    }
    case SeedDamage::headerEncoding: {
        const quint32 encodings[] = {0, 2, 3, 0x7fffffff};
        const quint32 encoding = encodings[random.bounded(4)];
        writeNumber(path, 56, encoding, 4);
        done.append(QStringLiteral("header's encoding %1").arg(encoding));
        leadPointers(2);
        break;
    }
    case SeedDamage::cellsEmptied:
        for (int count = 1 + int(random.bounded(2)); count > 0; --count) {
            const quint32 which = random.bounded(3);
            const PageEntry &page = which == 0   ? layout.first()
                                    : which == 1 ? inner[random.bounded(inner.size())]
                                                 : leaves[random.bounded(leaves.size())];
            const qint64 at = page.page == 1 ? 1 : page.page;
            writeNumber(path, (at - 1) * pageSize + (at == 1 ? 100 : 0) + 3, 0, 2);
            done.append(QStringLiteral("page %1 (%2) left without cells").arg(at).arg(page.table));
        }
        break;
    case SeedDamage::overflowCopied: {
        // A copy whose page is overwritten in turn leaves no trace: each page takes part once.
        QSet<qint64> used;
        for (int count = 1 + int(random.bounded(2)); count > 0; --count) {
            const PageEntry &from = overflow[random.bounded(overflow.size())];
            const PageEntry &to = overflow[random.bounded(overflow.size())];
            if (used.contains(from.page) || used.contains(to.page) || from.page == to.page)
                continue;
            used += {from.page, to.page};
            overwritePage(path, to.page, pageSize, readPage(path, from.page, pageSize));
            copied.insert(from.page);
            done.append(QStringLiteral("overflow page %1 (%2) copied over %3 (%4)")
                            .arg(from.page)
                            .arg(from.table)
                            .arg(to.page)
                            .arg(to.table));
        }
        break;
    }
    case SeedDamage::lastOverflowZeroed: {
        QList<QList<qint64>> chains = overflowChainsOf(layout, QStringLiteral("RadioUserItemModel"));
        chains += overflowChainsOf(layout, QStringLiteral("FavoriteLocalModel"));
        for (int count = 1 + int(random.bounded(3)); count > 0; --count) {
            const qint64 last = chains[random.bounded(chains.size())].last();
            overwritePage(path, last, pageSize, QByteArray(pageSize, '\0'));
            done.append(QStringLiteral("last overflow page %1 zeroed").arg(last));
        }
        leadPointers(2);
        break;
    }
    case SeedDamage::craftedLeaf: {
        const PageEntry &leaf = leaves[random.bounded(leaves.size())];
        const QList<qint64> keys = cellKeys(readPage(path, leaf.page, pageSize));
        const qint64 key = keys.isEmpty() ? 1 : keys.first();
        overwritePage(path, leaf.page, pageSize, craftedLeaf(pageSize, key, pages));
        done.append(
            QStringLiteral("leaf %1 (%2) crafted under key %3").arg(leaf.page).arg(leaf.table).arg(key));
        break;
    }
    case SeedDamage::headerFields:
        for (int count = 1 + int(random.bounded(3)); count > 0; --count) {
            const int fields[] = {20, 21, 22, 23, 47};
            const int at = fields[random.bounded(5)];
            const quint32 value = random.bounded(256);
            writeNumber(path, at, value, 1);
            done.append(QStringLiteral("header byte %1 set to %2").arg(at).arg(value));
        }
        if (random.bounded(2) == 1)
            leadPointers(2);
        break;
    case SeedDamage::cellCountLowered:
        for (int count = 1 + int(random.bounded(3)); count > 0; --count) {
            if (random.bounded(4) == 0) {
                const PageEntry root = largestRootLeaf(layout);
                writeNumber(path, (root.page - 1) * pageSize + 3, 0, 4);
                done.append(QStringLiteral("root leaf %1 (%2) without cells or content")
                                .arg(root.page)
                                .arg(root.table));
                continue;
            }
            const PageEntry &leaf = leaves[random.bounded(leaves.size())];
            const quint32 cells = random.bounded(quint32(qMax(1, leaf.cells)));
            writeNumber(path, (leaf.page - 1) * pageSize + (leaf.page == 1 ? 100 : 0) + 3, cells, 2);
            done.append(QStringLiteral("leaf %1 (%2) says %3 of its %4 cells")
                            .arg(leaf.page)
                            .arg(leaf.table)
                            .arg(cells)
                            .arg(leaf.cells));
        }
        break;
    case SeedDamage::pointerIntoFreeBlock: {
        // A few own stations deleted without secure delete, none of them freeing a page; then
        // pointers of cells led into the free blocks they left, or anywhere in their leaf.
        QList<qint64> stationKeys;
        for (const PageEntry &leaf : std::as_const(leaves)) {
            if (leaf.table == QLatin1String("RadioUserItemModel"))
                stationKeys += cellKeys(readPage(path, leaf.page, pageSize));
        }
        QSet<qint64> gone;
        for (int count = 2 + int(random.bounded(12)); count > 0; --count)
            gone.insert(stationKeys[random.bounded(stationKeys.size())]);
        withConnection(path, [&gone](QSqlDatabase &database) {
            QSqlQuery query(database);
            query.exec(QStringLiteral("PRAGMA secure_delete = OFF"));
            for (qint64 key : gone)
                query.exec(QStringLiteral("DELETE FROM RadioUserItemModel WHERE \"_pk\" = %1").arg(key));
        });
        if (deleted)
            *deleted += gone;
        done.append(QStringLiteral("%1 own stations deleted").arg(gone.size()));
        for (int count = 1 + int(random.bounded(3)); count > 0; --count) {
            const PageEntry &leaf = leaves[random.bounded(leaves.size())];
            const QByteArray page = readPage(path, leaf.page, pageSize);
            const int header = leaf.page == 1 ? 100 : 0;
            const int cells = int(bigEndian(page, header + 3, 2));
            const int freeBlock = int(bigEndian(page, header + 1, 2));
            if (cells == 0)
                continue;
            const int slot = int(random.bounded(cells));
            const int target =
                freeBlock != 0 && random.bounded(4) != 0
                    ? freeBlock + int(random.bounded(quint32(bigEndian(page, freeBlock + 2, 2))))
                    : int(random.bounded(pageSize));
            writeNumber(path, (leaf.page - 1) * pageSize + header + 8 + 2 * slot, quint32(target), 2);
            done.append(QStringLiteral("pointer %1 of leaf %2 (%3) led to %4 (free block at %5)")
                            .arg(slot)
                            .arg(leaf.page)
                            .arg(leaf.table)
                            .arg(target)
                            .arg(freeBlock));
        }
        break;
    }
    case SeedDamage::freeListNamesTreePages: {
        QList<PageEntry> tree = inner + leaves;
        tree.removeIf([](const PageEntry &entry) { return entry.page == 1; });
        QList<qint64> named;
        for (int count = 1 + int(random.bounded(3)); count > 0; --count) {
            const qint64 page = tree[random.bounded(tree.size())].page;
            if (!named.contains(page))
                named.append(page);
        }
        addFreeList(path, named, pageSize);
        QStringList numbers;
        for (qint64 page : std::as_const(named))
            numbers.append(QString::number(page));
        done.append(QStringLiteral("a list of free pages names pages %1").arg(numbers.join(u',')));
        // Not the schema's: a table the schema no longer lists has no tree to claim its pages back.
        if (random.bounded(2) == 1)
            leadPointers(2, true);
        break;
    }
    case SeedDamage::keyBits:
    case SeedDamage::recordHeaderBits: {
        const bool keys = kind == SeedDamage::keyBits;
        QList<PageEntry> tableLeaves = leaves;
        tableLeaves.removeIf(
            [](const PageEntry &entry) { return !schemaNamed(entry.table) || entry.cells == 0; });
        for (int count = 1 + int(random.bounded(2)), tries = 0; count > 0 && tries < 20; ++tries) {
            const PageEntry &leaf = tableLeaves[random.bounded(tableLeaves.size())];
            const int cell = int(random.bounded(leaf.cells));
            if (keys) {
                const LeafCellLayout at = leafCellLayout(readPage(path, leaf.page, pageSize), cell);
                const int byte = int(random.bounded(int(at.recordAt - at.keyAt)));
                const int bit = int(random.bounded(7));
                const QByteArray bytes = readPage(path, leaf.page, pageSize);
                writeAt(path, (leaf.page - 1) * pageSize + at.keyAt + byte,
                        QByteArray(1, char(bytes[at.keyAt + byte] ^ (1 << bit))));
                done.append(QStringLiteral("bit %1 of byte %2 of the key of cell %3 of page %4 (%5) flipped")
                                .arg(bit)
                                .arg(byte)
                                .arg(cell)
                                .arg(leaf.page)
                                .arg(leaf.table));
                --count;
                continue;
            }
            const QString flipped =
                flipRecordHeaderBit(path, leaf.page, cell, leaf.table, pageSize, true, random.generate());
            if (!flipped.isEmpty()) {
                done.append(flipped);
                --count;
            }
        }
        break;
    }
    case SeedDamage::lastOverflowOverMiddle: {
        const QList<QList<qint64>> chains = overflowChainsOf(layout, QStringLiteral("RadioUserItemModel")) +
                                            overflowChainsOf(layout, QStringLiteral("FavoriteLocalModel"));
        QSet<qint64> used;
        for (int count = 1 + int(random.bounded(2)); count > 0; --count) {
            const QList<qint64> &from = chains[random.bounded(chains.size())];
            const QList<qint64> &over = chains[random.bounded(chains.size())];
            if (over.size() < 2 || from == over)
                continue;
            const qint64 page = over[random.bounded(over.size() - 1)];
            if (used.contains(page) || used.contains(from.last()))
                continue;
            used += {page, from.last()};
            overwritePage(path, page, pageSize, readPage(path, from.last(), pageSize));
            done.append(QStringLiteral("last overflow page %1 copied over page %2 amid a chain")
                            .arg(from.last())
                            .arg(page));
        }
        break;
    }
    case SeedDamage::firstOverflowIntoChain: {
        const QStringList tables{QStringLiteral("RadioUserItemModel"), QStringLiteral("FavoriteLocalModel")};
        QList<std::pair<QString, QList<qint64>>> chains;
        for (const QString &table : tables) {
            for (const QList<qint64> &chain : overflowChainsOf(layout, table))
                chains.append({table, chain});
        }
        QSet<qint64> ledLeaves;
        for (int count = 1 + int(random.bounded(2)); count > 0; --count) {
            const auto &[table, led] = chains[random.bounded(chains.size())];
            const QList<qint64> &into = chains[random.bounded(chains.size())].second;
            if (into == led || into.size() < 2)
                continue;
            // As many pages left as the led chain has, where there are, or anywhere past the first.
            const qsizetype at = into.size() > led.size() && random.bounded(2) == 1
                                     ? into.size() - led.size()
                                     : 1 + random.bounded(into.size() - 1);
            const auto [leaf, cell] = cellOfChain(layout, table, led.first());
            if (leaf == 0 || ledLeaves.contains(leaf))
                continue;
            ledLeaves.insert(leaf);
            const LeafCellLayout cellAt = leafCellLayout(readPage(path, leaf, pageSize), cell);
            writeNumber(path, (leaf - 1) * pageSize + cellAt.firstOverflowAt, quint32(into[at]), 4);
            copied += QSet<qint64>(into.cbegin(), into.cend());
            done.append(QStringLiteral(
                            "the chain of cell %1 of page %2 (%3) led to page %4, %5 of %6 of another chain")
                            .arg(cell)
                            .arg(leaf)
                            .arg(table)
                            .arg(into[at])
                            .arg(at)
                            .arg(into.size()));
        }
        break;
    }
    case SeedDamage::staleLeafCopies:
        for (int count = 1 + int(random.bounded(2)); count > 0; --count) {
            const PageEntry &leaf = leaves[random.bounded(leaves.size())];
            const qint64 page = appendPage(path, readPage(path, leaf.page, pageSize), pageSize);
            done.append(QStringLiteral("leaf %1 (%2) copied to page %3 past the trees")
                            .arg(leaf.page)
                            .arg(leaf.table)
                            .arg(page));
        }
        break;
    case SeedDamage::nextPointerIntoChain: {
        QSet<qint64> led;
        for (int count = 1 + int(random.bounded(2)); count > 0; --count) {
            const QList<qint64> &from = longRecordChains[random.bounded(longRecordChains.size())];
            if (from.size() < 2)
                continue;
            // A page before the last, led into another chain where as many pages are left as it
            // still needs, where there are, or anywhere in it.
            const qsizetype at = random.bounded(from.size() - 1);
            const qsizetype left = from.size() - at - 1;
            QList<qint64> fitting;
            QList<qint64> any;
            for (const QList<qint64> &chain : longRecordChains) {
                for (qsizetype page = 0; page < chain.size() && chain != from; ++page) {
                    any.append(chain[page]);
                    if (chain.size() - page == left)
                        fitting.append(chain[page]);
                }
            }
            const QList<qint64> &targets = !fitting.isEmpty() && random.bounded(4) != 0 ? fitting : any;
            const qint64 target = targets[random.bounded(targets.size())];
            if (led.contains(from[at]))
                continue;
            led.insert(from[at]);
            writeNumber(path, (from[at] - 1) * pageSize, quint32(target), 4);
            for (const QList<qint64> &chain : longRecordChains) {
                if (chain.contains(target))
                    copied += QSet<qint64>(chain.cbegin(), chain.cend());
            }
            done.append(QStringLiteral("the next pointer of page %1, %2 of %3 of a chain, led to page %4")
                            .arg(from[at])
                            .arg(at + 1)
                            .arg(from.size())
                            .arg(target));
        }
        break;
    }
    case SeedDamage::lastOverflowOverLeaf: {
        QList<PageEntry> tableLeaves = leaves;
        tableLeaves.removeIf([](const PageEntry &entry) { return !schemaNamed(entry.table); });
        for (int count = 1 + int(random.bounded(2)); count > 0; --count) {
            const qint64 last = longRecordChains[random.bounded(longRecordChains.size())].last();
            const PageEntry &leaf = tableLeaves[random.bounded(tableLeaves.size())];
            overwritePage(path, leaf.page, pageSize, readPage(path, last, pageSize));
            done.append(QStringLiteral("last overflow page %1 copied over leaf %2 (%3)")
                            .arg(last)
                            .arg(leaf.page)
                            .arg(leaf.table));
        }
        break;
    }
    case SeedDamage::freeListNamesChainPages: {
        QList<qint64> named;
        for (int count = 1 + int(random.bounded(3)); count > 0; --count) {
            const qint64 page = overflow[random.bounded(overflow.size())].page;
            if (!named.contains(page))
                named.append(page);
        }
        addFreeList(path, named, pageSize);
        QStringList numbers;
        for (qint64 page : std::as_const(named))
            numbers.append(QString::number(page));
        done.append(QStringLiteral("a list of free pages names overflow pages %1").arg(numbers.join(u',')));
        break;
    }
    case SeedDamage::dividerBytes: {
        QList<PageEntry> tableInner = inner;
        tableInner.removeIf(
            [](const PageEntry &entry) { return !schemaNamed(entry.table) || entry.cells < 2; });
        for (int count = 1 + int(random.bounded(2)), tries = 0; count > 0 && tries < 20; ++tries) {
            const PageEntry &page = tableInner[random.bounded(tableInner.size())];
            const QString lowered = lowerDividerByte(path, page.page, 1 + int(random.bounded(page.cells - 1)),
                                                     pageSize, 1 + int(random.bounded(127)));
            if (!lowered.isEmpty()) {
                done.append(lowered);
                --count;
            }
        }
        break;
    }
    case SeedDamage::keyBelowBound: {
        // An own station's leaf, often one of a lone row, which the one damaged key leaves with no
        // key in its bounds.
        QList<PageEntry> stationLeaves = leaves;
        const bool alone = random.bounded(2) == 1;
        stationLeaves.removeIf([alone](const PageEntry &entry) {
            return entry.table != QLatin1String("RadioUserItemModel") || entry.cells == 0 ||
                   (alone && entry.cells != 1);
        });
        const PageEntry &leaf = stationLeaves[random.bounded(stationLeaves.size())];
        // The highest bit set of the first byte of the leaf's first key: the key falls below it.
        const QByteArray bytes = readPage(path, leaf.page, pageSize);
        const quint8 first = quint8(bytes[leafCellLayout(bytes, 0).keyAt]);
        if ((first & 0x7f) == 0)
            break;
        int bit = 6;
        while (!(first & (1 << bit)))
            --bit;
        const qint64 key = cellKeys(bytes).first();
        const qint64 fallen = key - ((first & 0x80) ? qint64(128) << bit : qint64(1) << bit);
        // Half the time the station it falls to was deleted before: no row holds that key.
        if (fallen >= 1 && random.bounded(2) == 1) {
            withConnection(path, [fallen](QSqlDatabase &database) {
                QSqlQuery query(database);
                query.exec(QStringLiteral("PRAGMA secure_delete = ON"));
                query.exec(QStringLiteral("DELETE FROM RadioUserItemModel WHERE \"_pk\" = %1").arg(fallen));
            });
            if (deleted)
                deleted->insert(fallen);
            done.append(QStringLiteral("own station %1 deleted").arg(fallen));
        }
        flipKeyBit(path, leaf.page, 0, bit, pageSize);
        done.append(QStringLiteral("bit %1 of the first key of page %2 (%3) flipped: %4 made %5")
                        .arg(bit)
                        .arg(leaf.page)
                        .arg(leaf.table)
                        .arg(key)
                        .arg(fallen));
        break;
    }
    case SeedDamage::pageSizeOnLongRows: {
        int size = pageSize;
        while (size == pageSize)
            size = 512 << random.bounded(8);
        writeNumber(path, 16, size == 65536 ? 1 : quint32(size), 2);
        done.append(QStringLiteral("header's page size %1 on a store of long rows").arg(size));
        break;
    }
    case SeedDamage::laterKinds:
        break;
    }
    return done.join(QStringLiteral("; "));
}

} // namespace

class DataStoreSalvageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void salvageKeepsWhatEachDamageLeaves_data();
    void salvageKeepsWhatEachDamageLeaves();
    void salvageOfRandomDamageIsBoundedAndKeepsWholePages_data();
    void salvageOfRandomDamageIsBoundedAndKeepsWholePages();
    void chainLedIntoAnotherLosesWhereItsOwnPagesAreFound();
    void storeCutAtEveryPageKeepsItsPageSize();
    void fewPagesDenyTheHeadersPageSize();
    void headersPageSizeYieldsToLongRowsPages_data();
    void headersPageSizeYieldsToLongRowsPages();
    void lostSchemaReadsInTheHeadersEncoding_data();
    void lostSchemaReadsInTheHeadersEncoding();
    void unreadHeaderReadsInTheEncodingLeavesShow_data();
    void unreadHeaderReadsInTheEncodingLeavesShow();
    void newRecordsTakeKeysPastThoseTheDamagedStoreGave();
    void deletedRowsStayDeleted_data();
    void deletedRowsStayDeleted();
    void staleFreePagesBackAreWarnedOf_data();
    void staleFreePagesBackAreWarnedOf();
    void leafCopiedOverTheRootLosesNoRow_data();
    void leafCopiedOverTheRootLosesNoRow();
    void leavesOutweighADividerOrAListEntry_data();
    void leavesOutweighADividerOrAListEntry();
    void chainContestsOnFreedPagesAreDecidedByProof_data();
    void chainContestsOnFreedPagesAreDecidedByProof();

private:
    QTemporaryDir m_dir;
    QString m_fixture;
    StoreRows m_rows;
    QList<PageEntry> m_layout;
    // A store of long rows, mostly overflow pages, of the program's page size.
    QString m_longRowsFixture;
    StoreRows m_longRows;
    QList<PageEntry> m_longRowsLayout;
};

void DataStoreSalvageTest::initTestCase()
{
    m_fixture = m_dir.filePath(QStringLiteral("fixture.sqlite"));
    writeStore(m_fixture, fixturePageSize, fixtureStations, fixtureFavorites);
    m_rows = rowsOfStore(m_fixture);
    m_layout = layoutOf(m_fixture);
    QCOMPARE(m_rows.value(QStringLiteral("RadioUserItemModel")).size(), fixtureStations);
    // No free pages: none holds rows deleted long ago that a damage could bring back.
    withConnection(m_fixture, [](QSqlDatabase &database) {
        QSqlQuery query(database);
        QVERIFY(query.exec(QStringLiteral("PRAGMA freelist_count")) && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    });
    m_longRowsFixture = m_dir.filePath(QStringLiteral("long-rows.sqlite"));
    writeLongRowsStore(m_longRowsFixture);
    m_longRows = rowsOfStore(m_longRowsFixture);
    m_longRowsLayout = layoutOf(m_longRowsFixture);
    TestSupport::CapturedWarnings::install();
}

void DataStoreSalvageTest::salvageKeepsWhatEachDamageLeaves_data()
{
    QTest::addColumn<int>("damageKind");
    QTest::newRow("first and last leaf of the own stations") << int(Damage::firstAndLastLeaf);
    QTest::newRow("the own stations' root points to itself") << int(Damage::rootToItself);
    QTest::newRow("two inner pages point back to the root") << int(Damage::childrenToRoot);
    QTest::newRow("five inner pointers cross-linked") << int(Damage::crossLinked);
    QTest::newRow("one page short") << int(Damage::onePageShort);
    QTest::newRow("page 1 overwritten") << int(Damage::firstPage);
    QTest::newRow("an overflow page of an own station overwritten") << int(Damage::overflowPage);
    QTest::newRow("the header's page size doubled") << int(Damage::headerPageSize);
    QTest::newRow("the header's encoding made UTF-16") << int(Damage::headerEncoding);
    QTest::newRow("the schema's root left without cells") << int(Damage::emptiedSchema);
    QTest::newRow("an overflow page overwritten with another's") << int(Damage::overflowCopied);
    QTest::newRow("a last overflow page zeroed") << int(Damage::lastOverflowZeroed);
    QTest::newRow("the header's reserved bytes made 1") << int(Damage::headerReserved);
    QTest::newRow("the header's fixed fractions changed") << int(Damage::headerFractions);
    QTest::newRow("a leaf's cell count lowered to one") << int(Damage::cellCountLowered);
    QTest::newRow("a root leaf's cell count and content start zeroed") << int(Damage::rootLeafZeroed);
    QTest::newRow("a cell pointer led into a free block") << int(Damage::pointerIntoFreeBlock);
    QTest::newRow("a free list that names a leaf") << int(Damage::freeListNamesLeaf);
    QTest::newRow("a key bit flipped past the table's sequence") << int(Damage::keyPastSequence);
    QTest::newRow("a key bit flipped amid a leaf") << int(Damage::keyOutOfOrder);
    QTest::newRow("a record header bit flipped to another table's shape") << int(Damage::recordHeaderBit);
    QTest::newRow("a last overflow page copied over a middle one") << int(Damage::lastOverflowOverMiddle);
    QTest::newRow("a first-overflow pointer led into another chain") << int(Damage::firstOverflowIntoChain);
    QTest::newRow("a stale copy of a leaf over another") << int(Damage::staleLeafCopy);
    QTest::newRow("a column's name damaged in the schema") << int(Damage::schemaTextDamaged);
    QTest::newRow("a free list that names a leaf under a lost root")
        << int(Damage::rootLostFreeListNamesLeaf);
    QTest::newRow("the header's schema format made 5") << int(Damage::schemaFormat);
    QTest::newRow("a next pointer led into another chain") << int(Damage::nextPointerIntoChain);
    QTest::newRow("a last overflow page copied over a leaf") << int(Damage::lastOverflowOverLeaf);
    QTest::newRow("a free list that names pages of chains") << int(Damage::freeListNamesChainPages);
    QTest::newRow("a byte of a divider key lowered") << int(Damage::dividerLowered);
    QTest::newRow("a key bit flipped below its leaf's bound") << int(Damage::keyBelowBound);
    QTest::newRow("a leaf copied over a schema page") << int(Damage::leafOverSchemaPage);
}

void DataStoreSalvageTest::salvageKeepsWhatEachDamageLeaves()
{
    QFETCH(int, damageKind);
    const Damage damage = Damage(damageKind);
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    QVERIFY(QDir().mkpath(QFileInfo(storePath).absolutePath()));
    QVERIFY(QFile::copy(m_fixture, storePath));
    QSet<qint64> deleted;
    QSet<qint64> untold;
    ::damage(storePath, damage, &deleted, &untold);
    StoreRows original = m_rows;
    StoreKeys intact = keysOnIntactLeaves(m_fixture, storePath, m_layout, untold);
    for (qint64 key : std::as_const(deleted)) {
        original[QStringLiteral("RadioUserItemModel")].remove(key);
        intact[QStringLiteral("RadioUserItemModel")].remove(key);
    }
    const qint64 pages = QFileInfo(storePath).size() / fixturePageSize;

    // Each step is a page read or a row written: a page is read at most three times (walked or
    // read among those no tree reaches, and twice as part of an overflow chain), a row written
    // once. A salvage that loops is stopped past that.
    SalvageStepBudget budget(3 * pages + rowCount(m_rows));
    TestSupport::CapturedWarnings::list().clear();
    QStringList missing;
    {
        std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath, budget.control());
        QVERIFY(store);
        QVERIFY2(budget.held(),
                 qPrintable(QStringLiteral("%1 steps, %2 pages").arg(budget.steps).arg(pages)));
        QCOMPARE(store->startCondition(), ModelContainer::StartCondition::salvagedDamaged);
        missing = store->tablesMissingRows();
    }
    const StoreRows salvaged = rowsOfStore(storePath);
    const QString fault = checkSalvagedRows(original, salvaged, intact, missing);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // Damage to the own stations' pages is named, as a table that may miss rows.
    const QList<Damage> ownStationPages{
        Damage::firstAndLastLeaf,   Damage::rootToItself,     Damage::childrenToRoot,
        Damage::crossLinked,        Damage::firstPage,        Damage::overflowPage,
        Damage::lastOverflowZeroed, Damage::cellCountLowered, Damage::pointerIntoFreeBlock};
    if (ownStationPages.contains(damage)) {
        QVERIFY2(missing.contains(QStringLiteral("RadioUserItemModel")), qPrintable(missing.join(u',')));
        QVERIFY2(TestSupport::CapturedWarnings::text().contains(QStringLiteral("RadioUserItemModel")),
                 qPrintable(TestSupport::CapturedWarnings::text()));
    }
    const qint64 stationsKept = salvaged.value(QStringLiteral("RadioUserItemModel")).size();
    switch (damage) {
    case Damage::firstAndLastLeaf:
        QCOMPARE(stationsKept, intact.value(QStringLiteral("RadioUserItemModel")).size());
        QVERIFY(stationsKept < fixtureStations && stationsKept > fixtureStations - 20);
        break;
    case Damage::rootToItself:
    case Damage::childrenToRoot:
    case Damage::crossLinked:
        // Only pointers were changed: every row is there to read.
        QCOMPARE(rowCount(salvaged), rowCount(m_rows));
        break;
    case Damage::firstPage:
        QCOMPARE(stationsKept, fixtureStations);
        QCOMPARE(salvaged.value(QStringLiteral("FavoriteLocalModel")).size(), fixtureFavorites);
        QCOMPARE(salvaged.value(QStringLiteral("StreamLocalModel")).size(), fixtureFavorites);
        break;
    case Damage::overflowPage:
        // The one row whose chain is broken goes, whole.
        QCOMPARE(stationsKept, fixtureStations - 1);
        break;
    case Damage::onePageShort:
        QVERIFY(rowCount(salvaged) >= rowCount(m_rows) - 10);
        break;
    case Damage::headerPageSize:
    case Damage::headerEncoding:
        // The file shows its page size and the encoding its schema reads in: nothing is lost.
        QCOMPARE(rowCount(salvaged), rowCount(m_rows));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u',')));
        break;
    case Damage::emptiedSchema:
        // The rows of the tables the schema no longer lists are read by their shape, and the
        // tables named; only rows whose shape more than one table has are lost.
        QCOMPARE(stationsKept, fixtureStations);
        QCOMPARE(salvaged.value(QStringLiteral("FavoriteLocalModel")).size(), fixtureFavorites);
        QVERIFY(missing.contains(QStringLiteral("RadioUserItemModel")));
        break;
    case Damage::overflowCopied: {
        // The chains of two favourites' records as long as each other: the page copied and the
        // page cut off its chain fit either record, so neither can be told to be the copy's, and
        // both rows go (where one record is longer, only the one whose chain was left whole
        // keeps it).
        qint64 intactRows = 0;
        for (const QSet<qint64> &keys : intact)
            intactRows += keys.size();
        QCOMPARE(rowCount(salvaged), intactRows);
        break;
    }
    case Damage::lastOverflowZeroed:
        // The station whose record ended in zeros goes with the stations of both leaves.
        QCOMPARE(stationsKept, intact.value(QStringLiteral("RadioUserItemModel")).size());
        break;
    case Damage::headerReserved:
    case Damage::headerFractions:
    case Damage::schemaFormat:
        // The pages show where their content ends, and a field the reader does not use is no
        // reason to doubt the others: nothing is lost, and nothing is said to be.
        QCOMPARE(rowCount(salvaged), rowCount(m_rows));
        QCOMPARE(salvaged, m_rows);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u',')));
        break;
    case Damage::cellCountLowered:
    case Damage::pointerIntoFreeBlock:
        // The cells past the count, or the one whose pointer was led away, are still read whole;
        // the deleted stations stay deleted.
        QCOMPARE(salvaged, original);
        break;
    case Damage::rootLeafZeroed:
        QCOMPARE(salvaged, original);
        QVERIFY2(missing.contains(largestRootLeaf(m_layout).table), qPrintable(missing.join(u',')));
        break;
    case Damage::leafOverSchemaPage:
        // The copy's rows are the selected streams', kept once; the engine choices keep theirs.
        QCOMPARE(salvaged.value(QStringLiteral("SelectedStreamModel")),
                 m_rows.value(QStringLiteral("SelectedStreamModel")));
        QCOMPARE(salvaged.value(QStringLiteral("TypePlayerModel")),
                 m_rows.value(QStringLiteral("TypePlayerModel")));
        break;
    case Damage::keyBelowBound:
        // The row goes to no table, not under its new key either (a deleted one's), and is said
        // to be left out of a page its tree reached.
        QCOMPARE(stationsKept, fixtureStations - 2);
        QCOMPARE(rowCount(salvaged), rowCount(m_rows) - 2);
        QVERIFY(missing.contains(QStringLiteral("RadioUserItemModel")));
        QVERIFY2(TestSupport::CapturedWarnings::text().contains(
                     QStringLiteral("1 rows on pages of their table's tree")),
                 qPrintable(TestSupport::CapturedWarnings::text()));
        QVERIFY2(!TestSupport::CapturedWarnings::text().contains(QStringLiteral("does not reach")) &&
                     !TestSupport::CapturedWarnings::text().contains(QStringLiteral("pages whose rows")),
                 qPrintable(TestSupport::CapturedWarnings::text()));
        break;
    case Damage::dividerLowered:
        // The leaf below the divider has its keys in order between its neighbours': it keeps
        // them all, and no row is said to be left out.
        QCOMPARE(salvaged, m_rows);
        QVERIFY2(!TestSupport::CapturedWarnings::text().contains(QStringLiteral("left out")),
                 qPrintable(TestSupport::CapturedWarnings::text()));
        break;
    case Damage::freeListNamesLeaf:
    case Damage::rootLostFreeListNamesLeaf:
        // The tree's claim on its leaf wins: nothing is lost.
        QCOMPARE(rowCount(salvaged), rowCount(m_rows));
        break;
    case Damage::staleLeafCopy:
        // The chains the tree's leaves reach win: only the stations of the leaf overwritten go.
        QCOMPARE(stationsKept, intact.value(QStringLiteral("RadioUserItemModel")).size());
        QCOMPARE(rowCount(salvaged) - stationsKept, rowCount(m_rows) - fixtureStations);
        break;
    case Damage::keyPastSequence:
    case Damage::keyOutOfOrder:
    case Damage::recordHeaderBit: {
        // The one damaged row goes to no table, and is said to be left out of a page its tree
        // reached; so do the stations of the first leaf, where it was overwritten too.
        const qint64 firstLeafRows =
            damage == Damage::keyOutOfOrder
                ? 0
                : pagesOf(m_layout, QStringLiteral("RadioUserItemModel"), QStringLiteral("leaf"))
                      .first()
                      .cells;
        QCOMPARE(stationsKept, fixtureStations - 1 - firstLeafRows);
        QCOMPARE(rowCount(salvaged), rowCount(m_rows) - 1 - firstLeafRows);
        QVERIFY(missing.contains(QStringLiteral("RadioUserItemModel")));
        QVERIFY2(!TestSupport::CapturedWarnings::text().contains(QStringLiteral("does not reach")),
                 qPrintable(TestSupport::CapturedWarnings::text()));
        QVERIFY2(TestSupport::CapturedWarnings::text().contains(
                     QStringLiteral("1 rows on pages of their table's tree")),
                 qPrintable(TestSupport::CapturedWarnings::text()));
        break;
    }
    case Damage::lastOverflowOverMiddle:
    case Damage::firstOverflowIntoChain:
        // Only the row whose chain is damaged goes.
        QCOMPARE(rowCount(salvaged), rowCount(m_rows) - 1);
        break;
    case Damage::nextPointerIntoChain:
        // The favourite's page cut off its chain is its record's own continuation, and the station's
        // record reads over it as well: nothing shows which of the two pointers that name the
        // station's page is the damaged one. Both rows go, and both tables are named.
        QCOMPARE(rowCount(salvaged), rowCount(m_rows) - 2);
        QCOMPARE(stationsKept, fixtureStations - 1);
        QVERIFY2(missing == QStringList(
                                {QStringLiteral("FavoriteLocalModel"), QStringLiteral("RadioUserItemModel")}),
                 qPrintable(missing.join(u',')));
        break;
    case Damage::lastOverflowOverLeaf:
        // The leaf is the damaged page, no rival of the chain: only its stations go.
        QCOMPARE(stationsKept, intact.value(QStringLiteral("RadioUserItemModel")).size());
        QCOMPARE(rowCount(salvaged) - stationsKept, rowCount(m_rows) - fixtureStations);
        break;
    case Damage::freeListNamesChainPages:
        // The chains read whole to lengths that fit their records: the list yields, and is said to
        // be damaged.
        QCOMPARE(salvaged, m_rows);
        QVERIFY2(
            TestSupport::CapturedWarnings::text().contains(QStringLiteral("list of free pages is damaged")),
            qPrintable(TestSupport::CapturedWarnings::text()));
        break;
    case Damage::schemaTextDamaged:
        // The program's columns stand for the damaged statement's: every station is read whole.
        QCOMPARE(stationsKept, intact.value(QStringLiteral("RadioUserItemModel")).size());
        QCOMPARE(rowCount(salvaged) - stationsKept, rowCount(m_rows) - fixtureStations);
        break;
    }
}

void DataStoreSalvageTest::salvageOfRandomDamageIsBoundedAndKeepsWholePages_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("kind");
    const auto bySeed = [](quint32 seed) { return int(seed % quint32(SeedDamage::kinds)); };
    // PELLARIN_SALVAGE_SEEDS searches further on a developer's machine.
    const int seeds = qMax(300, qEnvironmentVariableIntValue("PELLARIN_SALVAGE_SEEDS"));
    for (quint32 seed = 1; seed <= quint32(seeds); ++seed)
        QTest::addRow("seed %u", seed) << seed << bySeed(seed);
    const quint32 laterKinds = quint32(SeedDamage::laterKinds) - quint32(SeedDamage::kinds);
    for (quint32 seed = 1; seed <= quint32(seeds) * 2 / 5; ++seed)
        QTest::addRow("later kinds, seed %u", seed)
            << seed << int(quint32(SeedDamage::kinds) + seed % laterKinds);
    // Seeds past those that once found a fault: two keys of one leaf made one; the header's page
    // size changed and the file cut to one page.
    for (quint32 seed : {1883u, 2113u}) {
        if (seed > quint32(seeds))
            QTest::addRow("seed %u", seed) << seed << bySeed(seed);
    }
}

void DataStoreSalvageTest::salvageOfRandomDamageIsBoundedAndKeepsWholePages()
{
    QFETCH(quint32, seed);
    QFETCH(int, kind);
    const bool longRows = SeedDamage(kind) == SeedDamage::pageSizeOnLongRows;
    const QString &fixture = longRows ? m_longRowsFixture : m_fixture;
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    QVERIFY(QFile::copy(fixture, damaged));
    QFile::setPermissions(damaged, QFile::ReadOwner | QFile::WriteOwner);
    QSet<qint64> copied;
    QSet<qint64> deleted;
    const QString done = damageBySeed(damaged, SeedDamage(kind), seed, copied, &deleted);
    StoreKeys intact = keysOnIntactLeaves(fixture, damaged, longRows ? m_longRowsLayout : m_layout, copied);
    // A deleted row is no row, on whichever page its bytes are left.
    StoreRows original = longRows ? m_longRows : m_rows;
    for (qint64 key : std::as_const(deleted)) {
        original[QStringLiteral("RadioUserItemModel")].remove(key);
        intact[QStringLiteral("RadioUserItemModel")].remove(key);
    }

    qint64 steps = 0;
    DamagedStore::SalvageControl control;
    control.onStep = [&steps] { ++steps; };
    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(damaged, control);
    QVERIFY(!read.stopped);
    QCOMPARE(steps, read.pagesRead);
    QCOMPARE(read.pageCount, QFileInfo(damaged).size() / pageSizeOf(fixture));
    QVERIFY2(
        read.pagesRead <= 3 * read.pageCount,
        qPrintable(
            QStringLiteral("%1 pages read of %2; %3").arg(read.pagesRead).arg(read.pageCount).arg(done)));

    StoreRows salvaged;
    writeSalvage(read, dir.filePath(QStringLiteral("salvaged.sqlite")), salvaged);
    const QString fault = checkSalvagedRows(original, salvaged, intact, read.tablesMissingRows());
    QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral("; ") + done));
}

void DataStoreSalvageTest::chainLedIntoAnotherLosesWhereItsOwnPagesAreFound()
{
    // A store of the program's own page size and its secure delete: one own station's name runs
    // onto three overflow pages, another's onto one; the names are of two alphabets, so a page may
    // end amid a character, as a listener's may. The next pointer of the first station's second
    // page is made to name the other's page, where its chain's length still fits.
    constexpr int pageSize = 4096;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    makeStoreWithPageSize(path, pageSize);
    {
        auto created = ModelContainer::open(path);
        QVERIFY(created);
        ModelContext &context = created.value()->mainContext();
        for (int index = 0; index < 120; ++index) {
            const int repeats = index == 40 ? 330 : index == 80 ? 110 : 0;
            auto station = std::make_shared<RadioUserItemModel>();
            station->setName(
                repeats > 0 ? QStringLiteral("станция %1 long own station %1 · ").arg(index).repeated(repeats)
                            : QStringLiteral("own station %1").arg(index));
            station->setStream(QStringLiteral("http://127.0.0.1:9/s%1").arg(index));
            station->setIds(QStringLiteral("own-%1").arg(index));
            station->setOrder(index);
            context.insert(station);
        }
        QVERIFY(context.save());
    }
    const QString stations = QStringLiteral("RadioUserItemModel");
    const StoreRows original = rowsOfStore(path);
    QList<QList<qint64>> chains = overflowChainsOf(layoutOf(path), stations);
    std::sort(chains.begin(), chains.end(),
              [](const QList<qint64> &one, const QList<qint64> &other) { return one.size() > other.size(); });
    QCOMPARE(chains.size(), 2);
    QCOMPARE(chains.first().size(), 3);
    QCOMPARE(chains.last().size(), 1);
    writeNumber(path, (chains.first()[1] - 1) * pageSize, quint32(chains.last().first()), 4);

    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(path, {});
    StoreRows salvaged;
    writeSalvage(read, dir.filePath(QStringLiteral("salvaged.sqlite")), salvaged);
    // The first station's own last page, cut off its chain, carries its record on whole, and the
    // other's record does not read over it: the first station lost its way there, and goes, its
    // table named; the other is kept whole, and no row holds bytes of a page it did not win.
    StoreRows expected = original;
    TableRows &expectedStations = expected[stations];
    for (auto row = expectedStations.begin(); row != expectedStations.end(); ++row) {
        if (std::any_of(row->cbegin(), row->cend(),
                        [](const QVariant &value) { return value.toString().size() > 10000; })) {
            expectedStations.erase(row);
            break;
        }
    }
    QCOMPARE(expectedStations.size(), original.value(stations).size() - 1);
    QCOMPARE(salvaged, expected);
    QVERIFY2(read.tablesMissingRows() == QStringList{stations},
             qPrintable(read.tablesMissingRows().join(u',')));
}

void DataStoreSalvageTest::storeCutAtEveryPageKeepsItsPageSize()
{
    // A small store of the program's page size, cut after each of its pages: a page size other
    // than the header's is shown by a few pages at most, and the header's stands.
    constexpr int pageSize = 4096;
    QTemporaryDir dir;
    const QString whole = dir.filePath(QStringLiteral("small.sqlite"));
    writeStore(whole, pageSize, 300, fixtureFavorites);
    // Long texts of a few favourites: a good part of the pages carry records on, and show no
    // b-tree header.
    withConnection(whole, [](QSqlDatabase &database) {
        QSqlQuery query(database);
        QVERIFY(query.exec(QStringLiteral("PRAGMA secure_delete = ON")));
        for (int key = 1; key <= 3; ++key) {
            QVERIFY(query.prepare(
                QStringLiteral("UPDATE FavoriteLocalModel SET metadata = ? WHERE \"_pk\" = ?")));
            query.addBindValue(QStringLiteral("long metadata %1 ").arg(key).repeated(1200));
            query.addBindValue(key);
            QVERIFY(query.exec());
        }
    });
    const StoreRows rows = rowsOfStore(whole);
    const QList<PageEntry> layout = layoutOf(whole);
    const qint64 pages = QFileInfo(whole).size() / pageSize;
    QVERIFY2(pages >= 24, qPrintable(QString::number(pages)));
    for (qint64 kept = 1; kept < pages; ++kept) {
        const QString cut = dir.filePath(QStringLiteral("cut.sqlite"));
        QFile::remove(cut);
        QVERIFY(QFile::copy(whole, cut));
        QVERIFY(QFile::resize(cut, kept * pageSize));
        const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(cut, {});
        QCOMPARE(read.pageCount, kept);
        QVERIFY(read.pagesRead <= 3 * read.pageCount);
        const QString salvagedPath = dir.filePath(QStringLiteral("salvaged.sqlite"));
        QFile::remove(salvagedPath);
        StoreRows salvaged;
        writeSalvage(read, salvagedPath, salvaged);
        const QString fault = checkSalvagedRows(rows, salvaged, keysOnIntactLeaves(whole, cut, layout),
                                                read.tablesMissingRows());
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("cut to %1 pages: %2").arg(kept).arg(fault)));
    }
}

void DataStoreSalvageTest::fewPagesDenyTheHeadersPageSize()
{
    // The header's page size changed, and the file cut to a few pages: what pages there are to
    // sample may show no size, or one page a larger one, but page 1 accounts for itself at its own.
    QTemporaryDir dir;
    const qint64 pages = QFileInfo(m_fixture).size() / fixturePageSize;
    for (int claimed = 2 * fixturePageSize; claimed <= 65536; claimed *= 2) {
        for (qint64 kept = 1; kept <= 20 && kept < pages; ++kept) {
            const QString cut = dir.filePath(QStringLiteral("cut.sqlite"));
            QFile::remove(cut);
            QVERIFY(QFile::copy(m_fixture, cut));
            QFile::setPermissions(cut, QFile::ReadOwner | QFile::WriteOwner);
            writeNumber(cut, 16, claimed == 65536 ? 1 : quint32(claimed), 2);
            QVERIFY(QFile::resize(cut, kept * fixturePageSize));
            const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(cut, {});
            QVERIFY2(read.pageCount == kept,
                     qPrintable(QStringLiteral("page size %1, cut to %2 pages: %3 read")
                                    .arg(claimed)
                                    .arg(kept)
                                    .arg(read.pageCount)));
            const QString salvagedPath = dir.filePath(QStringLiteral("salvaged.sqlite"));
            QFile::remove(salvagedPath);
            StoreRows salvaged;
            writeSalvage(read, salvagedPath, salvaged);
            const QString fault = checkSalvagedRows(
                m_rows, salvaged, keysOnIntactLeaves(m_fixture, cut, m_layout), read.tablesMissingRows());
            QVERIFY2(
                fault.isEmpty(),
                qPrintable(
                    QStringLiteral("page size %1, cut to %2 pages: %3").arg(claimed).arg(kept).arg(fault)));
        }
    }
}

void DataStoreSalvageTest::headersPageSizeYieldsToLongRowsPages_data()
{
    QTest::addColumn<int>("claimed");
    for (int claimed : {512, 1024, 2048, 8192, 16384, 32768, 65536})
        QTest::addRow("%d", claimed) << claimed;
}

void DataStoreSalvageTest::headersPageSizeYieldsToLongRowsPages()
{
    // A store of the program's page size whose first pages are half overflow pages (long names):
    // few of the page starts sampled read as b-tree pages, none at a wrong size. The header's
    // page size, with no page count to confirm it, yields to the size the pages show.
    QFETCH(int, claimed);
    constexpr int pageSize = 4096;
    QTemporaryDir dir;
    const QString whole = dir.filePath(QStringLiteral("long.sqlite"));
    writeLongRowsStore(whole);
    const StoreRows rows = rowsOfStore(whole);
    const QList<PageEntry> layout = layoutOf(whole);
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    QVERIFY(QFile::copy(whole, damaged));
    QFile::setPermissions(damaged, QFile::ReadOwner | QFile::WriteOwner);
    writeNumber(damaged, 16, claimed == 65536 ? 1 : quint32(claimed), 2);

    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(damaged, {});
    StoreRows salvaged;
    writeSalvage(read, dir.filePath(QStringLiteral("salvaged.sqlite")), salvaged);
    QCOMPARE(read.pageCount, QFileInfo(whole).size() / pageSize);
    QCOMPARE(salvaged, rows);
}

void DataStoreSalvageTest::lostSchemaReadsInTheHeadersEncoding_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::newRow("UTF-16 little-endian") << QStringLiteral("UTF-16le");
    QTest::newRow("UTF-16 big-endian") << QStringLiteral("UTF-16be");
}

void DataStoreSalvageTest::lostSchemaReadsInTheHeadersEncoding()
{
    // A store an earlier program wrote in UTF-16 loses its schema page's tree; its header still
    // names the encoding, and the rows are read in it.
    QFETCH(QString, encoding);
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("utf16.sqlite"));
    writeStore(original, fixturePageSize, 300, fixtureFavorites, encoding);
    const StoreRows rows = rowsOfStore(original);
    const QList<PageEntry> layout = layoutOf(original);
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    QVERIFY(QFile::copy(original, damaged));
    QFile::setPermissions(damaged, QFile::ReadOwner | QFile::WriteOwner);
    writeNumber(damaged, 100, 0xff, 1);

    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(damaged, {});
    QVERIFY(read.schemaLost);
    StoreRows salvaged;
    writeSalvage(read, dir.filePath(QStringLiteral("salvaged.sqlite")), salvaged);
    const QString fault = checkSalvagedRows(rows, salvaged, keysOnIntactLeaves(original, damaged, layout),
                                            read.tablesMissingRows());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(salvaged.value(QStringLiteral("RadioUserItemModel")),
             rows.value(QStringLiteral("RadioUserItemModel")));
}

void DataStoreSalvageTest::unreadHeaderReadsInTheEncodingLeavesShow_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("pageOneZeroed"); // else three bytes of the header's magic text damaged
    for (const QString &encoding : {QStringLiteral("UTF-16le"), QStringLiteral("UTF-16be")}) {
        QTest::addRow("%s, page 1 zeroed", qPrintable(encoding)) << encoding << true;
        QTest::addRow("%s, magic damaged", qPrintable(encoding)) << encoding << false;
    }
}

void DataStoreSalvageTest::unreadHeaderReadsInTheEncodingLeavesShow()
{
    // A UTF-16 store whose header and schema cannot be read: neither names the encoding, and the
    // texts of the leaves read tell it.
    QFETCH(QString, encoding);
    QFETCH(bool, pageOneZeroed);
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("utf16.sqlite"));
    writeStore(original, fixturePageSize, 300, fixtureFavorites, encoding);
    const StoreRows rows = rowsOfStore(original);
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    QVERIFY(QFile::copy(original, damaged));
    QFile::setPermissions(damaged, QFile::ReadOwner | QFile::WriteOwner);
    if (pageOneZeroed)
        overwritePage(damaged, 1, fixturePageSize, QByteArray(fixturePageSize, '\0'));
    else
        writeAt(damaged, 0, "XYZ");

    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(damaged, {});
    QVERIFY(read.schemaLost);
    StoreRows salvaged;
    writeSalvage(read, dir.filePath(QStringLiteral("salvaged.sqlite")), salvaged);
    const QString fault = checkSalvagedRows(
        rows, salvaged, keysOnIntactLeaves(original, damaged, layoutOf(original)), read.tablesMissingRows());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(salvaged.value(QStringLiteral("RadioUserItemModel")),
             rows.value(QStringLiteral("RadioUserItemModel")));
}

void DataStoreSalvageTest::newRecordsTakeKeysPastThoseTheDamagedStoreGave()
{
    // The last own stations were deleted before the damage: their keys are given to no new one, as
    // the damaged store would not have given them, so nothing that still names them finds another.
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("store.sqlite"));
    QVERIFY(QFile::copy(m_fixture, storePath));
    QFile::setPermissions(storePath, QFile::ReadOwner | QFile::WriteOwner);
    const qint64 largest = m_rows.value(QStringLiteral("RadioUserItemModel")).lastKey();
    withConnection(storePath, [largest](QSqlDatabase &database) {
        QSqlQuery query(database);
        QVERIFY(
            query.exec(QStringLiteral("DELETE FROM RadioUserItemModel WHERE \"_pk\" > %1").arg(largest - 5)));
    });
    damage(storePath, Damage::firstAndLastLeaf);

    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath);
    QVERIFY(store);
    QCOMPARE(store->startCondition(), ModelContainer::StartCondition::salvagedDamaged);
    auto station = std::make_shared<RadioUserItemModel>();
    station->setName(QStringLiteral("added after the salvage"));
    store->mainContext().insert(station);
    QVERIFY(store->mainContext().save());
    QVERIFY(station->persistentId());
    QVERIFY2(*station->persistentId() > largest, qPrintable(QString::number(*station->persistentId())));
}

namespace {

// The bytes an own station's record holds of its name and address, which no other record has.
QByteArray ownStationBytes(qint64 key)
{
    return QStringLiteral("own station %1http://127.0.0.1/own/%1").arg(key - 1).toUtf8();
}

// The keys of `keys` whose own station's bytes the file at `path` still holds.
QList<qint64> keysInFile(const QString &path, const QList<qint64> &keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<qint64> found;
    for (qint64 key : keys) {
        if (bytes.contains(ownStationBytes(key)))
            found.append(key);
    }
    return found;
}

} // namespace

void DataStoreSalvageTest::deletedRowsStayDeleted_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 8; ++seed)
        QTest::addRow("cut %u", seed) << seed;
}

void DataStoreSalvageTest::deletedRowsStayDeleted()
{
    // An earlier version deleted every other own station without secure delete: the freed space
    // and pages still hold them.
    QFETCH(quint32, seed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("earlier.sqlite"));
    QVERIFY(QFile::copy(m_fixture, path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QList<qint64> stationKeys = m_rows.value(QStringLiteral("RadioUserItemModel")).keys();
    QList<qint64> deleted;
    for (qint64 key : stationKeys) {
        if (key % 2 == 0 && key % 100 != 0)
            deleted.append(key);
    }
    withConnection(path, [](QSqlDatabase &database) {
        QSqlQuery query(database);
        QVERIFY(query.exec(QStringLiteral("PRAGMA secure_delete = OFF")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA application_id = 0")));
        QVERIFY(query.exec(
            QStringLiteral("DELETE FROM RadioUserItemModel WHERE \"_pk\" % 2 = 0 AND \"_pk\" % 100 != 0")));
    });
    QVERIFY(!keysInFile(path, deleted).isEmpty());

    // The program opens it once, and deletes one more station itself.
    const qint64 deletedByProgram =
        *std::find_if(stationKeys.cbegin() + stationKeys.size() / 2, stationKeys.cend(),
                      [](qint64 key) { return key % 2 == 1; });
    deleted.append(deletedByProgram);
    {
        auto opened = ModelContainer::open(path);
        QVERIFY(opened);
        ModelContext &context = opened.value()->mainContext();
        const auto stations = context.fetch<RadioUserItemModel>().valueOr({});
        for (const auto &station : stations) {
            if (station->persistentId() == deletedByProgram)
                context.remove(station);
        }
        QVERIFY(context.save());
    }
    QCOMPARE(keysInFile(path, deleted), QList<qint64>());
    const StoreRows live = rowsOfStore(path);
    QCOMPARE(live.value(QStringLiteral("RadioUserItemModel")).size(), stationKeys.size() - deleted.size());

    // Then the own stations' root and the first page of the free list are lost, and the file cut.
    const QString original = dir.filePath(QStringLiteral("before the damage.sqlite"));
    QVERIFY(QFile::copy(path, original));
    const QList<PageEntry> layout = layoutOf(path);
    const int pageSize = pageSizeOf(path);
    const QList<PageEntry> inner =
        pagesOf(layout, QStringLiteral("RadioUserItemModel"), QStringLiteral("internal"));
    QVERIFY(!inner.isEmpty() && inner.first().path == QLatin1String("/"));
    overwritePage(path, inner.first().page, pageSize, QByteArray(pageSize, char(0xff)));
    const quint32 freeListTrunk = bigEndian(readPage(path, 1, pageSize), 32, 4);
    if (freeListTrunk != 0)
        overwritePage(path, freeListTrunk, pageSize, QByteArray(pageSize, char(0xff)));
    const qint64 pages = QFileInfo(path).size() / pageSize;
    QRandomGenerator random(seed);
    QVERIFY(QFile::resize(path, (pages / 2 + random.bounded(pages / 2)) * pageSize));

    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(path, {});
    StoreRows salvaged;
    writeSalvage(read, dir.filePath(QStringLiteral("salvaged.sqlite")), salvaged);
    for (qint64 key : std::as_const(deleted))
        QVERIFY2(!salvaged.value(QStringLiteral("RadioUserItemModel")).contains(key),
                 qPrintable(QString::number(key)));
    const QString fault = checkSalvagedRows(live, salvaged, keysOnIntactLeaves(original, path, layout),
                                            read.tablesMissingRows());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

namespace {

const char *const benchArgument = "--bench";
const char *const startArgument = "--start";

// A start of the store at `path` alone, in a process of its own: prints how long it took, the
// process's peak memory and the rows it kept.
int runStart(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(path);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const qint64 stations = store ? store->mainContext().fetch<RadioUserItemModel>().valueOr({}).size() : -1;
    std::printf("%.3f s, peak %.1f MiB, %lld own stations\n", seconds, double(usage.ru_maxrss) / 1024,
                static_cast<long long>(stations));
    return 0;
}

// An own station's store as an earlier version left it: every other station deleted without
// secure delete.
void deleteEveryOtherStation(const QString &path)
{
    withConnection(path, [](QSqlDatabase &database) {
        QSqlQuery query(database);
        query.exec(QStringLiteral("PRAGMA secure_delete = OFF"));
        query.exec(QStringLiteral("PRAGMA application_id = 0"));
        query.exec(QStringLiteral("DELETE FROM RadioUserItemModel WHERE \"_pk\" % 2 = 0"));
    });
}

// Loses the own stations' root and the first page of the free list, and cuts the file short by a
// quarter.
void loseRootAndFreeList(const QString &path)
{
    const QList<PageEntry> layout = layoutOf(path);
    const int pageSize = pageSizeOf(path);
    for (const PageEntry &entry : layout) {
        if (entry.table == QLatin1String("RadioUserItemModel") && entry.path == QLatin1String("/"))
            overwritePage(path, entry.page, pageSize, QByteArray(pageSize, char(0xff)));
    }
    const quint32 trunk = bigEndian(readPage(path, 1, pageSize), 32, 4);
    if (trunk != 0)
        overwritePage(path, trunk, pageSize, QByteArray(pageSize, char(0xff)));
    QFile::resize(path, QFileInfo(path).size() / pageSize * 3 / 4 * pageSize);
}

// How many of the deleted own stations (the even keys) the salvage of `path` brought back.
qint64 deletedBroughtBack(const QString &path)
{
    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(path, {});
    for (const DamagedStore::SalvagedTable &table : read.tables) {
        if (qstrcmp(table.schema->name, "RadioUserItemModel") == 0)
            return std::count_if(table.rows.keyBegin(), table.rows.keyEnd(),
                                 [](qint64 key) { return key % 2 == 0; });
    }
    return 0;
}

const char *damageName(Damage kind)
{
    switch (kind) {
    case Damage::firstAndLastLeaf:
        return "first and last leaf of the own stations";
    case Damage::rootToItself:
        return "own stations' root points to itself";
    case Damage::childrenToRoot:
        return "two inner pages point back to the root";
    case Damage::crossLinked:
        return "five inner pointers cross-linked";
    case Damage::onePageShort:
        return "one page short";
    case Damage::firstPage:
        return "page 1 overwritten";
    case Damage::overflowPage:
        return "an overflow page overwritten";
    case Damage::headerPageSize:
        return "header's page size doubled";
    case Damage::headerEncoding:
        return "header's encoding made UTF-16";
    case Damage::emptiedSchema:
        return "schema's root left without cells";
    case Damage::overflowCopied:
        return "overflow page copied (and both leaves)";
    case Damage::lastOverflowZeroed:
        return "last overflow page zeroed (and both leaves)";
    case Damage::headerReserved:
        return "header's reserved bytes made 1";
    case Damage::headerFractions:
        return "header's fixed fractions changed";
    case Damage::cellCountLowered:
        return "a leaf's cell count lowered to one";
    case Damage::rootLeafZeroed:
        return "a root leaf's count and content start zeroed";
    case Damage::pointerIntoFreeBlock:
        return "cell pointer into a free block";
    case Damage::freeListNamesLeaf:
        return "1: a free list added names a leaf";
    case Damage::keyPastSequence:
        return "5: last station's key bit past sequence";
    case Damage::keyOutOfOrder:
        return "5: a station's key bit amid a leaf";
    case Damage::recordHeaderBit:
        return "6: record header bit: station as other";
    case Damage::lastOverflowOverMiddle:
        return "9a: last overflow page over a middle one";
    case Damage::staleLeafCopy:
        return "9b: stale copy of a leaf over another";
    case Damage::firstOverflowIntoChain:
        return "9c: first-overflow pointer into a chain";
    case Damage::schemaTextDamaged:
        return "10b: column name damaged (+both leaves)";
    case Damage::rootLostFreeListNamesLeaf:
        return "1: free list names a leaf, root lost";
    case Damage::schemaFormat:
        return "header byte 47 (schema format) 4 to 5";
    case Damage::nextPointerIntoChain:
        return "a next pointer led into another chain";
    case Damage::lastOverflowOverLeaf:
        return "a last overflow page copied over a leaf";
    case Damage::freeListNamesChainPages:
        return "a free list added naming pages of chains";
    case Damage::dividerLowered:
        return "a byte of a divider key lowered";
    case Damage::keyBelowBound:
        return "a key bit flipped below its leaf's bound";
    case Damage::leafOverSchemaPage:
        return "a leaf copied over a schema page";
    }
    return "";
}

// One damaged start: the rows it keeps, how long the store's start takes (the damaged file found
// out, read, its rows written and the new store opened) and the next start's.
struct BenchRun
{
    qint64 stationsKept = 0;
    qint64 favoritesKept = 0;
    qint64 streamsKept = 0;
    double peakMiB = 0; // the peak memory of the start's process
    qint64 rowsKept = 0;
    qint64 steps = 0;
    double startSeconds = 0;
    double nextStartSeconds = 0;
    qint64 newStoreBytes = 0;
    QString condition;
};

BenchRun benchStart(const QString &storePath)
{
    BenchRun run;
    DamagedStore::SalvageControl control;
    control.onStep = [&run] { ++run.steps; };
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath, control);
    run.startSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (!store)
        return run;
    const char *const conditions[] = {"opened",          "setAsideDamaged", "salvagedDamaged",    "inMemory",
                                      "damagedInMemory", "interrupted",     "unavailableInMemory"};
    run.condition = QString::fromLatin1(conditions[int(store->startCondition())]);
    run.stationsKept = store->mainContext().fetch<RadioUserItemModel>().valueOr({}).size();
    run.favoritesKept = store->mainContext().fetch<FavoriteLocalModel>().valueOr({}).size();
    run.streamsKept = store->mainContext().fetch<StreamLocalModel>().valueOr({}).size();
    const bool inMemory = store->isInMemory();
    store.reset();
    if (!inMemory) {
        run.rowsKept = rowCount(rowsOfStore(storePath));
        run.newStoreBytes = QFileInfo(storePath).size();
        timer.restart();
        std::unique_ptr<ModelContainer> next = ModelContainer::openOrRecover(storePath);
        if (next)
            next->mainContext().fetch<RadioUserItemModel>();
        run.nextStartSeconds = double(timer.nsecsElapsed()) / 1e9;
    }
    return run;
}

// The figures of one store before its damage: of each table that matters, and of all.
struct BenchTotals
{
    qint64 stations = 0;
    qint64 favorites = 0;
    qint64 streams = 0;
    qint64 rows = 0;
};

BenchTotals totalsOf(const QString &path)
{
    const StoreRows rows = rowsOfStore(path);
    return {rows.value(QStringLiteral("RadioUserItemModel")).size(),
            rows.value(QStringLiteral("FavoriteLocalModel")).size(),
            rows.value(QStringLiteral("StreamLocalModel")).size(), rowCount(rows)};
}

void printRun(const char *name, const BenchRun &run, const BenchTotals &totals)
{
    std::printf(
        "%-42s %-16s %6lld/%-6lld %4lld/%-4lld %4lld/%-4lld %6lld/%-6lld %8.3f %8.3f %8lld %9.1f %8.1f\n",
        name, qPrintable(run.condition), static_cast<long long>(run.stationsKept),
        static_cast<long long>(totals.stations), static_cast<long long>(run.favoritesKept),
        static_cast<long long>(totals.favorites), static_cast<long long>(run.streamsKept),
        static_cast<long long>(totals.streams), static_cast<long long>(run.rowsKept),
        static_cast<long long>(totals.rows), run.startSeconds, run.nextStartSeconds,
        static_cast<long long>(run.steps), double(run.newStoreBytes) / 1e6, run.peakMiB);
    std::fflush(stdout);
}

const char *const benchStartArgument = "--bench-start";

// One damaged start in a process of its own, so its peak memory is its own: prints its figures.
int runBenchStart(const QString &path)
{
    const BenchRun run = benchStart(path);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %lld %lld %lld %lld %lld %.6f %.6f %lld %.1f\n",
                run.condition.isEmpty() ? "none" : qPrintable(run.condition),
                static_cast<long long>(run.stationsKept), static_cast<long long>(run.favoritesKept),
                static_cast<long long>(run.streamsKept), static_cast<long long>(run.rowsKept),
                static_cast<long long>(run.steps), run.startSeconds, run.nextStartSeconds,
                static_cast<long long>(run.newStoreBytes), double(usage.ru_maxrss) / 1024);
    return 0;
}

BenchRun benchStartApart(const QString &path)
{
    QProcess start;
    start.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(benchStartArgument), path});
    start.waitForFinished(-1);
    const QList<QByteArray> figures = start.readAllStandardOutput().trimmed().split(' ');
    BenchRun run;
    if (figures.size() != 10)
        return run;
    run.condition = QString::fromLatin1(figures[0]);
    run.stationsKept = figures[1].toLongLong();
    run.favoritesKept = figures[2].toLongLong();
    run.streamsKept = figures[3].toLongLong();
    run.rowsKept = figures[4].toLongLong();
    run.steps = figures[5].toLongLong();
    run.startSeconds = figures[6].toDouble();
    run.nextStartSeconds = figures[7].toDouble();
    run.newStoreBytes = figures[8].toLongLong();
    run.peakMiB = figures[9].toDouble();
    return run;
}

// The damages the salvage weighs page by page, done to a copy of a store of a listener's size.
// Each may first make the store it damages (`prepare`): the rows kept are of that store.
struct BenchDamage
{
    const char *name;
    std::function<void(const QString &)> prepare;
    std::function<void(const QString &)> damage;
};

// The cell pointer array's entry `cell` of the page `page`.
qint64 cellPointerAt(qint64 page, int cell, int pageSize)
{
    return (page - 1) * pageSize + 8 + 2 * cell;
}

QList<BenchDamage> pageDamages(int stations)
{
    const auto stationLeaf = [](const QString &path) {
        const QList<PageEntry> leaves =
            pagesOf(layoutOf(path), QStringLiteral("RadioUserItemModel"), QStringLiteral("leaf"));
        return leaves[leaves.size() / 2];
    };
    // The long favourites' records made eight times as long, so that they run onto two overflow
    // pages and the long own stations' onto one.
    const auto longerFavorites = [](const QString &path) {
        withConnection(path, [](QSqlDatabase &database) {
            for (int doubling = 0; doubling < 3; ++doubling)
                QSqlQuery(database).exec(QStringLiteral("UPDATE FavoriteLocalModel SET metadata = metadata "
                                                        "|| metadata WHERE metadata IS NOT NULL"));
        });
    };
    return {
        {"9a: last overflow page over a middle one", longerFavorites,
         [](const QString &path) { damage(path, Damage::lastOverflowOverMiddle); }},
        {"9c: first-overflow pointer into a chain", longerFavorites,
         [](const QString &path) { damage(path, Damage::firstOverflowIntoChain); }},
        {"1: free list names a leaf (secure delete)",
         [](const QString &path) {
             // The program's own store, some stations deleted with secure delete on: free pages.
             auto opened = ModelContainer::open(path);
             if (!opened)
                 return;
             QSqlDatabase database = QSqlDatabase::database(opened.value()->connectionName());
             QSqlQuery(database).exec(
                 QStringLiteral("DELETE FROM RadioUserItemModel WHERE \"_pk\" % 400 < 100"));
         },
         [stationLeaf](const QString &path) {
             // The list's first free page (past its trunk) names a live leaf instead.
             const int pageSize = pageSizeOf(path);
             const quint32 trunk = bigEndian(readPage(path, 1, pageSize), 32, 4);
             writeNumber(path, (qint64(trunk) - 1) * pageSize + 8, quint32(stationLeaf(path).page), 4);
         }},
        {"2: header byte 20 (reserved) 0 to 1", nullptr,
         [](const QString &path) { writeNumber(path, 20, 1, 1); }},
        {"3: header byte 21 (fraction) 64 to 65", nullptr,
         [](const QString &path) { writeNumber(path, 21, 65, 1); }},
        {"4: cut to 22 pages", nullptr, [](const QString &path) { QFile::resize(path, 22 * 4096); }},
        {"7: a leaf's cell count lowered to 1", nullptr,
         [stationLeaf](const QString &path) {
             writeNumber(path, (stationLeaf(path).page - 1) * 4096 + 3, 1, 2);
         }},
        {"7: a root leaf's count and content zeroed", nullptr,
         [](const QString &path) {
             for (const PageEntry &entry : layoutOf(path)) {
                 if (entry.table == QLatin1String("SelectedStreamModel") && entry.path == QLatin1String("/"))
                     writeAt(path, (entry.page - 1) * 4096 + 3, QByteArray(4, '\0'));
             }
         }},
        {"8: a cell pointer into a free block",
         [](const QString &path) {
             // An earlier version's delete that freed no page: the station amid a leaf stays in a
             // free block.
             const QList<PageEntry> leaves =
                 pagesOf(layoutOf(path), QStringLiteral("RadioUserItemModel"), QStringLiteral("leaf"));
             const QList<qint64> keys = cellKeys(readPage(path, leaves[leaves.size() / 2].page, 4096));
             withConnection(path, [&keys](QSqlDatabase &database) {
                 QSqlQuery query(database);
                 query.exec(QStringLiteral("PRAGMA secure_delete = OFF"));
                 query.exec(QStringLiteral("PRAGMA application_id = 0"));
                 query.exec(QStringLiteral("DELETE FROM RadioUserItemModel WHERE \"_pk\" = %1")
                                .arg(keys[keys.size() / 2]));
             });
         },
         [](const QString &path) {
             // The pointer of the cell after the deleted one aims at the deleted cell's free block.
             for (const PageEntry &leaf :
                  pagesOf(layoutOf(path), QStringLiteral("RadioUserItemModel"), QStringLiteral("leaf"))) {
                 const QByteArray page = readPage(path, leaf.page, 4096);
                 const quint32 freeBlock = bigEndian(page, 1, 2);
                 const qsizetype after = cellKeys(page).size() / 2;
                 if (freeBlock != 0) {
                     writeNumber(path, cellPointerAt(leaf.page, int(after), 4096), freeBlock, 2);
                     return;
                 }
             }
         }},
        {"10a: UTF-16 store, schema unreadable",
         [stations](const QString &path) {
             QFile::remove(path);
             writeStore(path, 4096, qMin(stations, 1200), 13, QStringLiteral("UTF-16le"));
         },
         [](const QString &path) { writeAt(path, 100, QByteArray(4096 - 100, char(0xff))); }},
        {"header byte 47 (schema format) 4 to 5", nullptr,
         [](const QString &path) { writeNumber(path, 47, 5, 1); }},
    };
}

// The salvage's figures on a store as large as a listener's: for each damage of the table of
// cases, the rows kept and how long the start takes.
int runBench(int stations)
{
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.sqlite"));
    const int favorites = 117;
    QElapsedTimer timer;
    timer.start();
    writeStore(original, 4096, stations, favorites);
    const qint64 rows = rowCount(rowsOfStore(original));
    std::printf("store: %d own stations, %d favourites, %lld rows, %.1f MB, %lld pages of 4096 bytes "
                "(written in %.1f s)\n",
                stations, favorites, static_cast<long long>(rows), double(QFileInfo(original).size()) / 1e6,
                static_cast<long long>(QFileInfo(original).size() / 4096), double(timer.elapsed()) / 1000);
    std::printf("%-42s %-16s %13s %9s %9s %13s %8s %8s %8s %9s %8s\n", "damage", "start", "own stations",
                "favs", "streams", "rows", "start s", "next s", "steps", "store MB", "peak MiB");
    const BenchTotals totals = totalsOf(original);
    const QList<Damage> damages{Damage::firstAndLastLeaf,
                                Damage::rootToItself,
                                Damage::childrenToRoot,
                                Damage::crossLinked,
                                Damage::onePageShort,
                                Damage::firstPage,
                                Damage::overflowPage,
                                Damage::headerPageSize,
                                Damage::headerEncoding,
                                Damage::emptiedSchema,
                                Damage::overflowCopied,
                                Damage::lastOverflowZeroed,
                                Damage::freeListNamesLeaf,
                                Damage::keyPastSequence,
                                Damage::keyOutOfOrder,
                                Damage::recordHeaderBit,
                                Damage::staleLeafCopy,
                                Damage::schemaTextDamaged,
                                Damage::rootLostFreeListNamesLeaf};
    // The damages of a page's own account (header bytes 20, 21 and 47, lowered counts, pointers
    // into free blocks) are among the page damages below, each counted against its store's rows.
    for (Damage kind : damages) {
        QTemporaryDir home;
        const QString storePath = home.filePath(QStringLiteral("pellarin.store.sqlite"));
        QFile::copy(original, storePath);
        QFile::setPermissions(storePath, QFile::ReadOwner | QFile::WriteOwner);
        damage(storePath, kind);
        printRun(damageName(kind), benchStartApart(storePath), totals);
    }
    for (const BenchDamage &kind : pageDamages(stations)) {
        QTemporaryDir home;
        const QString storePath = home.filePath(QStringLiteral("pellarin.store.sqlite"));
        QFile::copy(original, storePath);
        QFile::setPermissions(storePath, QFile::ReadOwner | QFile::WriteOwner);
        if (kind.prepare)
            kind.prepare(storePath);
        const BenchTotals before = totalsOf(storePath);
        kind.damage(storePath);
        printRun(kind.name, benchStartApart(storePath), before);
    }

    // An earlier version's store with deleted stations on its free pages, its root and free list
    // lost: straight, and after the program opened it once.
    {
        QTemporaryDir home;
        const QString earlier = home.filePath(QStringLiteral("earlier.sqlite"));
        QFile::copy(original, earlier);
        QFile::setPermissions(earlier, QFile::ReadOwner | QFile::WriteOwner);
        deleteEveryOtherStation(earlier);
        const QString opened = home.filePath(QStringLiteral("opened.sqlite"));
        QFile::copy(earlier, opened);
        ModelContainer::open(opened);
        for (const QString &path : {earlier, opened})
            loseRootAndFreeList(path);
        std::printf("%lld of %d deleted own stations came back from an earlier version's store, %lld once "
                    "the program had opened it\n",
                    static_cast<long long>(deletedBroughtBack(earlier)), stations / 2,
                    static_cast<long long>(deletedBroughtBack(opened)));
    }

    // A crafted store of 12 MB: the damaged store with leaves of crafted records after it, each a
    // record of a value for every byte of its header and one that claims the whole file.
    {
        QTemporaryDir home;
        const QString crafted = home.filePath(QStringLiteral("crafted.sqlite"));
        QFile::copy(original, crafted);
        QFile::setPermissions(crafted, QFile::ReadOwner | QFile::WriteOwner);
        damage(crafted, Damage::firstAndLastLeaf);
        QFile file(crafted);
        file.open(QIODevice::Append);
        const qint64 pages = 12 * 1000 * 1000 / 4096;
        for (qint64 page = file.size() / 4096; page < pages; ++page)
            file.write(craftedLeaf(4096, 1000000 + 2 * page, pages));
        file.close();
        const qint64 craftedBytes = QFileInfo(crafted).size();
        QProcess start;
        start.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(startArgument), crafted});
        start.waitForFinished(-1);
        std::printf("crafted store of %.1f MB: %s", double(craftedBytes) / 1e6,
                    start.readAllStandardOutput().constData());
    }

    // A nearly full folder: 200 kB left once the damaged store is there.
    TestSupport::SmallFileSystem disk(int(QFileInfo(original).size() / 1024) * 3 + 8192);
    if (!disk.isMounted()) {
        std::printf("%-42s skipped: %s\n", "nearly full folder", qPrintable(disk.whyNotMounted()));
        return 0;
    }
    const QString storePath = disk.path() + QStringLiteral("/pellarin.store.sqlite");
    QFile::copy(original, storePath);
    damage(storePath, Damage::firstAndLastLeaf);
    disk.fill(200 * 1000);
    BenchRun run;
    DamagedStore::SalvageControl control;
    control.onStep = [&run] { ++run.steps; };
    timer.restart();
    std::unique_ptr<ModelContainer> store = ModelContainer::openOrRecover(storePath, control);
    run.startSeconds = double(timer.nsecsElapsed()) / 1e9;
    run.condition =
        store && store->isInMemory() ? QStringLiteral("damagedInMemory") : QStringLiteral("on file");
    run.stationsKept = store ? store->mainContext().fetch<RadioUserItemModel>().valueOr({}).size() : 0;
    run.favoritesKept = store ? store->mainContext().fetch<FavoriteLocalModel>().valueOr({}).size() : 0;
    run.streamsKept = store ? store->mainContext().fetch<StreamLocalModel>().valueOr({}).size() : 0;
    // Once there is room, the next save writes it to its file.
    disk.freeSpace();
    if (store) {
        store->mainContext().insert(
            std::make_shared<SearchHistoryModel>(QStringLiteral("once there is room")));
        timer.restart();
        store->mainContext().save();
        run.nextStartSeconds = double(timer.nsecsElapsed()) / 1e9;
        run.newStoreBytes = store->isInMemory() ? 0 : QFileInfo(storePath).size();
        store.reset();
        run.rowsKept = rowCount(rowsOfStore(storePath)) - 1;
    }
    printRun("nearly full folder (both leaves damaged)", run, totals);
    std::printf("(for the nearly full folder, \"next s\" is the save that writes the store once there is "
                "room; its peak memory is not measured apart)\n");
    return 0;
}

} // namespace

void DataStoreSalvageTest::staleFreePagesBackAreWarnedOf_data()
{
    QTest::addColumn<bool>("leafCopied"); // else an entry of the list names a live page
    QTest::addColumn<int>("stations");    // of a store of the program's page size; 0: the fixture
    QTest::newRow("an entry of the list names a live page") << false << 0;
    QTest::newRow("a free page copied over a live leaf") << true << 0;
    QTest::newRow("a free page copied over a live leaf, 4096-byte pages") << true << 240;
}

void DataStoreSalvageTest::staleFreePagesBackAreWarnedOf()
{
    QFETCH(bool, leafCopied);
    QFETCH(int, stations);
    // A store an earlier version left: every other own station deleted without secure delete,
    // stale leaves on the list of free pages. One byte of an entry of the list changed so that it
    // names a live overflow page (a favourite's): the stale leaf it named is no longer named; or a
    // stale leaf copied over a live one. Its deleted stations may come back only with the warning
    // that deleted rows may be among those read.
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("stale.sqlite"));
    const int pageSize = stations == 0 ? fixturePageSize : 4096;
    if (stations == 0)
        QVERIFY(QFile::copy(m_fixture, damaged));
    else
        writeStore(damaged, pageSize, stations, fixtureFavorites);
    QFile::setPermissions(damaged, QFile::ReadOwner | QFile::WriteOwner);
    deleteEveryOtherStation(damaged);
    const StoreRows live = rowsOfStore(damaged);
    const QList<PageEntry> layout = layoutOf(damaged);
    const QByteArray header = readPage(damaged, 1, pageSize);
    const quint32 trunk = bigEndian(header, 32, 4);
    QVERIFY(trunk != 0);
    const QByteArray trunkPage = readPage(damaged, trunk, pageSize);
    QVERIFY(bigEndian(trunkPage, 4, 4) > 0);
    QList<qint64> overwritten; // the keys of the live leaf overwritten
    if (!leafCopied) {
        const QList<QList<qint64>> chains = overflowChainsOf(layout, QStringLiteral("FavoriteLocalModel"));
        QVERIFY(!chains.isEmpty());
        const quint32 named = bigEndian(trunkPage, 8, 4);
        const quint32 liveChainPage = quint32(chains.first().first());
        QCOMPARE(named >> 8, liveChainPage >> 8); // one byte apart
        writeNumber(damaged, qint64(trunk - 1) * pageSize + 11, liveChainPage & 0xff, 1);
    } else {
        // The first free page that holds own stations, over the leaf of the own stations amid the
        // tree.
        const QList<PageEntry> leaves =
            pagesOf(layout, QStringLiteral("RadioUserItemModel"), QStringLiteral("leaf"));
        bool copied = false;
        for (quint32 entry = 0; entry < bigEndian(trunkPage, 4, 4) && !copied; ++entry) {
            const QByteArray stale = readPage(damaged, bigEndian(trunkPage, 8 + 4 * int(entry), 4), pageSize);
            if (quint8(stale[0]) != 0x0d || cellKeys(stale).isEmpty())
                continue;
            const LeafCellLayout first = leafCellLayout(stale, 0);
            const std::optional<QList<DamagedStore::StoredValue>> record =
                DamagedStore::readRecord(stale.mid(first.recordAt, first.local), 16);
            if (record && fitsTable(*record, *schemaNamed(QStringLiteral("RadioUserItemModel")))) {
                const qint64 over = leaves[leaves.size() / 2].page;
                overwritten = cellKeys(readPage(damaged, over, pageSize));
                overwritePage(damaged, over, pageSize, stale);
                copied = true;
            }
        }
        QVERIFY(copied);
    }

    TestSupport::CapturedWarnings::list().clear();
    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(damaged, {});
    DamagedStore::reportSalvage(read, read.rowCount());
    qint64 back = 0;
    for (const DamagedStore::SalvagedTable &table : read.tables) {
        if (qstrcmp(table.schema->name, "RadioUserItemModel") == 0)
            back = std::count_if(table.rows.keyBegin(), table.rows.keyEnd(),
                                 [](qint64 key) { return key % 2 == 0; });
    }
    // The list named a page that is not free, and a stale leaf is no longer named: the list is
    // damaged, and the stale leaf's stations are not brought back where no tree lost them. A leaf
    // of the bytes of a page the list names is a copy of a freed page: its rows are not live, and
    // the list, which reads whole, is not said to be damaged.
    QCOMPARE(back, 0);
    const QString words = leafCopied ? QStringLiteral("1 pages hold the bytes of a free page")
                                     : QStringLiteral("list of free pages is damaged");
    QVERIFY2(TestSupport::CapturedWarnings::text().contains(words),
             qPrintable(QStringLiteral("%1 deleted stations back; ").arg(back) +
                        TestSupport::CapturedWarnings::text()));
    QCOMPARE(TestSupport::CapturedWarnings::text().contains(QStringLiteral("list of free pages is damaged")),
             !leafCopied);
    if (leafCopied) {
        // Only the live leaf overwritten lost its stations, and its table is named.
        StoreRows salvaged;
        writeSalvage(read, dir.filePath(QStringLiteral("salvaged.sqlite")), salvaged);
        StoreRows expected = live;
        for (qint64 key : std::as_const(overwritten))
            expected[QStringLiteral("RadioUserItemModel")].remove(key);
        QCOMPARE(salvaged, expected);
        QVERIFY(read.tablesMissingRows().contains(QStringLiteral("RadioUserItemModel")));
    }
}

void DataStoreSalvageTest::leafCopiedOverTheRootLosesNoRow_data()
{
    QTest::addColumn<int>("stations");
    QTest::addColumn<int>("leaf"); // the own stations' leaf copied, by its place; -1: the last
    QTest::newRow("437 own stations, the first leaf") << 437 << 0;
    QTest::newRow("437 own stations, the third leaf") << 437 << 2;
    QTest::newRow("437 own stations, the last leaf") << 437 << -1;
    QTest::newRow("120 own stations, the first leaf") << 120 << 0;
}

void DataStoreSalvageTest::leafCopiedOverTheRootLosesNoRow()
{
    // A misdirected write in the program's own store: one of the own stations' leaves copied over
    // their tree's root. The root reads as a leaf whose keys rise; the other leaves, which no tree
    // reaches, whose keys no kept row holds and which no list of free pages names, outweigh it.
    QFETCH(int, stations);
    QFETCH(int, leaf);
    constexpr int pageSize = 4096;
    const QString table = QStringLiteral("RadioUserItemModel");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    writeStore(path, pageSize, stations, fixtureFavorites);
    const StoreRows original = rowsOfStore(path);
    const QList<PageEntry> layout = layoutOf(path);
    const QList<PageEntry> leaves = pagesOf(layout, table, QStringLiteral("leaf"));
    const QList<PageEntry> inner = pagesOf(layout, table, QStringLiteral("internal"));
    QVERIFY(inner.size() == 1 && inner.first().path == QLatin1String("/") && leaves.size() > 2);
    const PageEntry &copied = leaf < 0 ? leaves.last() : leaves[leaf];
    overwritePage(path, inner.first().page, pageSize, readPage(path, copied.page, pageSize));

    TestSupport::CapturedWarnings::list().clear();
    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(path, {});
    DamagedStore::reportSalvage(read, read.rowCount());
    StoreRows salvaged;
    writeSalvage(read, dir.filePath(QStringLiteral("salvaged.sqlite")), salvaged);
    QCOMPARE(salvaged.value(table).size(), original.value(table).size());
    QCOMPARE(salvaged, original);
    // The words are true: the other leaves' rows were read from pages the tree no longer reaches;
    // the list of free pages reads whole, and every page fits the own stations' table.
    const QString words = TestSupport::CapturedWarnings::text();
    QVERIFY2(words.contains(QStringLiteral("%1 rows were read from pages their table's tree does not reach")
                                .arg(stations - copied.cells)),
             qPrintable(words));
    QVERIFY2(!words.contains(QStringLiteral("list of free pages")) &&
                 !words.contains(QStringLiteral("left out")),
             qPrintable(words));
}

namespace {

// Adds own stations to the store at `path`, each a copy of the last under the next key, until the
// last leaf of their tree holds one: SQLite starts a new leaf for a row added past a full one.
void addStationsUntilTheLastLeafHoldsOne(const QString &path)
{
    const EntitySchema &schema = RadioUserItemModel::entitySchema();
    QStringList columns;
    for (const SqlSchema::Column &column : SqlSchema::columns(schema))
        columns.append(SqlSchema::quoted(column.name));
    const QString copyLast = QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %1 WHERE \"_pk\" = "
                                            "(SELECT max(\"_pk\") FROM %1)")
                                 .arg(SqlSchema::tableName(schema), columns.join(QStringLiteral(", ")));
    for (int added = 0; added < 200; ++added) {
        const QList<PageEntry> leaves =
            pagesOf(layoutOf(path), QStringLiteral("RadioUserItemModel"), QStringLiteral("leaf"));
        if (leaves.last().cells == 1)
            return;
        QVERIFY(StoreFixture::execOutsideOn(path, {copyLast}));
    }
    QFAIL("the last leaf never held one row");
}

// The offset in the file of the last byte of the divider key of the cell `cell` of the inner page
// `page`.
qint64 dividerLastByteAt(const QString &path, qint64 page, int cell, int pageSize)
{
    const QByteArray bytes = readPage(path, page, pageSize);
    qsizetype at = bigEndian(bytes, 12 + 2 * cell, 2) + 4;
    readVarint(bytes, at);
    return (page - 1) * pageSize + at - 1;
}

} // namespace

void DataStoreSalvageTest::leavesOutweighADividerOrAListEntry_data()
{
    QTest::addColumn<bool>(
        "listNamesTheLeaf"); // else the last leaf holds one row, its divider raised past it
    QTest::newRow("a divider raised past the lone row of the last leaf") << false;
    QTest::newRow("a free-list entry names a leaf, and its divider lowered") << true;
}

void DataStoreSalvageTest::leavesOutweighADividerOrAListEntry()
{
    // The program's own store, its own stations' tree a root over leaves. Either the last leaf
    // holds one station and the divider before it is raised past that station's key; or the
    // program deleted some stations (free pages on the list), the list's first free page is made a
    // live leaf, and the divider after that leaf lowered below its last key. A leaf whose keys rise
    // between its neighbours' keys keeps them, however many it holds, whatever one divider or one
    // entry of the list says.
    QFETCH(bool, listNamesTheLeaf);
    constexpr int pageSize = 4096;
    const QString table = QStringLiteral("RadioUserItemModel");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    writeStore(path, pageSize, 437, fixtureFavorites);
    if (listNamesTheLeaf)
        QVERIFY(StoreFixture::execOutsideOn(
            path, {QStringLiteral("PRAGMA secure_delete = ON"),
                   QStringLiteral("DELETE FROM RadioUserItemModel WHERE \"_pk\" % 400 < 100")}));
    else
        addStationsUntilTheLastLeafHoldsOne(path);
    const StoreRows original = rowsOfStore(path);
    const QList<PageEntry> layout = layoutOf(path);
    const QList<PageEntry> inner = pagesOf(layout, table, QStringLiteral("internal"));
    QVERIFY(inner.size() == 1 && inner.first().cells > 2);
    const PageEntry &root = inner.first();
    if (listNamesTheLeaf) {
        const int child = root.cells / 2;
        const QByteArray rootBytes = readPage(path, root.page, pageSize);
        const quint32 leaf = bigEndian(rootBytes, bigEndian(rootBytes, 12 + 2 * child, 2), 4);
        const quint32 trunk = bigEndian(readPage(path, 1, pageSize), 32, 4);
        QVERIFY(trunk != 0 && bigEndian(readPage(path, trunk, pageSize), 4, 4) > 0);
        writeNumber(path, (qint64(trunk) - 1) * pageSize + 8, leaf, 4);
        QVERIFY(!lowerDividerByte(path, root.page, child, pageSize).isEmpty());
    } else {
        const qint64 at = dividerLastByteAt(path, root.page, root.cells - 1, pageSize);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(at));
        const char byte = file.read(1).at(0);
        QVERIFY((byte & 0x7f) <= 0x7d);
        writeAt(path, at, QByteArray(1, char(byte + 2)));
    }

    TestSupport::CapturedWarnings::list().clear();
    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(path, {});
    DamagedStore::reportSalvage(read, read.rowCount());
    StoreRows salvaged;
    writeSalvage(read, dir.filePath(QStringLiteral("salvaged.sqlite")), salvaged);
    QCOMPARE(salvaged.value(table).size(), original.value(table).size());
    QCOMPARE(salvaged, original);
    // No row is said to be damaged; the list that named a live leaf is.
    const QString words = TestSupport::CapturedWarnings::text();
    QVERIFY2(!words.contains(QStringLiteral("left out")), qPrintable(words));
    QVERIFY2(words.contains(QStringLiteral("list of free pages is damaged")) == listNamesTheLeaf,
             qPrintable(words));
}

namespace {

// A long own station's name of two alphabets, `repeats` times the words, so a page may end amid a
// character, as a listener's names may.
QString twoAlphabetName(int station, int repeats)
{
    return QStringLiteral("станция %1 long own station %1 · ").arg(station).repeated(repeats);
}

// A store of the program's page size whose long own stations were deleted and others added: the new
// chains run on the pages the deleted ones freed, in the order of the list of free pages, not one
// after the other. Then the last long station is deleted too: its pages are on the list. The new
// long stations' chains are of one, two or three pages, and their stream addresses of five
// lengths: records whose last page holds a tail of the same length read as well over each other's.
void writeStoreOnFreedPages(const QString &path)
{
    makeStoreWithPageSize(path, 4096);
    auto created = ModelContainer::open(path);
    QVERIFY(created);
    ModelContext &context = created.value()->mainContext();
    QList<RadioUserItemModelPtr> longStations;
    const auto add = [&context, &longStations](int index, int repeats) {
        auto station = std::make_shared<RadioUserItemModel>();
        station->setName(repeats > 0 ? twoAlphabetName(index, repeats)
                                     : QStringLiteral("own station %1").arg(index));
        station->setStream(QStringLiteral("http://127.0.0.1/own/%1").arg(index) +
                           QStringLiteral("/x").repeated(index % 5));
        station->setIds(QStringLiteral("own-%1").arg(index));
        station->setOrder(index);
        context.insert(station);
        if (repeats > 0)
            longStations.append(station);
    };
    for (int index = 0; index < 80; ++index)
        add(index, index % 4 == 1 ? 120 + 100 * (index % 3) : 0);
    QVERIFY(context.save());
    for (const RadioUserItemModelPtr &station : std::as_const(longStations))
        context.remove(station);
    longStations.clear();
    QVERIFY(context.save());
    for (int index = 80; index < 100; ++index)
        add(index, 120 + 100 * (index % 3));
    QVERIFY(context.save());
    context.remove(longStations.last());
    QVERIFY(context.save());
}

// The key of the own station whose record `chain` carries on.
qint64 keyOfChain(const QString &path, const QList<PageEntry> &layout, const QList<qint64> &chain)
{
    const auto [leaf, cell] = cellOfChain(layout, QStringLiteral("RadioUserItemModel"), chain.first());
    return leaf == 0 ? 0 : cellKeys(readPage(path, leaf, 4096)).value(cell);
}

enum class ChainContest {
    nextPointerIntoLastPage,    // the first station's next pointer made to name the other's last page
    firstOverflowIntoFirstPage, // the first station's first-overflow pointer made to name the other's
                                // first page
    pageCopiedOverMiddle,       // the first station's first page copied over the other's middle page
    pageCopiedOntoFreePage,     // the first station's last page copied onto a free page, and the list's
                                // entry for another made to name a live leaf
};

} // namespace

void DataStoreSalvageTest::chainContestsOnFreedPagesAreDecidedByProof_data()
{
    QTest::addColumn<int>("contest");
    QTest::addColumn<qint64>("first");  // the own station whose chain the damage leads astray or copies
    QTest::addColumn<qint64>("second"); // the other one
    // The stations that go: the one the damage reached, and the other too where its record reads as
    // well over the pages the damage cut off (where nothing shows which of the two is damaged).
    QTest::addColumn<QList<qint64>>("lost");
    QTest::newRow("a next pointer names another's last page, told")
        << int(ChainContest::nextPointerIntoLastPage) << qint64(92) << qint64(98) << QList<qint64>{92};
    QTest::newRow("a next pointer names another's only page, untold")
        << int(ChainContest::nextPointerIntoLastPage) << qint64(83) << qint64(85) << QList<qint64>{83, 85};
    QTest::newRow("a first-overflow pointer names the first page of another chain of its length, untold")
        << int(ChainContest::firstOverflowIntoFirstPage) << qint64(81) << qint64(93) << QList<qint64>{81, 93};
    QTest::newRow("a page copied over the middle page of another chain, told")
        << int(ChainContest::pageCopiedOverMiddle) << qint64(98) << qint64(87) << QList<qint64>{87};
    QTest::newRow("a page copied over the middle page of another chain, untold")
        << int(ChainContest::pageCopiedOverMiddle) << qint64(98) << qint64(90) << QList<qint64>{90, 98};
    QTest::newRow("a last page copied onto a free page")
        << int(ChainContest::pageCopiedOntoFreePage) << qint64(82) << qint64(0) << QList<qint64>{};
}

void DataStoreSalvageTest::chainContestsOnFreedPagesAreDecidedByProof()
{
    // The own stations' chains run on freed pages. One damage sets a station's chain against
    // another's: the one whose own pages, cut off by the damage, carry its record on whole is the
    // damaged one and goes, named, unless the other's record reads as well over them: then both go.
    // No station keeps another's bytes. A copy on a free page is the copy, however the list is
    // judged.
    QFETCH(int, contest);
    QFETCH(qint64, first);
    QFETCH(qint64, second);
    QFETCH(QList<qint64>, lost);
    constexpr int pageSize = 4096;
    const QString table = QStringLiteral("RadioUserItemModel");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    writeStoreOnFreedPages(path);
    const StoreRows original = rowsOfStore(path);
    const QList<PageEntry> layout = layoutOf(path);
    QHash<qint64, QList<qint64>> chains; // by station
    for (const QList<qint64> &chain : overflowChainsOf(layout, table))
        chains.insert(keyOfChain(path, layout, chain), chain);
    // Some chain runs on pages not one after the other.
    QVERIFY(std::any_of(chains.cbegin(), chains.cend(), [](const QList<qint64> &chain) {
        return std::adjacent_find(chain.cbegin(), chain.cend(),
                                  [](qint64 page, qint64 next) { return next != page + 1; }) != chain.cend();
    }));
    const QList<qint64> from = chains.value(first);
    const QList<qint64> to = chains.value(second);
    QVERIFY(!from.isEmpty() && (second == 0 || !to.isEmpty()));
    switch (ChainContest(contest)) {
    case ChainContest::nextPointerIntoLastPage:
        // Where the first chain's length still fits.
        QCOMPARE(from.size(), 2);
        writeNumber(path, (from.first() - 1) * pageSize, quint32(to.last()), 4);
        break;
    case ChainContest::firstOverflowIntoFirstPage: {
        QCOMPARE(from.size(), to.size());
        const auto [leaf, cell] = cellOfChain(layout, table, from.first());
        const LeafCellLayout at = leafCellLayout(readPage(path, leaf, pageSize), cell);
        writeNumber(path, (leaf - 1) * pageSize + at.firstOverflowAt, quint32(to.first()), 4);
        break;
    }
    case ChainContest::pageCopiedOverMiddle:
        // The second chain runs on through the first's last page, at the length it needs.
        QVERIFY(from.size() == 2 && to.size() == 3);
        overwritePage(path, to[1], pageSize, readPage(path, from.first(), pageSize));
        break;
    case ChainContest::pageCopiedOntoFreePage: {
        const quint32 trunk = bigEndian(readPage(path, 1, pageSize), 32, 4);
        QVERIFY(trunk != 0 && bigEndian(readPage(path, trunk, pageSize), 4, 4) > 1);
        overwritePage(path, bigEndian(readPage(path, trunk, pageSize), 8, 4), pageSize,
                      readPage(path, from.last(), pageSize));
        // The list's next entry names a live leaf: the list is damaged and trusted no more.
        const QList<PageEntry> leaves = pagesOf(layout, table, QStringLiteral("leaf"));
        writeNumber(path, (qint64(trunk) - 1) * pageSize + 12, quint32(leaves.first().page), 4);
        break;
    }
    }

    TestSupport::CapturedWarnings::list().clear();
    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(path, {});
    DamagedStore::reportSalvage(read, read.rowCount());
    StoreRows salvaged;
    writeSalvage(read, dir.filePath(QStringLiteral("salvaged.sqlite")), salvaged);
    StoreRows expected = original;
    for (qint64 key : std::as_const(lost))
        expected[table].remove(key);
    QCOMPARE(salvaged.value(table).size(), expected.value(table).size());
    QCOMPARE(salvaged, expected);
    if (!lost.isEmpty())
        QCOMPARE(read.tablesMissingRows(), QStringList{table});
    const QString words = TestSupport::CapturedWarnings::text();
    QVERIFY2(words.contains(QStringLiteral("list of free pages is damaged")) ==
                 (ChainContest(contest) == ChainContest::pageCopiedOntoFreePage),
             qPrintable(words));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], benchArgument) == 0)
        return runBench(argc > 2 ? QByteArray(argv[2]).toInt() : 33180);
    if (argc > 2 && std::strcmp(argv[1], startArgument) == 0)
        return runStart(QString::fromLocal8Bit(argv[2]));
    if (argc > 2 && std::strcmp(argv[1], benchStartArgument) == 0)
        return runBenchStart(QString::fromLocal8Bit(argv[2]));
    DataStoreSalvageTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datastoresalvage.moc"
