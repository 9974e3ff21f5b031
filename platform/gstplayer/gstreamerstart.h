#pragma once

#include <QString>

namespace gstplayer {

// Starts GStreamer for radio streams, once per process: gst_init(), then the element registry cut
// down to what radio streams need, with those elements' plugins loaded (elementpolicy.h). It may take
// seconds: GStreamer builds its registry of plugins when it finds none (a first run, a GStreamer just
// installed), and every plugin it loads is a library to map. So the program runs it on its loading
// thread, with the media-player engine's module (frmodule.cpp), and never on the main thread;
// MediaStream::create() runs it as well, for the tools and tests that link the engine directly.
// Empty when GStreamer is ready, else why it cannot start; later calls, on any thread, give the
// first call's answer (a call made while the first runs waits for it).
QString startGStreamer();

} // namespace gstplayer
