/*
 * Mounts a size-limited tmpfs on a private temporary folder so a test can run out of space, get
 * the space back, or see the disk go read-only. The constructor records a reason in m_error
 * instead of mounting when the folder is missing, the process is not root, or mount fails.
 * Remounting and unmounting happen only once m_mounted is set, while fill and freeSpace act on the
 * folder either way. Filling and freeing both go through the same filler file.
 */
#include "tests/support/smallfilesystem.h"

#include <QByteArray>
#include <QFile>
#include <QStorageInfo>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace TestSupport {

namespace {
const char *const kFillerName = "/.filler";
}

SmallFileSystem::SmallFileSystem(int kibibytes)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    if (geteuid() != 0) {
        m_error = QStringLiteral("mounting a small file system needs root");
        return;
    }
    // For 64 this gives "size=64k,mode=0700", which caps the tmpfs size and limits the mount to
    // its owner.
    const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0700";
    if (mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_error = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // MNT_DETACH detaches the mount lazily, so unmounting succeeds even while files in it are
    // still open; the QTemporaryDir member is destroyed after this body.
    if (m_mounted)
        umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

void SmallFileSystem::fill(qint64 leaving)
{
    QFile filler(m_dir.path() + QLatin1String(kFillerName));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    // With leaving > 0 there is one write of available minus leaving bytes, and nothing is written
    // when the room is already no more than leaving.
    if (leaving > 0) {
        const qint64 available = QStorageInfo(m_dir.path()).bytesAvailable();
        if (available > leaving)
            filler.write(QByteArray(available - leaving, 'x'));
        return;
    }
    // Otherwise 4096-byte blocks are written until one comes back short, so all that remains is a
    // partial block.
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    // The last partial block: byte by byte until nothing more fits.
    while (filler.write("x", 1) == 1) {
    }
}

bool SmallFileSystem::makeReadOnly()
{
    // The remount keeps the same tmpfs and its contents; the result is false when nothing is
    // mounted or the remount fails.
    return m_mounted && mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                              MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool SmallFileSystem::makeWritable()
{
    return m_mounted &&
           mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_REMOUNT, nullptr) == 0;
}

void SmallFileSystem::freeSpace()
{
    QFile::remove(m_dir.path() + QLatin1String(kFillerName));
}

} // namespace TestSupport
