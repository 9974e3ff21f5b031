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

#include <QHashSeed>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <optional>
#include <sqlite3.h>
#include <thread>
#include <vector>

// Every single damage of a few kinds, done one at a time to a copy of a small store the program
// made itself, the salvage of each checked against the store's rows before it.
//
// The kinds: every next pointer of an overflow page, and every cell's first-overflow pointer, made
// to name each page of every other chain; every page copied over every other page of its kind
// (table leaf, inner page, overflow page, free-list page), and over every inner page and root; every
// divider key raised and lowered past its neighbours (the least and largest keys of the two children
// it divides, and the dividers beside it).
//
// What the checks mean:
// - A row uses its leaf page's header, its own cell pointer and its own cell's bytes, and every
//   page of its overflow chain; not the other cells of its leaf, nor the inner pages above it. A row
//   is untouched when no byte it uses changed: a pointer made to name another page touches the row
//   whose cell or chain holds the pointer, not the row whose page it now names; a page copied over
//   page T touches the rows T held, not those of the page copied.
// - Counted apart, not failed: a damage that writes the bytes that were there (equal bytes), and one
//   SQLite's quick check finds nothing wrong with (SQLite-blind): the program's start runs that check
//   and salvages only a store it fails, so a file byte for byte another sound store is never salvaged.
// - Every other damage is salvaged, and the salvage and its words must hold: no row kept holds a
//   value the store did not hold under that table and key (the program keeps secure delete on, so no
//   deleted row's bytes are left: a key the table no longer held is a value it did not hold,
//   whatever the words say); every untouched row is kept; every table that lost a row is named as
//   one that may miss rows; and no word calls a part of the file damaged that reads whole, nor
//   counts more than there are: the schema is unreadable only if a page of its tree changed; the
//   list of free pages is damaged only if page 1's header or one of the list's trunk pages changed;
//   the rows left out for a damaged key or record are no more than the touched rows and the cells
//   on the page changed; the pages left out as fitting no table, or more than one, are no more than
//   the pages that read as table leaves with cells, less the untouched leaves whose every record has
//   the shape of its own table and of no other, all of whose rows are untouched.
// - Either of two stores: the damaged file may be as well the same kind of damage to another store,
//   the one in which the two pages the damage sets against each other trade places (for a copy, the
//   page copied and the page copied over; for a pointer, the page it named and the page it names
//   now, each named by the other's pointer), where that store is sound: SQLite's check passes, every
//   record has its table's shape with texts clean in the file's encoding, each chain's last page is
//   zeros past its record where the store's are, and its rows differ from the store's. Nothing in
//   the file tells which of the two the damage struck, so the rows the two stores disagree on are
//   held by neither: keeping one is a guess, and their tables are to be named. The rest of the
//   checks hold as above, and the counts tell how many damages were of this kind.
// The salvage's words are matched by these phrases: "schema could not be read", "list of free pages
// is damaged", "<n> rows on pages of their table's tree were left out" and "<n> pages whose rows fit
// no table".
namespace {

constexpr int pageSize = 4096;

enum class StoreKind {
    fresh,        // the program's own store, its chains laid as a fresh store lays them
    onFreedPages, // long own stations deleted and others added: their chains run on freed pages
    utf16,        // a fresh store of an earlier program, its texts in UTF-16
};

// A long own station's name of about `bytes` bytes in the store's encoding: words of two alphabets,
// so that a page may end amid a character.
QString longName(int station, int bytes, bool utf16)
{
    const QString unit = QStringLiteral("станция %1 long own station %1 · ").arg(station);
    const auto size = [utf16](const QString &text) { return utf16 ? 2 * text.size() : text.toUtf8().size(); };
    QString name;
    while (size(name) < bytes)
        name += unit;
    while (size(name) > bytes)
        name.chop(1);
    return name;
}

// The name length of the `nth` long own station: its record runs onto one overflow page to four.
// Every other four chains end part way into their last page, each at another depth; the others end
// on a full page, as SQLite keeps the rest of such a record on its leaf.
int longNameBytes(int nth, bool utf16)
{
    constexpr int carried = pageSize - 4; // the bytes of a record an overflow page holds
    constexpr int leastLocal = (pageSize - 12) * 32 / 255 - 23; // on the leaf, of a record that overflows
    const int pages = 1 + nth % 4;
    const int payload = (nth / 4) % 2 == 0 ? leastLocal + (pages - 1) * carried + 3700 + 23 * (nth % 13)
                                           : leastLocal + 600 + 250 * (nth % 11) + pages * carried;
    // The record's other values and its header, about.
    return payload - (utf16 ? 100 : 60);
}

std::shared_ptr<RadioUserItemModel> ownStation(int index, int nameBytes, bool utf16)
{
    auto station = std::make_shared<RadioUserItemModel>();
    station->setName(nameBytes > 0 ? longName(index, nameBytes, utf16)
                                   : QStringLiteral("own station %1").arg(index));
    station->setStream(QStringLiteral("http://127.0.0.1/own/%1").arg(index));
    station->setIds(QStringLiteral("own-%1").arg(index));
    station->setOrder(index);
    return station;
}

// A few records of every other kind, two favourites with metadata long enough for a chain.
void addOtherRecords(ModelContext &context, bool utf16)
{
    addSmallRecordsOfOtherKinds(context, 3, 2);
    for (int index = 0; index < 6; ++index) {
        auto favorite = std::make_shared<FavoriteLocalModel>();
        favorite->setName(QStringLiteral("favourite %1").arg(index));
        favorite->setIds(QStringLiteral("fav-%1").arg(index));
        favorite->setOrder(index);
        if (index % 3 == 2)
            favorite->setMetadata(longName(1000 + index, 3000 * index, utf16));
        auto stream = std::make_shared<StreamLocalModel>();
        stream->setUrl(QStringLiteral("http://127.0.0.1/streams/%1/listen.mp3").arg(index));
        stream->setIds(QStringLiteral("stream-%1").arg(index));
        stream->setBitrate(128);
        favorite->setStreams(QList<StreamLocalModelPtr>{stream});
        context.insert(favorite);
    }
}

// Makes the store of `kind` at `path` through the program's own store layer.
void writeStore(const QString &path, StoreKind kind)
{
    const bool utf16 = kind == StoreKind::utf16;
    // An earlier program's store in UTF-16, which the program opens as it finds it.
    if (utf16)
        makeStoreWithPageSize(path, pageSize, QStringLiteral("UTF-16le"));
    auto opened = ModelContainer::open(path);
    QVERIFY(opened);
    ModelContext &context = opened.value()->mainContext();
    addOtherRecords(context, utf16);
    QVERIFY(context.save());
    // Short own stations amid long ones, so that the table's tree has a root above many leaves.
    const int stations = utf16 ? 36 : 72;
    QList<std::shared_ptr<RadioUserItemModel>> longStations;
    for (int index = 0; index < stations; ++index) {
        const bool isLong = index % 3 == 1;
        auto station = ownStation(index, isLong ? longNameBytes(index / 3, utf16) : 0, utf16);
        context.insert(station);
        if (isLong)
            longStations.append(station);
    }
    QVERIFY(context.save());
    if (kind != StoreKind::onFreedPages)
        return;
    // Every other long station deleted, and fewer added: SQLite gives them the freed pages, each
    // chain's next the free page nearest the one before, and some stay free.
    for (qsizetype nth = 0; nth < longStations.size(); nth += 2)
        context.remove(longStations[nth]);
    QVERIFY(context.save());
    for (int added = 0; added < 7; ++added)
        context.insert(ownStation(stations + added, longNameBytes(stations / 3 + added, utf16), utf16));
    QVERIFY(context.save());
}

// What each page of a sound store file is, and the rows and chains its trees hold.
enum class Role { unused, inner, leaf, overflow, freeTrunk, freeLeaf };

struct PageUse
{
    Role role = Role::unused;
    QString table; // the table of the tree the page is in
    bool root = false;
    int chain = -1; // an overflow page's chain, and its place in it
    int place = 0;
};

struct RowPlace
{
    QString table;
    qint64 key = 0;
    quint32 leaf = 0;
    int headerAt = 0; // the leaf's b-tree header: 100 on page 1
    int pointerAt = 0;
    int cellStart = 0;
    int cellEnd = 0;
    int chain = -1;
    QByteArray payload;
};

struct Chain
{
    int row = 0;
    int pointerAt = 0; // where on the row's leaf its cell names the chain's first page
    QList<quint32> pages;
    bool cleanTail = false; // its last page is zeros past the record
};

struct InnerPage
{
    quint32 page = 0;
    QString table;
    QList<quint32> children; // the right-most last
    QList<qint64> keys;
    QList<int> cellAt;
    QList<std::pair<qint64, qint64>> childKeys; // the least and largest key under each child
};

struct TreeRoot
{
    QString table;
    quint32 page = 0;
};

struct StoreMap
{
    int encoding = 1;     // as the header says: 1 UTF-8, 2 UTF-16le, 3 UTF-16be
    QList<PageUse> pages; // by page number; [0] is no page
    QList<RowPlace> rows;
    QList<Chain> chains;
    QList<InnerPage> inner;
    QSet<quint32> freeTrunks;
};

QByteArray pageOf(const QByteArray &file, quint32 page)
{
    return file.mid(qsizetype(page - 1) * pageSize, pageSize);
}

int headerAtOf(quint32 page)
{
    return page == 1 ? 100 : 0;
}

void writeBigEndian(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int index = 0; index < 4; ++index)
        bytes[at + index] = char(value >> (24 - 8 * index));
}

