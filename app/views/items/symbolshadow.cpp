/*
 * Builds a blurred, single-colour shadow of an icon symbol on the processor. shadowImage() renders
 * the symbol into a padded image and keeps only its alpha. It blurs that alpha with two
 * one-dimensional gaussian passes in blurAlpha(), then refills each pixel with the requested
 * colour scaled by the result. SymbolShadow stores name, colour and radius, emits changed() and
 * repaints on each change, and paint() rebuilds the whole image every time it runs.
 */
#include "app/views/items/symbolshadow.h"

#include "app/views/items/symbolimage.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <vector>

namespace {

// One pass of a gaussian blur over the alpha channel, along rows (horizontal) or columns.
void blurAlpha(std::vector<float> &alpha, int width, int height, double sigma, bool horizontal)
{
    // The kernel reaches three standard deviations and at least one pixel: sigma 2.5 gives a reach
    // of 8 and 17 weights.
    const int reach = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
    std::vector<float> kernel(2 * reach + 1);
    float sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        kernel[i + reach] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
        sum += kernel[i + reach];
    }
    // The weights are scaled to sum to 1, so an opaque area well inside the image keeps alpha 1.
    for (float &weight : kernel)
        weight /= sum;
    std::vector<float> result(alpha.size(), 0.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float value = 0;
            for (int i = -reach; i <= reach; ++i) {
                const int sx = horizontal ? x + i : x;
                const int sy = horizontal ? y : y + i;
                // Samples past the image's edge count as transparent.
                if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                    value += kernel[i + reach] * alpha[sy * width + sx];
            }
            result[y * width + x] = value;
        }
    }
    alpha.swap(result);
}

} // namespace

SymbolShadow::SymbolShadow(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QImage SymbolShadow::shadowImage(const QString &name, QSize symbolSize, double radius, const QColor &color)
{
    const QByteArray source = SymbolImage::symbolSource(name);
    QSvgRenderer renderer(source);
    if (source.isEmpty() || !renderer.isValid() || symbolSize.isEmpty())
        return {};
    // Room of 2 × radius is four standard deviations, wider than the kernel's three: radius 5
    // gives 10 pixels of room against a reach of 8.
    const int room = static_cast<int>(std::ceil(2 * std::max(0.0, radius)));
    const QSize size = symbolSize + QSize(2 * room, 2 * room);
    QImage shape(size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QSizeF fitted = renderer.defaultSize();
        fitted.scale(symbolSize, Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(room + (symbolSize.width() - fitted.width()) / 2,
                                         room + (symbolSize.height() - fitted.height()) / 2, fitted.width(),
                                         fitted.height()));
    }
    // Only coverage from 0 to 1 is kept; the symbol's own colours play no part in the shadow.
    std::vector<float> alpha(static_cast<size_t>(size.width()) * size.height());
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            alpha[y * size.width() + x] = qAlpha(shape.pixel(x, y)) / 255.0f;
    }
    // A horizontal pass followed by a vertical one equals a two-dimensional gaussian, at far fewer
    // samples per pixel.
    if (radius > 0) {
        blurAlpha(alpha, size.width(), size.height(), radius / 2, true);
        blurAlpha(alpha, size.width(), size.height(), radius / 2, false);
    }
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The colour's alpha scales the coverage, so the default alpha of 84 caps the shadow
            // at about a third opacity.
            const double a = alpha[y * size.width() + x] * color.alphaF();
            shadow.setPixelColor(x, y, QColor::fromRgbF(color.redF(), color.greenF(), color.blueF(),
                                                        static_cast<float>(std::clamp(a, 0.0, 1.0))));
        }
    }
    return shadow;
}

void SymbolShadow::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit changed();
    update();
}

void SymbolShadow::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit changed();
    update();
}

void SymbolShadow::setRadius(double radius)
{
    // Non-finite values are ignored; negative ones are stored as 0.
    if (radius == m_radius || !std::isfinite(radius))
        return;
    m_radius = std::max(0.0, radius);
    emit changed();
    update();
}

void SymbolShadow::paint(QPainter *painter)
{
    const int room = static_cast<int>(std::ceil(2 * m_radius));
    // The item is taken as the symbol plus room on each side: a 60 × 60 item at radius 5 draws the
    // symbol at 40 × 40. An item too small for its room leaves an empty size, and nothing is
    // drawn.
    const QSize symbolSize(qRound(width()) - 2 * room, qRound(height()) - 2 * room);
    const QImage shadow = shadowImage(m_name, symbolSize, m_radius, m_color);
    if (!shadow.isNull())
        painter->drawImage(QPointF(0, 0), shadow);
}
