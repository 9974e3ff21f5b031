#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

// The program's modules: shared libraries loaded when what they hold is first needed (the playback
// engines, the video layer of the animated artwork), so the program at rest maps none of their
// libraries. A module is the file "<name>.so", looked for in order in $PELLARIN_MODULE_DIR, in
// "modules" next to the program, in "../lib/pellarin" next to it (an installed program) and in the
// build's module folder (for tests and tools run from the build).
namespace ModuleLibrary {

QStringList searchPath();
// The module's file, or empty when no folder of the search path has it.
QString locate(const QString &name);
// Loads module `name` once (it stays loaded); whether it is loaded. Any thread: a module with
// many libraries under it takes a while, which the caller may spend elsewhere.
bool load(const QString &name);
// Loads module `name` and returns its function `symbol`, or nullptr, with a diagnostic, when the
// module or the function is missing.
QFunctionPointer resolve(const QString &name, const char *symbol);

} // namespace ModuleLibrary