// Maps the store file `file` by walking its trees from `roots` and its list of free pages; none when
// the file is not sound: a page out of the file or met twice, a page of no b-tree kind in a tree, a
// chain of the wrong length. Every number read is checked before it is used.
class StoreMapper
{
public:
    explicit StoreMapper(const QByteArray &file)
        : m_file(file)
        , m_pageCount(quint32(file.size() / pageSize))
    {}

    std::optional<StoreMap> map(const QList<TreeRoot> &roots)
    {
        m_map.encoding = int(bigEndian(m_file, 56, 4));
        m_map.pages.resize(qsizetype(m_pageCount) + 1);
        for (const TreeRoot &root : roots) {
            if (!walk(root.page, root.table, true))
                return std::nullopt;
        }
        for (quint32 trunk = bigEndian(m_file, 32, 4); trunk != 0;) {
            if (!claim(trunk, {Role::freeTrunk, {}, false, -1, 0}))
                return std::nullopt;
            m_map.freeTrunks.insert(trunk);
            const QByteArray bytes = pageOf(m_file, trunk);
            const quint32 leaves = bigEndian(bytes, 4, 4);
            if (leaves > quint32(pageSize / 4 - 2))
                return std::nullopt;
            for (quint32 leaf = 0; leaf < leaves; ++leaf) {
                if (!claim(bigEndian(bytes, 8 + 4 * qsizetype(leaf), 4), {Role::freeLeaf, {}, false, -1, 0}))
                    return std::nullopt;
            }
            trunk = bigEndian(bytes, 0, 4);
        }
        return m_map;
    }

private:
    bool claim(quint32 page, const PageUse &use)
    {
        if (page < 1 || page > m_pageCount || m_map.pages[page].role != Role::unused)
            return false;
        m_map.pages[page] = use;
        return true;
    }

    // Walks `table`'s tree from `page`, and gives the least and largest key under it in `keys` (none
    // under a leaf without cells); false where the tree is not sound.
    bool walk(quint32 page, const QString &table, bool root,
              std::optional<std::pair<qint64, qint64>> *keys = nullptr)
    {
        if (page < 1 || page > m_pageCount || m_map.pages[page].role != Role::unused)
            return false;
        const QByteArray bytes = pageOf(m_file, page);
        const int headerAt = headerAtOf(page);
        const int cells = int(bigEndian(bytes, headerAt + 3, 2));
        if (quint8(bytes[headerAt]) == 0x0d) {
            m_map.pages[page] = {Role::leaf, table, root, -1, 0};
            return readLeaf(page, bytes, table, cells, keys);
        }
        if (quint8(bytes[headerAt]) != 0x05 || cells < 1 || headerAt + 12 + 2 * cells > pageSize)
            return false;
        m_map.pages[page] = {Role::inner, table, root, -1, 0};
        InnerPage inner;
        inner.page = page;
        inner.table = table;
        for (int cell = 0; cell < cells; ++cell) {
            qsizetype at = bigEndian(bytes, headerAt + 12 + 2 * cell, 2);
            if (at < headerAt + 12 || at + 5 > pageSize)
                return false;
            inner.cellAt.append(int(at));
            inner.children.append(bigEndian(bytes, at, 4));
            at += 4;
            inner.keys.append(qint64(readVarint(bytes, at)));
        }
        inner.children.append(bigEndian(bytes, headerAt + 8, 4));
        for (quint32 child : std::as_const(inner.children)) {
            std::optional<std::pair<qint64, qint64>> under;
            if (!walk(child, table, false, &under) || !under)
                return false;
            inner.childKeys.append(*under);
        }
        if (keys)
            *keys = std::pair{inner.childKeys.first().first, inner.childKeys.last().second};
        m_map.inner.append(inner);
        return true;
    }

