#pragma once

// A lock on a store file that another connection holds, as another program would (a backup tool,
// a database browser), until released. Header only: the test support library links no SQLite.

#include <QString>
#include <sqlite3.h>

namespace TestSupport {

class HeldStoreLock
{
public:
    // `begin` takes the lock: "BEGIN EXCLUSIVE" refuses every read and write of others, "BEGIN
    // IMMEDIATE" their writes, and "BEGIN; SELECT count(*) FROM sqlite_master" (a reader's lock)
    // the end of their writes.
    HeldStoreLock(const QString &path, const char *begin)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_connection, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK)
            m_held = sqlite3_exec(m_connection, begin, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldStoreLock()
    {
        release();
        sqlite3_close(m_connection);
    }
    HeldStoreLock(const HeldStoreLock &) = delete;
    HeldStoreLock &operator=(const HeldStoreLock &) = delete;

    bool isHeld() const { return m_held; }
    void release()
    {
        if (m_held)
            sqlite3_exec(m_connection, "ROLLBACK", nullptr, nullptr, nullptr);
        m_held = false;
    }

private:
    sqlite3 *m_connection = nullptr;
    bool m_held = false;
};

} // namespace TestSupport
