#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

typedef struct _GstElement GstElement;

namespace gstplayer {

// The state changes of one pipeline, made on a thread of their own, one after another in the order
// asked. A change down to READY or NULL waits for every streaming thread of the pipeline to let go
// of what it is doing (a thread busy in a demuxer holds it as long as that lasts), and one up may
// wait for the sound server: none of it is for the main thread to wait on. Asking returns at once.
class StateChanges
{
public:
    // The element's own result, on the changes' thread.
    using Done = std::function<void(int stateChangeReturn)>;

    // Starts the thread; `pipeline` must outlive it (see finish()).
    static std::shared_ptr<StateChanges> start(GstElement *pipeline);
    ~StateChanges();

    StateChanges(const StateChanges &) = delete;
    StateChanges &operator=(const StateChanges &) = delete;

    // Sets the pipeline to `state` (a GstState) after the changes asked before, then calls `done`.
    void change(int state, Done done = {});
    // Runs `work` on the changes' thread once the changes asked before are made.
    void run(std::function<void()> work);
    // The last work: the pipeline goes to NULL, then `release` runs (it may free the pipeline and
    // this object's owner) and the thread ends. Nothing may be asked afterwards.
    void finish(std::function<void()> release);

    // A change down to READY or NULL has been asked and is not yet made: the streaming threads are
    // to let go of whatever they wait for.
    bool stopping() const;

    // Waits at most `timeout` until every pipeline's changes asked so far are made: whether they
    // are. For the end of the program, whose libraries' destructors no streaming thread may outlive.
    static bool waitUntilAllMade(std::chrono::milliseconds timeout);

private:
    enum class Kind { down, other, last };

    explicit StateChanges(GstElement *pipeline);
    void ask(std::function<void()> work, Kind kind);
    void runTasks();

    GstElement *m_pipeline;
    mutable std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<std::function<void()>> m_tasks;
    int m_downChangesAsked = 0;
    bool m_finishing = false;
};

} // namespace gstplayer
