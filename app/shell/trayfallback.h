#pragma once

#include "app/shell/clickrouting.h"

#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

class QGuiApplication;

// The tray icon where no status-item watcher runs: Qt Widgets' QSystemTrayIcon, which needs a
// QApplication. Both live in a module of their own (app/modules/pellarin-tray.so, from
// app/traymodule/), loaded only then, so the program on a panel with a watcher maps no Qt Widgets.
class TrayFallbackIcon
{
public:
    // A click on the icon and where to open the popover (null when the tray does not say).
    using Clicked = std::function<void(Shell::TrayClick click, QPoint anchor)>;

    virtual ~TrayFallbackIcon() = default;

    virtual void setToolTip(const QString &text) = 0;
    virtual void setIconFile(const QString &file) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

namespace TrayFallback {

// Whether a status-item watcher runs on the session bus, asked before the application exists.
bool statusWatcherRuns();
// The program's application: a QGuiApplication where a watcher runs, else the module's
// QApplication, so the fallback can be made (a QGuiApplication when the module is missing).
std::unique_ptr<QGuiApplication> makeApplication(int &argc, char **argv);
// The tray icon, or null when the application is no QApplication, the module is missing or the
// desktop has no tray.
std::unique_ptr<TrayFallbackIcon> makeIcon(TrayFallbackIcon::Clicked clicked);

} // namespace TrayFallback
