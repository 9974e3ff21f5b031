// The still renders of the main view: each named state gives a picture of the right size whose
// background, tab indicator, mini player and texts are where they belong, so a blank or broken
// view fails. The pictures are also written to PELLARIN_SNAPSHOT_DIR when that is set.

#include "app/views/models/mainviewmodel.h"
#include "app/views/models/theme.h"
#include "tests/support/snapshotrender.h"
#include "tests/support/testenvironment.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

using State = MainViewSnapshot::State;

QColor backgroundOf(const State &state)
{
    return state.style == RadioUserDefaults::InterfaceStyle::dark ? QColor(0x2A, 0x2A, 0x2C)
                                                                  : QColor(0xF0, 0xF0, 0xF2);
}

bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Pixels in `area` that stand out from `background` by a clear margin (text, symbols).
int inkIn(const QImage &image, const QRect &area, const QColor &background)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int difference = qAbs(pixel.red() - background.red()) +
                                   qAbs(pixel.green() - background.green()) +
                                   qAbs(pixel.blue() - background.blue());
            if (difference > 90)
                ++ink;
        }
    }
    return ink;
}

// Layout of the header and the mini player, in the view's points.
struct Layout
{
    int width;
    int height;
    double tabBarLeft = 46; // 12 margin, 22 quit control, 12 spacing
    double tabItemWidth() const { return (width - 46 - 12) / 6.0; }
    QRect miniBar() const { return QRect(14, 66, width - 28, 32); }
    QRect titleArea() const { return QRect(56, 70, width - 14 - 34 - 56, 16); }
    QRect playSymbol() const { return QRect(width - 14 - 30, 69, 30, 26); }
};

// The named states whose names start with `prefix`.
QList<State> statesNamed(const QString &prefix)
{
    QList<State> found;
    for (const State &state : MainViewSnapshot::namedStates()) {
        if (state.name.startsWith(prefix))
            found.append(state);
    }
    return found;
}

void addStateRows(const QString &prefix)
{
    QTest::addColumn<QString>("name");
    for (const State &state : statesNamed(prefix))
        QTest::newRow(qPrintable(state.name)) << state.name;
}

State stateNamed(const QString &name)
{
    for (const State &state : MainViewSnapshot::namedStates()) {
        if (state.name == name)
            return state;
    }
    return {};
}

bool isShown(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() < 0.01)
            return false;
    }
    return true;
}

// The panels open over the view: the overlay's shown children.
QList<QQuickItem *> openPanels(QQuickWindow &window)
{
    QList<QQuickItem *> panels;
    for (QQuickItem *child : window.contentItem()->childItems()) {
        if (child->inherits("QQuickOverlay")) {
            for (QQuickItem *panel : child->childItems()) {
                if (panel->inherits("QQuickPopupItem") && isShown(panel))
                    panels.append(panel);
            }
        }
    }
    return panels;
}

// The tips shown inside the screens below `item`.
int shownTipsIn(const QQuickItem *item)
{
    if (!item->isVisible() || item->opacity() < 0.01)
        return 0;
    if (item->property("tipId").isValid())
        return item->height() > 0 ? 1 : 0;
    int tips = 0;
    for (const QQuickItem *child : item->childItems())
        tips += shownTipsIn(child);
    return tips;
}

// The shown controls of the view below the overlay: the items the keyboard can reach.
void collectControls(QQuickItem *item, QList<QQuickItem *> *controls)
{
    if (!item->isVisible() || item->opacity() < 0.01 || item->inherits("QQuickOverlay"))
        return;
    if (item->activeFocusOnTab() && item->width() > 0 && item->height() > 0)
        controls->append(item);
    for (QQuickItem *child : item->childItems())
        collectControls(child, controls);
}

} // namespace

class SnapshotTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void initTestCase();
    void rendersEveryNamedState_data();
    void rendersEveryNamedState();
    void tipsCoverNoControl_data();
    void tipsCoverNoControl();
    void menusFollowTheStyle_data();
    void menusFollowTheStyle();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<MainViewSnapshot> m_snapshot;
};

void SnapshotTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    qputenv("PELLARIN_BACKEND_URL", "http://127.0.0.1:9");
    m_snapshot = std::make_unique<MainViewSnapshot>();
}

void SnapshotTest::rendersEveryNamedState_data()
{
    QTest::addColumn<int>("index");
    const QList<State> states = MainViewSnapshot::namedStates();
    // The shell's 16 and the large player's; the other screens add theirs.
    QVERIFY(states.size() >= 28);
    for (int i = 0; i < states.size(); ++i)
        QTest::newRow(qPrintable(states.at(i).name)) << i;
}

