#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class QObject;

// The program's modules: shared libraries loaded when what they hold is first needed (the playback
// engines, the video layer of the animated artwork), so the program at rest maps none of their
// libraries. A module is the file "<name>.so", looked for in order in $PELLARIN_MODULE_DIR, in
// "modules" next to the program, in "../lib/pellarin" next to it (an installed program) and in the
// build's module folder (for tests and tools run from the build).
namespace ModuleLibrary {

// A module may export a set-up function of this name: the thread that loads the module calls it
// right after the load, for the work the module would otherwise do at its first use on the main
// thread (the media-player engine starts GStreamer there, which builds its registry of plugins when
// there is none yet: seconds on a busy machine). It returns whether the module is ready, and else
// puts why not in `failure`: the load then fails with a warning that says so. Two loads of one
// module at once both call it, so it does its work once.
extern "C" {
using ModuleSetUp = bool (*)(QString *failure);
}
inline constexpr char moduleSetUpName[] = "pellarinModuleSetUp";

// How long the application's quit waits for the load under way: a load cannot be broken off, and
// one from a file system that does not answer never returns.
inline constexpr std::chrono::milliseconds quitWaitForLoad{3000};

QStringList searchPath();
// The module's file, or empty when no folder of the search path has it.
QString locate(const QString &name);
// Loads module `name` once (it stays loaded); whether it is loaded. A module with many libraries
// under it takes a while, and the system loader holds its own lock for the whole load, its static
// constructors included: every other load, every function look-up and every first use of a
// per-thread object with a destructor, on any thread, waits for it. So loads run one at a time, and
// load() and resolve() belong on loading threads and at start; after start the main thread uses
// loadInBackground() and does nothing itself that takes the loader's lock. The program's own lock
// guards only the record of loaded modules; two threads loading the same module at once both
// succeed with the one module. A module that is missing, whose file is not whole (ModuleFile) or
// that does not load is a warning that names it (and the folders searched).
bool load(const QString &name);
// Loads module `name` and returns its function `symbol`, or nullptr, with a warning, when the
// module or the function is missing.
QFunctionPointer resolve(const QString &name, const char *symbol);

// Loads module `name` on the loading thread, looks its function `symbol` up there as well, and then
// calls `done` with the function (nullptr when the module or the function is missing) on the main
// thread, unless `context` has gone by then. Main thread only, with the application object made.
// The look-up belongs on the loading thread too: the system's look-up of a function waits for any
// other module being loaded at the time. There is one loading thread, made at the first call: a
// thread made while a module is being mapped waits for it, so none is made per load. Loads run in
// the order asked, and the callers are told once nothing more is left to load, so what they do then
// on the main thread never waits for another module. A module and function already on their way
// are not loaded twice: every caller is told once they are there. The loading thread belongs to the
// program: when the application quits it drops the loads not begun and waits for the one under way
// for at most quitWaitForLoad; when the application object goes, to its end, so no load outlives the
// program's objects. `done` is not called then.
void loadInBackground(const QString &name, const char *symbol, QObject *context,
                      std::function<void(QFunctionPointer function)> done);

// Once the application's event loop has ended: whether the load under way when it quit has still
// not returned. The system loader holds its lock for as long as that load lasts, and the end of the
// process would wait for that lock (the libraries' exit-time destructors run under it), so the
// program must then end without them. Main thread.
bool loadOutlastedQuit();

} // namespace ModuleLibrary
