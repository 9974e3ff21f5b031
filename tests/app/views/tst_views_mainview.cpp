// The main view's model: tab taps and their printed lines, the selected screen and the mini
// player, screens coming into view and leaving it, the view's size; and the tips.

#include "app/views/items/symbolimage.h"
#include "app/views/items/symbolshadow.h"
#include "app/views/models/theme.h"
#include "app/views/models/mainviewmodel.h"
#include "app/views/models/tips.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "platform/keychain/keychain.h"
#include "services/account/profilemanager.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Delivers events already posted, then processes whatever remains pending; the tip tests call this
// to run work that performAction queued for a later turn.
void nextTurn()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// Tests MainViewModel together with TabMenuModel, Tips, the symbol lookup and the quit shadow,
// each built directly with in-memory or temporary-file dependencies.
class MainViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void startsOnTheLargePlayerWithoutMiniPlayer();
    void tapPrintsThreeLinesThenSelects_data();
    void tapPrintsThreeLinesThenSelects();
    void onlyTheFirstFourItemsEndAPendingApproval();
    void itemsStandInTheirOrderAndSettingsCarriesUpdateBadge();
    void settingsBadgeFollowsTheUpdateCheck();
    void screensAppearAndDisappearWithTabsAndWindow();
    void sizeFollowsTheSetting();
    void quitAndEscapeOnlyAskTheHost();

    void tipsAreEligibleOnceConfiguredUntilClosedAlsoAfterRestart();
    void tipTextsAndActions();
    void everySymbolTheModelsNameIsThere();
    void quitShadowIsSoftBlackAtAThird();
    void scrobblingTipActionTurnsSettingOnLaterAndItPersists();
    void migrationTipActionStartsMigrationOnALaterTurn();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    // A single temporary folder is shared by every test; each test uses its own file name in it,
    // so no test reads another's saved state.
    QTemporaryDir m_dir;
};

void MainViewTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    // If the temporary folder cannot be created, every test that writes a file into it would fail
    // for a reason that has nothing to do with what it checks.
    QVERIFY(m_dir.isValid());
}

void MainViewTest::startsOnTheLargePlayerWithoutMiniPlayer()
{
    UserDefaultsStore store(m_dir.filePath(QStringLiteral("start.json")));
    RadioUserDefaults settings(store);
    MainViewModel model(&settings, nullptr);
    // At start the selection is the large player, the mini player is hidden, and no screen is on
    // display (-1), because the popover has not been shown yet.
    QCOMPARE(model.selection(), int(MainViewModel::LargePlayer));
    QVERIFY(!model.miniPlayerVisible());
    QCOMPARE(model.screenOnDisplay(), -1);

    // A printer that does nothing keeps the taps below from writing their lines.
    model.tabMenu()->setPrinter([](const QString &) {});
    // These taps follow item order after the large player; every value other than 0 must show the
    // mini player.
    for (int value : {1, 2, 3, 5, 4}) {
        model.tabMenu()->tap(value);
        QCOMPARE(model.selection(), value);
        QVERIFY(model.miniPlayerVisible());
    }
    // Going back to the large player (0) hides the mini player again.
    model.tabMenu()->tap(0);
    QVERIFY(!model.miniPlayerVisible());
}

void MainViewTest::tapPrintsThreeLinesThenSelects_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("tapped");
    // Kept as a string because it is printed exactly as it stands at the end of the third line.
    QTest::addColumn<QString>("alreadySelected");

    QTest::newRow("favourites while search shows") << 2 << 3 << "false";
    QTest::newRow("favourites again") << 3 << 3 << "true";
    // A new model already has 0 selected, so tapping 0 counts as already selected.
    QTest::newRow("large player at launch") << 0 << 0 << "true";
    QTest::newRow("own stations from settings") << 4 << 5 << "false";
}

