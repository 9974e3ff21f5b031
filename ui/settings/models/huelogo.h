#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The program's logo (the module's "ic_logo" picture), fitted into the item, with every colour's
// hue turned by `hueDegrees`. White and greys have no hue and stay as they are. Drawn without
// shader effects, so it shows the same everywhere.
class HueLogo : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double hueDegrees READ hueDegrees WRITE setHueDegrees NOTIFY hueDegreesChanged)

public:
    explicit HueLogo(QQuickItem *parent = nullptr);

    // `svg` with each "#rrggbb" colour's hue turned by `degrees`.
    static QByteArray withHueTurned(const QByteArray &svg, double degrees);

    double hueDegrees() const { return m_hueDegrees; }
    void setHueDegrees(double degrees);

    void paint(QPainter *painter) override;

signals:
    void hueDegreesChanged();

private:
    double m_hueDegrees = 0;
};
