/*
 * Sends a desktop notification as a one-way Notify call on the session bus.
 */
#include "app/shell/desktopnotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace DesktopNotification {

void send(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus, the notification is dropped silently.
    if (!bus.isConnected())
        return;
    // The interface shares the service's name, so `service` is both destination and interface;
    // replaces_id 0 asks for a new notification and timeout -1 leaves expiry to the server.
    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    notify << QStringLiteral("Pellarin") << uint(0) << QStringLiteral("pellarin") << summary << body
           << QStringList() << QVariantMap() << int(-1);
    bus.send(notify);
}

} // namespace DesktopNotification
