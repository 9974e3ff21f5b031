/*
 * Runs a private PulseAudio daemon whose home and runtime paths lie in a temporary folder, reached
 * through a unix socket there and driven by pactl. start() comes first: it launches the daemon
 * with a null sink, polls until the socket answers, makes the sink the default and points
 * PULSE_SERVER at it. control() starts a new pactl for each call with the same environment, so
 * every query goes to this server. The destructor stops the daemon and clears PULSE_SERVER.
 */
#include "tests/support/privatesoundserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

namespace TestSupport {

PrivateSoundServer::~PrivateSoundServer()
{
    // The daemon is asked to terminate first; it is killed only if it has not ended within ten
    // seconds.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }
    // The variable is cleared because the socket's folder goes with m_dir once this destructor
    // ends.
    qunsetenv("PULSE_SERVER");
}

QString PrivateSoundServer::start()
{
    for (const char *tool : {"pulseaudio", "pactl", "parec"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(tool);
    }
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder for the sound server");
    // HOME and the runtime paths point into these folders, so the daemon's files stay inside the
    // temporary folder.
    QDir(m_dir.path()).mkpath("home");
    QDir(m_dir.path()).mkpath("run");
    m_socket = m_dir.filePath("pulse.sock");
    m_server.setProcessEnvironment(environment());
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start("pulseaudio",
                   {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                    "--log-level=error", "-L",
                    "module-native-protocol-unix socket=" + m_socket + " auth-anonymous=1", "-L",
                    QStringLiteral("module-null-sink sink_name=testsink rate=%1").arg(sinkRateAsMade)});
    if (!m_server.waitForStarted(10000))
        return QStringLiteral("pulseaudio does not start: ") + m_server.errorString();
    const QDeadlineTimer deadline(15000);
    // The loop waits for the socket to answer rather than for the process to start, polling every
    // 50 ms. It gives up if the daemon exits or 15 s pass.
    while (control({"info"}) == "failed") {
        if (m_server.state() == QProcess::NotRunning || deadline.hasExpired())
            return QStringLiteral("pulseaudio does not run here (no answer on its socket)");
        QThread::msleep(50);
    }
    if (control({"set-default-sink", "testsink"}) == "failed")
        return QStringLiteral("the sound server has no null sink");
    // This is set only once the server answers, so this process's clients never look for a socket
    // that does not exist yet.
    qputenv("PULSE_SERVER", ("unix:" + m_socket).toUtf8());
    return {};
}

QProcessEnvironment PrivateSoundServer::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_dir.filePath("home"));
    environment.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
    environment.insert("PULSE_RUNTIME_PATH", m_dir.filePath("run"));
    environment.insert("PULSE_SERVER", "unix:" + m_socket);
    return environment;
}

int PrivateSoundServer::sinkRate() const
{
    // "0	testsink	module-null-sink.c	s16le 2ch 44100Hz	IDLE"
    for (const QByteArray &line : control({"list", "short", "sinks"}).split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 4 || fields[1] != "testsink")
            continue;
        // The rate is the last word of the fourth field: "s16le 2ch 44100Hz" gives "44100Hz", and
        // so 44100.
        const QByteArray rate = fields[3].split(' ').last();
        return rate.endsWith("Hz") ? rate.chopped(2).toInt() : 0;
    }
    return 0;
}

QByteArray PrivateSoundServer::control(const QStringList &arguments) const
{
    QProcess pactl;
    pactl.setProcessEnvironment(environment());
    pactl.start("pactl", arguments);
    pactl.waitForFinished(10000);
    // A pactl that crashes or exits non-zero gives "failed", which start() tests for.
    return pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0 ? pactl.readAllStandardOutput()
                                                                               : QByteArray("failed");
}

} // namespace TestSupport