    bool readLeaf(quint32 page, const QByteArray &bytes, const QString &table, int cells,
                  std::optional<std::pair<qint64, qint64>> *keys)
    {
        const int headerAt = headerAtOf(page);
        if (headerAt + 8 + 2 * cells > pageSize)
            return false;
        for (int cell = 0; cell < cells; ++cell) {
            const qsizetype pointerAt = headerAt + 8 + 2 * cell;
            const qsizetype start = bigEndian(bytes, pointerAt, 2);
            if (start < pointerAt || start + 3 > pageSize)
                return false;
            const LeafCellLayout layout = leafCellLayout(bytes, cell, headerAt);
            const qsizetype end = layout.recordAt + layout.local + (layout.firstOverflowAt >= 0 ? 4 : 0);
            if (end > pageSize)
                return false;
            qsizetype keyAt = layout.keyAt;
            RowPlace row{table,
                         qint64(readVarint(bytes, keyAt)),
                         page,
                         headerAt,
                         int(pointerAt),
                         int(start),
                         int(end),
                         -1,
                         {}};
            row.payload = bytes.mid(layout.recordAt, layout.local);
            if (layout.firstOverflowAt >= 0 && !readChain(bytes, layout, int(m_map.rows.size()), row))
                return false;
            if (keys)
                *keys = std::pair{keys->has_value() ? (*keys)->first : row.key, row.key};
            m_map.rows.append(row);
        }
        return true;
    }

    bool readChain(const QByteArray &leaf, const LeafCellLayout &layout, int rowIndex, RowPlace &row)
    {
        constexpr int carried = pageSize - 4;
        Chain chain{rowIndex, int(layout.firstOverflowAt), {}, false};
        quint64 left = layout.payloadSize - quint64(layout.local);
        quint32 page = bigEndian(leaf, layout.firstOverflowAt, 4);
        row.chain = int(m_map.chains.size());
        while (left > 0) {
            if (!claim(page, {Role::overflow, row.table, false, row.chain, int(chain.pages.size())}))
                return false;
            chain.pages.append(page);
            const QByteArray bytes = pageOf(m_file, page);
            const int here = int(qMin<quint64>(left, carried));
            row.payload += bytes.mid(4, here);
            left -= quint64(here);
            page = bigEndian(bytes, 0, 4);
            if (left == 0)
                chain.cleanTail = bytes.mid(4 + here).count('\0') == carried - here;
        }
        if (page != 0)
            return false;
        m_map.chains.append(chain);
        return true;
    }

    const QByteArray &m_file;
    const quint32 m_pageCount;
    StoreMap m_map;
};

// Whether `text` reads cleanly in the file's `encoding`: characters only, and no NUL, which no text
// of the program holds.
bool textReads(const QByteArray &text, int encoding)
{
    if (encoding != 1 && text.size() % 2 != 0)
        return false;
    QStringDecoder decoder(encoding == 1   ? QStringDecoder::Utf8
                           : encoding == 2 ? QStringDecoder::Utf16LE
                                           : QStringDecoder::Utf16BE);
    const QString decoded = decoder(text);
    return !decoder.hasError() && decoded.isValidUtf16() && !decoded.contains(QChar(u'\0'));
}

// What a column of a table holds, besides NULL.
enum class ColumnType { key, text, integer, real };

// The columns of each table of a store: the program's, and SQLite's schema and sequence.
QHash<QString, QList<ColumnType>> tableShapes()
{
    QHash<QString, QList<ColumnType>> shapes;
    shapes.insert(QStringLiteral("sqlite_schema"), {ColumnType::text, ColumnType::text, ColumnType::text,
                                                    ColumnType::integer, ColumnType::text});
    shapes.insert(QStringLiteral("sqlite_sequence"), {ColumnType::text, ColumnType::integer});
    for (const EntitySchema *schema : allEntitySchemas()) {
        // The key lives in the cell: the record holds NULL for it.
        QList<ColumnType> shape{ColumnType::key};
        for (const SqlSchema::Column &column : SqlSchema::columns(*schema))
            shape.append(column.type == QLatin1String("TEXT")      ? ColumnType::text
                         : column.type == QLatin1String("INTEGER") ? ColumnType::integer
                                                                   : ColumnType::real);
        shapes.insert(QString::fromUtf8(schema->name), shape);
    }
    return shapes;
}

// Whether `payload` is a whole record of a table of `shape`: its header's types account for every
// byte after it, it has no more values than the table has columns (fewer for a row older than a
// column), each NULL or of its column's type, and its texts read cleanly.
bool recordFits(const QByteArray &payload, int encoding, const QList<ColumnType> &shape)
{
    qsizetype at = 0;
    const quint64 headerSize = readVarint(payload, at);
    if (headerSize < 1 || headerSize > quint64(payload.size()))
        return false;
    qsizetype bodyAt = qsizetype(headerSize);
    for (qsizetype column = 0; at < qsizetype(headerSize); ++column) {
        const quint64 type = readVarint(payload, at);
        static const int fixedSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
        if (type == 10 || type == 11 || column >= shape.size())
            return false;
        const bool isText = type >= 13 && type % 2 == 1;
        const bool isInteger = (type >= 1 && type <= 6) || type == 8 || type == 9;
        const ColumnType expected = shape[column];
        if (type != 0 && !(expected == ColumnType::text && isText) &&
            !(expected == ColumnType::integer && isInteger) &&
            !(expected == ColumnType::real && (isInteger || type == 7)))
            return false;
        const quint64 size = type < 10 ? quint64(fixedSizes[type]) : (type - 12) / 2;
        if (size > quint64(payload.size() - bodyAt))
            return false;
        if (isText && !textReads(payload.mid(bodyAt, qsizetype(size)), encoding))
            return false;
        bodyAt += qsizetype(size);
    }
    return at == qsizetype(headerSize) && bodyAt == payload.size();
}

// Whether SQLite's quick check, the one the program's start runs, finds nothing wrong with `file`.
// A connection of its own each time: the first file a connection reads fixes its text encoding.
bool quickCheckPasses(QByteArray &file)
{
    sqlite3 *database = nullptr;
    sqlite3_stmt *statement = nullptr;
    bool sound = false;
    if (sqlite3_open(":memory:", &database) == SQLITE_OK &&
        sqlite3_deserialize(database, "main", reinterpret_cast<unsigned char *>(file.data()), file.size(),
                            file.size(), SQLITE_DESERIALIZE_READONLY) == SQLITE_OK &&
        sqlite3_prepare_v2(database, "PRAGMA quick_check(1)", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        sound = qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)), "ok") == 0;
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return sound;
}

