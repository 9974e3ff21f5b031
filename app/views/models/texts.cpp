#include "app/views/models/texts.h"

#include "data/util/localization.h"

Texts::Texts(QObject *parent)
    : QObject(parent)
{}

QString Texts::get(const QString &key) const
{
    return localized(key);
}
