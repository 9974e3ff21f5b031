/*
 * Reads the memory map of a process from /proc to list the shared libraries it has loaded, filters
 * such a list by name prefix, and supplies the prefixes that mark the playback engines' libraries.
 */
#include "tests/support/mappedlibraries.h"

#include <QFile>
#include <QFileInfo>

namespace TestSupport {

QStringList mappedLibraries(qint64 pid)
{
    // A pid of 0 reads this process's own map. A process that has ended or cannot be read gives an
    // empty list.
    QFile maps(pid ? QStringLiteral("/proc/%1/maps").arg(pid) : QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // A line's path is its last field and starts at its first slash, since no earlier field
        // holds one. Anonymous and bracketed mappings have no slash and are skipped.
        const qsizetype path = line.indexOf('/');
        if (path < 0)
            continue;
        const QString name = QFileInfo(QString::fromUtf8(line.mid(path))).fileName();
        // A library is mapped in several pieces, so each name is kept once. Using contains rather
        // than endsWith also keeps versioned names such as "libavformat.so.59.27.100".
        if (name.contains(QLatin1String(".so")) && !libraries.contains(name))
            libraries.append(name);
    }
    return libraries;
}

QStringList librariesNamed(const QStringList &libraries, const QStringList &prefixes)
{
    QStringList named;
    for (const QString &library : libraries) {
        for (const QString &prefix : prefixes) {
            if (library.startsWith(prefix)) {
                named.append(library);
                // Breaking here keeps a library that matches two prefixes from being added twice.
                break;
            }
        }
    }
    return named;
}

QStringList playbackLibraryPrefixes()
{
    return {QStringLiteral("libavformat"), QStringLiteral("libavcodec"),  QStringLiteral("libcurl"),
            QStringLiteral("libpulse"),    QStringLiteral("libgstreamer"), QStringLiteral("libQt6Multimedia"),
            QStringLiteral("pellarin-"),   QStringLiteral("libpellarin_audio.so"),
            QStringLiteral("libpellarin_streamplayer"), QStringLiteral("libpellarin_gstplayer")};
}

} // namespace TestSupport
