// Pellarin: an internet radio that lives in the desktop panel.
#include "app/shell/appdelegate.h"
#include "app/shell/quitsignals.h"
#include "app/shell/rendering.h"
#include "app/shell/singleinstance.h"
#include "data/util/diagnostics.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Rendering::chooseRenderer();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pellarin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pellarin"));
    QApplication::setDesktopFileName(QStringLiteral("pellarin"));
    // The program lives in the panel: closing its window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // The diagnostic lines (requests, replies, the engines' steps) stay out of the session's journal
    // unless asked for.
    if (QApplication::arguments().contains(QStringLiteral("--verbose")))
        setDiagnosticsEnabled(true);

    SingleInstance instance;
    if (!instance.claim())
        return 0;

    QuitSignals quitSignals;
    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate,
                     [&delegate] { delegate.showPopover(); });
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
