/*
 * Paints a band control's tick lines in a radial gradient that follows the thumb. Each setter
 * stores a value only when it differs, emits the matching signal and calls update() so Qt Quick
 * schedules a repaint. paint() then reads all four values, centres the gradient on the thumb from
 * EqualizerBand::thumbCentre and strokes every line EqualizerBand::tickLines gives for the item's
 * current size.
 */
#include "ui/player/models/equalizerticks.h"

#include "ui/player/models/equalizerbandrules.h"

#include <QPainter>
#include <QRadialGradient>

EqualizerTicks::EqualizerTicks(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void EqualizerTicks::setLines(int lines)
{
    if (lines == m_lines)
        return;
    m_lines = lines;
    emit linesChanged();
    update();
}

void EqualizerTicks::setPosition(double position)
{
    if (position == m_position)
        return;
    m_position = position;
    emit positionChanged();
    update();
}

void EqualizerTicks::setAccent(const QColor &color)
{
    if (color == m_accent)
        return;
    m_accent = color;
    emit accentChanged();
    update();
}

void EqualizerTicks::setSecondary(const QColor &color)
{
    if (color == m_secondary)
        return;
    m_secondary = color;
    emit secondaryChanged();
    update();
}

void EqualizerTicks::paint(QPainter *painter)
{
    const double w = width();
    const double h = height();
    // Before layout the item can have a zero size; nothing is drawn then, and the band rules are
    // not called.
    if (w <= 0 || h <= 0)
        return;
    const QPointF centre(w / 2, EqualizerBand::thumbCentre(m_position, h, m_lines));
    QRadialGradient gradient(centre, 2.1 * w);
    QColor inner = m_accent;
    // The colour's own alpha is scaled rather than replaced: an accent at alpha 0.5 gives 0.35 in
    // the centre.
    inner.setAlphaF(float(0.7 * m_accent.alphaF()));
    QColor outer = m_secondary;
    outer.setAlphaF(float(0.2 * m_secondary.alphaF()));
    gradient.setColorAt(0, inner);
    gradient.setColorAt(1, outer);

    QPen pen(QBrush(gradient), 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    for (const EqualizerBand::TickLine &line : EqualizerBand::tickLines(w, h, m_lines))
        painter->drawLine(QPointF(line.left, line.y), QPointF(line.right, line.y));
}
