#include "playback/core/enginequit.h"

#include <atomic>

namespace EngineQuit {

namespace {

std::atomic<bool> &outlasted()
{
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace

void noteThreadsOutlastedQuit()
{
    outlasted() = true;
}

bool threadsOutlastedQuit()
{
    return outlasted();
}

} // namespace EngineQuit
