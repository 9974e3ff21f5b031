#pragma once

// The benchmark's phases find the screen's parts by their object names, as the tests do.

#include <QQuickItem>
#include <QString>

// The first item named `name` in `item`'s tree, `item` itself included; null when there is none.
inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}
