#pragma once

#include "data/store/salvageledger.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <optional>
#include <vector>

struct EntitySchema;

// The second step of a salvage: the rules of evidence, which rule on the claims of the ledger
// (salvageledger.h). Where two parts of the file claim one page or one row, what more of the file
// agrees with wins and the loser is damage; where nothing decides, both lose. Each kind of contest
// has its function here, and each names its loser, or both.
namespace DamagedStore::Rulings {

// What a column of a table may hold, by its declared type.
enum class ColumnKind { key, integer, real, text, any };

// Whether values can be a record of a table: SQLite writes every column into a record, so a record
// has as many values as its table had columns when it was written: as many as now (`exact`), or
// fewer for a row older than a column added since.
enum class Fit { none, older, exact };

struct TableColumns
{
    QStringList names;
    QList<ColumnKind> kinds;
};

Fit fitOf(const QList<StoredValue> &values, const QList<ColumnKind> &columns);
// The columns the program gives the table of `schema`.
TableColumns programColumns(const EntitySchema &schema);
// The columns of a table as the file's statement orders them, each of the kind the program gives
// it; the program's own where the statement names a column it does not know, or one twice.
TableColumns columnsOfStatement(const QString &sql, const TableColumns &program);

// Whether a row met on a leaf of the tree of a table of `columns` has its shape: exactly or, short
// of its last columns, an older one's, unless another table of `tables` has that shape exactly.
bool fitsHere(const QList<StoredValue> &values, const QList<ColumnKind> &columns,
              const QList<TableColumns> &tables);

// The table of `tables` whose shape the most of `rows` have, exactly or else as older rows; of
// tables that fit as many, the one of those `mayMissRows` names. None when no row fits one, or
// when that still leaves more than one.
std::optional<qsizetype> tableOf(const QList<StoredRow> &rows, const QList<TableColumns> &tables,
                                 const QList<bool> &mayMissRows);

// The encoding of a file's texts: the one the schema's statements read in (the header's first,
// where most of its rows read as SQL in it), else none; then the texts of the leaves decide.
std::optional<TextEncoding> encodingOfStatements(const QList<StoredRow> &schemaRows,
                                                 std::optional<TextEncoding> named);
// Where no statement tells, the encoding in which the most texts of `rows` read cleanly, and of
// those as many read in, the one in which the most read as plain text (Latin or Cyrillic letters,
// not the signs of far blocks that the other byte order of UTF-16 makes of them), else `named`,
// else UTF-8, the one the program writes.
TextEncoding encodingTextsReadIn(const QList<QList<StoredRow>> &rows, std::optional<TextEncoding> named);

// A leaf a tree's walk met, with its rows and the keys its place in the tree allows.
struct LeafMet
{
    QList<StoredRow> rows;
    qint64 low = smallestKey;
    qint64 high = largestKey;
};

// The rows of the leaf `at` of those a walk of a table's tree met (in key order) that stand in
// their place, by row; none where the page is not the table's. `low` is the least key its place
// allows.
std::optional<QList<bool>> rowsInPlace(const std::vector<LeafMet> &met, size_t at, qint64 low,
                                       const QList<ColumnKind> &columns, const QList<TableColumns> &tables);

// A leaf a tree reached and did not take: whether it is a page of its own, led to from another's
// place, its keys rising on more than one row and agreeing with each other against the bounds of
// its place. A lone row's key, or keys out of order, are damage where the tree reached them, and
// its rows go only where that tree lost keys.
bool isPageOfItsOwn(const QList<StoredRow> &rows);

// A page the list of free pages names and a tree reaches: the tree's, where it is an inner page
// whose dividers stand in order within the bounds the pages above give, or a leaf whose rows stand
// there (`leafTaken`) or whose keys all lie in order within those bounds. Else the list's, and
// the pointer that led there is damage.
bool treeTakesListedPage(Ledger &ledger, const TreeVisit &visit, bool leafTaken);

// An inner page no tree reaches is a tree's page still, cut off its root by damage: whether it
// leads to a page the list of free pages names that is its own by the rule above.
bool cutOffPageTakesListedChild(Ledger &ledger, quint64 page);

// Whether a leaf the list of free pages names has its keys all in order within one of `lostParts`
// (ranges of keys trees lost, apart from each other and in key order): a tree's page cut off by
// damage, which the list names by damage.
bool listedLeafLiesInLostPart(Ledger &ledger, quint64 page, const std::vector<KeyRange> &lostParts);

// Whether `rows`, of a leaf no tree took whose bytes are no copy of another page, hold a key a
// tree gave another row (`taken`, by table): a stale page, left by a delete, that the list of free
// pages no longer names.
bool holdsAKeyTaken(const QList<StoredRow> &rows, const QList<TableColumns> &tables,
                    const QList<QSet<qint64>> &taken, const QList<bool> &mayMissRows);

// The continuations a chain of a kept row may have lost to a damaged pointer: chains through the
// pages no tree, no chain of a kept row and no trusted list of free pages claim, which may carry a
// record on. Where a pointer was damaged to name another chain's page, the pages it named before
// are among them. Each page is read for them once.
class Continuations
{
public:
    Continuations(Ledger &ledger, const std::vector<bool> &claimed, TextEncoding encoding);

