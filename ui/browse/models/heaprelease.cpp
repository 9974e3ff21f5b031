#include "heaprelease.h"

#include <QCoreApplication>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace HeapRelease {

void soon()
{
#ifdef __GLIBC__
    if (QCoreApplication *application = QCoreApplication::instance()) {
        constexpr int afterDeletions = 1000; // milliseconds
        QTimer::singleShot(afterDeletions, application, [] { malloc_trim(0); });
    }
#endif
}

} // namespace HeapRelease
