/*
 * Draws one SVG symbol from the module's resources as a painted Qt Quick item. symbolSource()
 * reads and caches the SVG by name, the setters store a value and ask for a repaint, and paint()
 * recolours, renders and centres the symbol inside the margins.
 */
#include "app/views/items/symbolimage.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

SymbolImage::SymbolImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(16, 16);
}

QByteArray SymbolImage::symbolSource(const QString &name)
{
    // Misses are cached too, as empty text, so each name's file is opened at most once.
    static QHash<QString, QByteArray> cache;
    // Any other name, one with dots or slashes for example, returns empty without touching the
    // resources.
    static const QRegularExpression plainName(QStringLiteral("^[a-z0-9_-]+$"));
    if (!plainName.match(name).hasMatch())
        return {};
    const auto cached = cache.constFind(name);
    if (cached != cache.constEnd())
        return *cached;
    QFile file(QStringLiteral(":/qt/qml/Pellarin/icons/") + name + QStringLiteral(".svg"));
    const QByteArray source = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    cache.insert(name, source);
    return source;
}

void SymbolImage::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
    update();
}

void SymbolImage::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void SymbolImage::setMargin(double margin)
{
    margin = qMax(0.0, margin);
    if (margin == m_margin)
        return;
    m_margin = margin;
    emit marginChanged();
    update();
}

void SymbolImage::paint(QPainter *painter)
{
    QByteArray source = symbolSource(m_name);
    if (source.isEmpty() || width() <= 0 || height() <= 0)
        return;
    // Every currentColor becomes #rrggbb without alpha; the colour's alpha comes back below as
    // painter opacity.
    source.replace("currentColor", m_color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(source);
    if (!renderer.isValid())
        return;
    const QSizeF room(width() - 2 * m_margin, height() - 2 * m_margin);
    if (room.isEmpty())
        return;
    QSizeF size = renderer.defaultSize();
    // Example: a 20 × 20 item with margin 2 gives 16 × 16 of room, so a 24 × 12 symbol scales to
    // 16 × 8 and is drawn at (2, 6).
    size.scale(room, Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(m_color.alphaF());
    renderer.render(painter, target);
}
