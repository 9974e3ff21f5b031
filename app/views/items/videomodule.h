#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The animated artwork's video layer (Qt Multimedia and "import Pellarin.Video", the frame view)
// lives in a module of its own, loaded when the first animated cover plays rather than at start.
class VideoModule : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Loads the module and registers its types, once; whether they are there.
    Q_INVOKABLE static bool load();
};
