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
#include "tests/data/store/salvagestepbudget.h"
#include "tests/support/capturedwarnings.h"
#include "tests/support/smallfilesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <cstdio>
#include <cstring>

// The salvage of a damaged store, on one small store with every kind of record, damaged in each
// way a table names and in the ways a fixed list of seeds draws.
namespace {

// Small pages make a small store's trees deep (inner pages under the root) and its long records
// run onto overflow pages.
constexpr int fixturePageSize = 512;
constexpr int fixtureStations = 1200;
constexpr int fixtureFavorites = 13;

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
StoreRows rowsOfStore(const QString &path)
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

quint32 bigEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint32 value = 0;
    for (int index = 0; index < size; ++index)
        value = value << 8 | quint8(bytes[at + index]);
    return value;
}

int pageSizeOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(18);
    return header.size() == 18 ? int(bigEndian(header, 16, 2)) : 0;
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
    const auto varint = [&page](qsizetype &at) {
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
    };
    QList<qint64> keys;
    const int cells = int(bigEndian(page, 3, 2));
    for (int cell = 0; cell < cells; ++cell) {
        qsizetype at = bigEndian(page, 8 + 2 * cell, 2);
        varint(at); // the payload's size
        keys.append(qint64(varint(at)));
    }
    return keys;
}

