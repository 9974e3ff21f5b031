#pragma once

#include <QList>
#include <algorithm>

// The list-move of the reorderable lists: the elements at `sources` (positions in `list`) are
// taken out and put, in their previous relative order, in front of the element that stood at
// `destination` before the move, or at the end when `destination` is the list's size. Positions
// outside the list are ignored.
template<typename T>
QList<T> movedList(const QList<T> &list, QList<qsizetype> sources, qsizetype destination)
{
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    sources.removeIf([&](qsizetype position) { return position < 0 || position >= list.size(); });
    destination = std::clamp<qsizetype>(destination, 0, list.size());

    QList<T> moved;
    QList<T> rest;
    qsizetype insertAt = 0;
    for (qsizetype position = 0; position < list.size(); ++position) {
        if (position == destination)
            insertAt = rest.size();
        if (sources.contains(position))
            moved.append(list.at(position));
        else
            rest.append(list.at(position));
    }
    if (destination == list.size())
        insertAt = rest.size();
    for (qsizetype i = 0; i < moved.size(); ++i)
        rest.insert(insertAt + i, moved.at(i));
    return rest;
}
