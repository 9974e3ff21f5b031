/*
 * Runs one pipeline's state changes and other work on a detached thread, in the order they were
 * asked. change(), run() and finish() all go through ask(), which queues a task under the object's
 * mutex and wakes runTasks(). A count shared by every pipeline tracks tasks asked but not yet
 * made, so waitUntilAllMade() can block until all queues have drained. m_downChangesAsked counts
 * queued changes to READY or NULL, so stopping() reports them before they run. finish() must be
 * the last call; the thread returns once the task it queued has run.
 */
#include "platform/gstplayer/statechanges.h"

#include <gst/gst.h>
#include <thread>

namespace gstplayer {

namespace {

// The changes asked of every pipeline and not yet made, for waitUntilAllMade().
struct Unmade
{
    std::mutex mutex;
    std::condition_variable allMade;
    int count = 0;
};

Unmade &unmade()
{
    static auto *changes = new Unmade; // never destroyed: a changes' thread may outlive static objects
    return *changes;
}

void countAsked()
{
    std::lock_guard lock(unmade().mutex);
    ++unmade().count;
}

void countMade()
{
    std::lock_guard lock(unmade().mutex);
    if (--unmade().count == 0)
        unmade().allMade.notify_all();
}

} // namespace

std::shared_ptr<StateChanges> StateChanges::start(GstElement *pipeline)
{
    std::shared_ptr<StateChanges> changes(new StateChanges(pipeline));
    // The thread keeps the object until its last task, which may free the object's owner.
    std::thread([changes] { changes->runTasks(); }).detach();
    return changes;
}

StateChanges::StateChanges(GstElement *pipeline)
    : m_pipeline(pipeline)
{}

StateChanges::~StateChanges() = default;

void StateChanges::change(int state, Done done)
{
    // GstState orders NULL before READY, PAUSED and PLAYING, so this holds for READY and NULL (and
    // VOID_PENDING) and marks the change as one that stopping() reports.
    const bool down = state <= GST_STATE_READY;
    ask(
        [this, state, down, done = std::move(done)] {
            const GstStateChangeReturn result = gst_element_set_state(m_pipeline, GstState(state));
            if (down) {
                std::lock_guard lock(m_mutex);
                // The count drops only after gst_element_set_state() has returned, so stopping()
                // stays true for the whole change, while the streaming threads are being shut
                // down.
                --m_downChangesAsked;
            }
            if (done)
                done(result);
        },
        down ? Kind::down : Kind::other);
}

void StateChanges::run(std::function<void()> work)
{
    ask(std::move(work), Kind::other);
}

void StateChanges::finish(std::function<void()> release)
{
    change(GST_STATE_NULL);
    ask(std::move(release), Kind::last);
}

bool StateChanges::stopping() const
{
    std::lock_guard lock(m_mutex);
    return m_downChangesAsked > 0;
}

bool StateChanges::waitUntilAllMade(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(unmade().mutex);
    return unmade().allMade.wait_for(lock, timeout, [] { return unmade().count == 0; });
}

void StateChanges::ask(std::function<void()> work, Kind kind)
{
    // Counted before the task is queued, so waitUntilAllMade() cannot see zero between asking and
    // running.
    countAsked();
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(work));
        if (kind == Kind::down)
            ++m_downChangesAsked;
        if (kind == Kind::last)
            m_finishing = true;
    }
    m_wakeUp.notify_one();
}

void StateChanges::runTasks()
{
    for (;;) {
        std::function<void()> task;
        bool last = false;
        {
            std::unique_lock lock(m_mutex);
            m_wakeUp.wait(lock, [this] { return !m_tasks.empty(); });
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Nothing may be queued after finish(), so the task popped when m_finishing is set and
            // the queue is empty is the release task.
            last = m_finishing && m_tasks.empty();
        }
        task();
        // The lambda in start() holds a shared_ptr, so this object stays alive here even when the
        // release task has freed its owner.
        countMade();
        if (last)
            return;
    }
}

} // namespace gstplayer
