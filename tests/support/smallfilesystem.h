#pragma once

#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

// A file system of a few KiB (tmpfs) mounted on a temporary folder, so a test can run the code
// under test out of disk space. Mounting needs root (CI runs as root); elsewhere isMounted() is
// false and the test should skip.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(int kibibytes = 64);
    ~SmallFileSystem();

    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    // Why it could not be mounted, for a QSKIP message.
    QString whyNotMounted() const { return m_error; }

    // Takes up every free byte with a filler file, or all but `leaving` of them; freeSpace()
    // makes the room again.
    void fill(qint64 leaving = 0);
    void freeSpace();
    // Remounts it read-only, as a disk that went read-only under a running system.
    bool makeReadOnly();
    // Remounts it writable again.
    bool makeWritable();

private:
    QTemporaryDir m_dir;
    QString m_error;
    bool m_mounted = false;
};

} // namespace TestSupport
