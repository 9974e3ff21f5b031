/*
 * Gives tests a private home and a way to rerun themselves. IsolatedHome points this process's XDG
 * folders into its own temporary folder. programEnvironment builds the equivalent settings for a
 * child process. failureOfChildRun starts this same test executable under such an environment and
 * reports how it ended. settle drains queued event-loop work.
 */
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace TestSupport {

// m_dir is created before this body runs. So the three subfolders always sit under a fresh
// temporary folder that is removed with the object.
IsolatedHome::IsolatedHome()
{
    QDir(m_dir.path()).mkpath("config");
    QDir(m_dir.path()).mkpath("data");
    QDir(m_dir.path()).mkpath("cache");
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    // The cache folder has no accessor, so its path is built here. The child environment uses the
    // same "/cache" suffix.
    qputenv("XDG_CACHE_HOME", (m_dir.path() + "/cache").toUtf8());
}

QString IsolatedHome::configHome() const
{
    return m_dir.path() + "/config";
}

QString IsolatedHome::dataHome() const
{
    return m_dir.path() + "/data";
}

QProcessEnvironment programEnvironment(const QString &home, const QString &dataHome, const QUrl &backendUrl)
{
    // The child starts from this process's environment, so PATH and the like carry over, and only
    // the keys below are replaced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PELLARIN_AUDIO_OUTPUT"), QStringLiteral("null"));
    environment.insert(QStringLiteral("PELLARIN_KEYCHAIN"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("PELLARIN_BACKEND_URL"), backendUrl.toString());
    return environment;
}

QString failureOfChildRun(const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        // The second wait lets the killed process finish before the QProcess is destroyed.
        child.waitForFinished();
        return QStringLiteral("the child did not end within %1 ms").arg(timeoutMs);
    }
    // Only the last 2000 bytes of standard error are kept, enough for the end of a crash report.
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError().right(2000));
    // The exit status is checked first, because after a crash the exit code means nothing.
    if (child.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("crashed:\n") + errors;
    if (child.exitCode() != 0)
        return QStringLiteral("exit code %1:\n").arg(child.exitCode()) + errors;
    return {};
}

QString sourceDir()
{
    return qEnvironmentVariable("PELLARIN_TEST_SOURCE_DIR");
}

void settle(int turns)
{
    // Each turn runs what the previous turn posted. With the default of 10, a chain of work
    // queuing work can go at most ten steps deep.
    for (int turn = 0; turn < turns; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace TestSupport
