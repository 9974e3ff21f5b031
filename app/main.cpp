// Pellarin: an internet radio that lives in the desktop panel.
#include "app/shell/appdelegate.h"
#include "app/shell/programend.h"
#include "app/shell/quitsignals.h"
#include "app/shell/rendering.h"
#include "app/shell/singleinstance.h"
#include "app/shell/trayfallback.h"
#include "data/util/boundedoutput.h"
#include "data/util/diagnostics.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // Before anything can print: Qt's own warnings are held to the same limits as ours.
    BoundedOutput::install();
    Rendering::chooseRenderer();
    // A QApplication (Qt Widgets) only where the tray fallback needs one.
    const std::unique_ptr<QGuiApplication> application = TrayFallback::makeApplication(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("pellarin"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Pellarin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pellarin"));
    // The program lives in the panel: closing its window never ends it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The diagnostic lines (requests, replies, the engines' steps) stay out of the session's journal
    // unless asked for.
    if (QGuiApplication::arguments().contains(QStringLiteral("--verbose")))
        setDiagnosticsEnabled(true);

    SingleInstance instance;
    if (!instance.claim())
        return 0;

    QuitSignals quitSignals;
    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate,
                     [&delegate] { delegate.showPopover(); });
    delegate.applicationDidFinishLaunching();
    return ProgramEnd::finish(QGuiApplication::exec());
}
