#pragma once

// How the popover is drawn. Its window is small and mostly still, so the program draws it with Qt
// Quick's software renderer. A Qt Quick window on OpenGL loads the graphics driver the moment it is
// first shown: where the driver rasterises on the processor (no GPU, a virtual machine, a remote
// session) that brings its shader compiler, tens of megabytes that stay resident for as long as the
// program runs (a driver is never unloaded) and hundreds of milliseconds of compiling before the
// first frame. QT_QUICK_BACKEND, Qt's own switch for the renderer, still chooses when it is set.
namespace Rendering {

// Call once, before the application object is made.
void chooseRenderer();

} // namespace Rendering
