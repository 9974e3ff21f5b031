#pragma once

#include <chrono>
#include <optional>

namespace audio {

// Whether a playing stream sounds, by the one rule every engine follows: its sound has run out
// (the engine says buffering) once no audio has reached the output for `gap`, and it sounds again
// (playing) as soon as audio reaches it. A shorter stall is not told, so a station that delivers a
// little slower than it plays, and stalls for a moment every few seconds, does not make the state
// flap; a longer one always is. Each playing spell lasts at least `gap`.
//
// Plain state: the caller gives the times, the latest sound as the output saw it and the moment it
// looks, so a test can give its own.
class SoundWatch
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds gap{300};

    // The stream has just been said to play: its sound counts from `start`. Not `sounding`: it has
    // just started and has not been heard yet; it sounds once audio reaches the output after `start`.
    explicit SoundWatch(Clock::time_point start, bool sounding = true)
        : m_sounding(sounding)
        , m_lastSound(start)
    {}

    // A look at `now`, audio having last reached the output at `lastSound` (none: no audio since
    // the start, or not known). Returns whether the stream sounds.
    bool look(std::optional<Clock::time_point> lastSound, Clock::time_point now);
    bool sounding() const { return m_sounding; }
    // When the sound runs out unless audio reaches the output before: the latest look that can say
    // so on time. None once it has run out; any audio then is told at the next look.
    std::optional<Clock::time_point> runsOutAt() const;

private:
    bool m_sounding;
    Clock::time_point m_lastSound;
};

} // namespace audio
