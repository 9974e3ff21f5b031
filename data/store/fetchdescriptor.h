#pragma once

#include <QList>
#include <functional>
#include <optional>

enum class SortOrder { Forward, Reverse };

// One sort key of a fetch. Absent values come before present ones in forward order.
template<typename T>
class SortDescriptor
{
public:
    using Comparator = std::function<int(const T &, const T &)>;

    // Sorts by a property accessor, e.g. SortDescriptor<HistoryModel>(&HistoryModel::createdAt).
    template<typename V>
    SortDescriptor(std::optional<V> (T::*getter)() const, SortOrder order = SortOrder::Forward)
        : m_compare([getter](const T &left, const T &right) {
            return compareOptionals((left.*getter)(), (right.*getter)());
        })
        , m_order(order)
    {}

    // Sorts by a comparator answering <0, 0 or >0 as in forward order.
    SortDescriptor(Comparator compare, SortOrder order = SortOrder::Forward)
        : m_compare(std::move(compare))
        , m_order(order)
    {}

    int compare(const T &left, const T &right) const
    {
        const int result = m_compare(left, right);
        return m_order == SortOrder::Forward ? result : -result;
    }

    template<typename V>
    static int compareOptionals(const std::optional<V> &left, const std::optional<V> &right)
    {
        if (!left || !right)
            return int(left.has_value()) - int(right.has_value());
        if (*left < *right)
            return -1;
        return *right < *left ? 1 : 0;
    }

private:
    Comparator m_compare;
    SortOrder m_order;
};

// What to fetch of one record type: an optional filter, sort keys (first key first) and an
// optional limit. Without sort keys, records come in the order they were inserted.
template<typename T>
struct FetchDescriptor
{
    std::function<bool(const T &)> predicate;
    QList<SortDescriptor<T>> sortBy;
    std::optional<qsizetype> fetchLimit;
};
