#pragma once

#include "app/views/models/marqueemotion.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class MarqueePainter;

// One line of text that stands still when it fits and otherwise scrolls left in a seamless loop of
// two copies (MarqueeMotion), with both edges faded out. At rest the scrolling text starts where a
// still, left-aligned text stands; the left fade lies before the item's left edge (it spans from
// -leftFade to the item's right edge), so a text that starts to scroll does not jump. The fade is
// painted as an alpha mask on the painter's own layer, so it needs no shader and looks the same on
// every scene graph backend. The item is as high as the font's line; its width is the space offered.
// A `confined` line paints nothing outside its own box, for a line with a neighbour close on its
// left: its left fade lies inside the box, as wide as the text has moved (MarqueeMotion::fadeWithin).
class MarqueeText : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double leftFade READ leftFade WRITE setLeftFade NOTIFY fadesChanged)
    Q_PROPERTY(double rightFade READ rightFade WRITE setRightFade NOTIFY fadesChanged)
    Q_PROPERTY(bool confined READ isConfined WRITE setConfined NOTIFY fadesChanged)
    Q_PROPERTY(double startDelay READ startDelay WRITE setStartDelay NOTIFY startDelayChanged)
    // Where a text that fits is placed; top-left unless set.
    Q_PROPERTY(int alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)
    Q_PROPERTY(MarqueeMotion *motion READ motion CONSTANT)

public:
    explicit MarqueeText(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    double leftFade() const { return m_leftFade; }
    void setLeftFade(double points);
    double rightFade() const { return m_rightFade; }
    void setRightFade(double points);
    bool isConfined() const { return m_confined; }
    void setConfined(bool confined);
    double startDelay() const { return m_motion->startDelay(); }
    void setStartDelay(double seconds);
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment);
    MarqueeMotion *motion() const { return m_motion; }

    // Draws the line into `painter`, whose origin is `leftFade` points left of the item (at the
    // item's left edge when confined).
    void paintLine(QPainter *painter, const QRectF &area);

signals:
    void textChanged();
    void fontChanged();
    void colorChanged();
    void fadesChanged();
    void startDelayChanged();
    void alignmentChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    double measuredWidth(const QString &text) const;
    void updateShown();
    void repaintIfMoved();
    void repaint();
    void placePainter();
    // How far left of the item the painted layer begins.
    double outsideFade() const { return m_confined ? 0.0 : m_leftFade; }

    MarqueeMotion *m_motion;
    MarqueePainter *m_painter;
    QString m_text;
    QFont m_font;
    QColor m_color = Qt::black;
    double m_leftFade = 0;
    double m_rightFade = 0;
    bool m_confined = false;
    int m_alignment = Qt::AlignLeft | Qt::AlignTop;
    double m_paintedOffset = 0;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowVisibility;
};
