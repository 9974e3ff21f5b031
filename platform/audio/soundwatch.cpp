/*
 * Decides from each look whether a stream still sounds, keeping the latest sound time, which never
 * moves back, and ending a spell once `gap` passes without newer audio.
 */
#include "platform/audio/soundwatch.h"

#include <algorithm>

namespace audio {

bool SoundWatch::look(std::optional<Clock::time_point> lastSound, Clock::time_point now)
{
    const Clock::time_point before = m_lastSound;
    if (lastSound) {
        m_lastSound = std::max(m_lastSound, *lastSound);
    }
    if (m_sounding) {
        // With a last sound at 1.00 s, a look at 1.20 s still sounds (200 ms < 300 ms); one at
        // 1.30 s does not.
        m_sounding = now - m_lastSound < gap;
    } else {
        m_sounding = m_lastSound > before; // audio reached the output since it ran out
    }
    return m_sounding;
}

std::optional<SoundWatch::Clock::time_point> SoundWatch::runsOutAt() const
{
    if (!m_sounding) {
        return std::nullopt;
    }
    return m_lastSound + gap;
}

} // namespace audio