enum class DamageKind {
    nextPointer,
    firstOverflowPointer,
    leafOverLeaf,
    innerOverInner,
    overflowOverOverflow,
    freeOverFree,
    pageOverInnerOrRoot,
    dividerRaised,
    dividerLowered,
    none, // a page of no use: copied over none
};

const char *kindName(DamageKind kind)
{
    switch (kind) {
    case DamageKind::nextPointer:
        return "next pointer made to name another chain's page";
    case DamageKind::firstOverflowPointer:
        return "first-overflow pointer made to name another chain's page";
    case DamageKind::leafOverLeaf:
        return "leaf copied over another leaf";
    case DamageKind::innerOverInner:
        return "inner page copied over another inner page";
    case DamageKind::overflowOverOverflow:
        return "overflow page copied over another overflow page";
    case DamageKind::freeOverFree:
        return "free-list page copied over another free-list page";
    case DamageKind::pageOverInnerOrRoot:
        return "page of another kind copied over an inner page or root";
    case DamageKind::dividerRaised:
        return "divider key raised past its neighbours";
    case DamageKind::dividerLowered:
        return "divider key lowered past its neighbours";
    case DamageKind::none:
        break;
    }
    return "";
}

// One damage: the page it changes, and how.
struct Damage
{
    DamageKind kind = DamageKind::nextPointer;
    quint32 page = 0;   // the page changed
    quint32 source = 0; // the page copied, or the page a pointer is made to name
    int at = 0;         // where the pointer lies on `page`; a divider's cell
    qint64 key = 0;     // a divider's new key
};

enum class Outcome { met, equalBytes, sqliteBlind, failed };

using RowKey = std::pair<QString, qint64>; // a row's table and key

// A check a salvage broke, and what shows it.
struct Fault
{
    QString check;
    QString shown;
};

struct Verdict
{
    Outcome outcome = Outcome::met;
    // The damaged file is as well a damage of another sound store: see the top of the file.
    bool eitherOfTwoStores = false;
    QList<Fault> faults;
};

// The store under damage: its bytes, what each page is, its rows through SQLite.
struct Store
{
    QString name;
    QByteArray file;
    QList<TreeRoot> roots;
    StoreMap map;
    StoreRows rows;
    QMap<QString, QMap<qint64, QByteArray>> payloads;
    bool chainsEndClean = true;
    QSet<quint32> schemaPages;
    // Leaves whose every record has the shape of its own table and of no other: each fits one table.
    QSet<quint32> leavesOfOneTable;
    int pagesReadingAsLeaves = 0;
    QHash<quint32, QList<int>> rowsOnLeaf;
    QSet<QString> programTables;
    QHash<QString, QList<ColumnType>> shapes = tableShapes();
};

bool readsAsLeafWithCells(const QByteArray &page, quint32 number)
{
    const int headerAt = headerAtOf(number);
    return quint8(page[headerAt]) == 0x0d && bigEndian(page, headerAt + 3, 2) > 0;
}

QMap<QString, QMap<qint64, QByteArray>> payloadsOf(const StoreMap &map)
{
    QMap<QString, QMap<qint64, QByteArray>> payloads;
    for (const RowPlace &row : map.rows)
        payloads[row.table].insert(row.key, row.payload);
    return payloads;
}

const InnerPage *innerPageAt(const Store &store, quint32 page)
{
    const auto inner = std::find_if(store.map.inner.cbegin(), store.map.inner.cend(),
                                    [page](const InnerPage &candidate) { return candidate.page == page; });
    return inner != store.map.inner.cend() ? &*inner : nullptr;
}

QString describePage(const Store &store, quint32 page)
{
    const PageUse &use = store.map.pages[page];
    switch (use.role) {
    case Role::inner:
        return QStringLiteral("page %1 (%2inner page of %3)")
            .arg(page)
            .arg(use.root ? QStringLiteral("root ") : QString(), use.table);
    case Role::leaf:
        return QStringLiteral("page %1 (%2leaf of %3)")
            .arg(page)
            .arg(use.root ? QStringLiteral("root ") : QString(), use.table);
    case Role::overflow: {
        const Chain &chain = store.map.chains[use.chain];
        const RowPlace &row = store.map.rows[chain.row];
        return QStringLiteral("page %1 (overflow %2/%3 of %4 row %5)")
            .arg(page)
            .arg(use.place + 1)
            .arg(chain.pages.size())
            .arg(row.table)
            .arg(row.key);
    }
    case Role::freeTrunk:
        return QStringLiteral("page %1 (free-list trunk)").arg(page);
    case Role::freeLeaf:
        return QStringLiteral("page %1 (free page)").arg(page);
    case Role::unused:
        break;
    }
    return QStringLiteral("page %1 (unused)").arg(page);
}

QString describe(const Store &store, const Damage &damage)
{
    switch (damage.kind) {
    case DamageKind::nextPointer:
        return QStringLiteral("next pointer of %1 made to name %2")
            .arg(describePage(store, damage.page), describePage(store, damage.source));
    case DamageKind::firstOverflowPointer: {
        const RowPlace *row = nullptr;
        for (const int index : store.rowsOnLeaf.value(damage.page)) {
            const RowPlace &candidate = store.map.rows[index];
            if (candidate.chain >= 0 && store.map.chains[candidate.chain].pointerAt == damage.at)
                row = &candidate;
        }
        return QStringLiteral("first-overflow pointer of %1 row %2 (on page %3) made to name %4")
            .arg(row->table)
            .arg(row->key)
            .arg(damage.page)
            .arg(describePage(store, damage.source));
    }
    case DamageKind::dividerRaised:
    case DamageKind::dividerLowered:
        return QStringLiteral("divider %1 (cell %2 of %3) made %4")
            .arg(innerPageAt(store, damage.page)->keys[damage.at])
            .arg(damage.at)
            .arg(describePage(store, damage.page))
            .arg(damage.key);
    default:
        return QStringLiteral("%1 copied over %2")
            .arg(describePage(store, damage.source), describePage(store, damage.page));
    }
}