// The rows of the program's tables that stand on a leaf page of `original` whose bytes `damaged`
// still holds, as those of every overflow page of the row.
StoreKeys keysOnIntactLeaves(const QString &original, const QString &damaged, const QList<PageEntry> &layout)
{
    const int pageSize = pageSizeOf(original);
    const auto intact = [&](qint64 page) {
        const QByteArray before = readPage(original, page, pageSize);
        return !before.isEmpty() && readPage(damaged, page, pageSize) == before;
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
            if (overflow.type == QLatin1String("overflow") && overflow.path.startsWith(leaf.path) &&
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

// The tables whose columns have the same types as another's: a row on a page that no tree reaches
// cannot tell which of them it belongs to.
QSet<QString> tablesSharingAShape()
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
QString checkSalvagedRows(const StoreRows &original, const StoreRows &salvaged, const StoreKeys &intact,
                          const QStringList &tablesMissingRows)
{
    static const QSet<QString> sharing = tablesSharingAShape();
    QSet<QString> missing(tablesMissingRows.cbegin(), tablesMissingRows.cend());
    const bool untold = (sharing & missing).size() > 1;
    for (auto table = salvaged.cbegin(); table != salvaged.cend(); ++table) {
        for (auto row = table->cbegin(); row != table->cend(); ++row) {
            const TableRows before = original.value(table.key());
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
    return {};
}

void makeStoreWithPageSize(const QString &path, int pageSize)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    withConnection(path, [pageSize](QSqlDatabase &database) {
        QSqlQuery query(database);
        query.exec(QStringLiteral("PRAGMA page_size = %1").arg(pageSize));
        query.exec(QStringLiteral("PRAGMA user_version = 1"));
    });
    QCOMPARE(pageSizeOf(path), pageSize);
}

// A store with records of every type: `stations` own stations, `favorites` favourites with a
// stream each, some records long enough to run onto overflow pages.
void writeStore(const QString &path, int pageSize, int stations, int favorites)
{
    makeStoreWithPageSize(path, pageSize);
    auto created = ModelContainer::open(path);
    QVERIFY(created);
    ModelContext &context = created.value()->mainContext();
    for (int index = 0; index < 5; ++index)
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
    for (int index = 0; index < 3; ++index)
        context.insert(std::make_shared<HistoryModel>(
            QStringLiteral("radio %1").arg(index), QStringLiteral("artist %1").arg(index),
            QStringLiteral("track %1").arg(index), std::nullopt, std::nullopt));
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

// The damages the table of cases names, each as a store of a listener would suffer it.
enum class Damage {
    firstAndLastLeaf, // the first and the last leaf page of the own stations overwritten
    rootToItself,     // the own stations' root points to itself
    childrenToRoot,   // two inner pages of the own stations point back to its root
    crossLinked,      // five inner pointers lead to other inner pages, of the own stations and the streams
    onePageShort,     // the file lost its last page
    firstPage,        // page 1, the file's header and schema, overwritten
    overflowPage,     // a page that carries on a long own station's record overwritten
};

void damage(const QString &path, Damage kind)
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
    }
}

// Damages the store at `path` as `seed` draws it: pages overwritten with random bytes, pointers of
// inner pages led anywhere, the file cut at a page, or all three; says what it did.
QString damageBySeed(const QString &path, quint32 seed)
{
    QRandomGenerator random(seed);
    const QList<PageEntry> layout = layoutOf(path);
    const int pageSize = pageSizeOf(path);
    const qint64 pages = QFileInfo(path).size() / pageSize;
    QList<PageEntry> inner;
    for (const PageEntry &entry : layout) {
        if (entry.type == QLatin1String("internal"))
            inner.append(entry);
    }
    QStringList done;
    const quint32 kind = seed % 4;
    if (kind == 0 || kind == 3) {
        for (int count = 1 + int(random.bounded(3)); count > 0; --count) {
            const qint64 page = 1 + random.bounded(pages);
            QByteArray bytes(pageSize, '\0');
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), pageSize / 4);
            overwritePage(path, page, pageSize, bytes);
            done.append(QStringLiteral("page %1 overwritten").arg(page));
        }
    }
    if (kind == 1 || kind == 3) {
        for (int count = 1 + int(random.bounded(6)); count > 0; --count) {
            const PageEntry &page = inner[random.bounded(inner.size())];
            const int slot = int(random.bounded(page.cells + 1));
            const quint32 target = 1 + random.bounded(quint32(pages + 8));
            pointChild(path, page.page, slot, target, pageSize);
            done.append(QStringLiteral("child %1 of page %2 (%3) led to page %4")
                            .arg(slot)
                            .arg(page.page)
                            .arg(page.table)
                            .arg(target));
        }
    }
    if (kind == 2 || kind == 3) {
        const qint64 kept = 1 + random.bounded(pages - 1);
        QFile file(path);
        file.resize(kept * pageSize);
        done.append(QStringLiteral("cut after page %1 of %2").arg(kept).arg(pages));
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
    void newRecordsTakeKeysPastThoseTheDamagedStoreGave();

private:
    QTemporaryDir m_dir;
    QString m_fixture;
    StoreRows m_rows;
    QList<PageEntry> m_layout;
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
}

void DataStoreSalvageTest::salvageKeepsWhatEachDamageLeaves()
{
    QFETCH(int, damageKind);
    const Damage damage = Damage(damageKind);
    QTemporaryDir dataHome;
    const QString storePath = dataHome.filePath(QStringLiteral("pellarin/pellarin.store.sqlite"));
    QVERIFY(QDir().mkpath(QFileInfo(storePath).absolutePath()));
    QVERIFY(QFile::copy(m_fixture, storePath));
    ::damage(storePath, damage);
    const StoreKeys intact = keysOnIntactLeaves(m_fixture, storePath, m_layout);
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
        QVERIFY2(budget.held(), qPrintable(QStringLiteral("%1 steps, %2 pages").arg(budget.steps).arg(pages)));
        QCOMPARE(store->startCondition(), ModelContainer::StartCondition::salvagedDamaged);
        missing = store->tablesMissingRows();
    }
    const StoreRows salvaged = rowsOfStore(storePath);
    const QString fault = checkSalvagedRows(m_rows, salvaged, intact, missing);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // Damage to the own stations' pages is named, as a table that may miss rows.
    if (damage != Damage::onePageShort) {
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
    }
}

void DataStoreSalvageTest::salvageOfRandomDamageIsBoundedAndKeepsWholePages_data()
{
    QTest::addColumn<quint32>("seed");
    // PELLARIN_SALVAGE_SEEDS searches further on a developer's machine.
    const int seeds = qMax(96, qEnvironmentVariableIntValue("PELLARIN_SALVAGE_SEEDS"));
    for (quint32 seed = 1; seed <= quint32(seeds); ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void DataStoreSalvageTest::salvageOfRandomDamageIsBoundedAndKeepsWholePages()
{
    QFETCH(quint32, seed);
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    QVERIFY(QFile::copy(m_fixture, damaged));
    const QString done = damageBySeed(damaged, seed);
    const StoreKeys intact = keysOnIntactLeaves(m_fixture, damaged, m_layout);

    qint64 steps = 0;
    DamagedStore::SalvageControl control;
    control.onStep = [&steps] { ++steps; };
    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(damaged, control);
    QVERIFY(!read.stopped);
    QCOMPARE(steps, read.pagesRead);
    QCOMPARE(read.pageCount, QFileInfo(damaged).size() / fixturePageSize);
    QVERIFY2(
        read.pagesRead <= 3 * read.pageCount,
        qPrintable(
            QStringLiteral("%1 pages read of %2; %3").arg(read.pagesRead).arg(read.pageCount).arg(done)));

    const QString salvagedPath = dir.filePath(QStringLiteral("salvaged.sqlite"));
    {
        auto salvaged = ModelContainer::open(salvagedPath);
        QVERIFY(salvaged);
        QSqlDatabase database = QSqlDatabase::database(salvaged.value()->connectionName());
        const DamagedStore::SalvageWrite written = DamagedStore::writeSalvagedRows(database, read, {});
        QVERIFY2(!written.failed, qPrintable(written.error));
        QCOMPARE(written.rowsWritten, read.rowCount());
    }
    const QString fault =
        checkSalvagedRows(m_rows, rowsOfStore(salvagedPath), intact, read.tablesMissingRows());
    QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral("; ") + done));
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

const char *const benchArgument = "--bench";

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
    }
    return "";
}

