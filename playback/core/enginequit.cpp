/*
 * Runs an engine's shutdown on a detached thread and waits for it at most `wait` (250 ms). A
 * process-wide flag records whether any shutdown overran, and it can be read later.
 */
#include "playback/core/enginequit.h"

#include <atomic>
#include <future>
#include <thread>

namespace EngineQuit {

namespace {

std::atomic<bool> &outlasted()
{
    // Once set, the flag is never cleared.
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

bool endWithin(std::function<void()> end)
{
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    // The promise moves into the thread. On a timeout, `end` keeps running and later fulfils a
    // future that nobody reads any more.
    std::thread([end = std::move(end), ended = std::move(ended)]() mutable {
        end();
        ended.set_value();
    }).detach();
    if (done.wait_for(wait) == std::future_status::ready)
        return true;
    noteThreadsOutlastedQuit();
    return false;
}

} // namespace EngineQuit