void MainViewTest::tapPrintsThreeLinesThenSelects()
{
    QFETCH(int, shown);
    QFETCH(int, tapped);
    QFETCH(QString, alreadySelected);

    MainViewModel model(nullptr, nullptr);
    TabMenuModel *tabs = model.tabMenu();
    QStringList lines;
    tabs->setPrinter([&lines](const QString &line) { lines.append(line); });
    // The first tap sets the starting selection; its printed lines are then cleared, so only the
    // second tap's lines are compared.
    tabs->tap(shown);
    lines.clear();
    // The spy is created after the first tap, so it counts only the signal from the second one.
    QSignalSpy selectionChanges(&model, &MainViewModel::selectionChanged);

    tabs->tap(tapped);
    // For shown 2 and tapped 3, the expected lines are the separator, "Selection : 3" and "Already
    // selected : false".
    QCOMPARE(lines, (QStringList{QStringLiteral("---------------------"),
                                 QStringLiteral("Selection : %1").arg(tapped),
                                 QStringLiteral("Already selected : ") + alreadySelected}));
    QCOMPARE(model.selection(), tapped);
    // Tapping the item that is already selected emits no selectionChanged.
    QCOMPARE(selectionChanges.count(), alreadySelected == QLatin1String("true") ? 0 : 1);

    // A value that names no item prints nothing and selects nothing.
    lines.clear();
    // 6 is not among the item values {0, 1, 2, 3, 5, 4}.
    tabs->tap(6);
    QVERIFY(lines.isEmpty());
    QCOMPARE(model.selection(), tapped);
}

void MainViewTest::onlyTheFirstFourItemsEndAPendingApproval()
{
    MainViewModel model(nullptr, nullptr);
    TabMenuModel *tabs = model.tabMenu();
    tabs->setPrinter([](const QString &) {});
    QList<int> stoppedAt;
    int current = -1;
    // The stopper is captured by reference and records `current`, so each call shows which tapped
    // value triggered it.
    tabs->setPendingApprovalStopper([&] { stoppedAt.append(current); });

    for (int value : TabMenuModel::itemOrder()) {
        current = value;
        tabs->tap(value);
    }
    // Of the six values 0, 1, 2, 3, 5, 4, only the first four call the stopper; 5 and 4 do not.
    QCOMPARE(stoppedAt, (QList<int>{0, 1, 2, 3}));

    // Stopped before the selection changes, also when the item was already selected.
    stoppedAt.clear();
    current = 3;
    tabs->tap(3);
    tabs->tap(3);
    QCOMPARE(stoppedAt, (QList<int>{3, 3}));
}

void MainViewTest::itemsStandInTheirOrderAndSettingsCarriesUpdateBadge()
{
    TabMenuModel tabs;
    // Value 5 comes before 4, so 4 (settings) is the last item in the list.
    QCOMPARE(TabMenuModel::itemOrder(), (QList<int>{0, 1, 2, 3, 5, 4}));
    const QVariantList items = tabs.items();
    QCOMPARE(items.size(), 6);
    // Index 4 in that order holds value 5.
    QCOMPARE(items.at(4).toMap().value("value").toInt(), 5);
    QCOMPARE(tabs.symbol(3, false), QStringLiteral("star"));
    QCOMPARE(tabs.symbol(3, true), QStringLiteral("star-fill"));

    QSignalSpy itemChanges(&tabs, &TabMenuModel::itemsChanged);
    QCOMPARE(tabs.symbol(4, false), QStringLiteral("gear"));
    // Turning the badge on emits itemsChanged exactly once.
    tabs.setUpdateOffered(true);
    QCOMPARE(itemChanges.count(), 1);
    QCOMPARE(tabs.symbol(4, false), QStringLiteral("gear-badge"));
    // With the badge on, the settings symbol stays the same whether or not the item is selected.
    QCOMPARE(tabs.symbol(4, true), QStringLiteral("gear-badge"));
    // The last item, value 4, also lists the badge symbol in items().
    QCOMPARE(tabs.items().last().toMap().value("symbol").toString(), QStringLiteral("gear-badge"));
    tabs.setUpdateOffered(false);
    QCOMPARE(tabs.symbol(4, false), QStringLiteral("gear"));
}

