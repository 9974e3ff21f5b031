// The main view in QML: it loads without a single QML warning in both sizes and every colour
// style, the mini player shows from tab 1 on, and the quit control and Escape only ask the host.

#include "app/views/models/mainviewmodel.h"
#include "app/views/models/texts.h"
#include "app/views/models/tips.h"
#include "app/views/registerviews.h"
#include "data/settings/radiouserdefaults.h"
#include "tests/support/capturedwarnings.h"
#include "tests/support/hostedmainview.h"
#include "tests/support/testenvironment.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"
#include "ui/browse/models/browseservices.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using TestSupport::CapturedWarnings;
using TestSupport::HostedMainView;
using TestSupport::settle;

namespace {

// The main view as the shell hosts it: with the tips and its animations.
struct HostedView : HostedMainView
{
    HostedView()
        : HostedMainView(RadioUserDefaults::shared(), Tips::shared())
    {
        animationsEnabled = true;
    }
};

} // namespace

class MainViewQmlTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void loadsWithoutWarnings_data();
    void loadsWithoutWarnings();
    void storeNoticeLoadsWithoutWarnings();
    void miniPlayerShowsFromTabOneOn();
    void keyboardReachesTheControls();
    void quitControlOnlyAsksTheHost();
    void reorderableListMovesRowsUnderThePointer();
    void tipViewHidesForGoodWhenClosed();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<QQmlEngine> m_engine;
};

void MainViewQmlTest::initTestCase()
{
    // The backend of these tests is a closed port: the browsing screens load no pictures from it,
    // since a failed picture load is reported as a QML warning.
    BrowseServices withoutPictures = BrowseServices::program();
    withoutPictures.imageBase = QUrl();
    BrowseServices::install(withoutPictures);
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    qputenv("PELLARIN_BACKEND_URL", "http://127.0.0.1:9");
    CapturedWarnings::install();
    m_engine = std::make_unique<QQmlEngine>();
    preparePellarinEngine(*m_engine);
}

void MainViewQmlTest::init()
{
    CapturedWarnings::list().clear();
}

void MainViewQmlTest::cleanupTestCase()
{
    m_engine.reset();
    CapturedWarnings::uninstall();
}

void MainViewQmlTest::loadsWithoutWarnings_data()
{
    QTest::addColumn<RadioUserDefaults::SizesPlayer>("size");
    QTest::addColumn<RadioUserDefaults::InterfaceStyle>("style");
    QTest::addColumn<QSize>("expectedSize");

    for (auto size : RadioUserDefaults::allSizesPlayer()) {
        for (auto style : RadioUserDefaults::allInterfaceStyle()) {
            const QString name =
                RadioUserDefaults::caseString(size) + QLatin1Char(' ') + RadioUserDefaults::caseString(style);
            QTest::newRow(qPrintable(name)) << size << style << MainViewModel::viewSize(size);
        }
    }
}

