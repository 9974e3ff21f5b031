#include "data/store/salvagerulings.h"

#include "data/store/entityschema.h"
#include "data/store/sqlschema.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace DamagedStore::Rulings {

namespace {

ColumnKind kindOfType(const QString &type, bool primaryKey)
{
    // An INTEGER PRIMARY KEY column is the row's key. For the others, SQLite's rules for a column's
    // affinity, by the words of its declared type.
    if (primaryKey && type == QLatin1String("INTEGER"))
        return ColumnKind::key;
    if (type.contains(QLatin1String("INT")))
        return ColumnKind::integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT")))
        return ColumnKind::text;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB")))
        return ColumnKind::real;
    return ColumnKind::any;
}

QString unquoted(QString name)
{
    if (name.size() >= 2 && ((name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) ||
                             (name.startsWith(QLatin1Char('`')) && name.endsWith(QLatin1Char('`'))) ||
                             (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))))
        return name.mid(1, name.size() - 2);
    return name;
}

// Whether `rows` hold keys, each above the one before.
bool keysRise(const QList<StoredRow> &rows)
{
    return !rows.isEmpty() &&
           std::adjacent_find(rows.cbegin(), rows.cend(), [](const StoredRow &one, const StoredRow &next) {
               return next.key <= one.key;
           }) == rows.cend();
}

// Whether most characters of `text` lie below U+0800, as those of the program's texts do.
bool readsAsPlainText(const QByteArray &text, TextEncoding encoding)
{
    const auto *bytes = reinterpret_cast<const uchar *>(text.constData());
    qsizetype plain = 0;
    qsizetype characters = 0;
    if (encoding == TextEncoding::utf8) {
        for (qsizetype at = 0; at < text.size(); ++at) {
            if ((bytes[at] & 0xc0) == 0x80)
                continue; // a continuation byte
            ++characters;
            plain += bytes[at] < 0xe0 ? 1 : 0;
        }
    } else {
        for (qsizetype at = 0; at + 1 < text.size(); at += 2) {
            const uint unit = encoding == TextEncoding::utf16le ? bytes[at] | uint(bytes[at + 1]) << 8
                                                                : uint(bytes[at]) << 8 | bytes[at + 1];
            ++characters;
            plain += unit < 0x800 ? 1 : 0;
        }
    }
    return 2 * plain > characters;
}

// A leaf whose rows all have the table's shape, whose keys rise and lie above the last key of the
// leaf the walk met before it and below the first of the one it met after (where it is the first
// or the last, within the bound the tree gives there) is the table's whole, whatever the dividers
// above it say: the leaf and its neighbours agree against them, however many rows it holds.
// SQLite's own table scan never reads a divider.
bool keysStandBetweenNeighbours(const std::vector<LeafMet> &met, size_t at, qint64 low,
                                const QList<ColumnKind> &columns, const QList<TableColumns> &tables)
{
    const LeafMet &leaf = met[at];
    if (!keysRise(leaf.rows) || !std::all_of(leaf.rows.cbegin(), leaf.rows.cend(), [&](const StoredRow &row) {
            return fitsHere(row.values, columns, tables);
        }))
        return false;
    const bool afterPrevious =
        at == 0 ? leaf.rows.first().key >= low
                : keysRise(met[at - 1].rows) && leaf.rows.first().key > met[at - 1].rows.last().key;
    const bool beforeNext = at + 1 == met.size() ? leaf.rows.last().key <= leaf.high
                                                 : keysRise(met[at + 1].rows) &&
                                                       leaf.rows.last().key < met[at + 1].rows.first().key;
    return afterPrevious && beforeNext;
}

