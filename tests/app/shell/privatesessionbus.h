#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryFile>

// A session bus of this test's own: the suite runs its tests side by side on one bus, and the panel's
// watcher and the media remote's name exist once per bus. Make it before anything touches the
// session bus; it points DBUS_SESSION_BUS_ADDRESS (also of child processes) at the new daemon.
class PrivateSessionBus
{
public:
    // Without activation the bus starts no service on demand: a name is there only when a test
    // claims it (the desktop's own services installed on the machine stay out).
    enum class Activation { standard, none };

    explicit PrivateSessionBus(Activation activation = Activation::standard)
    {
        QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
        if (activation == Activation::standard) {
            arguments.prepend(QStringLiteral("--session"));
        } else {
            if (!m_config.open())
                return;
            m_config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
            m_config.flush();
            arguments.prepend(QStringLiteral("--config-file=") + m_config.fileName());
        }
        m_daemon.start(QStringLiteral("dbus-daemon"), arguments);
        if (!m_daemon.waitForStarted(5000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (!m_address.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }
    ~PrivateSessionBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }

private:
    QTemporaryFile m_config;
    QProcess m_daemon;
    QString m_address;
};
