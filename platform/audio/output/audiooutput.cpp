/*
 * Wake-ups are counted rather than flagged. By comparing the count with the last one it saw, the
 * output thread never misses a wake() that lands between its pulls or just before it waits.
 */
#include "platform/audio/output/audiooutput.h"

namespace audio {

void AudioOutput::wake()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_wakeups;
    }
    m_woken.notify_all();
}

void AudioOutput::beginPulling()
{
    std::lock_guard lock(m_mutex);
    m_seenWakeups = m_wakeups;
    m_lastWanted = std::chrono::steady_clock::now();
}

bool AudioOutput::timeToRest(bool wanted)
{
    const auto now = std::chrono::steady_clock::now();
    bool woken = false;
    {
        std::lock_guard lock(m_mutex);
        woken = m_wakeups != m_seenWakeups;
        m_seenWakeups = m_wakeups;
    }
    if (wanted || woken) {
        m_lastWanted = now;
        return false;
    }
    // With a 3000 ms rest period, only an unbroken 3 s of pulls that were neither wanted nor woken
    // sends the output to rest.
    return now - m_lastWanted >= std::chrono::milliseconds(m_restMs.load());
}

bool AudioOutput::restUntilWoken()
{
    std::unique_lock lock(m_mutex);
    // The predicate also covers wakes that arrived before the wait and spurious returns from it.
    m_woken.wait(lock, [this] { return m_stopping || m_wakeups != m_seenWakeups; });
    m_seenWakeups = m_wakeups;
    m_lastWanted = std::chrono::steady_clock::now();
    return !m_stopping;
}

void AudioOutput::stopResting()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_woken.notify_all();
}

void AudioOutput::allowResting()
{
    std::lock_guard lock(m_mutex);
    m_stopping = false;
}

} // namespace audio
