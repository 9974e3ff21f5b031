#include "data/store/storefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StoreFiles {

namespace {

constexpr const char *journalSuffixes[] = {"-journal", "-wal", "-shm"};

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The name "<store>.corrupt-<time>" that the file at `storePath` has already, from a start that
// kept it aside and was cut short before the new store took its place; empty when it has none.
QString asideNameItHas(const QString &storePath)
{
    struct stat store = {};
    if (::stat(encoded(storePath).constData(), &store) != 0 || !S_ISREG(store.st_mode))
        return {};
    const QFileInfo info(storePath);
    const QDir folder = info.absoluteDir();
    for (const QString &name :
         folder.entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files | QDir::System)) {
        const QString candidate = folder.filePath(name);
        struct stat kept = {};
        if (::stat(encoded(candidate).constData(), &kept) == 0 && kept.st_dev == store.st_dev &&
            kept.st_ino == store.st_ino)
            return candidate;
    }
    return {};
}

// Gives the file `from` the second name `to`; where the disk has no second names, `to` becomes a
// copy of it, written whole before it gets its name.
StoreResult<void> linkOrCopy(const QString &from, const QString &to)
{
    if (::link(encoded(from).constData(), encoded(to).constData()) == 0)
        return {};
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    if (QFile::copy(from, part) && ::rename(encoded(part).constData(), encoded(to).constData()) == 0)
        return {};
    const QString error = systemError();
    QFile::remove(part);
    return StoreError(QStringLiteral("Cannot keep %1 as %2: %3").arg(from, to, error),
                      StoreError::Kind::notWritable);
}

// SQLite opens the journal, or the write-ahead log, of a store it reads whenever one is there; the
// shared-memory file only in write-ahead mode, which the program's stores never use. A folder in
// the place of either fails every read of the store for as long as it stands there.
bool opensAsJournal(const char *suffix)
{
    return std::strcmp(suffix, "-journal") == 0 || std::strcmp(suffix, "-wal") == 0;
}

void syncFolderOf(const QString &path)
{
    const int folder = ::open(encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace

QString notAFile(const QString &path)
{
    struct stat status = {};
    if (::stat(encoded(path).constData(), &status) != 0)
        return {};
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISSOCK(status.st_mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return QStringLiteral("a device");
    return {};
}

QString notAFileAmongStoreFiles(const QString &storePath)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString path = storePath + QLatin1String(suffix);
        QString what = notAFile(path);
        if (what.isEmpty() && opensAsJournal(suffix) && QFileInfo(path).isDir())
            what = QStringLiteral("a folder");
        if (!what.isEmpty())
            return QStringLiteral("%1 is %2").arg(path, what);
    }
    return {};
}

bool isReadOnlyFile(const QString &path)
{
    struct stat status = {};
    return ::stat(encoded(path).constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & S_IWUSR) == 0;
}

QString buildingPath(const QString &storePath)
{
    return storePath + QStringLiteral(".new");
}

void removeWithJournals(const QString &path)
{
    QFile::remove(path);
    for (const char *suffix : journalSuffixes)
        QFile::remove(path + QLatin1String(suffix));
}

void removeLeftovers(const QString &storePath)
{
    removeWithJournals(buildingPath(storePath));
}

StoreResult<QString> keepAside(const QString &storePath)
{
    const QFileInfo info(storePath);
    if (!info.exists() && !info.isSymLink())
        return QString();
    QString aside = info.isFile() ? asideNameItHas(storePath) : QString();
    if (aside.isEmpty()) {
        aside = storePath + QStringLiteral(".corrupt-") +
                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
        if (info.isFile()) {
            StoreResult<void> kept = linkOrCopy(storePath, aside);
            if (!kept)
                return kept.error();
        } else if (::rename(encoded(storePath).constData(), encoded(aside).constData()) != 0) {
            return StoreError(QStringLiteral("Cannot move %1 aside: %2").arg(storePath, systemError()),
                              StoreError::Kind::notWritable);
        }
    }
    // The journals go along: SQLite would take them for the new store's.
    for (const char *suffix : journalSuffixes) {
        const QString journal = storePath + QLatin1String(suffix);
        if (QFileInfo::exists(journal))
            ::rename(encoded(journal).constData(), encoded(aside + QLatin1String(suffix)).constData());
    }
    syncFolderOf(storePath);
    return aside;
}

StoreResult<void> replaceFile(const QString &from, const QString &to)
{
    // Journal files left by the old file belong to it alone: SQLite would take them for the new
    // one's. Its content is in the new file or kept aside, so they hold nothing that is lost.
    for (const char *suffix : journalSuffixes)
        QFile::remove(to + QLatin1String(suffix));
    if (::rename(encoded(from).constData(), encoded(to).constData()) != 0)
        return StoreError(QStringLiteral("Cannot put %1 in place of %2: %3").arg(from, to, systemError()),
                          StoreError::Kind::notWritable);
    // The new name is kept on the disk too, not only in the cache.
    syncFolderOf(to);
    return {};
}

} // namespace StoreFiles
