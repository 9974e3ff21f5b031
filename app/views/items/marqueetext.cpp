/*
 * Paints one line of text for Qt Quick, still or scrolling: MarqueeText keeps the text, font and
 * fades, hands widths and visibility to MarqueeMotion, and draws through a child MarqueePainter
 * whose layer reaches leftFade points past the item's left edge. A motion position change repaints
 * only when the first copy's offset differs from the one last painted. paintLine draws either the
 * aligned still text or two moving copies, then scales the layer's alpha by a gradient mask for
 * the fades. Whether the text moves follows the item's and its window's visibility, checked only
 * once the component is complete.
 */
#include "app/views/items/marqueetext.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>

// The layer the line is painted on: from `leftFade` points left of the text item (its left edge when
// confined) to its right edge.
class MarqueePainter : public QQuickPaintedItem
{
public:
    explicit MarqueePainter(MarqueeText *text)
        : QQuickPaintedItem(text)
        , m_text(text)
    {
        setAntialiasing(true);
    }

    // boundingRect is the whole layer, fades included, so paintLine's origin lies outside the item
    // unless confined.
    void paint(QPainter *painter) override { m_text->paintLine(painter, boundingRect()); }

private:
    MarqueeText *m_text;
};

MarqueeText::MarqueeText(QQuickItem *parent)
    : QQuickItem(parent)
    , m_motion(new MarqueeMotion(this))
    , m_painter(new MarqueePainter(this))
{
    connect(m_motion, &MarqueeMotion::positionChanged, this, &MarqueeText::repaintIfMoved);
    connect(m_motion, &MarqueeMotion::geometryChanged, this, &MarqueeText::repaint);
    // The default font's height, so the motion knows the line height before any font is set.
    setImplicitHeight(QFontMetricsF(m_font).height());
    m_motion->setTextHeight(implicitHeight());
    placePainter();
}

void MarqueeText::placePainter()
{
    // Shifted left by the outside fade and widened by as much, so the right edge stays the item's:
    // a 200-point item with leftFade 12 gets a layer at -12, 212 wide.
    m_painter->setX(-outsideFade());
    m_painter->setY(0);
    m_painter->setSize(QSizeF(width() + outsideFade(), height()));
    m_painter->update();
}

void MarqueeText::repaint()
{
    m_painter->update();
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
    // The motion gets the new width, measured in the current font, before the repaint.
    m_motion->textChanged(measuredWidth(m_text));
    emit textChanged();
    repaint();
}

void MarqueeText::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    const QFontMetricsF metrics(m_font);
    setImplicitHeight(metrics.height());
    m_motion->setTextHeight(metrics.height());
    // A new font changes the text's width as well, so both sizes go to the motion.
    m_motion->setTextWidth(metrics.horizontalAdvance(m_text));
    emit fontChanged();
    repaint();
}

void MarqueeText::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    repaint();
}

void MarqueeText::setLeftFade(double points)
{
    if (points == m_leftFade)
        return;
    // Negative fades become 0; the layer is placed again since its left edge depends on this fade.
    m_leftFade = qMax(0.0, points);
    emit fadesChanged();
    placePainter();
}

void MarqueeText::setRightFade(double points)
{
    if (points == m_rightFade)
        return;
    m_rightFade = qMax(0.0, points);
    emit fadesChanged();
    // The right fade only changes the mask, so the layer keeps its place.
    repaint();
}

void MarqueeText::setConfined(bool confined)
{
    if (confined == m_confined)
        return;
    m_confined = confined;
    emit fadesChanged();
    // Confining moves the layer's left edge to the item's own, so it is placed again.
    placePainter();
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
    repaint();
}

void MarqueeText::componentComplete()
{
    QQuickItem::componentComplete();
    m_motion->setAvailableWidth(width());
    // updateShown ignores calls until the component is complete, so this is the first time the
    // motion can appear.
    updateShown();
}

void MarqueeText::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only a width change reaches the motion; a height change only resizes the layer.
    if (newGeometry.width() != oldGeometry.width())
        m_motion->setAvailableWidth(newGeometry.width());
    if (newGeometry.size() != oldGeometry.size())
        placePainter();
}

