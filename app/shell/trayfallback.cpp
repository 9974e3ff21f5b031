/*
 * Chooses between two applications and tray icons: statusWatcherRuns asks the session bus through
 * libdbus before any application exists, makeApplication uses the answer to take the tray module's
 * QApplication or a plain QGuiApplication, and makeIcon makes the Qt Widgets icon only when the
 * application is a QApplication. Both module functions are looked up by name, and a failed lookup
 * falls back to a QGuiApplication or to no icon.
 */
#include "app/shell/trayfallback.h"

#include "platform/statusitem/statusnotifieritem.h"
#include "playback/core/modulelibrary.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <dbus/dbus.h>

namespace {

const QString trayModule = QStringLiteral("pellarin-tray");

} // namespace

namespace TrayFallback {

bool statusWatcherRuns()
{
    // QtDBus needs the application first; libdbus, under QtDBus, does not.
    DBusError error;
    dbus_error_init(&error);
    bool runs = false;
    // A private connection, which must be closed before its last reference goes; the shared
    // session connection is left alone.
    if (DBusConnection *connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error)) {
        // Any bus error leaves runs false, so the fallback is chosen.
        runs = dbus_bus_name_has_owner(connection, StatusNotifierItem::watcherService.toLatin1().constData(),
                                       &error) != 0;
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    dbus_error_free(&error);
    return runs;
}

std::unique_ptr<QGuiApplication> makeApplication(int &argc, char **argv)
{
    if (!statusWatcherRuns()) {
        using MakeApplication = QGuiApplication *(*)(int &, char **);
        // The pointer type must match pellarinTrayApplication in the module exactly; a missing
        // module or symbol falls through to a QGuiApplication.
        if (const auto make = reinterpret_cast<MakeApplication>(
                ModuleLibrary::resolve(trayModule, "pellarinTrayApplication")))
            return std::unique_ptr<QGuiApplication>(make(argc, argv));
    }
    return std::make_unique<QGuiApplication>(argc, argv);
}

std::unique_ptr<TrayFallbackIcon> makeIcon(TrayFallbackIcon::Clicked clicked)
{
    // Tested by class name, so this file needs no QApplication type.
    if (!QCoreApplication::instance() || !QCoreApplication::instance()->inherits("QApplication"))
        return nullptr;
    using MakeIcon = TrayFallbackIcon *(*)(TrayFallbackIcon::Clicked *);
    const auto make = reinterpret_cast<MakeIcon>(ModuleLibrary::resolve(trayModule, "pellarinTrayIcon"));
    // The module copies the callback before returning, so passing this local's address is enough.
    return std::unique_ptr<TrayFallbackIcon>(make ? make(&clicked) : nullptr);
}

} // namespace TrayFallback