    // Whether the chain of `chain` lost its way after its first `own` pages: its own continuation
    // is found among the unclaimed pages (anywhere in the file), its record reading whole over it
    // to a length that fits its payload, in the file's encoding, with a clean tail. Where one of
    // those first pages has the bytes of another page of the file (a copy, maybe of another
    // chain's page over its own), the record cannot be told to read whole across that page: the
    // part of it the continuation holds must read as its own.
    bool lostAfter(const CellWord &chain, qsizetype own);
    // Whether an unclaimed page names `page` as the next of its chain.
    bool namedByUnclaimed(quint64 page) const { return m_namedByUnclaimed.contains(page); }

private:
    QList<quint64> chainFrom(quint64 first) const;

    Ledger &m_ledger;
    TextEncoding m_encoding;
    QMultiHash<quint64, quint64> m_starts; // by length: the first pages of chains no unclaimed page names
    QSet<quint64> m_namedByUnclaimed;
    QSet<size_t> m_bytesOfTwins; // the bytes more than one page that may carry a record on holds
    QHash<quint64, QByteArray> m_pagesRead;
};

// Two chains of kept rows that claim one page: each page of a chain is claimed once. Of two that end
// on one page, the one whose record ends before the page's bytes do took the other's. Else a chain
// whose own continuation, from the last of its pages before the first page they share, is found
// (see Continuations::lostAfter) lost its way to a damaged pointer there, where no such
// continuation is found for the other. Where both or neither can be shown, both lose. No distance
// decides.
enum class Loser { first, second, both };
Loser chainContest(Continuations &continuations, const CellWord &first, const CellWord &second);

// A page of a chain of a kept row that an unclaimed page names too: the chain lost its way to a
// damaged pointer (or a copy of another chain's page) where its own continuation from the page
// before is found; else the unclaimed page's pointer is the damaged or stale one.
bool chainLostToUnclaimedPage(Continuations &continuations, const CellWord &chain);

// Chains of kept rows whose last pages have the bytes of another page, one a copy of the other:
// another chain's last page, or a page no tree, chain or list of free pages claims (a live page cut
// off its chain; one the list names is a free page, and a copy there is the copy). A chain whose
// record ends before the bytes of its last page do took another's page; of the others at most one
// can be told whole, where no unclaimed page has those bytes too: else none can be told from the
// copy. Gives the indexes of `chains` that lose.
QList<qsizetype> losersOfCopiedEnds(const Ledger &ledger, const QList<const CellWord *> &chains,
                                    const std::vector<bool> &claimed);

// The largest key a table gave bounds its keys, unless the divider keys of its tree lie past it:
// then the pages agree with each other against the one number.
std::optional<qint64> keyBound(std::optional<qint64> largestKeyGiven, qint64 largestDivider);

// Every leaf of a sound tree lies at one depth: the depth most leaves the tree took lie at.
int commonDepth(const std::vector<int> &depths);

} // namespace DamagedStore::Rulings
