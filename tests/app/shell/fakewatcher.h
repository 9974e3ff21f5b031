/*
 * Stands in for the panel's status-item watcher on a given D-Bus connection. start() exports this
 * object's slots and properties and then claims the watcher name. stop() releases both in the
 * reverse order, and the destructor calls it. Each item that calls RegisterStatusNotifierItem is
 * kept in `registered`.
 */
#pragma once

#include "platform/statusitem/statusnotifieritem.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

// The panel's side: "org.kde.StatusNotifierWatcher" keeping the items that register.
class FakeWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)

public:
    explicit FakeWatcher(const QDBusConnection &connection)
        : m_connection(connection)
    {}
    ~FakeWatcher() override { stop(); }

    bool start()
    {
        // The && short-circuits, so the service name is claimed only after the object is exported.
        // A false return means either step failed.
        return m_connection.registerObject(StatusNotifierItem::watcherPath, this,
                                           QDBusConnection::ExportAllSlots |
                                               QDBusConnection::ExportAllProperties) &&
               m_connection.registerService(StatusNotifierItem::watcherService);
    }
    void stop()
    {
        m_connection.unregisterService(StatusNotifierItem::watcherService);
        m_connection.unregisterObject(StatusNotifierItem::watcherPath);
    }
    // Always true, so registering items find a host present.
    bool isHostRegistered() const { return true; }

    QStringList registered;

public slots:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        // message.service() is the caller's unique bus name, so each entry reads
        // "argument@sender".
        registered.append(service + QLatin1Char('@') + message.service());
    }

private:
    QDBusConnection m_connection;
};
