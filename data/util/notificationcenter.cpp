/*
 * Keeps one process-wide notifier on the application's thread and emits its signal there, either
 * directly or through the event queue.
 */
#include "data/util/notificationcenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

NotificationCenter &NotificationCenter::shared()
{
    // Created once and never deleted; it is moved to the application's thread only if the
    // application already exists on first use.
    static auto *center = [] {
        auto *created = new NotificationCenter;
        if (auto *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *center;
}

void NotificationCenter::post(const QString &name)
{
    if (QThread::currentThread() == thread()) {
        emit posted(name);
        return;
    }
    // The name is copied into the queued lambda, so the caller's string may go away first.
    QMetaObject::invokeMethod(this, [this, name] { emit posted(name); }, Qt::QueuedConnection);
}
