#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The listener's texts for QML, looked up by key in the translations (the key itself when there is
// none): Texts.get("no radio station"); and a file's size in the units of the listener's language
// (fileSizeText()): Texts.fileSize(2345).
class Texts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Texts(QObject *parent = nullptr);
    Q_INVOKABLE QString get(const QString &key) const;
    Q_INVOKABLE QString fileSize(double bytes) const;
};
