#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

// A PulseAudio server of the test's own, in a temporary folder, with one null sink ("testsink",
// made at sinkRateAsMade) as its default; its monitor source ("testsink.monitor") tells what the
// server played. While it runs, PULSE_SERVER points this process's sound clients at it.
class PrivateSoundServer
{
public:
    static constexpr int sinkRateAsMade = 44100;

    PrivateSoundServer() = default;
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    // Starts the server and waits until it answers. Empty when it runs, else why it cannot
    // (for QSKIP: pulseaudio or its tools are missing, or the server does not start here).
    QString start();
    bool isRunning() const { return m_server.state() == QProcess::Running; }

    // The environment of a process that is to use the server.
    QProcessEnvironment environment() const;
    // Runs a pulseaudio-utils command (pactl ARGUMENTS) against the server: its output, or
    // "failed".
    QByteArray control(const QStringList &arguments) const;
    // The streams playing on the server, one line each (pactl list short sink-inputs).
    QByteArray serverStreams() const { return control({"list", "short", "sink-inputs"}).trimmed(); }
    // The rate the null sink runs at now, in Hz (0 when the server does not say): sinkRateAsMade
    // until the server switches it for a stream of another rate, which it does while the sink idles.
    int sinkRate() const;

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_socket;
};

} // namespace TestSupport
