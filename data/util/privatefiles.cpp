#include "data/util/privatefiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace PrivateFiles {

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
        QFile::setPermissions(folder, folderPermissions);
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
        QFile::setPermissions(path, filePermissions);
}

void tightenTree(const QString &path)
{
    const QFileInfo top(path);
    if (!top.isDir() || top.isSymLink())
        return;
    QFile::setPermissions(path, folderPermissions);
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        if (entry.isSymLink())
            continue;
        if (entry.isDir())
            QFile::setPermissions(entry.filePath(), folderPermissions);
        else if (entry.isFile())
            QFile::setPermissions(entry.filePath(), filePermissions);
    }
}

} // namespace PrivateFiles
