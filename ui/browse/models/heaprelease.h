#pragma once

// Gives the heap memory that lies free back to the system shortly after a screen has gone. Paging
// through thousands of stations with their logos leaves the allocator holding many freed pages
// between the ones still in use; the C library keeps them for reuse, so without this the program
// would stay as large as the screen once made it.
class QQmlEngine;

namespace HeapRelease {

// Releases on a later turn, once the objects deleted with the screen are gone too; with the
// screen's engine, the script heap's garbage goes first.
void soon(QQmlEngine *engine = nullptr);

} // namespace HeapRelease