void MarqueeText::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        // The old window's connection goes first, so a window the item has left no longer drives
        // it.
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
    // Both must be visible: a hidden window stops the motion even while the item's own visible
    // stays true.
    const bool shown = isVisible() && m_window && m_window->isVisible();
    // Unchanged state does nothing, so appear and disappear are never repeated.
    if (shown == m_motion->isShown())
        return;
    if (shown)
        m_motion->appear();
    else
        m_motion->disappear();
}

void MarqueeText::repaintIfMoved()
{
    // Motion updates that leave the first copy's offset unchanged cause no repaint.
    const double offset = m_motion->firstOffset();
    if (offset == m_paintedOffset)
        return;
    m_paintedOffset = offset;
    repaint();
}

void MarqueeText::paintLine(QPainter *painter, const QRectF &area)
{
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(m_font);
    painter->setPen(m_color);

    // The item's own rectangle within the painted area, which begins leftFade points earlier
    // unless confined.
    const double outside = outsideFade();
    // In layer coordinates the item starts at outside: with leftFade 12, not confined, a still
    // text spans 12 to 12 + width.
    const QRectF bounds(outside, 0, width(), area.height());
    if (!m_motion->scrolls()) {
        // Text that fits is drawn with the item's alignment and no mask.
        painter->drawText(bounds, m_alignment | Qt::TextSingleLine, m_text);
        return;
    }

    // At rest the first copy starts at the item's left edge, where a still left-aligned text
    // stands. The mask spans the whole painted area: 2-point clear strips at both ends, a fade in
    // over leftFade, opaque, a fade out over rightFade.
    const double textWidth = m_motion->textWidth();
    // Kept so repaintIfMoved skips updates to this same offset.
    m_paintedOffset = m_motion->firstOffset();
    for (const double offset : {m_paintedOffset, m_motion->secondOffset()}) {
        const QRectF copy(outside + offset, 0, textWidth + 1, area.height());
        // Copies wholly outside the layer are not drawn.
        if (copy.right() >= 0 && copy.left() <= area.width())
            painter->drawText(copy, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }

    const double width = area.width();
    // Positions are divided by the width below, so an empty layer gets no mask.
    if (width <= 0)
        return;
    // Confined, the left fade grows in within the box, and so does its clear strip.
    const double leftFade = m_confined ? m_motion->fadeWithin(m_leftFade) : m_leftFade;
    const double leftStrip = m_confined ? qMin(2.0, leftFade) : 2.0;
    const double strip = 2.0;
    QLinearGradient mask(0, 0, width, 0);
    // A layer x as a gradient stop, clamped to 0..1; e.g. x 14 in a 224-point layer gives 0.0625.
    auto at = [width](double x) { return qBound(0.0, x / width, 1.0); };
    const double fadeInStart = at(leftStrip);
    const double fadeInEnd = at(leftStrip + leftFade);
    // Never before the fade-in end: with width 50 and both fades 30, fade in ends at 0.64 and fade
    // out would start at 0.36, so it starts at 0.64.
    const double fadeOutStart = qMax(fadeInEnd, at(width - strip - m_rightFade));
    const double fadeOutEnd = qMax(fadeOutStart, at(width - strip));
    // Confined at rest the left fade and its strip are 0, fadeInEnd is 0, and the mask starts
    // opaque at the edge.
    if (fadeInEnd > 0) {
        mask.setColorAt(0, Qt::transparent);
        mask.setColorAt(fadeInStart, Qt::transparent);
    }
    mask.setColorAt(fadeInEnd, Qt::black);
    mask.setColorAt(fadeOutStart, Qt::black);
    mask.setColorAt(fadeOutEnd, Qt::transparent);
    mask.setColorAt(1, Qt::transparent);
    // DestinationIn keeps the drawn text scaled by the mask's alpha, so only the fades and strips
    // are cleared.
    painter->setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter->fillRect(area, mask);
}
