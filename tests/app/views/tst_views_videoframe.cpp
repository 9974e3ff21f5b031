// The animated artwork's frames on the software renderer, which draws the program's popover: a
// local video plays into the view, fitted with its aspect kept, and its picture is on screen.
#include "app/shell/rendering.h"
#include "app/views/items/videoframeview.h"
#include "app/views/registerviews.h"
#include "tests/support/testenvironment.h"

#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A red 160 × 90 video of a few seconds, made by ffmpeg; empty when it could not be made.
QString redVideo(const QTemporaryDir &folder)
{
    // ffmpeg's lavfi colour source draws solid red at 160×90 and 10 frames a second, and -t 3
    // stops it after 30 frames. -y overwrites any older file.
    const QString path = folder.filePath(QStringLiteral("red.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                             "color=c=red:s=160x90:r=10", "-t", "3", "-c:v", "mpeg4",
                                             "-pix_fmt", "yuv420p", path});
    // When ffmpeg is missing it never starts, so waitForFinished returns false. That, the
    // one-minute timeout or a non-zero exit all give the empty path.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

bool isRed(QRgb pixel)
{
    // Loose bounds rather than exactly 255, 0, 0 leave room for the colour to shift through 4:2:0
    // encoding and scaling.
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

} // namespace

class VideoFrameViewTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before the application exists, so the renderer is chosen before
    // any window is made.
    static void initMain() { Rendering::chooseRenderer(); }

private slots:
    void fitsTheFrameWithItsAspect_data();
    void fitsTheFrameWithItsAspect();
    void animatedArtworkShowsTheVideoOnTheSoftwareRenderer();
};

void VideoFrameViewTest::fitsTheFrameWithItsAspect_data()
{
    QTest::addColumn<QSizeF>("frame");
    QTest::addColumn<QSizeF>("item");
    QTest::addColumn<QRectF>("fitted");
    // The smaller scale wins: 160×90 in 320×320 scales by min(2, 3.56) = 2 to 320×180, centred at
    // y = (320 − 180) / 2 = 70.
    QTest::newRow("wide in a square") << QSizeF(160, 90) << QSizeF(320, 320) << QRectF(0, 70, 320, 180);
    QTest::newRow("tall in a square") << QSizeF(90, 160) << QSizeF(320, 320) << QRectF(70, 0, 180, 320);
    QTest::newRow("same aspect") << QSizeF(600, 600) << QSizeF(300, 300) << QRectF(0, 0, 300, 300);
    // An empty frame or an item with no width gives an empty rect.
    QTest::newRow("no frame yet") << QSizeF() << QSizeF(300, 300) << QRectF();
    QTest::newRow("no room") << QSizeF(160, 90) << QSizeF(0, 300) << QRectF();
}

void VideoFrameViewTest::fitsTheFrameWithItsAspect()
{
    QFETCH(QSizeF, frame);
    QFETCH(QSizeF, item);
    QFETCH(QRectF, fitted);
    QCOMPARE(VideoFrameView::fittedRect(frame, item), fitted);
}

void VideoFrameViewTest::animatedArtworkShowsTheVideoOnTheSoftwareRenderer()
{
    TestSupport::IsolatedHome home;
    QTemporaryDir folder;
    const QString video = redVideo(folder);
    QVERIFY2(!video.isEmpty(), "ffmpeg made no video");

    QQmlEngine engine;
    preparePellarinEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Pellarin\n"
                      "Rectangle { width: 160; height: 160; color: \"black\"\n"
                      "    AnimatedArtwork { objectName: \"artwork\"; anchors.fill: parent } }",
                      QUrl());
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(root, qPrintable(component.errorString()));
    QQuickWindow window;
    QCOMPARE(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    window.resize(160, 160);
    root->setParentItem(window.contentItem());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QObject *artwork = root->findChild<QObject *>(QStringLiteral("artwork"));
    QVERIFY(artwork);
    artwork->setProperty("source", QUrl::fromLocalFile(video));
    // The video comes once its module has loaded off the main thread.
    VideoFrameView *frames = nullptr;
    // The assignment inside the retried condition keeps the view once found, for the frame-size
    // check below.
    QTRY_VERIFY_WITH_TIMEOUT((frames = artwork->findChild<VideoFrameView *>()), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(artwork->property("playing").toBool(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(frames->frameSize(), QSize(160, 90), 20000);

    // The picture fills the width, centred, with the background above and below it.
    QImage shown;
    // The comma expression grabs the window and then tests it, retrying until the centre is red,
    // and shown keeps the last grab. At scale 1 the 160×90 picture spans rows 35 to 124, so rows
    // 10 and 150 are black background.
    QTRY_VERIFY_WITH_TIMEOUT((shown = window.grabWindow(), isRed(shown.pixel(80, 80))), 10000);
    QVERIFY(isRed(shown.pixel(2, 40)));
    QVERIFY(isRed(shown.pixel(157, 120)));
    QCOMPARE(qRed(shown.pixel(80, 10)), 0);
    QCOMPARE(qRed(shown.pixel(80, 150)), 0);
    // The window, declared after root, is destroyed first. Detaching root here keeps it from
    // holding a parent item that is gone when unique_ptr deletes it.
    root->setParentItem(nullptr);
}

QTEST_MAIN(VideoFrameViewTest)
#include "tst_views_videoframe.moc"
