#include "app/shell/trayfallback.h"

#include "platform/statusitem/statusnotifieritem.h"
#include "playback/core/modulelibrary.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <dlfcn.h>

namespace {

const QString trayModule = QStringLiteral("pellarin-tray");

// libdbus's error record, as its header declares it.
struct DBusErrorRecord
{
    const char *name;
    const char *message;
    unsigned int dummy1 : 1;
    unsigned int dummy2 : 1;
    unsigned int dummy3 : 1;
    unsigned int dummy4 : 1;
    unsigned int dummy5 : 1;
    void *padding1;
};

template<typename Function>
Function dbusFunction(void *library, const char *name)
{
    return reinterpret_cast<Function>(dlsym(library, name));
}

} // namespace

namespace TrayFallback {

bool statusWatcherRuns()
{
    // QtDBus needs the application first; libdbus, which QtDBus loads at run time too, does not.
    void *dbus = dlopen("libdbus-1.so.3", RTLD_LAZY | RTLD_LOCAL);
    if (!dbus)
        return false;
    const auto errorInit = dbusFunction<void (*)(DBusErrorRecord *)>(dbus, "dbus_error_init");
    const auto errorFree = dbusFunction<void (*)(DBusErrorRecord *)>(dbus, "dbus_error_free");
    const auto busGetPrivate = dbusFunction<void *(*)(int, DBusErrorRecord *)>(dbus, "dbus_bus_get_private");
    const auto nameHasOwner =
        dbusFunction<unsigned int (*)(void *, const char *, DBusErrorRecord *)>(dbus, "dbus_bus_name_has_owner");
    const auto connectionClose = dbusFunction<void (*)(void *)>(dbus, "dbus_connection_close");
    const auto connectionUnref = dbusFunction<void (*)(void *)>(dbus, "dbus_connection_unref");
    if (!errorInit || !errorFree || !busGetPrivate || !nameHasOwner || !connectionClose || !connectionUnref)
        return false;

    DBusErrorRecord error{};
    errorInit(&error);
    constexpr int sessionBus = 0; // DBUS_BUS_SESSION
    bool runs = false;
    if (void *connection = busGetPrivate(sessionBus, &error)) {
        runs = nameHasOwner(connection, StatusNotifierItem::watcherService.toLatin1().constData(), &error) != 0;
        connectionClose(connection);
        connectionUnref(connection);
    }
    errorFree(&error);
    return runs;
}

std::unique_ptr<QGuiApplication> makeApplication(int &argc, char **argv)
{
    if (!statusWatcherRuns()) {
        using MakeApplication = QGuiApplication *(*)(int &, char **);
        if (const auto make = reinterpret_cast<MakeApplication>(
                ModuleLibrary::resolve(trayModule, "pellarinTrayApplication")))
            return std::unique_ptr<QGuiApplication>(make(argc, argv));
    }
    return std::make_unique<QGuiApplication>(argc, argv);
}

std::unique_ptr<TrayFallbackIcon> makeIcon(TrayFallbackIcon::Clicked clicked)
{
    if (!QCoreApplication::instance() || !QCoreApplication::instance()->inherits("QApplication"))
        return nullptr;
    using MakeIcon = TrayFallbackIcon *(*)(TrayFallbackIcon::Clicked *);
    const auto make = reinterpret_cast<MakeIcon>(ModuleLibrary::resolve(trayModule, "pellarinTrayIcon"));
    return std::unique_ptr<TrayFallbackIcon>(make ? make(&clicked) : nullptr);
}

} // namespace TrayFallback
