#pragma once

#include <QByteArray>

// Start-up milestones for the start-up benchmark: with PELLARIN_TRACE_STARTUP=1 in the environment,
// each mark prints "pellarin-trace <name> <monotonic milliseconds>" to standard output, on the same
// clock as the benchmark's (CLOCK_MONOTONIC). Without it, nothing.
namespace StartupTrace {
void mark(const char *name);
void mark(const QByteArray &name);
// With PELLARIN_TRACE_TABS=<seconds> as well, the popover walks through its tabs that many seconds
// after its first frame, marking "tab-<n>-selected" and "tab-<n>-first-frame" for each; negative
// when not asked for.
double tabWalkDelay();
// With PELLARIN_TRACE_VIDEO_AT_PLAY=1 as well, the first play also loads the animated artwork's video
// module, so the engine's module and the video module load at once.
bool videoAtFirstPlay();
} // namespace StartupTrace