// The inner page the divider damage `damage` changes, the key of its cell made the damage's: its
// cells laid again where the new key takes more or fewer bytes than the old.
QByteArray withDividerKey(const Store &store, const Damage &damage)
{
    QByteArray page = pageOf(store.file, damage.page);
    const InnerPage *inner = innerPageAt(store, damage.page);
    const QByteArray key = varint(quint64(damage.key));
    const QByteArray old = varint(quint64(inner->keys[damage.at]));
    if (key.size() == old.size()) {
        page.replace(inner->cellAt[damage.at] + 4, key.size(), key);
        return page;
    }
    const int headerAt = headerAtOf(damage.page);
    QByteArray laid(pageSize, '\0');
    laid.replace(0, headerAt + 12, page.left(headerAt + 12));
    int contentAt = pageSize;
    for (int cell = 0; cell < inner->keys.size(); ++cell) {
        QByteArray bytes(4, '\0');
        writeBigEndian(bytes, 0, inner->children[cell]);
        bytes += cell == damage.at ? key : varint(quint64(inner->keys[cell]));
        contentAt -= int(bytes.size());
        laid.replace(contentAt, bytes.size(), bytes);
        laid[headerAt + 12 + 2 * cell] = char(contentAt >> 8);
        laid[headerAt + 13 + 2 * cell] = char(contentAt);
    }
    laid[headerAt + 1] = 0; // no free blocks
    laid[headerAt + 2] = 0;
    laid[headerAt + 5] = char(contentAt >> 8);
    laid[headerAt + 6] = char(contentAt);
    laid[headerAt + 7] = 0; // no fragments
    return laid;
}

QByteArray damagedPage(const Store &store, const Damage &damage)
{
    switch (damage.kind) {
    case DamageKind::nextPointer:
    case DamageKind::firstOverflowPointer: {
        QByteArray page = pageOf(store.file, damage.page);
        writeBigEndian(page, damage.at, damage.source);
        return page;
    }
    case DamageKind::dividerRaised:
    case DamageKind::dividerLowered:
        return withDividerKey(store, damage);
    default:
        return pageOf(store.file, damage.source);
    }
}

// Where the pointer that names the chain page `page` lies: on the page before it in its chain, or
// in its row's cell.
std::pair<quint32, int> pointerNaming(const Store &store, quint32 page)
{
    const PageUse &use = store.map.pages[page];
    const Chain &chain = store.map.chains[use.chain];
    if (use.place > 0)
        return {chain.pages[use.place - 1], 0};
    return {store.map.rows[chain.row].leaf, chain.pointerAt};
}

// The store the damage is just as well a damage of, where one is: see the top of the file. Empty
// where none can be sound (a pointer's two chains would need other lengths).
std::optional<QByteArray> alternativeStore(const Store &store, const Damage &damage)
{
    QByteArray file = store.file;
    const auto write = [&file](std::pair<quint32, int> at, quint32 value) {
        writeBigEndian(file, qsizetype(at.first - 1) * pageSize + at.second, value);
    };
    const PageUse &named = store.map.pages[damage.source];
    switch (damage.kind) {
    case DamageKind::nextPointer: {
        // The page's chain, from the page on, and the named page's, from it on, swapped.
        const PageUse &use = store.map.pages[damage.page];
        const qsizetype after = store.map.chains[use.chain].pages.size() - use.place - 1;
        if (store.map.chains[named.chain].pages.size() - named.place != after)
            return std::nullopt;
        const quint32 next = bigEndian(pageOf(store.file, damage.page), 0, 4);
        write(pointerNaming(store, damage.source), next);
        write({damage.page, 0}, damage.source);
        return file;
    }
    case DamageKind::firstOverflowPointer: {
        const PageUse &first = store.map.pages[bigEndian(pageOf(store.file, damage.page), damage.at, 4)];
        const qsizetype length = store.map.chains[first.chain].pages.size();
        if (store.map.chains[named.chain].pages.size() - named.place != length)
            return std::nullopt;
        const quint32 firstPage = store.map.chains[first.chain].pages.first();
        write(pointerNaming(store, damage.source), firstPage);
        write({damage.page, damage.at}, damage.source);
        return file;
    }
    case DamageKind::dividerRaised:
    case DamageKind::dividerLowered:
        return std::nullopt;
    default:
        file.replace(qsizetype(damage.page - 1) * pageSize, pageSize, pageOf(store.file, damage.source));
        file.replace(qsizetype(damage.source - 1) * pageSize, pageSize, pageOf(store.file, damage.page));
        return file;
    }
}

