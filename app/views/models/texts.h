#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The listener's texts for QML, looked up by key in the translations (the key itself when there is
// none): Texts.get("no radio station").
class Texts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Texts(QObject *parent = nullptr);
    Q_INVOKABLE QString get(const QString &key) const;
};
