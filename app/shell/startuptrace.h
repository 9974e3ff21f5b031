#pragma once

// Start-up milestones for the start-up benchmark: with PELLARIN_TRACE_STARTUP=1 in the environment,
// each mark prints "pellarin-trace <name> <monotonic milliseconds>" to standard output, on the same
// clock as the benchmark's (CLOCK_MONOTONIC). Without it, nothing.
namespace StartupTrace {
void mark(const char *name);
}