// Judges damages one after another on a thread of its own, with a copy of the store's file in
// memory and one on disk, each damaged and put back in turn.
class Judge
{
public:
    Judge(const Store &store, const QString &path)
        : store(store)
        , buffer(store.file)
        , path(path)
        , file(path)
    {
        QFile written(path);
        if (written.open(QIODevice::WriteOnly))
            written.write(store.file);
        written.close();
        file.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    Verdict judge(const Damage &damage);

private:
    QSet<RowKey> rowsNoReaderCanTell(const Damage &damage) const;
    QList<int> touchedRows(quint32 page, const QByteArray &before, const QByteArray &after) const;
    StoreRows keptRows(const DamagedStore::SalvageRead &read) const;
    QList<Fault> rowFaults(const DamagedStore::SalvageRead &read, const QSet<RowKey> &untold,
                           const QList<int> &touched) const;
    QList<Fault> wordFaults(const QStringList &words, const Damage &damage, const QByteArray &before,
                            const QByteArray &after, const QList<int> &touched) const;

    const Store &store;
    QByteArray buffer;
    QString path;
    QFile file;
};

thread_local QStringList *capturedWords = nullptr;
QtMessageHandler passedOn = nullptr;

// The salvage's words go to the thread that asked for them, the rest on.
void captureWords(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (capturedWords) {
        capturedWords->append(message);
        return;
    }
    passedOn(type, context, message);
}

QSet<RowKey> Judge::rowsNoReaderCanTell(const Damage &damage) const
{
    std::optional<QByteArray> other = alternativeStore(store, damage);
    if (!other || !quickCheckPasses(*other))
        return {};
    const std::optional<StoreMap> map = StoreMapper(*other).map(store.roots);
    if (!map)
        return {};
    for (const RowPlace &row : map->rows) {
        if (!recordFits(row.payload, map->encoding, store.shapes.value(row.table)))
            return {};
    }
    for (const Chain &chain : map->chains) {
        if (store.chainsEndClean && !chain.cleanTail)
            return {};
    }
    QSet<RowKey> differing;
    const QMap<QString, QMap<qint64, QByteArray>> payloads = payloadsOf(*map);
    for (const QString &table : store.programTables) {
        const QMap<qint64, QByteArray> &here = store.payloads[table];
        const QMap<qint64, QByteArray> there = payloads.value(table);
        for (auto row = here.cbegin(); row != here.cend(); ++row) {
            if (there.value(row.key()) != row.value())
                differing.insert({table, row.key()});
        }
        for (auto row = there.cbegin(); row != there.cend(); ++row) {
            if (!here.contains(row.key()))
                differing.insert({table, row.key()});
        }
    }
    return differing;
}

QList<int> Judge::touchedRows(quint32 page, const QByteArray &before, const QByteArray &after) const
{
    const auto changed = [&](int from, int to) {
        return QByteArrayView(before).sliced(from, to - from) !=
               QByteArrayView(after).sliced(from, to - from);
    };
    QList<int> touched;
    const PageUse &use = store.map.pages[page];
    if (use.role == Role::overflow) {
        touched.append(store.map.chains[use.chain].row);
        return touched;
    }
    for (const int index : store.rowsOnLeaf.value(page)) {
        const RowPlace &row = store.map.rows[index];
        if (changed(row.headerAt, row.headerAt + 8) || changed(row.pointerAt, row.pointerAt + 2) ||
            changed(row.cellStart, row.cellEnd))
            touched.append(index);
    }
    return touched;
}

// The rows the salvage kept, as SQLite gives a store's rows back: the program's columns in its
// order, a number of a REAL column as a real.
StoreRows Judge::keptRows(const DamagedStore::SalvageRead &read) const
{
    using Kind = DamagedStore::StoredValue::Kind;
    StoreRows rows;
    for (const DamagedStore::SalvagedTable &table : read.tables) {
        TableRows &kept = rows[QString::fromUtf8(table.schema->name)];
        const QList<SqlSchema::Column> columns = SqlSchema::columns(*table.schema);
        QList<qsizetype> positions;
        for (const SqlSchema::Column &column : columns)
            positions.append(table.columns.indexOf(column.name));
        for (auto row = table.rows.cbegin(); row != table.rows.cend(); ++row) {
            QVariantList values;
            for (qsizetype column = 0; column < columns.size(); ++column) {
                const qsizetype at = positions[column];
                if (at < 0 || at >= row->size()) {
                    values.append(QVariant());
                    continue;
                }
                const DamagedStore::StoredValue &value = row->at(at);
                switch (value.kind) {
                case Kind::null:
                    values.append(QVariant());
                    break;
                case Kind::integer:
                    values.append(columns[column].type == QLatin1String("REAL")
                                      ? QVariant(double(value.integer))
                                      : QVariant(value.integer));
                    break;
                case Kind::real:
                    values.append(value.real);
                    break;
                case Kind::text:
                    values.append(QString::fromUtf8(value.bytes));
                    break;
                case Kind::blob:
                    values.append(value.bytes);
                    break;
                }
            }
            kept.insert(row.key(), values);
        }
    }
    return rows;
}

// The check of checkSalvagedRows that `fault` comes from.
QString clauseOf(const QString &fault)
{
    if (fault.contains(QLatin1String("on a whole page is lost")))
        return QStringLiteral("lost an untouched row");
    if (fault.contains(QLatin1String("lost rows and is not named")))
        return QStringLiteral("did not name a table that lost rows");
    return QStringLiteral("kept a value the store did not hold");
}

QList<Fault> Judge::rowFaults(const DamagedStore::SalvageRead &read, const QSet<RowKey> &untold,
                              const QList<int> &touched) const
{
    // Where no reader can tell, the rows the two stores disagree on are held by neither: a row kept
    // of them is a guess, and their tables are to be named.
    QList<Fault> faults;
    StoreRows kept = keptRows(read);
    const QStringList missing = read.tablesMissingRows();
    StoreRows truth = store.rows;
    QStringList guessed;
    QSet<QString> unnamed;
    for (const RowKey &row : untold) {
        truth[row.first].remove(row.second);
        if (kept[row.first].remove(row.second) > 0)
            guessed.append(QStringLiteral("%1 row %2").arg(row.first).arg(row.second));
        if (!missing.contains(row.first))
            unnamed.insert(row.first);
    }
    guessed.sort();
    if (!guessed.isEmpty())
        faults.append({QStringLiteral("kept a row no reader can tell"), guessed.join(QStringLiteral(", "))});
    if (!unnamed.isEmpty()) {
        QStringList tables(unnamed.cbegin(), unnamed.cend());
        tables.sort();
        faults.append(
            {QStringLiteral("did not name a table that lost rows"), tables.join(QStringLiteral(", "))});
    }
    StoreKeys intact;
    for (qsizetype index = 0; index < store.map.rows.size(); ++index) {
        const RowPlace &row = store.map.rows[index];
        if (truth.value(row.table).contains(row.key) && !touched.contains(int(index)))
            intact[row.table].insert(row.key);
    }
    const QString fault = checkSalvagedRows(truth, kept, intact, missing);
    if (!fault.isEmpty())
        faults.append({clauseOf(fault), fault});
    return faults;
}

QList<Fault> Judge::wordFaults(const QStringList &words, const Damage &damage, const QByteArray &before,
                               const QByteArray &after, const QList<int> &touched) const
{
    QList<Fault> faults;
    const QString text = words.join(u'\n');
    if (text.contains(QLatin1String("schema could not be read")) && !store.schemaPages.contains(damage.page))
        faults.append({QStringLiteral("called the schema unreadable"),
                       QStringLiteral("no page of the schema changed")});
    const bool headerChanged = damage.page == 1 && before.first(100) != after.first(100);
    if (text.contains(QLatin1String("list of free pages is damaged")) && !headerChanged &&
        !store.map.freeTrunks.contains(damage.page))
        faults.append(
            {QStringLiteral("called the list of free pages damaged"), QStringLiteral("it reads whole")});
    const int cellsChanged =
        readsAsLeafWithCells(after, damage.page) ? int(bigEndian(after, headerAtOf(damage.page) + 3, 2)) : 0;
    thread_local const QRegularExpression rowsLeftOut(
        QStringLiteral("(\\d+) rows on pages of their table's tree were left out"));
    const QRegularExpressionMatch rowsSaid = rowsLeftOut.match(text);
    if (rowsSaid.hasMatch() && rowsSaid.captured(1).toInt() > int(touched.size()) + cellsChanged)
        faults.append(
            {QStringLiteral("counted more rows left out for a damaged key or record than were damaged"),
             QStringLiteral("%1 said, %2 rows touched and %3 cells on the page changed")
                 .arg(rowsSaid.captured(1))
                 .arg(touched.size())
                 .arg(cellsChanged)});
    QSet<quint32> lessSure{damage.page};
    for (const int index : touched)
        lessSure.insert(store.map.rows[index].leaf);
    const int sureLeaves = int(store.leavesOfOneTable.size() - (store.leavesOfOneTable & lessSure).size());
    const int leafPages = store.pagesReadingAsLeaves - int(readsAsLeafWithCells(before, damage.page)) +
                          int(readsAsLeafWithCells(after, damage.page));
    thread_local const QRegularExpression pagesLeftOut(
        QStringLiteral("(\\d+) pages whose rows fit no table"));
    const QRegularExpressionMatch pagesSaid = pagesLeftOut.match(text);
    if (pagesSaid.hasMatch() && pagesSaid.captured(1).toInt() > leafPages - sureLeaves)
        faults.append(
            {QStringLiteral(
                 "counted more pages left out as fitting no table, or more than one, than there are"),
             QStringLiteral("%1 said, %2 pages read as leaves, %3 of them untouched leaves of one table")
                 .arg(pagesSaid.captured(1))
                 .arg(leafPages)
                 .arg(sureLeaves)});
    return faults;
}

Verdict Judge::judge(const Damage &damage)
{
    const qsizetype offset = qsizetype(damage.page - 1) * pageSize;
    const QByteArray before = pageOf(store.file, damage.page);
    const QByteArray after = damagedPage(store, damage);
    if (after == before)
        return {Outcome::equalBytes, false, {}};
    buffer.replace(offset, pageSize, after);
    const bool blind = quickCheckPasses(buffer);
    buffer.replace(offset, pageSize, before);
    if (blind)
        return {Outcome::sqliteBlind, false, {}};
    const QSet<RowKey> untold = rowsNoReaderCanTell(damage);

    file.seek(offset);
    file.write(after);
    const DamagedStore::SalvageRead read = DamagedStore::readDamagedStore(path, {});
    QStringList words;
    capturedWords = &words;
    DamagedStore::reportSalvage(read, read.rowCount());
    capturedWords = nullptr;
    file.seek(offset);
    file.write(before);

    const QList<int> touched = touchedRows(damage.page, before, after);
    Verdict verdict{Outcome::met, !untold.isEmpty(), rowFaults(read, untold, touched)};
    verdict.faults += wordFaults(words, damage, before, after, touched);
    if (!verdict.faults.isEmpty())
        verdict.outcome = Outcome::failed;
    return verdict;
}

// Every damage of the kinds, in a fixed order.
QList<Damage> everyDamage(const Store &store)
{
    const StoreMap &map = store.map;
    QList<Damage> damages;
    for (const Chain &from : map.chains) {
        for (const Chain &to : map.chains) {
            if (&from == &to)
                continue;
            for (quint32 named : to.pages) {
                for (quint32 page : from.pages)
                    damages.append({DamageKind::nextPointer, page, named, 0});
                damages.append(
                    {DamageKind::firstOverflowPointer, map.rows[from.row].leaf, named, from.pointerAt});
            }
        }
    }
    const auto classOf = [&map](quint32 page) {
        switch (map.pages[page].role) {
        case Role::leaf:
            return DamageKind::leafOverLeaf;
        case Role::inner:
            return DamageKind::innerOverInner;
        case Role::overflow:
            return DamageKind::overflowOverOverflow;
        case Role::freeTrunk:
        case Role::freeLeaf:
            return DamageKind::freeOverFree;
        case Role::unused:
            break;
        }
        return DamageKind::none;
    };
    const quint32 pages = quint32(map.pages.size() - 1);
    for (quint32 over = 1; over <= pages; ++over) {
        const bool innerOrRoot = map.pages[over].role == Role::inner || map.pages[over].root;
        for (quint32 copied = 1; copied <= pages; ++copied) {
            if (copied == over)
                continue;
            if (classOf(copied) == classOf(over) && classOf(over) != DamageKind::none)
                damages.append({classOf(over), over, copied});
            else if (innerOrRoot)
                damages.append({DamageKind::pageOverInnerOrRoot, over, copied});
        }
    }
    for (const InnerPage &inner : map.inner) {
        for (int cell = 0; cell < inner.keys.size(); ++cell) {
            const qint64 key = inner.keys[cell];
            const auto [leastBelow, largestBelow] = inner.childKeys[cell];
            const auto [leastAbove, largestAbove] = inner.childKeys[cell + 1];
            QList<qint64> keys{leastBelow - 1, largestBelow - 1, leastAbove, largestAbove};
            if (cell > 0)
                keys.append(inner.keys[cell - 1] - 1);
            if (cell + 1 < inner.keys.size())
                keys.append(inner.keys[cell + 1] + 1);
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            for (qint64 made : std::as_const(keys)) {
                if (made != key && made >= 0)
                    damages.append({made > key ? DamageKind::dividerRaised : DamageKind::dividerLowered,
                                    inner.page, 0, cell, made});
            }
        }
    }
    return damages;
}

} // namespace

class DataStoreSalvageEnumeratedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everySingleDamage_data();
    void everySingleDamage();

private:
    void mapStore(Store &store, const QString &path);
};

void DataStoreSalvageEnumeratedTest::initTestCase()
{
    // The rows a failure names come out of sets: in the same order at every run.
    QHashSeed::setDeterministicGlobalSeed();
    passedOn = qInstallMessageHandler(captureWords);
}

void DataStoreSalvageEnumeratedTest::mapStore(Store &store, const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    store.file = file.readAll();
    QCOMPARE(pageSizeOf(path), pageSize);
    store.roots.append({QStringLiteral("sqlite_schema"), 1});
    withConnection(path, [&store](QSqlDatabase &database) {
        QSqlQuery query(database);
        QVERIFY(query.exec(QStringLiteral("SELECT name, rootpage FROM sqlite_schema WHERE rootpage > 0")));
        while (query.next())
            store.roots.append({query.value(0).toString(), quint32(query.value(1).toUInt())});
        QVERIFY(query.exec(QStringLiteral("PRAGMA quick_check(1)")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("ok"));
    });
    const std::optional<StoreMap> map = StoreMapper(store.file).map(store.roots);
    QVERIFY(map);
    store.map = *map;
    QVERIFY(quickCheckPasses(store.file));
    // SQLite's NULL as an empty value, as the salvage's rows give it.
    store.rows = rowsOfStore(path);
    for (TableRows &table : store.rows) {
        for (QVariantList &values : table) {
            for (QVariant &value : values)
                value = value.isNull() ? QVariant() : value;
        }
    }
    for (const EntitySchema *schema : allEntitySchemas())
        store.programTables.insert(QString::fromUtf8(schema->name));
    // The map holds the rows SQLite holds, and every page has its use.
    qsizetype programRows = 0;
    for (qsizetype index = 0; index < store.map.rows.size(); ++index) {
        const RowPlace &row = store.map.rows[index];
        store.rowsOnLeaf[row.leaf].append(int(index));
        if (store.programTables.contains(row.table)) {
            QVERIFY2(store.rows.value(row.table).contains(row.key), qPrintable(row.table));
            ++programRows;
        }
    }
    qsizetype storedRows = 0;
    for (const TableRows &table : std::as_const(store.rows))
        storedRows += table.size();
    QCOMPARE(programRows, storedRows);
    // A record fits only its own table where it has the shape of no other, not even an older one's.
    const auto fitsOnlyItsTable = [&store](int index) {
        const RowPlace &row = store.map.rows[index];
        return store.programTables.contains(row.table) &&
               std::all_of(store.programTables.cbegin(), store.programTables.cend(),
                           [&](const QString &table) {
                               return recordFits(row.payload, store.map.encoding,
                                                 store.shapes.value(table)) == (table == row.table);
                           });
    };
    for (quint32 page = 1; page < quint32(store.map.pages.size()); ++page) {
        const PageUse &use = store.map.pages[page];
        QVERIFY2(use.role != Role::unused, qPrintable(QString::number(page)));
        if (use.table == QLatin1String("sqlite_schema"))
            store.schemaPages.insert(page);
        if (!readsAsLeafWithCells(pageOf(store.file, page), page))
            continue;
        ++store.pagesReadingAsLeaves;
        const QList<int> rows = store.rowsOnLeaf.value(page);
        if (std::all_of(rows.cbegin(), rows.cend(), fitsOnlyItsTable))
            store.leavesOfOneTable.insert(page);
    }
    for (const Chain &chain : std::as_const(store.map.chains))
        store.chainsEndClean = store.chainsEndClean && chain.cleanTail;
    store.payloads = payloadsOf(store.map);
}

void DataStoreSalvageEnumeratedTest::everySingleDamage_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("fresh store") << int(StoreKind::fresh);
    QTest::newRow("chains on freed pages") << int(StoreKind::onFreedPages);
    QTest::newRow("UTF-16 store") << int(StoreKind::utf16);
}

