#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

// The gain curve of a preset: a smooth line through its twelve gains, stroked 3 points wide with
// flat ends. The curve's frame is the item less `verticalInset` above and below: +8 dB on its top
// edge, 0 dB in the middle, -8 dB on its bottom edge. Gains beyond ±8 dB leave the frame and are
// cut only by the item's own outline: a rectangle with `cornerRadius`, or with `circular` the
// centred circle as tall as the item (the preset row's round curve).
class GainCurve : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<double> gains READ gains WRITE setGains NOTIFY gainsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double verticalInset READ verticalInset WRITE setVerticalInset NOTIFY shapeChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shapeChanged)
    Q_PROPERTY(bool circular READ circular WRITE setCircular NOTIFY shapeChanged)

public:
    explicit GainCurve(QQuickItem *parent = nullptr);

    // The uniform Catmull-Rom spline through the points (k × W / (n − 1), H × (1 − (g_k + 8) / 16)):
    // one cubic segment between each pair of neighbours, a point beyond either end standing for the
    // end point itself. One value gives only its start point; none, an empty path.
    static QPainterPath curvePath(const QList<double> &gains, const QSizeF &size);

    QList<double> gains() const { return m_gains; }
    void setGains(const QList<double> &gains);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    double verticalInset() const { return m_verticalInset; }
    void setVerticalInset(double inset);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    bool circular() const { return m_circular; }
    void setCircular(bool circular);

    void paint(QPainter *painter) override;

signals:
    void gainsChanged();
    void colorChanged();
    void shapeChanged();

private:
    QList<double> m_gains;
    QColor m_color = Qt::black;
    double m_verticalInset = 0;
    double m_cornerRadius = 0;
    bool m_circular = false;
};