// A leaf a table's tree reached is the table's where at least half of its rows have the table's
// shape and at least half have keys within the bounds the pages above give. Then a row of it is the
// table's where it has its shape and stands where its key says: within those bounds and in the
// page's order, on every longest run of keys that rises (where two runs are as long, neither is
// told; two cells of one key are both out of it, as nothing tells which is damaged).
std::optional<QList<bool>> rowsWithinBounds(const QList<StoredRow> &rows, qint64 low, qint64 high,
                                            const QList<ColumnKind> &columns,
                                            const QList<TableColumns> &tables)
{
    QList<bool> inPlace(rows.size(), false);
    if (rows.isEmpty())
        return inPlace;
    QHash<qint64, int> cellsOfKey;
    for (const StoredRow &row : rows)
        ++cellsOfKey[row.key];
    std::vector<qint64> keys;
    std::vector<qsizetype> candidates;
    for (qsizetype at = 0; at < rows.size(); ++at) {
        const qint64 key = rows[at].key;
        if (key >= low && key <= high && cellsOfKey.value(key) == 1 &&
            fitsHere(rows[at].values, columns, tables)) {
            keys.push_back(key);
            candidates.push_back(at);
        }
    }
    // The longest rising runs of those keys, by patience sorting: for each, the length of the
    // longest run that ends on it and of the longest that starts on it. A row stands in place where
    // every longest run passes through it.
    const auto runLengths = [](const std::vector<qint64> &sequence) {
        std::vector<qint64> tails;
        std::vector<qsizetype> lengths;
        for (qint64 key : sequence) {
            const auto place = std::lower_bound(tails.begin(), tails.end(), key);
            lengths.push_back(qsizetype(place - tails.begin()) + 1);
            if (place == tails.end())
                tails.push_back(key);
            else
                *place = key;
        }
        return lengths;
    };
    const std::vector<qsizetype> ending = runLengths(keys);
    std::vector<qint64> reversed(keys.rbegin(), keys.rend());
    for (qint64 &key : reversed)
        key = ~key; // the order reversed, for every key there is
    std::vector<qsizetype> starting = runLengths(reversed);
    std::reverse(starting.begin(), starting.end());
    qsizetype longest = 0;
    for (qsizetype length : ending)
        longest = qMax(longest, length);
    QHash<qsizetype, int> onLongestAt;
    for (size_t at = 0; at < keys.size(); ++at) {
        if (ending[at] + starting[at] - 1 == longest)
            ++onLongestAt[ending[at]];
    }
    for (size_t at = 0; at < keys.size(); ++at) {
        if (ending[at] + starting[at] - 1 == longest && onLongestAt.value(ending[at]) == 1)
            inPlace[candidates[at]] = true;
    }
    const qsizetype inBounds = std::count_if(rows.cbegin(), rows.cend(), [low, high](const StoredRow &row) {
        return row.key >= low && row.key <= high;
    });
    const qsizetype ofShape = std::count_if(rows.cbegin(), rows.cend(), [&](const StoredRow &row) {
        return fitsHere(row.values, columns, tables);
    });
    if (2 * inBounds < rows.size() || 2 * ofShape < rows.size())
        return std::nullopt;
    return inPlace;
}

// Whether the b-tree page `page` of the kind a table's tree holds has cells, each key in order
// within `low` to `high` (an inner page's below `high`, as its right-most child holds that).
bool keysInOrderWithin(Ledger &ledger, quint64 page, qint64 low, qint64 high)
{
    if (!ledger.isPage(page))
        return false;
    const PageWord &word = ledger.word(page);
    QList<qint64> keys;
    if (word.kind == PageWord::Kind::tableLeaf && word.cellsRead) {
        for (const CellWord &cell : ledger.cells(page))
            keys.append(cell.cell.key);
    } else if (word.kind == PageWord::Kind::tableInterior && ledger.inner(page).cellsRead) {
        for (const InteriorCell &cell : ledger.inner(page).cells)
            keys.append(cell.key);
        if (!keys.isEmpty() && keys.last() >= high)
            return false;
    } else {
        return false;
    }
    for (qsizetype at = 0; at < keys.size(); ++at) {
        if (keys[at] < low || keys[at] > high || (at > 0 && keys[at] <= keys[at - 1]))
            return false;
    }
    return !keys.isEmpty();
}

// Reads a variable-length number at `at` of `bytes`; the bytes it took, 0 when it runs past them.
int readVarint(const QByteArray &bytes, qsizetype at, quint64 &value)
{
    value = 0;
    for (int index = 0; index < 9 && at + index < bytes.size(); ++index) {
        const quint8 byte = quint8(bytes[at + index]);
        if (index == 8) {
            value = (value << 8) | byte;
            return 9;
        }
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            return index + 1;
    }
    return 0;
}

