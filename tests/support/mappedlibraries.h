#pragma once

#include <QStringList>
#include <QtGlobal>

namespace TestSupport {

// The file names of the shared libraries the process `pid` (0: this one) has mapped
// ("libavformat.so.59.27.100"), from /proc/<pid>/maps.
QStringList mappedLibraries(qint64 pid = 0);

// Those of `libraries` whose names start with one of `prefixes` ("libavformat", "libgstreamer").
QStringList librariesNamed(const QStringList &libraries, const QStringList &prefixes);

// What the playback engines and the animated artwork's video bring along, which the program at
// rest leaves unmapped: FFmpeg, libcurl, PulseAudio, GStreamer, Qt Multimedia, the modules and
// our own libraries under the engines.
QStringList playbackLibraryPrefixes();

} // namespace TestSupport
