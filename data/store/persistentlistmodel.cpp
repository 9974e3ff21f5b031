/*
 * Keeps a list model in step with a query of the model context. The constructor fetches once;
 * after that, each entityChanged for the schema's type fetches again. applyDifference then turns
 * the new list into row removals, moves and insertions, in that order, so views keep their rows
 * and delegates. Records the context reports as updated get dataChanged once the rows have
 * settled. Property roles start at Qt::UserRole + 1, in schema order, and RecordRole hands out the
 * record object itself.
 */
#include "data/store/persistentlistmodel.h"

#include <QSet>
#include <algorithm>

namespace {

// The records of `current` that form a longest subsequence already in the order of `target`
// (both hold the same records).
QSet<PersistentModel *> longestOrderedRun(const QList<PersistentModelPtr> &current,
                                          const QList<PersistentModelPtr> &target)
{
    // Records are matched by object pointer, so current and target must hold the very same objects
    // for the keys to line up.
    QHash<PersistentModel *, int> targetIndex;
    for (int index = 0; index < target.size(); ++index)
        targetIndex.insert(target[index].get(), index);

    // Patience sorting: tails[k] = index in `current` ending the best run of length k + 1.
    QList<int> tails;
    QList<int> previous(current.size(), -1);
    // Example: current A B C, target B C A gives keys 2 0 1. Tails become [A], then [B], then [B
    // C], with C linked back to B, so the run is {B, C} and only A moves.
    for (int index = 0; index < current.size(); ++index) {
        const int key = targetIndex.value(current[index].get());
        // lower_bound keeps the run strictly rising; keys never tie because each record appears
        // once.
        const auto slot = std::lower_bound(tails.begin(), tails.end(), key, [&](int tail, int value) {
            return targetIndex.value(current[tail].get()) < value;
        });
        const qsizetype length = slot - tails.begin();
        previous[index] = length > 0 ? tails[length - 1] : -1;
        if (slot == tails.end())
            tails.append(index);
        else
            *slot = index;
    }
    QSet<PersistentModel *> run;
    // Follows the back links from the end of the longest run; an empty current list gives an empty
    // set.
    for (int index = tails.isEmpty() ? -1 : tails.last(); index >= 0; index = previous[index])
        run.insert(current[index].get());
    return run;
}

} // namespace

PersistentListModel::PersistentListModel(ModelContext &context, const EntitySchema &schema,
                                         ModelContext::Predicate predicate, ModelContext::Comparator lessThan,
                                         QObject *parent)
    : QAbstractListModel(parent)
    , m_context(context)
    , m_schema(schema)
    , m_predicate(std::move(predicate))
    , m_lessThan(std::move(lessThan))
{
    // A failed first fetch leaves the model empty until a later refresh succeeds.
    m_records = m_context.fetchRecords(m_schema, m_predicate, m_lessThan).valueOr({});
    connect(&m_context, &ModelContext::entityChanged, this, &PersistentListModel::onEntityChanged);
}

int PersistentListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant PersistentListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PersistentModelPtr &record = m_records[index.row()];
    if (role == RecordRole)
        return QVariant::fromValue(static_cast<QObject *>(record.get()));
    // Any other role below roleForProperty(0) gives a negative index, which value turns into an
    // invalid QVariant.
    return record->value(role - roleForProperty(0));
}

QHash<int, QByteArray> PersistentListModel::roleNames() const
{
    QHash<int, QByteArray> names{{RecordRole, QByteArrayLiteral("record")}};
    for (int index = 0; index < m_schema.properties.size(); ++index)
        names.insert(roleForProperty(index), QByteArray(m_schema.properties[index].name));
    return names;
}

PersistentModelPtr PersistentListModel::recordAt(int row) const
{
    return row >= 0 && row < m_records.size() ? m_records[row] : nullptr;
}

void PersistentListModel::setPredicate(ModelContext::Predicate predicate)
{
    m_predicate = std::move(predicate);
    refresh();
}

void PersistentListModel::setComparator(ModelContext::Comparator lessThan)
{
    m_lessThan = std::move(lessThan);
    refresh();
}

void PersistentListModel::refresh()
{
    auto fetched = m_context.fetchRecords(m_schema, m_predicate, m_lessThan);
    // On a failed fetch the current rows stay as they are, with no signal.
    if (fetched)
        applyDifference(fetched.value());
}

void PersistentListModel::onEntityChanged(const QString &entityName, const QList<PersistentModel *> &updated)
{
    if (entityName != QLatin1String(m_schema.name))
        return;
    // Refreshing first means dataChanged names rows in the new order, and only records still in
    // the query are signalled.
    refresh();
    if (updated.isEmpty() || m_records.isEmpty())
        return;
    const QSet<PersistentModel *> changed(updated.cbegin(), updated.cend());
    for (int row = 0; row < m_records.size(); ++row) {
        if (changed.contains(m_records[row].get()))
            emit dataChanged(index(row), index(row));
    }
}

void PersistentListModel::applyDifference(const QList<PersistentModelPtr> &target)
{
    const int countBefore = count();
    QSet<PersistentModel *> wanted;
    for (const PersistentModelPtr &record : target)
        wanted.insert(record.get());

    // Rows that left the query, from the bottom up.
    for (int row = int(m_records.size()) - 1; row >= 0; --row) {
        // Working from the bottom keeps the indices of the rows not yet visited valid.
        if (!wanted.contains(m_records[row].get())) {
            beginRemoveRows(QModelIndex(), row, row);
            m_records.removeAt(row);
            endRemoveRows();
        }
    }

    // Rows that stayed, brought into the new order. The longest run already in order stays put;
    // each other row moves once, to just after its new predecessor.
    QSet<PersistentModel *> present;
    for (const PersistentModelPtr &record : std::as_const(m_records))
        present.insert(record.get());
    QList<PersistentModelPtr> stayingOrder;
    for (const PersistentModelPtr &record : target) {
        if (present.contains(record.get()))
            stayingOrder.append(record);
    }
    // Every record in placed already sits in its final order relative to the others in the set.
    // Each later record is placed just after its predecessor in stayingOrder, which by then has
    // been placed.
    QSet<PersistentModel *> placed = longestOrderedRun(m_records, stayingOrder);
    for (int position = 0; position < stayingOrder.size(); ++position) {
        const PersistentModelPtr &record = stayingOrder[position];
        if (placed.contains(record.get()))
            continue;
        const int from = int(m_records.indexOf(record));
        const int before = position == 0 ? 0 : int(m_records.indexOf(stayingOrder[position - 1])) + 1;
        // A destination of from or from + 1 is no move, and beginMoveRows refuses it.
        if (before != from && before != from + 1) {
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), before);
            // Qt names the destination before removal, while QList::move takes the final index.
            // For example, moving row 0 to before row 3 is QList index 2.
            m_records.move(from, before > from ? before - 1 : before);
            endMoveRows();
        }
        placed.insert(record.get());
    }

    // New rows at their places.
    for (int row = 0; row < target.size(); ++row) {
        // After the removals and moves, m_records is target with the new records missing, in
        // order. Each mismatch met from the top is therefore a new record. For example, target A X
        // B against A B inserts X at row 1.
        if (row < m_records.size() && m_records[row] == target[row])
            continue;
        beginInsertRows(QModelIndex(), row, row);
        m_records.insert(row, target[row]);
        endInsertRows();
    }

    // The count property notifies only on a net change, not on moves or equal swaps.
    if (count() != countBefore)
        emit countChanged();
}