void SnapshotTest::rendersEveryNamedState()
{
    QFETCH(int, index);
    const State state = MainViewSnapshot::namedStates().at(index);
    QString error;
    const QImage rendered = TestSupport::renderAndKeep(*m_snapshot, state, &error);
    QVERIFY2(!rendered.isNull(), qPrintable(error));

    const QSize size = MainViewModel::viewSize(state.size);
    const QImage image = TestSupport::inViewPoints(rendered, size);
    QCOMPARE(rendered.size() / rendered.devicePixelRatio(), size);
    const Layout layout{size.width(), size.height()};
    const QColor background = backgroundOf(state);

    // The window's own background in the corners below the header (the large player's artwork
    // takes the whole width).
    QVERIFY(near(image.pixelColor(3, size.height() - 3), background));
    if (state.screen != MainViewModel::LargePlayer)
        QVERIFY(near(image.pixelColor(size.width() - 3, size.height() / 2), background));

    // The accent capsule under the selected tab.
    const int position = TabMenuModel::itemOrder().indexOf(state.screen);
    const QColor indicator =
        image.pixelColor(qRound(layout.tabBarLeft + position * layout.tabItemWidth() + 8), 36);
    QVERIFY2(indicator.blue() > indicator.red() + 80, qPrintable(indicator.name()));
    // The quit control is drawn.
    QVERIFY(inkIn(image, QRect(12, 25, 22, 22), background) > 40);

    const bool miniPlayerShown = state.screen != MainViewModel::LargePlayer;
    const int titleInk = inkIn(image, layout.titleArea(), background);
    // The large player's own pixels are checked by its test (tst_ui_largeplayer).
    if (!miniPlayerShown)
        return;
    QVERIFY2(titleInk > 40, qPrintable(QString::number(titleInk)));
    // The bar's left end is round: its corner shows the window, the bar's own colour lies beyond
    // the artwork.
    const QRect bar = layout.miniBar();
    QVERIFY2(near(image.pixelColor(bar.left() + 1, bar.top() + 1), background, 3),
             qPrintable(image.pixelColor(bar.left() + 1, bar.top() + 1).name()));
    QVERIFY(!near(image.pixelColor(bar.left() + 36, bar.top() + 2), background, 3));
    QVERIFY(inkIn(image, layout.playSymbol(), background) > 30);

    // A long title runs on to the right edge of its space (where it fades); a short one does not.
    const QRect titleEnd(layout.titleArea().right() - 40, layout.titleArea().top(), 30, 16);
    const int endInk = inkIn(image, titleEnd, background);
    if (state.longTitle)
        QVERIFY2(endInk > 5, qPrintable(QString::number(endInk)));
    else
        QCOMPARE(endInk, 0);
}

void SnapshotTest::tipsCoverNoControl_data()
{
    addStateRows(QStringLiteral("tips-"));
}

// A one-time hint that opens over the screen leaves every control of the screen in sight, the
// ones it explains first of all.
void SnapshotTest::tipsCoverNoControl()
{
    QFETCH(QString, name);
    QStringList covered;
    int panels = 0;
    int tipsInside = 0;
    QString error;
    const QImage rendered = TestSupport::renderAndKeep(
        *m_snapshot, stateNamed(name), &error, [&covered, &panels, &tipsInside](QQuickWindow &window) {
            tipsInside = shownTipsIn(window.contentItem());
            QList<QQuickItem *> controls;
            collectControls(window.contentItem(), &controls);
            for (QQuickItem *panel : openPanels(window)) {
                ++panels;
                const QRectF area = panel->mapRectToScene(panel->boundingRect());
                for (QQuickItem *control : controls) {
                    const QRectF controlArea = control->mapRectToScene(control->boundingRect());
                    if (area.intersects(controlArea)) {
                        covered.append(control->objectName().isEmpty()
                                           ? QString::fromLatin1(control->metaObject()->className())
                                           : control->objectName());
                    }
                }
            }
        });
    QVERIFY2(!rendered.isNull(), qPrintable(error));
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QStringLiteral(", "))));
    // The large player's tip opens over it; the lists and the settings show theirs inside.
    if (name.startsWith(QLatin1String("tips-large-player")))
        QCOMPARE(panels, 1);
    else
        QVERIFY2(tipsInside > 0, "no tip shown");
}

void SnapshotTest::menusFollowTheStyle_data()
{
    addStateRows(QStringLiteral("search-row-menu"));
}

// A station's context menu is drawn in the window's colours of the style, its texts in the
// style's text colour.
void SnapshotTest::menusFollowTheStyle()
{
    QFETCH(QString, name);
    const State state = stateNamed(name);
    QColor menuBackground;
    QColor entryText;
    QList<QColor> symbolColours;
    QString error;
    const QImage rendered = TestSupport::renderAndKeep(
        *m_snapshot, state, &error, [&menuBackground, &entryText, &symbolColours](QQuickWindow &window) {
            const QList<QQuickItem *> panels = openPanels(window);
            if (panels.isEmpty())
                return;
            for (QQuickItem *child : panels.first()->childItems()) {
                if (child->property("color").isValid() && !menuBackground.isValid())
                    menuBackground = child->property("color").value<QColor>();
            }
            QList<QQuickItem *> items{panels.first()};
            while (!items.isEmpty()) {
                QQuickItem *item = items.takeFirst();
                if (!entryText.isValid() && item->inherits("QQuickText") &&
                    item->property("text").toString().size() > 3 && isShown(item))
                    entryText = item->property("color").value<QColor>();
                if (item->inherits("QQuickIconImage") && isShown(item) &&
                    !item->property("source").toUrl().isEmpty())
                    symbolColours.append(item->property("color").value<QColor>());
                items += item->childItems();
            }
        });
    QVERIFY2(!rendered.isNull(), qPrintable(error));
    QVERIFY2(menuBackground.isValid(), "no menu open");
    QCOMPARE(menuBackground, backgroundOf(state));
    QVERIFY(entryText.isValid());
    // The entries read on the menu: light text in the dark style, dark text in the light one.
    const bool darkStyle = state.style == RadioUserDefaults::InterfaceStyle::dark;
    QCOMPARE(entryText.lightness() > 128, darkStyle);
    // So do the entries' symbols (3:1 at least, as for any symbol that carries meaning).
    QVERIFY(!symbolColours.isEmpty());
    for (const QColor &symbol : std::as_const(symbolColours)) {
        QVERIFY2(symbol.alpha() == 255 && Theme::contrastRatio(symbol, menuBackground) >= 3.0,
                 qPrintable(symbol.name(QColor::HexArgb)));
    }
}

QTEST_MAIN(SnapshotTest)
#include "tst_views_snapshot.moc"
