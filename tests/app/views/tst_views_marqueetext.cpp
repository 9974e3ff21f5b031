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

} // namespace

class MarqueeTextTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void scrollingTextStartsWhereStillTextStands()
    {
        QQmlEngine engine;
        preparePellarinEngine(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Pellarin
            Rectangle {
                width: 400; height: 60; color: "white"
                MarqueeText {
                    objectName: "still"
                    x: 40; y: 5; width: 340
                    text: "Loopback Orchestra"
                    font.pixelSize: 14
                    leftFade: 16; rightFade: 16; startDelay: 3
                }
                MarqueeText {
                    objectName: "scrolling"
                    x: 40; y: 30; width: 60
                    text: "Loopback Orchestra"
                    font.pixelSize: 14
                    leftFade: 16; rightFade: 16; startDelay: 3
                }
            })",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(400, 60);
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *scrolling = root->findChild<QQuickItem *>(QStringLiteral("scrolling"));
        QVERIFY(scrolling->property("motion").value<MarqueeMotion *>()->scrolls());

        const QImage image = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        const int still = firstInkColumn(image, QRect(0, 5, 400, 20));
        const int waiting = firstInkColumn(image, QRect(0, 30, 400, 20));
        QVERIFY(still >= 40);
        QCOMPARE(waiting, still);
    }

    // A confined line draws only within its own box, scrolling or not, and stands where the
    // others stand.
    void confinedLinePaintsOnlyInItsBox()
    {
        QQmlEngine engine;
        preparePellarinEngine(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Pellarin
            Rectangle {
                width: 400; height: 60; color: "white"
                MarqueeText {
                    objectName: "free"
                    x: 40; y: 5; width: 60
                    text: "Loopback Orchestra"
                    font.pixelSize: 14
                    leftFade: 16; rightFade: 16; startDelay: 3
                }
                MarqueeText {
                    objectName: "confined"
                    x: 40; y: 30; width: 60
                    text: "Loopback Orchestra"
                    font.pixelSize: 14
                    leftFade: 16; rightFade: 16; startDelay: 3
                    confined: true
                }
            })",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(400, 60);
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        for (const char *name : {"free", "confined"}) {
            auto *line = root->findChild<QQuickItem *>(QString::fromLatin1(name));
            QRectF painted;
            for (QQuickItem *layer : line->childItems())
                painted |= QRectF(layer->position(), layer->size());
            const bool confined = line->property("confined").toBool();
            QCOMPARE(painted.left() >= 0, confined);
            QVERIFY(painted.right() <= line->width());
        }
        const QImage image = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(firstInkColumn(image, QRect(0, 30, 400, 20)), firstInkColumn(image, QRect(0, 5, 400, 20)));
    }
};

QTEST_MAIN(MarqueeTextTest)
#include "tst_views_marqueetext.moc"
