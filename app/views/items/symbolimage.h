#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A symbol of the module's icon set (icons/<name>.svg) drawn in one colour, fitted into the item
// less `margin` on each side, with its aspect kept. Unknown names draw nothing. A symbol that grows
// by a scale (a hovered button) needs the margin: the software scene graph cuts a scaled picture
// at the item's own whole pixels, which would flatten a round symbol's sides.
class SymbolImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY nameChanged)
    Q_PROPERTY(double margin READ margin WRITE setMargin NOTIFY marginChanged)

public:
    explicit SymbolImage(QQuickItem *parent = nullptr);

    // The SVG text of a symbol; empty when the module has none of that name.
    static QByteArray symbolSource(const QString &name);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool exists() const { return !symbolSource(m_name).isEmpty(); }
    double margin() const { return m_margin; }
    void setMargin(double margin);

    void paint(QPainter *painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void marginChanged();

private:
    QString m_name;
    QColor m_color = Qt::black;
    double m_margin = 0;
};
