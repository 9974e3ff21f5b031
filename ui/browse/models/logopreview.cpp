#include "logopreview.h"

#include <QPainter>

LogoPreview::LogoPreview(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void LogoPreview::setImage(const QImage &image)
{
    m_image = image;
    emit imageChanged();
    update();
}

void LogoPreview::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}
