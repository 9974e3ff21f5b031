#include "app/shell/programend.h"

#include "data/settings/userdefaultsstore.h"
#include "playback/core/modulelibrary.h"

#include <cstdio>
#include <unistd.h>

namespace ProgramEnd {

int finish(int code)
{
    if (!ModuleLibrary::loadOutlastedQuit())
        return code;
    // Straight to the stream: a first message through Qt's logging might set up a per-thread object
    // with a destructor, which takes the loader's lock.
    std::fputs("pellarin: a module's load has not returned; ending without waiting for it\n", stderr);
    // What the settings' destructor would write; aboutToQuit has written everything so far.
    UserDefaultsStore::standard().flush();
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace ProgramEnd
