#pragma once

#include <chrono>
#include <functional>

// The engines' threads at the end of the program. At the application's quit each engine ends its
// threads and waits for them at most `wait`: a thread still busy by then (in a decoder or a demuxer
// that has not let go yet) is said here, and the program then ends without running the libraries'
// exit-time destructors, which no such thread may outlive (app/shell/programend.h).
namespace EngineQuit {

inline constexpr std::chrono::milliseconds wait{250};

void noteThreadsOutlastedQuit();
bool threadsOutlastedQuit();

// Runs `end` (what ends an engine's threads and waits for them) on a thread of its own and waits for
// it at most `wait`: whether it returned. If not, that is noted, and `end` goes on by itself.
bool endWithin(std::function<void()> end);

} // namespace EngineQuit
