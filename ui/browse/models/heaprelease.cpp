#include "heaprelease.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace HeapRelease {

namespace {

constexpr int afterDeletions = 1000; // milliseconds
constexpr int afterNextFrame = 500;  // milliseconds

void trimHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void releaseNow(QQmlEngine *engine)
{
    // The script objects that stood for the screen's items hold their share of the script heap
    // until the next collection.
    if (engine)
        engine->collectGarbage();
    // The image cache keeps the pictures no item shows any more, in case they come back: after a
    // list of thousands of logos, thousands of decoded pictures with their textures. A window's
    // releaseResources() empties that cache; the renderer deletes the textures of those pictures
    // when it next syncs, so each window is asked for a frame before the heap is trimmed.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *quickWindow = qobject_cast<QQuickWindow *>(window)) {
            quickWindow->releaseResources();
            quickWindow->update();
        }
    }
    QTimer::singleShot(afterNextFrame, QCoreApplication::instance(), &trimHeap);
}

} // namespace

void soon(QQmlEngine *engine)
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QTimer::singleShot(afterDeletions, application,
                           [engine = QPointer<QQmlEngine>(engine)] { releaseNow(engine); });
    }
}

} // namespace HeapRelease
