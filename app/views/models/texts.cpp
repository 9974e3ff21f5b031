/*
 * Forwards QML's text lookups to localized(), and sends byte counts to fileSizeText() after
 * truncating them to qint64.
 */
#include "app/views/models/texts.h"

#include "app/views/models/filesizetext.h"
#include "data/util/localization.h"

Texts::Texts(QObject *parent)
    : QObject(parent)
{}

QString Texts::get(const QString &key) const
{
    return localized(key);
}

QString Texts::fileSize(double bytes) const
{
    return fileSizeText(static_cast<qint64>(bytes));
}
