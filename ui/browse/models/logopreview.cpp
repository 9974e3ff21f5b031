/*
 * Paints an in-memory picture stretched to the item; each setter stores its value, signals and
 * schedules a repaint, and paint() draws it plainly or, with a positive radius, fills a rounded
 * rectangle with it.
 */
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

void LogoPreview::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

void LogoPreview::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QRectF area(0, 0, width(), height());
    if (m_radius <= 0) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(area, m_image);
        return;
    }
    // The picture as a brush, stretched to the item, fills a rounded rectangle.
    QTransform stretch;
    // A 100×50 picture on a 200×200 item scales the brush by 2 and 4, so one tile covers the item
    // from its origin.
    stretch.scale(area.width() / m_image.width(), area.height() / m_image.height());
    QBrush picture(m_image);
    picture.setTransform(stretch);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    painter->setBrush(picture);
    painter->drawRoundedRect(area, m_radius, m_radius);
}
