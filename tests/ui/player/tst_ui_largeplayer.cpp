// The large player and the volume row in QML: they load without a single QML warning in both sizes
// and both styles, and the still renders of tab 0 (stopped, buffering, playing a long title with
// its cover, playing without artwork) show the play control, the cover or the placeholder, and the
// track lines where they belong. A drag on the volume row's slider moves the stored volume.

#include "app/views/items/videomodule.h"
#include "app/views/registerviews.h"
#include "data/settings/radiouserdefaults.h"
#include "localbackend/localbackend.h"
#include "tests/support/capturedwarnings.h"
#include "tests/support/snapshotrender.h"
#include "tests/support/testenvironment.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <functional>

using TestSupport::CapturedWarnings;
using TestSupport::inViewPoints;

namespace {

using State = MainViewSnapshot::State;
using Size = RadioUserDefaults::SizesPlayer;
using Style = RadioUserDefaults::InterfaceStyle;

QColor backgroundOf(Style style)
{
    return style == Style::dark ? QColor(0x2A, 0x2A, 0x2C) : QColor(0xF0, 0xF0, 0xF2);
}

int difference(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// Pixels in `area` that stand out from `background` by a clear margin (text, symbols).
int inkIn(const QImage &image, const QRect &area, const QColor &background)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (difference(image.pixelColor(x, y), background) > 90)
                ++ink;
        }
    }
    return ink;
}

// Share of the pixels of `area` in which two pictures differ.
double differingShare(const QImage &a, const QImage &b, const QRect &area)
{
    int differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (difference(a.pixelColor(x, y), b.pixelColor(x, y)) > 30)
                ++differing;
        }
    }
    return double(differing) / (area.width() * area.height());
}

// Where the parts of tab 0 stand, in the view's points: the artwork takes the full width below the
// header (66 points from the top); the controls stand in the middle of the space below it.
struct Layout
{
    QSize size;
    int artworkBottom() const { return 66 + size.width(); }
    QRect artwork() const { return QRect(0, 66, size.width(), size.width()); }
    QRect playControl() const { return QRect(size.width() / 2 - 32, artworkBottom() + 20, 64, size.height() - artworkBottom() - 30); }
    QRect rightEdgeOfLines() const { return QRect(size.width() - 56, size.height() - 70, 36, 60); }
};

} // namespace

class LargePlayerTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void rendersTabZero_data();
    void rendersTabZero();
    void volumeRowLoadsAndDrags_data();
    void volumeRowLoadsAndDrags();
    void animatedArtworkLoads();
    void loudSpeakerLightsItsWaves_data();
    void loudSpeakerLightsItsWaves();

private:
    QImage render(const QString &name);

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<localbackend::LocalBackend> m_backend;
    std::unique_ptr<MainViewSnapshot> m_snapshot;
    QHash<QString, State> m_states;
};

void LargePlayerTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    // The covers come from a local backend, as in the snapshot tool.
    m_backend = std::make_unique<localbackend::LocalBackend>();
    QVERIFY(m_backend->listen());
    qputenv("PELLARIN_BACKEND_URL", m_backend->baseUrl().toString().toUtf8());
    CapturedWarnings::install();
    m_snapshot = std::make_unique<MainViewSnapshot>();
    for (const State &state : MainViewSnapshot::namedStates())
        m_states.insert(state.name, state);
}

void LargePlayerTest::init()
{
    CapturedWarnings::list().clear();
}

void LargePlayerTest::cleanupTestCase()
{
    m_snapshot.reset();
    CapturedWarnings::uninstall();
}

QImage LargePlayerTest::render(const QString &name)
{
    if (!m_states.contains(name)) {
        qWarning("no state %s", qPrintable(name));
        return {};
    }
    QString error;
    const QImage image = m_snapshot->render(m_states.value(name), &error);
    if (image.isNull())
        qWarning("%s", qPrintable(error));
    return image;
}

void LargePlayerTest::rendersTabZero_data()
{
    QTest::addColumn<Size>("size");
    QTest::addColumn<Style>("style");
    for (Size size : RadioUserDefaults::allSizesPlayer()) {
        for (Style style : {Style::light, Style::dark}) {
            const QString name = RadioUserDefaults::caseString(size) + QLatin1Char('-') + RadioUserDefaults::caseString(style);
            QTest::newRow(qPrintable(name)) << size << style;
        }
    }
}

