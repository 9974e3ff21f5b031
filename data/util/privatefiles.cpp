#include "data/util/privatefiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace PrivateFiles {

namespace {

// Takes from `path` what `allowed` does not give (the group's and others' access); never adds a
// permission, so a file or folder the user made read-only stays read-only.
void restrictTo(const QString &path, QFileDevice::Permissions allowed)
{
    // The "user" bits say what this process may do; only the owner's, group's and others' are modes.
    const QFileDevice::Permissions current =
        QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    const QFileDevice::Permissions restricted = current & allowed;
    if (restricted != current)
        QFile::setPermissions(path, restricted);
}

} // namespace

bool makeFolder(const QString &path)
{
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString existing = folder; !QFileInfo::exists(existing);
         existing = QFileInfo(existing).absolutePath()) {
        if (existing == QFileInfo(existing).absolutePath())
            break; // the root: nothing above it to make
        missing.prepend(existing);
    }
    if (missing.isEmpty())
        restrictTo(folder, folderPermissions);
    for (const QString &each : std::as_const(missing)) {
        // Made with its final mode, so it is never open to others, not even for a moment.
        if (!QDir().mkdir(each, folderPermissions) && !QFileInfo(each).isDir())
            return false;
    }
    return QFileInfo(folder).isDir();
}

void tightenFile(const QString &path)
{
    const QFileInfo file(path);
    if (file.isFile() && !file.isSymLink())
        restrictTo(path, filePermissions);
}

void tightenTree(const QString &path)
{
    const QFileInfo top(path);
    if (!top.isDir() || top.isSymLink())
        return;
    restrictTo(path, folderPermissions);
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        if (entry.isSymLink())
            continue;
        if (entry.isDir())
            restrictTo(entry.filePath(), folderPermissions);
        else if (entry.isFile())
            restrictTo(entry.filePath(), filePermissions);
    }
}

} // namespace PrivateFiles