// Whether the texts of the record `payload` read cleanly in `encoding` past its byte `from`: those
// that start there whole, and of one that starts before, the part from its first character past it.
bool recordReadsFrom(const QByteArray &payload, qsizetype from, TextEncoding encoding)
{
    quint64 headerSize = 0;
    qsizetype type = readVarint(payload, 0, headerSize);
    if (type == 0 || headerSize > quint64(payload.size()))
        return false;
    static constexpr int widths[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    qsizetype value = qsizetype(headerSize);
    while (type < qsizetype(headerSize)) {
        quint64 serial = 0;
        const int used = readVarint(payload, type, serial);
        if (used == 0 || serial == 10 || serial == 11)
            return false;
        type += used;
        const qsizetype end = value + (serial < 10 ? widths[serial] : qsizetype((serial - 12) / 2));
        if (end > payload.size())
            return false;
        if (serial >= 13 && serial % 2 == 1 && end > from) {
            qsizetype start = qMax(value, from);
            if (encoding == TextEncoding::utf8) {
                // The continuation bytes of a character that started before.
                for (int skipped = 0; skipped < 3 && start < end && (quint8(payload[start]) & 0xc0) == 0x80;
                     ++skipped)
                    ++start;
            } else {
                start += (start - value) % 2;
                const auto unit = [&](qsizetype at) {
                    return encoding == TextEncoding::utf16le
                               ? quint8(payload[at]) | quint8(payload[at + 1]) << 8
                               : quint8(payload[at]) << 8 | quint8(payload[at + 1]);
                };
                if (start > value && start + 1 < end && unit(start) >= 0xdc00 && unit(start) < 0xe000)
                    start += 2; // the second half of a character that started before
            }
            if (!textReads(payload.mid(start, end - start), encoding))
                return false;
        }
        value = end;
    }
    return value == payload.size();
}

} // namespace

Fit fitOf(const QList<StoredValue> &values, const QList<ColumnKind> &columns)
{
    if (values.isEmpty() || values.size() > columns.size())
        return Fit::none;
    for (qsizetype index = 0; index < values.size(); ++index) {
        const StoredValue::Kind kind = values[index].kind;
        if (kind == StoredValue::Kind::null)
            continue;
        switch (columns[index]) {
        case ColumnKind::key:
            return Fit::none; // the key lives in the cell: its column holds nothing
        case ColumnKind::integer:
            if (kind != StoredValue::Kind::integer)
                return Fit::none;
            break;
        case ColumnKind::real:
            if (kind != StoredValue::Kind::integer && kind != StoredValue::Kind::real)
                return Fit::none;
            break;
        case ColumnKind::text:
            if (kind != StoredValue::Kind::text)
                return Fit::none;
            break;
        case ColumnKind::any:
            break;
        }
    }
    return values.size() == columns.size() ? Fit::exact : Fit::older;
}

TableColumns programColumns(const EntitySchema &schema)
{
    TableColumns columns;
    columns.names.append(QString::fromUtf8(SqlSchema::primaryKeyColumn));
    columns.kinds.append(ColumnKind::key);
    for (const SqlSchema::Column &column : SqlSchema::columns(schema)) {
        columns.names.append(column.name);
        columns.kinds.append(kindOfType(column.type, false));
    }
    return columns;
}

TableColumns columnsOfStatement(const QString &sql, const TableColumns &program)
{
    // The statement as SQLite keeps it in the schema, with the columns added since appended.
    const qsizetype open = sql.indexOf(QLatin1Char('('));
    const qsizetype close = sql.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close <= open)
        return program;
    TableColumns known;
    for (const QString &definition : sql.mid(open + 1, close - open - 1).split(QLatin1Char(','))) {
        const QString name = unquoted(definition.simplified().split(QLatin1Char(' ')).first());
        const qsizetype at = program.names.indexOf(name);
        if (name.isEmpty() || at < 0 || known.names.contains(name))
            return program;
        known.names.append(name);
        known.kinds.append(program.kinds[at]);
    }
    return known;
}

bool fitsHere(const QList<StoredValue> &values, const QList<ColumnKind> &columns,
              const QList<TableColumns> &tables)
{
    const Fit fit = fitOf(values, columns);
    if (fit != Fit::older)
        return fit == Fit::exact;
    return std::none_of(tables.cbegin(), tables.cend(), [&values](const TableColumns &other) {
        return fitOf(values, other.kinds) == Fit::exact;
    });
}

std::optional<qsizetype> tableOf(const QList<StoredRow> &rows, const QList<TableColumns> &tables,
                                 const QList<bool> &mayMissRows)
{
    QList<qsizetype> best;
    std::pair<int, int> bestFit{0, 0};
    for (qsizetype table = 0; table < tables.size(); ++table) {
        std::pair<int, int> fitting{0, 0};
        for (const StoredRow &row : rows) {
            const Fit fit = fitOf(row.values, tables[table].kinds);
            fitting.first += fit == Fit::exact ? 1 : 0;
            fitting.second += fit != Fit::none ? 1 : 0;
        }
        if (fitting.second == 0 || fitting < bestFit)
            continue;
        if (fitting > bestFit)
            best.clear();
        bestFit = fitting;
        best.append(table);
    }
    if (best.size() > 1)
        best.removeIf([&mayMissRows](qsizetype table) { return !mayMissRows[table]; });
    if (best.size() != 1)
        return std::nullopt;
    return best.first();
}

