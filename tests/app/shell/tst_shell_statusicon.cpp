// The status icons stand out on light and on dark panels: drawn over each panel colour, every
// icon has a clear part (its glyph or its outline) with a contrast of at least 3:1 against the
// panel; and the panel is handed the symbolic names, which exist as files.

#include "app/shell/statusicons.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>
#include <cmath>

namespace {

double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Relative luminance of an sRGB colour.
double luminance(const QColor &color)
{
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage drawnOver(const QString &file, const QColor &panel, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(panel);
    QSvgRenderer renderer(file);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

} // namespace

class StatusIconTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("PELLARIN_ICON_DIR",
                (QCoreApplication::applicationDirPath() + QStringLiteral("/../app/icons")).toUtf8());
        m_folder = StatusIcons::themeFolder();
        QVERIFY(!m_folder.isEmpty());
    }

    void standsOutOnEveryPanel_data()
    {
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<int>("size");
        // A light panel (the default light desktop theme), dark ones, and the extremes.
        QTest::newRow("light #F6F5F4") << QColor(0xF6, 0xF5, 0xF4) << 22;
        QTest::newRow("white") << QColor(Qt::white) << 22;
        QTest::newRow("dark #2B2B2B") << QColor(0x2B, 0x2B, 0x2B) << 22;
        QTest::newRow("black") << QColor(Qt::black) << 22;
        QTest::newRow("dark, small panel") << QColor(0x30, 0x30, 0x30) << 16;
        QTest::newRow("light, large panel") << QColor(0xF2, 0xF2, 0xF2) << 44;
    }

    void standsOutOnEveryPanel()
    {
        QFETCH(QColor, panel);
        QFETCH(int, size);
        QStringList names{StatusIcons::play, StatusIcons::pause};
        for (int frame = 0; frame < 16; ++frame)
            names << StatusIcons::waitFrame(frame);
        for (const QString &name : names) {
            const QImage image = drawnOver(StatusIcons::iconFile(m_folder, name), panel, size);
            int clear = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    if (contrast(image.pixelColor(x, y), panel) >= 3.0)
                        ++clear;
                }
            }
            // At least a tenth of the icon's square stands out at 3:1 or more.
            QVERIFY2(clear >= size * size / 10,
                     qPrintable(QStringLiteral("%1: %2 clear pixels").arg(name).arg(clear)));
        }
    }

    void panelGetsSymbolicNamesThatExist()
    {
        for (const QString &name : {StatusIcons::play, StatusIcons::pause, StatusIcons::clear, StatusIcons::waitFrame(15)}) {
            QCOMPARE(StatusIcons::panelIconName(name), name + QStringLiteral("-symbolic"));
            QVERIFY(QFileInfo::exists(StatusIcons::iconFile(m_folder, StatusIcons::panelIconName(name))));
            QVERIFY(QFileInfo::exists(StatusIcons::iconFile(m_folder, name)));
        }
    }

private:
    QString m_folder;
};

QTEST_GUILESS_MAIN(StatusIconTest)
#include "tst_shell_statusicon.moc"
