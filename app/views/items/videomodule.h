#pragma once

#include <QFunctionPointer>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The animated artwork's video layer (Qt Multimedia and "import Pellarin.Video", the frame view)
// lives in a module of its own, loaded when the first animated cover plays rather than at start.
// The module loads on a loading thread (ModuleLibrary::loadInBackground), so the interface never
// waits for its libraries; its types are registered on the main thread once it is there. One
// instance serves every QML engine of the program.
class VideoModule : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)

public:
    static VideoModule *shared();
    static VideoModule *create(QQmlEngine *, QJSEngine *);

    // Starts loading the module, once; `loaded` turns true when its types are registered. A module
    // that cannot be loaded leaves it false (and the animated covers still).
    Q_INVOKABLE void request();
    // Whether the module's types are registered.
    bool isLoaded() const { return m_loaded; }

signals:
    void loadedChanged();

private:
    explicit VideoModule(QObject *parent = nullptr);
    void registerModuleTypes(QFunctionPointer registerTypes);

    bool m_requested = false;
    bool m_loaded = false;
};
