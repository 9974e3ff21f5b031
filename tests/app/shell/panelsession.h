#pragma once

// What the shell's tests start the delegate in: a session bus of the test's own, a home of its own,
// the build's icons, and the panel: a second connection to the bus ("panel") with the status-item
// watcher on it.

#include "fakewatcher.h"
#include "privatesessionbus.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <memory>

class PanelSession
{
public:
    // Starts the bus; false without a session bus to start it from (the test skips then).
    bool startBus()
    {
        m_bus = std::make_unique<PrivateSessionBus>();
        return m_bus->isRunning() && QDBusConnection::sessionBus().isConnected();
    }

    // The home, the icons and the panel with its watcher; false when the watcher could not register.
    bool startPanel()
    {
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        qputenv("PELLARIN_ICON_DIR",
                (QCoreApplication::applicationDirPath() + QStringLiteral("/../app/icons")).toUtf8());
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("panel"));
        m_watcher = std::make_unique<FakeWatcher>(panel());
        return m_watcher->start();
    }

    QDBusConnection panel() const { return QDBusConnection(QStringLiteral("panel")); }
    const FakeWatcher &watcher() const { return *m_watcher; }

private:
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<FakeWatcher> m_watcher;
};