void MainViewTest::settingsBadgeFollowsTheUpdateCheck()
{
    TestSupport::FakeHttpServer backend;
    QVERIFY(backend.listen());
    // The fake backend answers the settings request with the value "120".
    backend.on("GET", QStringLiteral("/settings/get"),
               TestSupport::FakeResponse::json(R"([{"value":"120"}])"));
    MemoryKeychain keychain;
    ProfileManager::Dependencies dependencies;
    dependencies.keychain = &keychain;
    dependencies.backendBaseUrl = backend.baseUrl();
    // The profile's build number is 100; this test expects the backend's 120 to lead to an update
    // being offered.
    dependencies.buildNumber = 100;
    ProfileManager profile(dependencies);

    MainViewModel model(nullptr, nullptr);
    model.followUpdateState(&profile);
    // Before the request is answered, settings shows the plain gear.
    QCOMPARE(model.tabMenu()->symbol(MainViewModel::Settings, false), QStringLiteral("gear"));
    // The wait is raised to 10 seconds to leave time for the profile's request to the fake
    // backend.
    QTRY_VERIFY_WITH_TIMEOUT(model.tabMenu()->updateOffered(), 10000);
    QCOMPARE(model.tabMenu()->symbol(MainViewModel::Settings, true), QStringLiteral("gear-badge"));
}

void MainViewTest::screensAppearAndDisappearWithTabsAndWindow()
{
    MainViewModel model(nullptr, nullptr);
    model.tabMenu()->setPrinter([](const QString &) {});
    QStringList events;
    connect(&model, &MainViewModel::screenAppeared, this,
            [&events](int screen) { events.append(QStringLiteral("appear %1").arg(screen)); });
    connect(&model, &MainViewModel::screenDisappeared, this,
            [&events](int screen) { events.append(QStringLiteral("disappear %1").arg(screen)); });

    // Hidden: choosing a tab shows nothing yet.
    model.tabMenu()->tap(3);
    QVERIFY(events.isEmpty());

    // Showing the popover makes the selected screen, 3, appear.
    model.setPopoverShown(true);
    model.tabMenu()->tap(5);
    model.tabMenu()->tap(5); // the same tab again changes nothing
    model.setPopoverShown(false);
    // Hiding a popover that is already hidden emits nothing.
    model.setPopoverShown(false);
    model.setPopoverShown(true);
    // The tab change while shown gives disappear 3 and then appear 5; showing the popover again
    // brings 5 back.
    QCOMPARE(events, (QStringList{"appear 3", "disappear 3", "appear 5", "disappear 5", "appear 5"}));
    QCOMPARE(model.screenOnDisplay(), 5);
}

void MainViewTest::sizeFollowsTheSetting()
{
    UserDefaultsStore store(m_dir.filePath(QStringLiteral("size.json")));
    RadioUserDefaults settings(store);
    settings.setSize_player(RadioUserDefaults::SizesPlayer::large);
    MainViewModel model(&settings, nullptr);
    // The large player setting gives a view of 400 by 655.
    QCOMPARE(QSize(model.viewWidth(), model.viewHeight()), QSize(400, 655));

    QSignalSpy sizeChanges(&model, &MainViewModel::viewSizeChanged);
    settings.setSize_player(RadioUserDefaults::SizesPlayer::small);
    // Switching to small emits exactly one size change and gives a view of 320 by 510.
    QCOMPARE(sizeChanges.count(), 1);
    QCOMPARE(QSize(model.viewWidth(), model.viewHeight()), QSize(320, 510));
}

void MainViewTest::quitAndEscapeOnlyAskTheHost()
{
    MainViewModel model(nullptr, nullptr);
    QSignalSpy quits(&model, &MainViewModel::quitRequested);
    QSignalSpy closes(&model, &MainViewModel::closeRequested);
    model.quit();
    model.requestClose();
    // Each call emits only its own signal, and only once.
    QCOMPARE(quits.count(), 1);
    QCOMPARE(closes.count(), 1);
}

