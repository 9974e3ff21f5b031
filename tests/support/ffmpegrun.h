#pragma once

// Running the ffmpeg command (it comes with scripts/install-deps.sh) to make test media on the spot:
// the shared steps of tests/support/streamserveraudio.h and tests/support/mediafixtures.h.

#include <QString>
#include <QStringList>
#include <string>

namespace TestSupport {

// Runs ffmpeg quietly with `arguments`, overwriting what it writes; false when it failed or had not
// finished within two minutes.
bool runFfmpeg(const QStringList &arguments);

// The bytes of the file at `path`; empty when it cannot be read.
std::string readFileBytes(const QString &path);

// ffmpeg's filter source of a 440 Hz sine of `seconds` at 44.1 kHz.
QString sineSource(double seconds);

// That sine as ffmpeg's input, taken as stereo.
QStringList sineInput(double seconds);

// The one output file ffmpeg makes from `arguments` (which end with the output's options), made
// once for the process under `key`; empty when ffmpeg failed.
std::string madeOnce(const QString &key, const QStringList &arguments);

} // namespace TestSupport