void MainViewQmlTest::loadsWithoutWarnings()
{
    QFETCH(RadioUserDefaults::SizesPlayer, size);
    QFETCH(RadioUserDefaults::InterfaceStyle, style);
    QFETCH(QSize, expectedSize);

    RadioUserDefaults::shared()->setSize_player(size);
    RadioUserDefaults::shared()->setInterface_style(style);
    {
        HostedView view;
        QVERIFY(view.load(*m_engine));
        QCOMPARE(QSize(qRound(view.root->width()), qRound(view.root->height())), expectedSize);
        // Every screen once, so each placeholder and the mini player are built too.
        for (int value : TabMenuModel::itemOrder())
            view.model.tabMenu()->tap(value);
        settle();
        // The other size while shown: the view follows at once.
        const auto other = size == RadioUserDefaults::SizesPlayer::small
                               ? RadioUserDefaults::SizesPlayer::large
                               : RadioUserDefaults::SizesPlayer::small;
        RadioUserDefaults::shared()->setSize_player(other);
        settle();
        QCOMPARE(QSize(qRound(view.root->width()), qRound(view.root->height())),
                 MainViewModel::viewSize(other));
    }
    settle();
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

// The notice about a store that could not be used as it was wraps above the screens.
void MainViewQmlTest::storeNoticeLoadsWithoutWarnings()
{
    HostedView view;
    QVERIFY(view.load(*m_engine));
    view.model.setStoreCondition(ModelContainer::StartCondition::setAsideDamaged);
    view.model.tabMenu()->tap(2);
    settle();

    QQuickItem *notice = view.find(QStringLiteral("storeNotice"));
    QVERIFY(notice);
    QVERIFY(notice->height() > 0);
    QQuickItem *screen = view.find(QStringLiteral("screenLoader"));
    QVERIFY(screen);
    QVERIFY(screen->mapToScene(QPointF()).y() >= notice->mapToScene(QPointF(0, notice->height())).y());
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void MainViewQmlTest::miniPlayerShowsFromTabOneOn()
{
    HostedView view;
    QVERIFY(view.load(*m_engine));
    QQuickItem *miniPlayer = view.findEvenHidden(QStringLiteral("miniPlayer"));
    QVERIFY(miniPlayer);
    QVERIFY(!miniPlayer->isVisible());

    for (int value : {1, 2, 3, 5, 4, 0}) {
        QQuickItem *tab = view.find(QStringLiteral("tab%1").arg(value));
        QVERIFY(tab);
        view.click(tab);
        QCOMPARE(view.model.selection(), value);
        QCOMPARE(miniPlayer->isVisible(), value != 0);
        if (value != 0) {
            // Above the screen, which starts below it.
            QQuickItem *screen = view.find("screenLoader");
            QVERIFY(screen->mapToScene(QPointF()).y() >=
                    miniPlayer->mapToScene(QPointF(0, miniPlayer->height())).y());
        }
    }
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void MainViewQmlTest::keyboardReachesTheControls()
{
    HostedView view;
    QVERIFY(view.load(*m_engine));
    QSignalSpy closes(&view.model, &MainViewModel::closeRequested);
    QSignalSpy quits(&view.model, &MainViewModel::quitRequested);

    // Tab moves through the quit control, then the tab items in their order; Enter chooses.
    QQuickItem *quitButton = view.find("quitButton");
    QVERIFY(quitButton);
    QTest::keyClick(&view.window, Qt::Key_Tab);
    QVERIFY(quitButton->hasActiveFocus());
    QTest::keyClick(&view.window, Qt::Key_Tab);
    QTest::keyClick(&view.window, Qt::Key_Tab);
    QQuickItem *equalizerTab = view.find("tab1");
    QVERIFY(equalizerTab);
    QVERIFY(equalizerTab->hasActiveFocus());
    QTest::keyClick(&view.window, Qt::Key_Return);
    QCOMPARE(view.model.selection(), 1);
    QTest::keyClick(&view.window, Qt::Key_Escape);
    QCOMPARE(closes.count(), 1);
    QCOMPARE(quits.count(), 0);
}

void MainViewQmlTest::quitControlOnlyAsksTheHost()
{
    HostedView view;
    QVERIFY(view.load(*m_engine));
    QSignalSpy quits(&view.model, &MainViewModel::quitRequested);
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
    QQuickItem *quitButton = view.find("quitButton");
    QVERIFY(quitButton);

    // It looks like a close button: its tool tip, under the pointer, and its name say it quits.
    const QString quitText = Texts().get(QStringLiteral("quit_pellarin"));
    QVERIFY(quitText.contains(QStringLiteral("Pellarin")));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(quitButton);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), quitText);
    QObject *toolTip = quitButton->findChild<QObject *>(QStringLiteral("quitToolTip"));
    QVERIFY(toolTip);
    QCOMPARE(toolTip->property("text").toString(), quitText);
    QVERIFY(!toolTip->property("visible").toBool());
    QTest::mouseMove(&view.window, view.centreOf(quitButton));
    QTRY_VERIFY(toolTip->property("visible").toBool());
    QCOMPARE(quits.count(), 0);

    view.click(quitButton);
    QCOMPARE(quits.count(), 1);
    QCOMPARE(aboutToQuit.count(), 0);
}

namespace {

// A QML snippet hosted in a window of its own.
struct HostedSnippet
{
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *root = nullptr;

    bool load(QQmlEngine &engine, const QByteArray &qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/snippet.qml")));
        object.reset(component.create());
        root = qobject_cast<QQuickItem *>(object.get());
        if (!root) {
            qWarning("%s", qPrintable(component.errorString()));
            return false;
        }
        window.resize(qRound(root->width()), qRound(root->height()));
        root->setParentItem(window.contentItem());
        window.show();
        settle();
        return true;
    }

    QQuickItem *find(const char *name) const
    {
        return HostedMainView::findIn(root, QString::fromLatin1(name), HostedMainView::Visibility::any);
    }

    ~HostedSnippet()
    {
        if (root)
            root->setParentItem(nullptr);
    }
};

const QByteArray reorderSnippet = R"(
import QtQuick
import Pellarin
Item {
    id: root
    width: 200; height: 300
    property var items: ["a", "b", "c", "d", "e"]
    ReorderableList {
        id: list
        objectName: "list"
        width: 200; height: 150
        model: root.items
        rowIds: root.items
        delegate: Rectangle {
            required property var modelData
            objectName: "row-" + modelData
            width: 200; height: 30
            opacity: list.rowOpacity(modelData)
        }
        onMoveRequested: (sources, destination) => {
            const copy = root.items.slice()
            const from = sources[0]
            const moved = copy.splice(from, 1)[0]
            copy.splice(destination > from ? destination - 1 : destination, 0, moved)
            root.items = copy
        }
    }
}
)";

} // namespace

