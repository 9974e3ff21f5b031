#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The soft shadow of a symbol of the module's icon set, drawn without shader effects: the symbol's
// shape, blurred by `radius` points and filled with `color` (its alpha included). Lay it under the
// symbol with `radius` × 2 points of room on every side (anchors.margins: -2 * radius).
class SymbolShadow : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)

public:
    explicit SymbolShadow(QQuickItem *parent = nullptr);

    // The shadow of symbol `name` drawn at `symbolSize` pixels with `radius` of blur, in an image
    // with 2 × radius of room on every side; a gaussian blur whose standard deviation is half the
    // radius, as a view's shadow radius gives.
    static QImage shadowImage(const QString &name, QSize symbolSize, double radius, const QColor &color);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    double radius() const { return m_radius; }
    void setRadius(double radius);

    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QString m_name;
    QColor m_color = QColor(0, 0, 0, 84);
    double m_radius = 5;
};