std::optional<TextEncoding> encodingOfStatements(const QList<StoredRow> &schemaRows,
                                                 std::optional<TextEncoding> named)
{
    QList<TextEncoding> candidates{TextEncoding::utf8, TextEncoding::utf16le, TextEncoding::utf16be};
    if (named)
        candidates.prepend(*named);
    // Rows of other trees a damaged pointer led the walk to are no statements: most rows are.
    for (TextEncoding encoding : std::as_const(candidates)) {
        int statements = 0;
        for (const StoredRow &row : schemaRows) {
            QList<StoredValue> values = row.values;
            const bool statement = values.size() == 5 && values[4].kind == StoredValue::Kind::text &&
                                   decodeTexts(values, encoding) && values[4].bytes.startsWith("CREATE ");
            statements += statement ? 1 : -1;
        }
        if (statements > 0)
            return encoding;
    }
    return std::nullopt;
}

TextEncoding encodingTextsReadIn(const QList<QList<StoredRow>> &rows, std::optional<TextEncoding> named)
{
    QList<TextEncoding> candidates{TextEncoding::utf8, TextEncoding::utf16le, TextEncoding::utf16be};
    if (named)
        candidates.prepend(*named);
    TextEncoding best = candidates.first();
    std::pair<qint64, qint64> bestCount{std::numeric_limits<qint64>::min(), 0};
    for (TextEncoding encoding : std::as_const(candidates)) {
        std::pair<qint64, qint64> count{0, 0};
        for (const QList<StoredRow> &leaf : rows) {
            for (const StoredRow &row : leaf) {
                for (const StoredValue &value : row.values) {
                    if (value.kind != StoredValue::Kind::text)
                        continue;
                    const bool reads = textReads(value.bytes, encoding);
                    count.first += reads ? 1 : -1;
                    count.second += reads && readsAsPlainText(value.bytes, encoding) ? 1 : 0;
                }
            }
        }
        if (count > bestCount) {
            best = encoding;
            bestCount = count;
        }
    }
    return best;
}

std::optional<QList<bool>> rowsInPlace(const std::vector<LeafMet> &met, size_t at, qint64 low,
                                       const QList<ColumnKind> &columns, const QList<TableColumns> &tables)
{
    if (keysStandBetweenNeighbours(met, at, low, columns, tables))
        return QList<bool>(met[at].rows.size(), true);
    return rowsWithinBounds(met[at].rows, low, met[at].high, columns, tables);
}

bool isPageOfItsOwn(const QList<StoredRow> &rows)
{
    return rows.size() > 1 && keysRise(rows);
}

bool treeTakesListedPage(Ledger &ledger, const TreeVisit &visit, bool leafTaken)
{
    if (visit.met == TreeVisit::Met::inner)
        return !ledger.word(visit.page).withoutCells;
    return visit.met == TreeVisit::Met::leaf &&
           (leafTaken || keysInOrderWithin(ledger, visit.page, visit.low, visit.high));
}

bool cutOffPageTakesListedChild(Ledger &ledger, quint64 page)
{
    const InnerWord &inner = ledger.inner(page);
    qint64 low = smallestKey;
    const auto takes = [&](quint32 child, qint64 high) {
        return ledger.listedFree(child) && keysInOrderWithin(ledger, child, low, high);
    };
    for (const InteriorCell &cell : inner.cells) {
        // The largest key there is parts no two children, as in a walk.
        if (cell.key < low || cell.key == largestKey)
            return false;
        if (takes(cell.child, cell.key))
            return true;
        low = cell.key + 1;
    }
    return inner.cellsRead && takes(inner.rightChild, largestKey);
}

