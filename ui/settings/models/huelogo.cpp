/*
 * Draws the logo with its colours' hues turned. paint() takes the SVG read once from the
 * resources, rewrites its hex colours through withHueTurned(), and renders the result centred at
 * the largest size that keeps its aspect ratio.
 */
#include "huelogo.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <cmath>

namespace {

const QByteArray &logoSource()
{
    // Read once on first use; a missing resource leaves it empty, and paint() then draws nothing.
    static const QByteArray source = [] {
        QFile file(QStringLiteral(":/qt/qml/Pellarin/icons/ic_logo.svg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return source;
}

} // namespace

HueLogo::HueLogo(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(80, 80);
}

QByteArray HueLogo::withHueTurned(const QByteArray &svg, double degrees)
{
    // The word boundary keeps a longer hex run, such as an eight-digit colour, from matching;
    // three-digit colours do not match either.
    static const QRegularExpression hexColour(QStringLiteral("#([0-9a-fA-F]{6})\\b"));
    QString text = QString::fromUtf8(svg);
    QString result;
    qsizetype last = 0;
    for (const QRegularExpressionMatch &match : hexColour.globalMatch(text)) {
        result += QStringView(text).mid(last, match.capturedStart() - last);
        QColor colour(match.captured(0));
        // Greys have hue -1 and go back unchanged, only rewritten in the lowercase form that
        // name() gives.
        if (colour.hsvHue() >= 0) {
            // Example: hue 350 turned by -400 gives -50, which % 360 leaves at -50, so 310 is set;
            // turned by 30 it gives 380 % 360 = 20.
            const int hue = static_cast<int>(std::lround(colour.hsvHue() + degrees)) % 360;
            colour.setHsv(hue < 0 ? hue + 360 : hue, colour.hsvSaturation(), colour.value());
        }
        result += colour.name(QColor::HexRgb);
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result.toUtf8();
}

void HueLogo::setHueDegrees(double degrees)
{
    if (degrees == m_hueDegrees)
        return;
    m_hueDegrees = degrees;
    emit hueDegreesChanged();
    update();
}

void HueLogo::paint(QPainter *painter)
{
    if (logoSource().isEmpty() || width() <= 0 || height() <= 0)
        return;
    QSvgRenderer renderer(withHueTurned(logoSource(), m_hueDegrees));
    if (!renderer.isValid())
        return;
    QSizeF size = renderer.defaultSize();
    size.scale(width(), height(), Qt::KeepAspectRatio);
    painter->setRenderHint(QPainter::Antialiasing);
    renderer.render(painter, QRectF((width() - size.width()) / 2, (height() - size.height()) / 2,
                                    size.width(), size.height()));
}
