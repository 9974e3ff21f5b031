#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>

// A list model that takes each new version of its rows as a difference against the rows it shows:
// rows that left are removed, rows that stayed are moved into the new order (the longest run
// already in order stays put), new rows are inserted, and rows whose content changed get
// dataChanged. It never resets while it holds rows, so views keep their delegates, their scroll
// position and a drag in progress through any update.
class DiffingListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override = 0;

signals:
    void countChanged();

protected:
    // Brings `rows` to `target`. `keyOf` gives a row's identity (unique within each list); `same`
    // tells whether a row that stayed shows the same content.
    template<typename T, typename KeyOf, typename Same>
    void applyDifference(QList<T> &rows, const QList<T> &target, KeyOf keyOf, Same same)
    {
        const int countBefore = int(rows.size());
        QHash<QString, int> targetIndex;
        targetIndex.reserve(target.size());
        for (int index = 0; index < target.size(); ++index)
            targetIndex.insert(keyOf(target[index]), index);

        removeRowsNotIn(rows, targetIndex, keyOf);
        moveIntoOrder(rows, targetIndex, keyOf);
        insertNewRows(rows, target, keyOf);

        // A row that shows the same content takes the new value too, without a signal, so the
        // model holds no value that its source has let go.
        for (int row = 0; row < rows.size(); ++row) {
            const bool changed = !same(rows[row], target[row]);
            rows[row] = target[row];
            if (changed)
                emit dataChanged(index(row), index(row));
        }
        if (countBefore != rows.size())
            emit countChanged();
    }

private:
    template<typename T, typename KeyOf>
    void removeRowsNotIn(QList<T> &rows, const QHash<QString, int> &targetIndex, KeyOf keyOf)
    {
        // From the bottom up, a run of leaving rows at a time.
        int row = int(rows.size()) - 1;
        while (row >= 0) {
            if (targetIndex.contains(keyOf(rows[row]))) {
                --row;
                continue;
            }
            const int last = row;
            while (row - 1 >= 0 && !targetIndex.contains(keyOf(rows[row - 1])))
                --row;
            beginRemoveRows(QModelIndex(), row, last);
            rows.remove(row, last - row + 1);
            endRemoveRows();
            --row;
        }
    }

    template<typename T, typename KeyOf>
    void moveIntoOrder(QList<T> &rows, const QHash<QString, int> &targetIndex, KeyOf keyOf)
    {
        QList<int> order; // the target position of each row, as the rows stand
        order.reserve(rows.size());
        for (const T &row : std::as_const(rows))
            order.append(targetIndex.value(keyOf(row)));
        if (std::is_sorted(order.cbegin(), order.cend()))
            return;

        // Rows outside one longest run already in order move, in the new order, each to just after
        // the row that comes before it in the new order.
        const QSet<int> staying = longestIncreasingRun(order);
        QList<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (int position = 0; position < sorted.size(); ++position) {
            const int wanted = sorted[position];
            if (staying.contains(wanted))
                continue;
            const int from = int(order.indexOf(wanted));
            const int before = position == 0 ? 0 : int(order.indexOf(sorted[position - 1])) + 1;
            if (from == before || from + 1 == before)
                continue;
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), before);
            const int to = from < before ? before - 1 : before;
            rows.move(from, to);
            order.move(from, to);
            endMoveRows();
        }
    }

    template<typename T, typename KeyOf>
    void insertNewRows(QList<T> &rows, const QList<T> &target, KeyOf keyOf)
    {
        QSet<QString> present;
        present.reserve(rows.size());
        for (const T &row : std::as_const(rows))
            present.insert(keyOf(row));
        int position = 0;
        while (position < target.size()) {
            if (present.contains(keyOf(target[position]))) {
                ++position;
                continue;
            }
            int end = position;
            while (end + 1 < target.size() && !present.contains(keyOf(target[end + 1])))
                ++end;
            beginInsertRows(QModelIndex(), position, end);
            for (int index = position; index <= end; ++index)
                rows.insert(index, target[index]);
            endInsertRows();
            position = end + 1;
        }
    }

    // The values of one longest strictly increasing subsequence of `values`.
    static QSet<int> longestIncreasingRun(const QList<int> &values)
    {
        QList<int> tails; // index into values of the smallest tail of a run of each length
        QList<int> previous(values.size(), -1);
        for (int index = 0; index < values.size(); ++index) {
            const auto slot = std::lower_bound(tails.begin(), tails.end(), values[index],
                                               [&values](int tail, int value) { return values[tail] < value; });
            previous[index] = slot == tails.begin() ? -1 : *(slot - 1);
            if (slot == tails.end())
                tails.append(index);
            else
                *slot = index;
        }
        QSet<int> run;
        for (int index = tails.isEmpty() ? -1 : tails.last(); index >= 0; index = previous[index])
            run.insert(values[index]);
        return run;
    }
};
