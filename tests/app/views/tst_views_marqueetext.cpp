// The marquee line as drawn: a text too wide for its space stands, before it starts to scroll,
// exactly where the same text stands still when it fits, so nothing jumps when scrolling begins.

#include "app/views/models/marqueemotion.h"
#include "app/views/registerviews.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// The first column (from the left) of `band` in which some pixel is clearly dark.
int firstInkColumn(const QImage &image, const QRect &band)
{
    for (int x = band.left(); x <= band.right(); ++x) {
        for (int y = band.top(); y <= band.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) < 128)
                return x;
        }
    }
    return -1;
}

// Two marquee lines in a 400 x 60 white window: `first` at y 5, `second` at y 30, both from x 40
// with the same text, font and fades; each line's own properties are given in QML.
struct TwoLines
{
    TwoLines(const QString &first, const QString &second)
    {
        preparePellarinEngine(engine);
        QQmlComponent component(&engine);
        const QString line = QStringLiteral(R"(
                MarqueeText {
                    x: 40
                    text: "Loopback Orchestra"
                    font.pixelSize: 14
                    leftFade: 16; rightFade: 16; startDelay: 3
                    %1
                })");
        component.setData(
            QStringLiteral(R"(
            import QtQuick
            import Pellarin
            Rectangle {
                width: 400; height: 60; color: "white"
                %1
                %2
            })")
                .arg(line.arg(QStringLiteral("y: 5; ") + first), line.arg(QStringLiteral("y: 30; ") + second))
                .toUtf8(),
            QUrl());
        object.reset(component.create());
        root = qobject_cast<QQuickItem *>(object.get());
        error = component.errorString();
        if (!root)
            return;
        window.resize(400, 60);
        root->setParentItem(window.contentItem());
        window.show();
    }

    QQuickItem *line(const char *name) const
    {
        return root->findChild<QQuickItem *>(QString::fromLatin1(name));
    }

    QQmlEngine engine;
    std::unique_ptr<QObject> object;
    QQuickItem *root = nullptr;
    QString error;
    QQuickWindow window;
};

} // namespace

class MarqueeTextTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void scrollingTextStartsWhereStillTextStands()
    {
        TwoLines lines(QStringLiteral("objectName: \"still\"; width: 340"),
                       QStringLiteral("objectName: \"scrolling\"; width: 60"));
        QVERIFY2(lines.root, qPrintable(lines.error));
        QVERIFY(QTest::qWaitForWindowExposed(&lines.window));
        QVERIFY(lines.line("scrolling")->property("motion").value<MarqueeMotion *>()->scrolls());

        const QImage image = lines.window.grabWindow().convertToFormat(QImage::Format_RGB32);
        const int still = firstInkColumn(image, QRect(0, 5, 400, 20));
        const int waiting = firstInkColumn(image, QRect(0, 30, 400, 20));
        QVERIFY(still >= 40);
        QCOMPARE(waiting, still);
    }

    // A confined line draws only within its own box, scrolling or not, and stands where the
    // others stand.
    void confinedLinePaintsOnlyInItsBox()
    {
        TwoLines lines(QStringLiteral("objectName: \"free\"; width: 60"),
                       QStringLiteral("objectName: \"confined\"; width: 60; confined: true"));
        QVERIFY2(lines.root, qPrintable(lines.error));
        QVERIFY(QTest::qWaitForWindowExposed(&lines.window));

        for (const char *name : {"free", "confined"}) {
            QQuickItem *line = lines.line(name);
            QRectF painted;
            for (QQuickItem *layer : line->childItems())
                painted |= QRectF(layer->position(), layer->size());
            const bool confined = line->property("confined").toBool();
            QCOMPARE(painted.left() >= 0, confined);
            QVERIFY(painted.right() <= line->width());
        }
        const QImage image = lines.window.grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(firstInkColumn(image, QRect(0, 30, 400, 20)), firstInkColumn(image, QRect(0, 5, 400, 20)));
    }
};

QTEST_MAIN(MarqueeTextTest)
#include "tst_views_marqueetext.moc"