bool listedLeafLiesInLostPart(Ledger &ledger, quint64 page, const std::vector<KeyRange> &lostParts)
{
    if (!ledger.isPage(page) || ledger.word(page).kind != PageWord::Kind::tableLeaf ||
        ledger.cells(page).isEmpty())
        return false;
    const QList<CellWord> &cells = ledger.cells(page);
    // The one lost part the first key lies in: the page's keys must all lie there.
    const qint64 first = cells.first().cell.key;
    const auto after = std::upper_bound(lostParts.cbegin(), lostParts.cend(), first,
                                        [](qint64 key, const KeyRange &range) { return key < range.low; });
    if (after == lostParts.cbegin())
        return false;
    const KeyRange &part = *(after - 1);
    return keysInOrderWithin(ledger, page, part.low, part.high);
}

bool holdsAKeyTaken(const QList<StoredRow> &rows, const QList<TableColumns> &tables,
                    const QList<QSet<qint64>> &taken, const QList<bool> &mayMissRows)
{
    const std::optional<qsizetype> table = tableOf(rows, tables, mayMissRows);
    return table && std::any_of(rows.cbegin(), rows.cend(),
                                [&](const StoredRow &row) { return taken[*table].contains(row.key); });
}

Continuations::Continuations(Ledger &ledger, const std::vector<bool> &claimed, TextEncoding encoding)
    : m_ledger(ledger)
    , m_encoding(encoding)
{
    const quint64 pages = quint64(ledger.pageCount());
    const auto unclaimed = [&](quint64 page) { return ledger.mayCarryOn(page) && !claimed[size_t(page)]; };
    // The length of the chain through unclaimed pages from each, found once for each page.
    constexpr quint32 unknown = 0;
    constexpr quint32 broken = std::numeric_limits<quint32>::max();
    constexpr quint32 beingFound = broken - 1;
    std::vector<quint32> lengths(size_t(pages + 1), unknown);
    for (quint64 first = 2; first <= pages; ++first) {
        if (unclaimed(first) && ledger.word(first).next != 0)
            m_namedByUnclaimed.insert(ledger.word(first).next);
        std::vector<quint64> path;
        quint32 length = broken;
        for (quint64 page = first;; page = ledger.word(page).next) {
            if (!unclaimed(page) || lengths[size_t(page)] == beingFound)
                break; // out of them, or a circle
            if (lengths[size_t(page)] != unknown) {
                length = lengths[size_t(page)];
                break;
            }
            lengths[size_t(page)] = beingFound;
            path.push_back(page);
            if (ledger.word(page).next == 0) {
                length = 0; // the last page: the walk back counts it
                break;
            }
        }
        for (auto at = path.rbegin(); at != path.rend(); ++at) {
            length = length == broken ? broken : length + 1;
            lengths[size_t(*at)] = length;
        }
    }
    QSet<size_t> bytes;
    for (quint64 page = 2; page <= pages; ++page) {
        const quint32 length = lengths[size_t(page)];
        if (length != unknown && length != broken && length != beingFound &&
            !m_namedByUnclaimed.contains(page))
            m_starts.insert(length, page);
        if (ledger.mayCarryOn(page)) {
            const size_t hash = ledger.word(page).bytes;
            if (bytes.contains(hash))
                m_bytesOfTwins.insert(hash);
            bytes.insert(hash);
        }
    }
}

QList<quint64> Continuations::chainFrom(quint64 first) const
{
    QList<quint64> pages;
    for (quint64 page = first; page != 0 && pages.size() < m_ledger.pageCount();
         page = m_ledger.word(page).next)
        pages.append(page);
    return pages;
}

bool Continuations::lostAfter(const CellWord &chain, qsizetype own)
{
    const QList<quint64> before = chain.chain.pages.first(own);
    const int usable = m_ledger.file().usableSize();
    const quint64 room = quint64(usable - 4);
    // Where the record's bytes on its last page end: the page's bytes past them are zeros.
    const quint64 onLast =
        chain.cell.payloadSize - quint64(chain.cell.local.size()) - (chain.cell.overflowPages - 1) * room;
    QList<quint64> starts = m_starts.values(quint64(chain.chain.pages.size() - own));
    std::sort(starts.begin(), starts.end());
    const auto readPage = [this](quint64 page) {
        auto found = m_pagesRead.constFind(page);
        if (found == m_pagesRead.cend())
            found = m_pagesRead.insert(page, m_ledger.read(page));
        return *found;
    };
    const bool copyBefore = std::any_of(before.cbegin(), before.cend(), [this](quint64 page) {
        return m_bytesOfTwins.contains(m_ledger.word(page).bytes);
    });
    // Where the continuation's bytes begin in the payload.
    const qsizetype from = chain.cell.local.size() + own * qsizetype(room);
    for (quint64 start : std::as_const(starts)) {
        const QList<quint64> continuation = chainFrom(start);
        if (m_ledger.word(continuation.last()).lastNonZero >= int(4 + onLast))
            continue;
        bool cleanTail = false;
        const std::optional<QByteArray> payload =
            payloadOver(chain.cell, before + continuation, usable, readPage, cleanTail);
        if (!payload || !cleanTail)
            continue;
        std::optional<QList<StoredValue>> values = readRecord(*payload, Ledger::mostValues());
        if (values &&
            (copyBefore ? recordReadsFrom(*payload, from, m_encoding) : decodeTexts(*values, m_encoding)))
            return true;
    }
    return false;
}

