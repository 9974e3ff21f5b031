/*
 * Runs posted tasks on one worker thread, in the order posted. Each task runs outside the lock, so
 * a task may post further tasks without blocking on the mutex.
 */
#include "playback/engines/bass/serialexecutor.h"

SerialExecutor::SerialExecutor()
    : m_worker([this] { run(); })
{}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wakeUp.notify_one();
    m_worker.join();
}

void SerialExecutor::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wakeUp.notify_one();
}

void SerialExecutor::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wakeUp.wait(lock, [this] { return m_finishing || !m_tasks.empty(); });
            // The queue is empty here only when finishing, so every task queued before the
            // destructor still runs before the thread ends.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}
