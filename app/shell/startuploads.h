#pragma once

// What Qt loads or sets up lazily, the first time the main thread needs it, done at start instead.
// Loading a library, looking a function up, and the first use on a thread of a per-thread object
// that is destroyed with its thread all take the system loader's lock, and a module being loaded
// (ModuleLibrary) holds that lock for as long as its load takes. Once start is over, the main
// thread must never wait for it: the first showing of the popover and the first play would
// otherwise stand still until a module's libraries are in.
namespace StartupLoads {

// Loads Qt's image format plugins, sets up the animation timers of the calling thread and makes
// every thread of Qt's global pool, which then stay. Main thread, with the application object made.
void run();

} // namespace StartupLoads