namespace {

// The number of pages of `chain` before the first one `other` claims too.
qsizetype ownPagesBefore(const CellWord &chain, const CellWord &other)
{
    const QList<quint64> &theirs = other.chain.pages;
    const QSet<quint64> pages(theirs.cbegin(), theirs.cend());
    qsizetype own = 0;
    while (own < chain.chain.pages.size() && !pages.contains(chain.chain.pages[own]))
        ++own;
    return own;
}

} // namespace

Loser chainContest(Continuations &continuations, const CellWord &first, const CellWord &second)
{
    // Of two chains that end on one page, the one whose record ends before the page's bytes do took
    // the other's page.
    if (first.chain.pages.last() == second.chain.pages.last() &&
        first.chain.cleanTail != second.chain.cleanTail)
        return first.chain.cleanTail ? Loser::second : Loser::first;
    const bool firstLost = continuations.lostAfter(first, ownPagesBefore(first, second));
    const bool secondLost = continuations.lostAfter(second, ownPagesBefore(second, first));
    if (firstLost != secondLost)
        return firstLost ? Loser::first : Loser::second;
    return Loser::both;
}

bool chainLostToUnclaimedPage(Continuations &continuations, const CellWord &chain)
{
    const QList<quint64> &pages = chain.chain.pages;
    const auto named = std::find_if(pages.cbegin(), pages.cend(),
                                    [&](quint64 page) { return continuations.namedByUnclaimed(page); });
    return named != pages.cend() && continuations.lostAfter(chain, named - pages.cbegin());
}

QList<qsizetype> losersOfCopiedEnds(const Ledger &ledger, const QList<const CellWord *> &chains,
                                    const std::vector<bool> &claimed)
{
    QHash<size_t, QList<qsizetype>> byLastBytes;
    for (qsizetype at = 0; at < chains.size(); ++at)
        byLastBytes[ledger.word(chains[at]->chain.pages.last()).bytes].append(at);
    QHash<size_t, int> cutOffCopies;
    const QList<quint64> &free = ledger.freeList().pages;
    const QSet<quint64> listed(free.cbegin(), free.cend());
    for (quint64 page = 2; page <= quint64(ledger.pageCount()); ++page) {
        if (ledger.mayCarryOn(page) && !claimed[size_t(page)] && !listed.contains(page) &&
            byLastBytes.contains(ledger.word(page).bytes))
            ++cutOffCopies[ledger.word(page).bytes];
    }
    QList<qsizetype> losers;
    for (auto group = byLastBytes.cbegin(); group != byLastBytes.cend(); ++group) {
        QSet<quint64> lastPages;
        for (qsizetype at : group.value())
            lastPages.insert(chains[at]->chain.pages.last());
        const int copies = cutOffCopies.value(group.key());
        if (lastPages.size() + copies < 2)
            continue;
        QList<qsizetype> clean;
        for (qsizetype at : group.value()) {
            if (chains[at]->chain.cleanTail)
                clean.append(at);
            else
                losers.append(at);
        }
        if (clean.size() + copies > 1)
            losers += clean;
    }
    return losers;
}

std::optional<qint64> keyBound(std::optional<qint64> largestKeyGiven, qint64 largestDivider)
{
    if (!largestKeyGiven || largestDivider > *largestKeyGiven)
        return std::nullopt;
    return largestKeyGiven;
}

int commonDepth(const std::vector<int> &depths)
{
    QHash<int, qsizetype> atDepth;
    for (int depth : depths)
        ++atDepth[depth];
    int common = 0;
    qsizetype most = 0;
    for (auto depth = atDepth.cbegin(); depth != atDepth.cend(); ++depth) {
        if (depth.value() > most || (depth.value() == most && depth.key() > common)) {
            most = depth.value();
            common = depth.key();
        }
    }
    return common;
}

} // namespace DamagedStore::Rulings
