#include "app/shell/programend.h"

#include "data/settings/userdefaultsstore.h"
#include "playback/core/enginequit.h"
#include "playback/core/modulelibrary.h"

#include <cstdio>
#include <unistd.h>

namespace ProgramEnd {

int finish(int code)
{
    const bool loadOutlastedQuit = ModuleLibrary::loadOutlastedQuit();
    if (!loadOutlastedQuit && !EngineQuit::threadsOutlastedQuit())
        return code;
    // Straight to the stream: a first message through Qt's logging might set up a per-thread object
    // with a destructor, which takes the loader's lock.
    std::fputs(loadOutlastedQuit
                   ? "pellarin: a module's load has not returned; ending without waiting for it\n"
                   : "pellarin: an engine's thread is still busy; ending without waiting for it\n",
               stderr);
    // What the settings' destructor would write; aboutToQuit has written everything so far.
    UserDefaultsStore::standard().flush();
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace ProgramEnd