void LargePlayerTest::rendersTabZero()
{
    QFETCH(Size, size);
    QFETCH(Style, style);
    const QString suffix = QLatin1Char('-') + RadioUserDefaults::caseString(size) + QLatin1Char('-') +
                           RadioUserDefaults::caseString(style);
    const QSize viewSize = size == Size::small ? QSize(320, 510) : QSize(400, 655);
    const Layout layout{viewSize};
    const QColor background = backgroundOf(style);

    const QImage stopped = inViewPoints(render(QStringLiteral("large-player-stopped") + suffix), viewSize);
    const QImage buffering =
        inViewPoints(render(QStringLiteral("large-player-buffering") + suffix), viewSize);
    const QImage withCover =
        inViewPoints(render(QStringLiteral("large-player-playing-long-title") + suffix), viewSize);
    const QImage noArtwork =
        inViewPoints(render(QStringLiteral("large-player-playing-no-artwork") + suffix), viewSize);
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));

    // The play control in every state; the symbol differs between stopped and buffering.
    for (const QImage *image : {&stopped, &buffering, &withCover, &noArtwork})
        QVERIFY2(inkIn(*image, layout.playControl(), background) > 200,
                 qPrintable(QString::number(inkIn(*image, layout.playControl(), background))));
    QVERIFY(differingShare(stopped, buffering, layout.playControl()) > 0.05);

    // Without artwork the placeholder stands where the cover goes; the cover replaces it.
    QCOMPARE(differingShare(stopped, noArtwork, layout.artwork()), 0.0);
    QVERIFY(differingShare(stopped, withCover, layout.artwork()) > 0.5);

    // A long title runs on to the right end of its line, where it fades; no title leaves it empty.
    QVERIFY(inkIn(withCover, layout.rightEdgeOfLines(), background) > 5);
    QCOMPARE(inkIn(stopped, layout.rightEdgeOfLines(), background), 0);
}

void LargePlayerTest::volumeRowLoadsAndDrags_data()
{
    rendersTabZero_data();
}

void LargePlayerTest::volumeRowLoadsAndDrags()
{
    QFETCH(Size, size);
    QFETCH(Style, style);
    RadioUserDefaults *settings = RadioUserDefaults::shared();
    settings->setSize_player(size);
    settings->setInterface_style(style);
    settings->setPlayer_volume(50);

    QQmlEngine engine;
    preparePellarinEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import Pellarin\nVolumeView { width: 240; animationsEnabled: false }", QUrl());
    std::unique_ptr<QObject> object(component.create());
    auto *row = qobject_cast<QQuickItem *>(object.get());
    QVERIFY2(row, qPrintable(component.errorString()));
    QQuickWindow window;
    window.resize(260, 60);
    row->setParentItem(window.contentItem());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *slider = row->findChild<QQuickItem *>(QStringLiteral("volumeSlider"));
    QVERIFY(slider);
    const QPoint start = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2)).toPoint();
    const double step = slider->width() / 5; // a fifth of the width: 20 of the volume
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(&window, start + QPoint(qRound(step / 2), 0));
    QTest::mouseMove(&window, start + QPoint(qRound(step), 0));
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, start + QPoint(qRound(step), 0));
    QVERIFY2(qAbs(settings->player_volume() - 70) < 1.5, qPrintable(QString::number(settings->player_volume())));

    // The arrow keys step by 5.
    slider->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Left);
    QVERIFY2(qAbs(settings->player_volume() - 65) < 1.5, qPrintable(QString::number(settings->player_volume())));
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void LargePlayerTest::animatedArtworkLoads()
{
    // The video layer (Qt Multimedia) loads without a warning; with no preview it reports no play.
    // Its module loads off the main thread: the layer is made at once, its video once the module
    // is there.
    QQmlEngine engine;
    preparePellarinEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import Pellarin\nAnimatedArtwork { width: 100; height: 100 }", QUrl());
    std::unique_ptr<QObject> layer(component.create());
    QVERIFY2(layer, qPrintable(component.errorString()));
    QVERIFY(!VideoModule::shared()->isLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(VideoModule::shared()->isLoaded(), 20000);
    const std::function<bool(const QQuickItem *)> showsFrames = [&](const QQuickItem *item) {
        const QList<QQuickItem *> children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(), [&](const QQuickItem *child) {
            return qstrcmp(child->metaObject()->className(), "VideoFrameView") == 0 || showsFrames(child);
        });
    };
    QTRY_VERIFY(showsFrames(qobject_cast<QQuickItem *>(layer.get())));
    QCOMPARE(layer->property("playing").toBool(), false);
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void LargePlayerTest::loudSpeakerLightsItsWaves_data()
{
    QTest::addColumn<double>("volume");
    QTest::addColumn<int>("lit");
    QTest::newRow("silent") << 0.0 << 0;
    QTest::newRow("20") << 20.0 << 1;
    QTest::newRow("50") << 50.0 << 2;
    QTest::newRow("full") << 100.0 << 3;
}

// The speaker on the right draws its three waves, lit as far as the volume reaches.
void LargePlayerTest::loudSpeakerLightsItsWaves()
{
    QFETCH(double, volume);
    QFETCH(int, lit);
    RadioUserDefaults::shared()->setPlayer_volume(volume);

    QQmlEngine engine;
    preparePellarinEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import Pellarin\nVolumeView { width: 240; animationsEnabled: false }", QUrl());
    std::unique_ptr<QObject> row(component.create());
    auto *rowItem = qobject_cast<QQuickItem *>(row.get());
    QVERIFY2(rowItem, qPrintable(component.errorString()));

    int drawn = 0;
    int litDrawn = 0;
    for (int wave = 0; wave < 3; ++wave) {
        QQuickItem *item = MainViewSnapshot::findItem(rowItem, QStringLiteral("volumeWave%1").arg(wave));
        if (!item || !item->isVisible())
            continue;
        ++drawn;
        if (item->property("lit").toBool())
            ++litDrawn;
    }
    QCOMPARE(drawn, 3);
    QCOMPARE(litDrawn, lit);
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

QTEST_MAIN(LargePlayerTest)
#include "tst_ui_largeplayer.moc"