// One damaged start: the rows it keeps, how long the store's start takes (the damaged file found
// out, read, its rows written and the new store opened) and the next start's.
struct BenchRun
{
    qint64 stationsKept = 0;
    qint64 favoritesKept = 0;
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
    const char *const conditions[] = {"opened",   "setAsideDamaged", "salvagedDamaged",
                                      "inMemory", "damagedInMemory", "interrupted"};
    run.condition = QString::fromLatin1(conditions[int(store->startCondition())]);
    run.stationsKept = store->mainContext().fetch<RadioUserItemModel>().valueOr({}).size();
    run.favoritesKept = store->mainContext().fetch<FavoriteLocalModel>().valueOr({}).size();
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

void printRun(const char *name, const BenchRun &run, qint64 stations, qint64 favorites, qint64 rows)
{
    std::printf("%-42s %-16s %6lld/%lld %4lld/%lld %6lld/%lld %8.3f %8.3f %8lld %9.1f\n", name,
                qPrintable(run.condition), static_cast<long long>(run.stationsKept),
                static_cast<long long>(stations), static_cast<long long>(run.favoritesKept),
                static_cast<long long>(favorites), static_cast<long long>(run.rowsKept),
                static_cast<long long>(rows), run.startSeconds, run.nextStartSeconds,
                static_cast<long long>(run.steps), double(run.newStoreBytes) / 1e6);
    std::fflush(stdout);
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
    std::printf("%-42s %-16s %13s %9s %13s %8s %8s %8s %9s\n", "damage", "start", "own stations", "favs",
                "rows", "start s", "next s", "steps", "store MB");
    const QList<Damage> damages{Damage::firstAndLastLeaf, Damage::rootToItself, Damage::childrenToRoot,
                                Damage::crossLinked,      Damage::onePageShort, Damage::firstPage,
                                Damage::overflowPage};
    for (Damage kind : damages) {
        QTemporaryDir home;
        const QString storePath = home.filePath(QStringLiteral("pellarin.store.sqlite"));
        QFile::copy(original, storePath);
        damage(storePath, kind);
        printRun(damageName(kind), benchStart(storePath), stations, favorites, rows);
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
    printRun("nearly full folder (both leaves damaged)", run, stations, favorites, rows);
    std::printf("(for the nearly full folder, \"next s\" is the save that writes the store once there is "
                "room)\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], benchArgument) == 0)
        return runBench(argc > 2 ? QByteArray(argv[2]).toInt() : 33180);
    DataStoreSalvageTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datastoresalvage.moc"
