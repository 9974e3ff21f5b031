#pragma once

#include <QProcess>
#include <QString>

namespace TestSupport {

// A lock on a store file that another process holds, as a backup tool or a database browser would:
// python3's sqlite3 takes it, and the constructor returns once that process says it holds it;
// release() returns once the process has let go of it and ended. Nothing waits on a clock.
class OtherProgramLock
{
public:
    enum class Kind {
        exclusive, // BEGIN EXCLUSIVE: no other connection reads or writes the store
        reader,    // a read transaction left open: others read, but no write of theirs ends
    };

    OtherProgramLock(const QString &storePath, Kind kind);
    ~OtherProgramLock();
    OtherProgramLock(const OtherProgramLock &) = delete;
    OtherProgramLock &operator=(const OtherProgramLock &) = delete;

    bool isHeld() const { return m_held; }
    // What the process said when it did not take the lock, for a failure's text.
    QString failure() const { return m_failure; }
    // True once the process has ended, the lock with it.
    bool release();

private:
    // Waits for the process's next line on standard output; empty when it ended first.
    QString nextLine();

    QProcess m_process;
    bool m_held = false;
    QString m_failure;
};

} // namespace TestSupport
