#pragma once

#include <QString>

// A desktop notification through org.freedesktop.Notifications on the session bus, where the
// desktop offers the service. Sent without waiting for an answer; a desktop without the service
// simply shows nothing.
namespace DesktopNotification {

inline const QString service = QStringLiteral("org.freedesktop.Notifications");
inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

void send(const QString &summary, const QString &body);

} // namespace DesktopNotification
