// The video module's entry: VideoModule::load() calls it once the module is loaded.
#include "app/views/items/videoframeview.h"

#include <QtQml/qqml.h>

extern "C" Q_DECL_EXPORT void pellarinRegisterVideoTypes()
{
    qmlRegisterType<VideoFrameView>("Pellarin.Video", 1, 0, "VideoFrameView");
}
