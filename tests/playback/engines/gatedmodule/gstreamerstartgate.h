#pragma once

// Holds GStreamer's start (gst_init) for as long as a test wants, in a process started with
// environment() added to its own: its registry file does not exist yet, so GStreamer scans its
// plugins through its plugin scanner, and the scanner named here first makes waitingFile() and waits
// until open() is called (or the gate goes), then runs the real scanner. GStreamer waits for its
// scanner without a time limit. The real scanner's place comes from the build
// (PELLARIN_TEST_GST_PLUGIN_SCANNER).

#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

class GStreamerStartGate
{
public:
    GStreamerStartGate()
    {
        QFile scanner(scannerPath());
        if (!scanner.open(QIODevice::WriteOnly))
            return;
        scanner.write(QStringLiteral("#!/bin/sh\n"
                                     ": > '%1'\n"
                                     "while [ ! -e '%2' ] && [ -d '%3' ]; do sleep 0.02; done\n"
                                     "exec '%4' \"$@\"\n")
                          .arg(waitingFile(), gateFile(), m_folder.path(),
                               QStringLiteral(PELLARIN_TEST_GST_PLUGIN_SCANNER))
                          .toUtf8());
        scanner.close();
        scanner.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    ~GStreamerStartGate() { open(); }

    GStreamerStartGate(const GStreamerStartGate &) = delete;
    GStreamerStartGate &operator=(const GStreamerStartGate &) = delete;

    // Adds to `environment` what holds the start of GStreamer in the process it is given to.
    void addTo(QProcessEnvironment &environment) const
    {
        environment.insert(QStringLiteral("GST_REGISTRY"), m_folder.filePath(QStringLiteral("registry.bin")));
        environment.insert(QStringLiteral("GST_REGISTRY_FORK"), QStringLiteral("yes"));
        environment.insert(QStringLiteral("GST_PLUGIN_SCANNER_1_0"), scannerPath());
    }

    // Exists once GStreamer's start stands at the gate.
    QString waitingFile() const { return m_folder.filePath(QStringLiteral("scan.waiting")); }
    QString gateFile() const { return m_folder.filePath(QStringLiteral("scan.open")); }

    void open() const { QFile(gateFile()).open(QIODevice::WriteOnly); }

private:
    QString scannerPath() const { return m_folder.filePath(QStringLiteral("gated-plugin-scanner")); }

    QTemporaryDir m_folder;
};
