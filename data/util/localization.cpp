#include "data/util/localization.h"

#include <QtGlobal>

QString localized(const char *key)
{
    // qtTrId answers the id itself when no translator knows it.
    return qtTrId(key);
}

QString localized(const QString &key)
{
    const QByteArray id = key.toUtf8();
    return qtTrId(id.constData());
}
