#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace TestSupport {

// A copy of `object` with one change: `value` under `key`, or the key removed when `value` is
// undefined. Lets a table row say "this fixture, but without X" or "with X of the wrong type".
inline QJsonObject changed(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined()) {
        object.remove(key);
    } else {
        object.insert(key, value);
    }
    return object;
}

} // namespace TestSupport
