#include "tests/support/otherprogramlock.h"

#include <QStandardPaths>
#include <QStringList>

namespace TestSupport {

namespace {

// Runs the statements given after the store's path in one connection, says "held", and waits for a
// line (or the end of its input) to roll back, close and say "released".
const char *const holdingScript = R"(
import sqlite3, sys
connection = sqlite3.connect(sys.argv[1], isolation_level=None)
for statement in sys.argv[2:]:
    connection.execute(statement).fetchall()
print("held", flush=True)
sys.stdin.readline()
connection.execute("ROLLBACK")
connection.close()
print("released", flush=True)
)";

QStringList statementsOf(OtherProgramLock::Kind kind)
{
    if (kind == OtherProgramLock::Kind::exclusive)
        return {QStringLiteral("BEGIN EXCLUSIVE")};
    return {QStringLiteral("BEGIN"), QStringLiteral("SELECT count(*) FROM sqlite_master")};
}

// Long enough for a loaded machine to start python3; the lock's timing never depends on it.
constexpr int processWaitMs = 60000;

} // namespace

OtherProgramLock::OtherProgramLock(const QString &storePath, Kind kind)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        m_failure = QStringLiteral("python3 is not installed");
        return;
    }
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(python, QStringList{QStringLiteral("-c"), QString::fromUtf8(holdingScript), storePath} +
                                statementsOf(kind));
    m_held = nextLine() == QLatin1String("held");
    if (!m_held) {
        m_process.waitForFinished(processWaitMs);
        m_failure = QString::fromUtf8(m_process.readAllStandardError());
    }
}

OtherProgramLock::~OtherProgramLock()
{
    release();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(processWaitMs);
    }
}

bool OtherProgramLock::release()
{
    if (!m_held)
        return m_process.state() == QProcess::NotRunning;
    m_held = false;
    m_process.write("\n");
    m_process.closeWriteChannel();
    const bool released = nextLine() == QLatin1String("released");
    return m_process.waitForFinished(processWaitMs) && released;
}

QString OtherProgramLock::nextLine()
{
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(processWaitMs))
            return m_process.canReadLine() ? QString::fromUtf8(m_process.readLine()).trimmed() : QString();
    }
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

} // namespace TestSupport
