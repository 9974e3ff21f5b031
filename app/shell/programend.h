#pragma once

// The program's last step, after its event loop has ended and the quit has saved what it keeps
// (at aboutToQuit: the settings, the store, the engines' threads ended).
//
// A module's load that never returns (a file system that does not answer) holds the system loader's
// lock for as long as it lasts. The ordinary end of the process waits for that lock: exit() runs
// the libraries' exit-time destructors under it, and unloading a library takes it too. So when such
// a load is still under way, the process ends without any of that: standard output and error are
// flushed and _exit() ends it. So too when an engine's thread is still busy after the quit's wait
// for it (playback/core/enginequit.h): the libraries' destructors must not run under it. Nothing
// else is lost: the store and the settings were saved at aboutToQuit, and the session bus drops the
// program's names once the process is gone.
namespace ProgramEnd {

// What main returns: `code`, when the process may end the ordinary way; otherwise the process ends
// here, with `code`, and this never returns.
int finish(int code);

} // namespace ProgramEnd
