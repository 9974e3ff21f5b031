#pragma once

#include <QStringList>

namespace TestSupport {

// The file names of the shared libraries this process has mapped ("libavformat.so.59.27.100"),
// from /proc/self/maps.
QStringList mappedLibraries();

// Those of `libraries` whose names start with one of `prefixes` ("libavformat", "libgstreamer").
QStringList librariesNamed(const QStringList &libraries, const QStringList &prefixes);

// What the playback engines and the animated artwork's video bring along, which the program at
// rest leaves unmapped: FFmpeg, libcurl, PulseAudio, GStreamer, Qt Multimedia and the modules.
QStringList playbackLibraryPrefixes();

} // namespace TestSupport
