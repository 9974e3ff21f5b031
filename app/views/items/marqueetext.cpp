#include "app/views/items/marqueetext.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>

MarqueeText::MarqueeText(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_motion(new MarqueeMotion(this))
{
    setAntialiasing(true);
    connect(m_motion, &MarqueeMotion::positionChanged, this, &MarqueeText::repaintIfMoved);
    connect(m_motion, &MarqueeMotion::geometryChanged, this, [this] { update(); });
    setImplicitHeight(QFontMetricsF(m_font).height());
    m_motion->setTextHeight(implicitHeight());
}

double MarqueeText::measuredWidth(const QString &text) const
{
    return QFontMetricsF(m_font).horizontalAdvance(text);
}

void MarqueeText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_motion->textChanged(measuredWidth(m_text));
    emit textChanged();
    update();
}

void MarqueeText::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    const QFontMetricsF metrics(m_font);
    setImplicitHeight(metrics.height());
    m_motion->setTextHeight(metrics.height());
    m_motion->setTextWidth(metrics.horizontalAdvance(m_text));
    emit fontChanged();
    update();
}

void MarqueeText::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void MarqueeText::setLeftFade(double points)
{
    if (points == m_leftFade)
        return;
    m_leftFade = qMax(0.0, points);
    emit fadesChanged();
    update();
}

void MarqueeText::setRightFade(double points)
{
    if (points == m_rightFade)
        return;
    m_rightFade = qMax(0.0, points);
    emit fadesChanged();
    update();
}

void MarqueeText::setStartDelay(double seconds)
{
    if (seconds == m_motion->startDelay())
        return;
    m_motion->setStartDelay(seconds);
    emit startDelayChanged();
}

void MarqueeText::setAlignment(int alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    emit alignmentChanged();
    update();
}

void MarqueeText::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    m_motion->setAvailableWidth(width());
    updateShown();
}

void MarqueeText::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        m_motion->setAvailableWidth(newGeometry.width());
}

void MarqueeText::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        disconnect(m_windowVisibility);
        m_window = value.window;
        if (m_window)
            m_windowVisibility = connect(m_window, &QWindow::visibleChanged, this, &MarqueeText::updateShown);
        updateShown();
    } else if (change == ItemVisibleHasChanged) {
        updateShown();
    }
}

void MarqueeText::updateShown()
{
    if (!isComponentComplete())
        return;
    const bool shown = isVisible() && m_window && m_window->isVisible();
    if (shown == m_motion->isShown())
        return;
    if (shown)
        m_motion->appear();
    else
        m_motion->disappear();
}

void MarqueeText::repaintIfMoved()
{
    const double offset = m_motion->firstOffset();
    if (offset == m_paintedOffset)
        return;
    m_paintedOffset = offset;
    update();
}

void MarqueeText::paint(QPainter *painter)
{
    const QRectF bounds = boundingRect();
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(m_font);
    painter->setPen(m_color);

    if (!m_motion->scrolls()) {
        painter->drawText(bounds, m_alignment | Qt::TextSingleLine, m_text);
        return;
    }

    // The scrolling form is shifted left by half the left fade: at rest the first copy starts
    // where the left fade has just ended, and the mask (2-point clear strips at both ends, a fade in
    // over leftFade, opaque, a fade out over rightFade) spans the width from -leftFade / 2.
    const double textWidth = m_motion->textWidth();
    const double shift = m_leftFade / 2;
    m_paintedOffset = m_motion->firstOffset();
    for (const double offset : {m_paintedOffset, m_motion->secondOffset()}) {
        const QRectF copy(shift + offset, 0, textWidth + 1, bounds.height());
        if (copy.right() >= 0 && copy.left() <= bounds.width())
            painter->drawText(copy, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }

    const double width = bounds.width();
    if (width <= 0)
        return;
    const double strip = 2.0;
    const double maskStart = -shift;
    const double maskEnd = width - shift;
    QLinearGradient mask(maskStart, 0, maskEnd, 0);
    auto at = [maskStart, maskEnd](double x) {
        return qBound(0.0, (x - maskStart) / (maskEnd - maskStart), 1.0);
    };
    const double fadeInStart = at(maskStart + strip);
    const double fadeInEnd = at(maskStart + strip + m_leftFade);
    const double fadeOutStart = qMax(fadeInEnd, at(maskEnd - strip - m_rightFade));
    const double fadeOutEnd = qMax(fadeOutStart, at(maskEnd - strip));
    mask.setColorAt(0, Qt::transparent);
    mask.setColorAt(fadeInStart, Qt::transparent);
    mask.setColorAt(fadeInEnd, Qt::black);
    mask.setColorAt(fadeOutStart, Qt::black);
    mask.setColorAt(fadeOutEnd, Qt::transparent);
    mask.setColorAt(1, Qt::transparent);
    painter->setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter->fillRect(bounds, mask);
}
