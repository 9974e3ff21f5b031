#pragma once

#include <functional>

// Runs `closure` once on the main thread after `seconds` (fraction allowed), counted from now.
// May be called from any thread; returns at once. Needs the application object to exist. A negative
// or NaN delay counts as 0; very long delays are capped at the longest timer interval (about 24 days).
void runOnMainAfter(double seconds, std::function<void()> closure);
