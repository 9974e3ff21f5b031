#include "app/shell/startuploads.h"

#include <QImageReader>
#include <QSemaphore>
#include <QThreadPool>
#include <QVariantAnimation>
#include <memory>

namespace StartupLoads {
namespace {

// Making a thread sets up its thread-local storage under the loader's lock, which a module being
// mapped holds. Qt scales and converts pictures on the global pool's threads, and the favourites'
// reading and the logo files use them too: the pool makes all of its threads now and keeps them.
// A kept thread waits for work without ever waking, so it costs nothing at rest.
void makePoolThreads()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    // Each task holds its thread until all have started, so no thread is taken twice; a thread
    // busy with other work is not waited for.
    auto started = std::make_shared<QSemaphore>();
    auto allStarted = std::make_shared<QSemaphore>();
    int threads = 0;
    while (threads < pool->maxThreadCount() && pool->tryStart([started, allStarted] {
               started->release();
               allStarted->acquire();
           })) {
        ++threads;
    }
    started->acquire(threads);
    allStarted->release(threads);
}

} // namespace

void run()
{
    // Qt Quick asks for the supported formats at the first picture it shows, which loads every image
    // format plugin there is.
    QImageReader::supportedImageFormats();
    // The animation timers live once per thread and go with it: the first animation of a thread
    // registers their destruction with the C library, which takes the loader's lock. The popover's
    // first animation comes with its first showing or the first play.
    QVariantAnimation animation;
    animation.setStartValue(0.0);
    animation.setEndValue(1.0);
    animation.setDuration(1);
    animation.start();
    animation.stop();
    makePoolThreads();
}

} // namespace StartupLoads