void MainViewTest::tipsAreEligibleOnceConfiguredUntilClosedAlsoAfterRestart()
{
    // Both Tips objects read this one file, which is how the restart is simulated.
    const QString file = m_dir.filePath(QStringLiteral("tips.json"));
    {
        Tips tips(file, nullptr);
        // Before the tips are configured, not even a known tip is eligible.
        QVERIFY(!tips.isEligible(QStringLiteral("ReorderTip")));

        // The main view sets the tips up each time it comes on screen.
        MainViewModel model(nullptr, &tips);
        // Showing the popover is what configures the tips here.
        model.setPopoverShown(true);
        QVERIFY(tips.configured());
        for (const QString &id : Tips::tipIds())
            QVERIFY2(tips.isEligible(id), qPrintable(id));
        // An unknown id is never eligible.
        QVERIFY(!tips.isEligible(QStringLiteral("NoSuchTip")));

        QSignalSpy changes(&tips, &Tips::changed);
        tips.invalidate(QStringLiteral("ReorderTip"));
        tips.invalidate(QStringLiteral("ReorderTip"));
        // Invalidating the same tip twice emits changed only once.
        QCOMPARE(changes.count(), 1);
        QVERIFY(!tips.isEligible(QStringLiteral("ReorderTip")));
        QVERIFY(tips.isEligible(QStringLiteral("CopyTrackTip")));
    }
    // A new start reads the same file: the closed tip stays closed, the others still show.
    Tips restarted(file, nullptr);
    // After a restart with no main view, configure() has to be called directly.
    restarted.configure();
    QVERIFY(!restarted.isEligible(QStringLiteral("ReorderTip")));
    QVERIFY(restarted.isEligible(QStringLiteral("CopyTrackTip")));
}

void MainViewTest::tipTextsAndActions()
{
    Tips tips(m_dir.filePath(QStringLiteral("texts.json")), nullptr);
    const QVariantMap reorder = tips.tip(QStringLiteral("ReorderTip"));
    QCOMPARE(reorder.value("title").toString(), QStringLiteral("sort_radio_stations"));
    QCOMPARE(reorder.value("message").toString(), QStringLiteral("drag_and_drop_hint"));
    // ReorderTip has an empty actions list.
    QVERIFY(reorder.value("actions").toList().isEmpty());

    const QVariantList actions = tips.tip(QStringLiteral("LastFMAutoScroblingTip")).value("actions").toList();
    // The scrobbling tip has exactly one action, "learn-more".
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first().toMap().value("id").toString(), QStringLiteral("learn-more"));
    QCOMPARE(actions.first().toMap().value("title").toString(),
             QStringLiteral("automatic_scrobbling_button"));
    // An unknown id gives an empty map.
    QVERIFY(tips.tip(QStringLiteral("NoSuchTip")).isEmpty());
}

void MainViewTest::everySymbolTheModelsNameIsThere()
{
    // Names the models use elsewhere; the tab and tip symbols are added to this list below.
    QStringList names{QStringLiteral("x-circle-fill"),     QStringLiteral("play-circle-fill"),
                      QStringLiteral("pause-circle-fill"), QStringLiteral("circle-dashed"),
                      QStringLiteral("placeholder"),       QStringLiteral("gear-badge"),
                      // the large player's buttons, badges and the volume row
                      QStringLiteral("ic_lastfm"), QStringLiteral("exclamation-triangle-fill"),
                      QStringLiteral("check-circle-fill"), QStringLiteral("apple-music-listen"),
                      QStringLiteral("apple-music-listen-en"), QStringLiteral("apple-music-listen-ru"),
                      QStringLiteral("volume-speaker"), QStringLiteral("volume-wave-1"),
                      QStringLiteral("volume-wave-2"), QStringLiteral("volume-wave-3")};
    TabMenuModel tabs;
    for (int value : TabMenuModel::itemOrder())
        names << tabs.symbol(value, false) << tabs.symbol(value, true);
    Tips tips(m_dir.filePath(QStringLiteral("symbols.json")), nullptr);
    for (const QString &id : Tips::tipIds())
        names << tips.tip(id).value("image").toString();
    for (const QString &name : names)
        QVERIFY2(SymbolImage::symbolSource(name).contains("<svg"), qPrintable(name));
    // Names are looked up only as plain file names inside the module.
    QVERIFY(SymbolImage::symbolSource(QStringLiteral("../qml/MainView")).isEmpty());
}