void DataStoreSalvageEnumeratedTest::everySingleDamage()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    writeStore(path, StoreKind(kind));
    Store store;
    store.name = QString::fromLatin1(QTest::currentDataTag());
    mapStore(store, path);
    if (QTest::currentTestFailed())
        return;

    // The stores are what the kinds need: chains of one page to four, inner pages, and on freed
    // pages, chains that run back through the file and free pages left.
    QSet<qsizetype> lengths;
    bool runsBack = false;
    for (const Chain &chain : std::as_const(store.map.chains)) {
        lengths.insert(chain.pages.size());
        for (qsizetype place = 1; place < chain.pages.size(); ++place)
            runsBack = runsBack || chain.pages[place] < chain.pages[place - 1];
    }
    QVERIFY2(lengths.contains(1) && lengths.contains(4), qPrintable(QString::number(lengths.size())));
    QVERIFY(!store.map.inner.isEmpty());
    if (StoreKind(kind) == StoreKind::onFreedPages) {
        QVERIFY(runsBack);
        QVERIFY(!store.map.freeTrunks.isEmpty());
    }

    const QList<Damage> damages = everyDamage(store);
    std::vector<Verdict> verdicts(size_t(damages.size()));
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> threads;
    const int threadCount = qBound(1, QThread::idealThreadCount(), 4);
    for (int thread = 0; thread < threadCount; ++thread) {
        threads.emplace_back([&, thread] {
            Judge judge(store, dir.filePath(QStringLiteral("damaged-%1.sqlite").arg(thread)));
            for (qsizetype index = next++; index < damages.size(); index = next++)
                verdicts[size_t(index)] = judge.judge(damages[index]);
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    // Counts by kind, and the failures grouped by kind and the checks that broke, a few of each.
    constexpr int shownOfEach = 3;
    enum Column { damaged, met, sqliteBlind, equalBytes, failed, eitherOfTwoStores, columns };
    QMap<DamageKind, QList<int>> counts;
    QMap<std::pair<DamageKind, QString>, QStringList> failures;
    for (qsizetype index = 0; index < damages.size(); ++index) {
        const Damage &damage = damages[index];
        const Verdict &verdict = verdicts[size_t(index)];
        QList<int> &count = counts[damage.kind];
        count.resize(columns);
        ++count[damaged];
        ++count[verdict.outcome == Outcome::met           ? met
                : verdict.outcome == Outcome::sqliteBlind ? sqliteBlind
                : verdict.outcome == Outcome::equalBytes  ? equalBytes
                                                          : failed];
        count[eitherOfTwoStores] += verdict.eitherOfTwoStores ? 1 : 0;
        if (verdict.outcome != Outcome::failed)
            continue;
        QStringList checks;
        QStringList shown;
        for (const Fault &fault : verdict.faults) {
            checks.append(fault.check);
            shown.append(fault.shown);
        }
        const QString group =
            (verdict.eitherOfTwoStores ? QStringLiteral("(either of two stores) ") : QString()) +
            checks.join(QStringLiteral(" + "));
        failures[{damage.kind, group}].append(describe(store, damage) + QStringLiteral(": ") +
                                              shown.join(QStringLiteral("; ")));
    }
    const auto printCounts = [&store](const char *kind, const QList<int> &count) {
        qInfo("%s: %s: %d damages, %d met, %d SQLite-blind, %d equal bytes, %d failed (%d of those met or "
              "failed "
              "a damage of either of two stores)",
              qPrintable(store.name), kind, count[damaged], count[met], count[sqliteBlind], count[equalBytes],
              count[failed], count[eitherOfTwoStores]);
    };
    qInfo("%s: %lld pages, %lld chains, %lld rows", qPrintable(store.name),
          static_cast<long long>(store.map.pages.size() - 1), static_cast<long long>(store.map.chains.size()),
          static_cast<long long>(store.map.rows.size()));
    QList<int> total(columns);
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        printCounts(kindName(count.key()), *count);
        for (int column = 0; column < columns; ++column)
            total[column] += count->at(column);
    }
    printCounts("all kinds", total);
    for (auto failure = failures.cbegin(); failure != failures.cend(); ++failure) {
        qInfo("%s: %s: %s: %lld damages", qPrintable(store.name), kindName(failure.key().first),
              qPrintable(failure.key().second), static_cast<long long>(failure->size()));
        for (const QString &line : failure->first(qMin<qsizetype>(shownOfEach, failure->size())))
            qInfo("    %s", qPrintable(line));
    }
    QVERIFY2(total[failed] == 0,
             qPrintable(QStringLiteral("%1 of %2 damages failed, in %3 groups of kind and checks")
                            .arg(total[failed])
                            .arg(total[damaged])
                            .arg(failures.size())));
}

QTEST_GUILESS_MAIN(DataStoreSalvageEnumeratedTest)

#include "tst_datastoresalvageenumerated.moc"