void MainViewQmlTest::reorderableListMovesRowsUnderThePointer()
{
    HostedSnippet snippet;
    QVERIFY(snippet.load(*m_engine, reorderSnippet));
    auto order = [&snippet] { return snippet.root->property("items").toStringList(); };
    auto opacityOf = [&snippet](const char *row) {
        QQuickItem *item = snippet.find(row);
        return item ? item->opacity() : -1.0;
    };

    // Row c (third) dragged up over b: it moves up one place and dims.
    QTest::mousePress(&snippet.window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 75));
    QTest::mouseMove(&snippet.window, QPoint(100, 65));
    QTest::mouseMove(&snippet.window, QPoint(100, 45));
    settle();
    QCOMPARE(order(), (QStringList{"a", "c", "b", "d", "e"}));
    QCOMPARE(opacityOf("row-c"), 0.5);

    // Released below the rows: the drag ends all the same and the row is drawn in full again.
    QTest::mouseMove(&snippet.window, QPoint(100, 250));
    QTest::mouseRelease(&snippet.window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 250));
    settle();
    QCOMPARE(opacityOf("row-c"), 1.0);
    QCOMPARE(order(), (QStringList{"a", "c", "b", "d", "e"}));

    // The next drag, onto a row further down, starts undimmed and ends with a drop on a row.
    QTest::mousePress(&snippet.window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
    QTest::mouseMove(&snippet.window, QPoint(100, 25));
    settle();
    QCOMPARE(opacityOf("row-a"), 1.0);
    // Between two pointer moves the list lays out its rows again, as it does on screen.
    QTest::mouseMove(&snippet.window, QPoint(100, 45));
    settle();
    QTest::mouseMove(&snippet.window, QPoint(100, 75));
    settle();
    QTest::mouseRelease(&snippet.window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 75));
    settle();
    QCOMPARE(order(), (QStringList{"c", "b", "a", "d", "e"}));
    QCOMPARE(opacityOf("row-a"), 1.0);
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void MainViewQmlTest::tipViewHidesForGoodWhenClosed()
{
    Tips::shared()->configure();
    HostedSnippet snippet;
    QVERIFY(snippet.load(*m_engine, R"(
import QtQuick
import Pellarin
Item {
    width: 320; height: 200
    TipView { objectName: "tip"; tipId: "CopyTrackTip"; width: 300 }
}
)"));
    QQuickItem *tip = snippet.find("tip");
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    QVERIFY(tip->height() > 40);

    QQuickItem *close = snippet.find("tipClose");
    QVERIFY(close);
    const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
    QTest::mouseClick(&snippet.window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
    QVERIFY(!Tips::shared()->isEligible(QStringLiteral("CopyTrackTip")));
    QVERIFY(!tip->isVisible());
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

QTEST_MAIN(MainViewQmlTest)
#include "tst_views_qml.moc"