void MainViewTest::quitShadowIsSoftBlackAtAThird()
{
    const QColor black(0, 0, 0);
    const QImage shadow =
        SymbolShadow::shadowImage(QStringLiteral("x-circle-fill"), QSize(22, 22), 5, Theme::shared()->withAlpha(black, 0.33));
    // The image is 20 larger in each direction than the 22 by 22 symbol, which is 10 on each side.
    QCOMPARE(shadow.size(), QSize(42, 42));
    int darkest = 0;
    for (int y = 0; y < shadow.height(); ++y) {
        for (int x = 0; x < shadow.width(); ++x) {
            const QColor pixel = shadow.pixelColor(x, y);
            darkest = qMax(darkest, pixel.alpha());
            // Every pixel must be pure black, whatever its alpha.
            QCOMPARE(pixel.red() + pixel.green() + pixel.blue(), 0);
        }
    }
    // Black at 0.33 where the symbol is solid, fading out over the blur radius beyond its edge:
    // a soft shadow, not a faint ring.
    QVERIFY2(darkest >= 70 && darkest <= 85, qPrintable(QString::number(darkest)));
    const int justOutside = shadow.pixelColor(21, 9).alpha(); // 1 point above the circle
    // Just outside the edge, the pixel is still partly covered, but less than the darkest pixel.
    QVERIFY2(justOutside > 10 && justOutside < darkest, qPrintable(QString::number(justOutside)));
    // The corner lies beyond the fade and is fully transparent.
    QCOMPARE(shadow.pixelColor(0, 0).alpha(), 0);
}

void MainViewTest::scrobblingTipActionTurnsSettingOnLaterAndItPersists()
{
    const QString file = m_dir.filePath(QStringLiteral("scrobbling-defaults.json"));
    {
        UserDefaultsStore store(file);
        RadioUserDefaults settings(store);
        // Starting from false shows that the action is what turns scrobbling on.
        settings.setAuto_scrobbling(false);
        Tips tips(m_dir.filePath(QStringLiteral("scrobbling-tips.json")), &settings);
        tips.configure();

        // An action id the tip does not have is passed before the real one.
        tips.performAction(QStringLiteral("LastFMAutoScroblingTip"), QStringLiteral("unknown-action"));
        tips.performAction(QStringLiteral("LastFMAutoScroblingTip"), QStringLiteral("learn-more"));
        QVERIFY(!settings.auto_scrobbling()); // the action's task runs on a later turn
        nextTurn();
        // One turn of nextTurn() is enough for the queued task to run.
        QVERIFY(settings.auto_scrobbling());
        // Pressing the action does not close the tip.
        QVERIFY(tips.isEligible(QStringLiteral("LastFMAutoScroblingTip")));
    }
    UserDefaultsStore reopened(file);
    RadioUserDefaults afterRestart(reopened);
    // A fresh store on the same file reads the saved true value.
    QVERIFY(afterRestart.auto_scrobbling());
}

void MainViewTest::migrationTipActionStartsMigrationOnALaterTurn()
{
    Tips tips(m_dir.filePath(QStringLiteral("migration.json")), nullptr);
    int started = 0;
    tips.setMigrationStarter([&started] { ++started; });
    tips.performAction(QStringLiteral("MigrationTip"), QStringLiteral("learn-more"));
    tips.performAction(QStringLiteral("ReorderTip"), QStringLiteral("learn-more")); // has no action
    // The starter is not called from inside performAction.
    QCOMPARE(started, 0);
    nextTurn();
    // Exactly one start: the ReorderTip call added nothing.
    QCOMPARE(started, 1);
}

// The test runs with a QCoreApplication, not a GUI application.
QTEST_GUILESS_MAIN(MainViewTest)
#include "tst_views_mainview.moc"
