#include "app/shell/rendering.h"

#include <QCoreApplication>
#include <QQuickWindow>

namespace Rendering {

void chooseRenderer()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Qt Multimedia turns a video frame into an image through an OpenGL context of its own unless
    // raster surfaces are forced: without this, the large player's animated artwork would load the
    // graphics driver after all.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

} // namespace Rendering
