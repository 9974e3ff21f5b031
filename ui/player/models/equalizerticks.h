#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The tick lines behind a band control's thumb (EqualizerBand::tickLines), stroked 2 points wide
// with round caps in a radial gradient centred on the thumb: the accent colour at 0.7 in the
// centre fading to the secondary colour at 0.2 at a radius of 2.1 × the control's width.
class EqualizerTicks : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int lines READ lines WRITE setLines NOTIFY linesChanged)
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(QColor secondary READ secondary WRITE setSecondary NOTIFY secondaryChanged)

public:
    explicit EqualizerTicks(QQuickItem *parent = nullptr);

    int lines() const { return m_lines; }
    void setLines(int lines);
    // The thumb's position, which the gradient follows.
    double position() const { return m_position; }
    void setPosition(double position);
    QColor accent() const { return m_accent; }
    void setAccent(const QColor &color);
    QColor secondary() const { return m_secondary; }
    void setSecondary(const QColor &color);

    void paint(QPainter *painter) override;

signals:
    void linesChanged();
    void positionChanged();
    void accentChanged();
    void secondaryChanged();

private:
    int m_lines = 12;
    double m_position = 0.5;
    QColor m_accent = Qt::blue;
    QColor m_secondary = Qt::gray;
};
