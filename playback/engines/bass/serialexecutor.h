#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

// One worker thread that runs the tasks given to it one after another, in the order given.
// Work that must never overlap (every call into the audio library) goes through one of these.
class SerialExecutor
{
public:
    SerialExecutor();
    // Runs the tasks already queued, then ends the worker thread.
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    void post(std::function<void()> task);

    // Queues `work` and gives a future for its result.
    template<typename Work>
    auto submit(Work work) -> std::future<std::invoke_result_t<Work>>
    {
        using Result = std::invoke_result_t<Work>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> result = task->get_future();
        post([task] { (*task)(); });
        return result;
    }

    bool isWorkerThread() const { return std::this_thread::get_id() == m_worker.get_id(); }

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<std::function<void()>> m_tasks;
    bool m_finishing = false;
    std::thread m_worker;
};
