/*
 * Paints a preset's gain curve and builds the spline path it strokes. Each setter stores a
 * differing value, emits its signal and calls update(). paint() clips to a rounded rectangle or a
 * centred circle, moves the frame down by the inset and strokes curvePath(), which maps each gain
 * to a point with pointOf() and joins neighbours with cubic Bézier segments.
 */
#include "ui/player/models/gaincurve.h"

#include <QPainter>
#include <algorithm>

namespace {

constexpr double topGain = 8.0;

QPointF pointOf(const QList<double> &gains, qsizetype k, const QSizeF &size)
{
    const double x = gains.size() > 1 ? double(k) * size.width() / double(gains.size() - 1) : 0.0;
    // In a 100-point frame a gain of 0 lands at y 50, +8 at 0, −8 at 100, and +12 at −25, above
    // the frame.
    const double y = size.height() * (1.0 - (gains[k] + topGain) / (2 * topGain));
    return {x, y};
}

} // namespace

GainCurve::GainCurve(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QPainterPath GainCurve::curvePath(const QList<double> &gains, const QSizeF &size)
{
    QPainterPath path;
    if (gains.isEmpty())
        return path;
    const qsizetype last = gains.size() - 1;
    // Clamping the index lets the first and last segments use the end point itself for the missing
    // neighbour.
    const auto point = [&](qsizetype k) { return pointOf(gains, std::clamp<qsizetype>(k, 0, last), size); };
    path.moveTo(point(0));
    for (qsizetype k = 0; k < last; ++k) {
        // The Catmull-Rom tangent at a point is half the span between its neighbours; a Bézier
        // control point lies a third of a tangent away, hence the sixth.
        const QPointF first = point(k) + (point(k + 1) - point(k - 1)) / 6.0;
        const QPointF second = point(k + 1) - (point(k + 2) - point(k)) / 6.0;
        path.cubicTo(first, second, point(k + 1));
    }
    return path;
}

void GainCurve::setGains(const QList<double> &gains)
{
    if (gains == m_gains)
        return;
    m_gains = gains;
    emit gainsChanged();
    update();
}

void GainCurve::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void GainCurve::setVerticalInset(double inset)
{
    if (inset == m_verticalInset)
        return;
    m_verticalInset = inset;
    emit shapeChanged();
    update();
}

void GainCurve::setCornerRadius(double radius)
{
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    emit shapeChanged();
    update();
}

void GainCurve::setCircular(bool circular)
{
    if (circular == m_circular)
        return;
    m_circular = circular;
    emit shapeChanged();
    update();
}

void GainCurve::paint(QPainter *painter)
{
    if (m_gains.size() < 2)
        return;
    QPainterPath outline;
    if (m_circular) {
        const double diameter = std::min(width(), height());
        outline.addEllipse(QRectF((width() - diameter) / 2, (height() - diameter) / 2, diameter, diameter));
    } else {
        outline.addRoundedRect(boundingRect(), m_cornerRadius, m_cornerRadius);
    }
    painter->setClipPath(outline);
    QPen pen(m_color, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The frame's height never drops below zero, even when the inset exceeds half the item.
    const QSizeF frame(width(), std::max(0.0, height() - 2 * m_verticalInset));
    painter->translate(0, m_verticalInset);
    painter->drawPath(curvePath(m_gains, frame));
}
