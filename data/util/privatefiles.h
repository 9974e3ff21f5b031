#pragma once

#include <QFileDevice>
#include <QString>

// Files and folders that only the user may read (the settings file, the store, the own stations'
// logos), whatever the umask: folders 0700, files 0600. An existing one is tightened: the group's
// and others' access is taken away, and nothing is added (a file the user made read-only stays so).
namespace PrivateFiles {

inline constexpr QFileDevice::Permissions folderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
inline constexpr QFileDevice::Permissions filePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Makes the folder `path` and every missing folder above it, each 0700; a `path` that exists
// already is tightened (to 0700 at most). False when the folder is not there afterwards.
bool makeFolder(const QString &path);

// Restricts a file that exists to the user (0600 at most); a missing file is left missing.
void tightenFile(const QString &path);

// Tightens a folder of the program's own and everything below it: folders 0700, files 0600 at most.
// Symbolic links are neither followed nor changed.
void tightenTree(const QString &path);

} // namespace PrivateFiles
