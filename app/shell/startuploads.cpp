#include "app/shell/startuploads.h"

#include <QImageReader>
#include <QVariantAnimation>

namespace StartupLoads {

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
}

} // namespace StartupLoads
