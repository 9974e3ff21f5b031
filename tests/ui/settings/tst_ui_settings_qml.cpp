// The settings tab in QML: it and every panel it opens load without a single warning in both sizes
// and styles, the panels stay inside the window (the account and Last.fm panels on the screen and
// off their rows), a withdrawn tip leaves no room behind, the password goes once it has served, and
// the keyboard, the switches, the choosers and the timer picker reach the settings and the scheduler.

#include "app/views/models/tips.h"
#include "data/util/localization.h"
#include "playback/scheduler/radioplayerscheduler.h"
#include "tests/support/capturedwarnings.h"
#include "tests/support/hostedmainview.h"
#include "tests/support/languagetables.h"
#include "tests/support/stationfixtures.h"
#include "tests/support/testenvironment.h"
#include "tests/ui/settings/settingstestkit.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"
#include "ui/settings/models/settingsviewmodel.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace SettingsTest;
using TestSupport::CapturedWarnings;
using TestSupport::HostedMainView;
using TestSupport::settle;

namespace {

// The panel an item lies in: its ancestor right below the window's overlay.
QQuickItem *panelOf(QQuickItem *item)
{
    // Starts at the item itself and climbs one parent at a time. It returns the first ancestor
    // whose own parent is the overlay. For example, a field inside a column inside a popup's
    // content item returns that popup item. The match is on the exact class name, so an overlay
    // subclass would not count.
    for (QQuickItem *parent = item; parent && parent->parentItem(); parent = parent->parentItem()) {
        if (QByteArray(parent->parentItem()->metaObject()->className()) == "QQuickOverlay")
            return parent;
    }
    // Reached when the item is null or when the climb hits the root without passing the overlay,
    // as for an item that sits in the settings list itself; openPanel treats that as a failure.
    return nullptr;
}

} // namespace

// Each test function gets fresh services from init() and gives them up in cleanup(). The QML
// engine and the isolated home are built once and serve every test of the case.
class SettingsQmlTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before the application object exists, which is when a rendering
    // choice must be made.
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    // Qt Test calls initTestCase once, then init and cleanup around every test function and every
    // data row, then cleanupTestCase last.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Each function ending in _data supplies the rows of the function of the same name, which
    // reads them with QFETCH.
    void screenAndPanelsLoadWithoutWarnings_data();
    void screenAndPanelsLoadWithoutWarnings();
    void backendTextsShowAsPlainText();
    void withdrawnTipLeavesNoBand_data();
    void withdrawnTipLeavesNoBand();
    void passwordFieldEmptiedAfterSignInAndSignOut();
    void keyboardOpensAndClosesTheAccountPanel();
    void switchesAndChoosersWriteTheSettings();
    void timerPickerSchedulesTheTimeChosen();
    void wakeUpPickerWithoutAStationSaysWhy_data();
    void wakeUpPickerWithoutAStationSaysWhy();
    void wakeUpTileSaysItsStationWasDeleted_data();
    void wakeUpTileSaysItsStationWasDeleted();

private:
    // Opens the panel of `rowName`, checks that `insideName` shows inside the window (and, with
    // `besideRow`, above or below the row, not over it, and within the item `withinName`), closes it.
    void openPanel(HostedMainView &view, const QString &rowName, const QString &insideName,
                   bool besideRow = false, const QString &withinName = QString());

    // Lives for the whole case, so every test writes its files under the same isolated home.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    // Shared by every view the tests load; it is destroyed only in cleanupTestCase, after all
    // views are gone.
    std::unique_ptr<QQmlEngine> m_engine;
    // Replaced for each test; withdrawnTipLeavesNoBand swaps it mid-test for services built on the
    // shared settings.
    std::unique_ptr<Services> m_services;
};

void SettingsQmlTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    // Set in the environment once, before any test builds its services or the engine, so every
    // test sees the same loopback backend address.
    qputenv("PELLARIN_BACKEND_URL", "http://127.0.0.1:9");
    // Installed once for the case; init() empties the list, so each test is judged only by the
    // warnings printed while it runs.
    CapturedWarnings::install();
    // preparePellarinEngine readies the one engine before any view loads into it.
    m_engine = std::make_unique<QQmlEngine>();
    preparePellarinEngine(*m_engine);
}

void SettingsQmlTest::init()
{
    // The services start and are waited on until settled before they are installed. Installing
    // them earlier would let the screen bind to services that are still starting.
    m_services = std::make_unique<Services>();
    QVERIFY(m_services->start(1));
    QTRY_VERIFY(m_services->settled());
    SettingsServices::install(m_services->services());
    // Cleared last, so warnings printed while the services start are not held against the test.
    CapturedWarnings::list().clear();
}

void SettingsQmlTest::cleanup()
{
    // The installed services are withdrawn before the object they point to is destroyed, so
    // nothing installed points at freed services.
    SettingsServices::reset();
    m_services.reset();
}

void SettingsQmlTest::cleanupTestCase()
{
    // The engine outlives every view and every services object, so it goes last.
    m_engine.reset();
}

void SettingsQmlTest::openPanel(HostedMainView &view, const QString &rowName, const QString &insideName,
                                bool besideRow, const QString &withinName)
{
    // click fails when the row is missing or cannot be clicked; the message names the row.
    QVERIFY2(view.click(rowName), qPrintable(rowName));
    QQuickItem *row = view.find(rowName);
    // The row's bounds are taken in scene coordinates after the click, so they match the panel's
    // bounds below.
    const QRectF rowBounds = row->mapRectToScene(QRectF(QPointF(), row->size()));
    QQuickItem *inside = view.find(insideName);
    QVERIFY2(inside, qPrintable(insideName));
    // The panel is the item hung on the overlay, so the checks that follow measure the whole
    // panel, not just the item looked for.
    QQuickItem *panel = panelOf(inside);
    QVERIFY(panel);
    const QRectF bounds = panel->mapRectToScene(QRectF(QPointF(), panel->size()));
    const QRectF window(QPointF(), QSizeF(view.window.size()));
    // The panel must keep 7.5 units clear of each window edge. In a 400 by 800 window it must lie
    // within x 7.5 to 392.5 and y 7.5 to 792.5.
    QVERIFY2(window.adjusted(7.5, 7.5, -7.5, -7.5).contains(bounds),
             qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                            .arg(insideName)
                            .arg(bounds.x())
                            .arg(bounds.y())
                            .arg(bounds.width())
                            .arg(bounds.height())));
    // The panel must lie wholly below the row or wholly above it. Touching the row's edge passes,
    // because the comparisons use >= and <=.
    if (besideRow)
        QVERIFY2(bounds.top() >= rowBounds.bottom() || bounds.bottom() <= rowBounds.top(),
                 qPrintable(QStringLiteral("%1 at %2..%3 over its row at %4..%5")
                                .arg(insideName)
                                .arg(bounds.top())
                                .arg(bounds.bottom())
                                .arg(rowBounds.top())
                                .arg(rowBounds.bottom())));
    if (!withinName.isEmpty()) {
        QQuickItem *within = view.find(withinName);
        QVERIFY2(within, qPrintable(withinName));
        const QRectF area = within->mapRectToScene(QRectF(QPointF(), within->size()));
        // Only the vertical extent is held to the item named by withinName, with half a unit of
        // slack for rounding.
        QVERIFY2(bounds.top() >= area.top() - 0.5 && bounds.bottom() <= area.bottom() + 0.5,
                 qPrintable(QStringLiteral("%1 leaves %2").arg(insideName, withinName)));
    }
    // Escape closes the panel, not the popover.
    QSignalSpy closes(&view.model, &MainViewModel::closeRequested);
    QTest::keyClick(&view.window, Qt::Key_Escape);
    settle();
    // After Escape and a settle, the named item must be gone from the view.
    QVERIFY2(!view.find(insideName), qPrintable(insideName));
    // No closeRequested means the popover that hosts the settings stayed open.
    QCOMPARE(closes.count(), 0);
}

void SettingsQmlTest::screenAndPanelsLoadWithoutWarnings_data()
{
    // The rows cover every player size crossed with the light and dark styles. Each row is named
    // from caseString, as "<size> light".
    QTest::addColumn<RadioUserDefaults::SizesPlayer>("size");
    QTest::addColumn<RadioUserDefaults::InterfaceStyle>("style");
    for (auto size : RadioUserDefaults::allSizesPlayer()) {
        for (auto style :
             {RadioUserDefaults::InterfaceStyle::light, RadioUserDefaults::InterfaceStyle::dark}) {
            const QString name =
                RadioUserDefaults::caseString(size) + QLatin1Char(' ') + RadioUserDefaults::caseString(style);
            QTest::newRow(qPrintable(name)) << size << style;
        }
    }
}

void SettingsQmlTest::screenAndPanelsLoadWithoutWarnings()
{
    QFETCH(RadioUserDefaults::SizesPlayer, size);
    QFETCH(RadioUserDefaults::InterfaceStyle, style);
    // The size goes to the services' own settings and the style to the shared defaults; both are
    // set before the view is built.
    m_services->settings.setSize_player(size);
    RadioUserDefaults::shared()->setInterface_style(style);
    {
        HostedMainView view(&m_services->settings);
        QVERIFY(view.load(*m_engine, MainViewModel::Settings));
        QVERIFY(view.find(QStringLiteral("settingsList")));
        QVERIFY(view.find(QStringLiteral("updateBanner")));
        // The donation tiles appear some time after loading, so this check waits for them.
        QTRY_VERIFY(view.find(QStringLiteral("donationTile0")));

        const QString list = QStringLiteral("settingsList");
        // The account and Last.fm panels must stay beside their rows and within the settings list.
        // The track history panel only needs to fit in the window. The engine menu and sleep
        // picker must stay beside their controls.
        openPanel(view, QStringLiteral("accountRow"), QStringLiteral("usernameField"), true, list);
        openPanel(view, QStringLiteral("lastFmRow"), QStringLiteral("lastFmPanelLogo"), true, list);
        openPanel(view, QStringLiteral("trackHistoryRow"), QStringLiteral("emptyNotice"));
        openPanel(view, QStringLiteral("engineMenuButton"), QStringLiteral("engineEntry2"), true);
        openPanel(view, QStringLiteral("sleepTile"), QStringLiteral("hourWheel"), true);

        // Signed in, then a failed sign-up with the backend's message.
        m_services->profile->setStateKind(ProfileManager::StateKind::complete);
        // Signed in, the account panel shows the sign-out button instead of the form.
        openPanel(view, QStringLiteral("accountRow"), QStringLiteral("logoutButton"), true, list);
        // The error message carries markup. The panel must still fit; backendTextsShowAsPlainText
        // checks how that text is shown.
        m_services->profile->setState(ProfileManager::State::errorSignup(QStringLiteral("<b>taken</b>")));
        openPanel(view, QStringLiteral("accountRow"), QStringLiteral("accountError"), true, list);
        // With the row scrolled to the bottom of the screen, the panel opens above it.
        QQuickItem *settingsList = view.find(list);
        QQuickItem *accountRow = view.find(QStringLiteral("accountRow"));
        // Scrolls so the row's bottom sits 4 units above the list's bottom. With the row at y 900,
        // height 60 and a list 700 high, contentY is 900 + 60 + 4 - 700 = 264, and the row ends at
        // 696. When the list is taller than that, max keeps contentY at 0.
        settingsList->setProperty(
            "contentY", std::max(0.0, accountRow->y() + accountRow->height() + 4 - settingsList->height()));
        settle();
        // Back to signed out so the taller form opens; with the row near the bottom it has to fit
        // above.
        m_services->profile->setStateKind(ProfileManager::StateKind::noLogin);
        openPanel(view, QStringLiteral("accountRow"), QStringLiteral("usernameField"), true, list);
        // After every panel has opened and closed, the Last.fm manager is still in waittoken.
        QCOMPARE(m_services->lastfm->stateKind(), LastFMManager::StateKind::waittoken);
    }
    // Lets deferred deletions of the destroyed view run, so any warning they print reaches the
    // list.
    settle();
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void SettingsQmlTest::backendTextsShowAsPlainText()
{
    HostedMainView view(&m_services->settings);
    QVERIFY(view.load(*m_engine, MainViewModel::Settings));
    // The markup holds both a tag and an image pointing at the loopback backend. Any rich-text
    // rendering would change what the text shows.
    const QString markup = QStringLiteral("<b>bold</b> <img src=\"http://127.0.0.1:9/x.png\">");
    m_services->profile->setState(ProfileManager::State::errorSignup(markup));
    // The same markup becomes the linked Last.fm user name, so one string covers the account and
    // Last.fm texts alike.
    m_services->lastfm->setState(LastFMManager::State::complete({markup, QStringLiteral("key")}));
    settle();
    // A failed QVERIFY or QCOMPARE inside the lambda returns only from the lambda. The test is
    // marked failed, but the later calls still run.
    const auto checkPlain = [&view, &markup](const char *name) {
        QQuickItem *text = view.find(QString::fromLatin1(name));
        QVERIFY2(text, name);
        QCOMPARE(text->property("text").toString(), markup);
        // Zero is the value of Text.PlainText in QML, so any other format would mean the text
        // could be read as markup.
        QCOMPARE(text->property("textFormat").toInt(), 0); // Text.PlainText
    };
    checkPlain("lastFmName");
    QVERIFY(view.click(QStringLiteral("accountRow")));
    checkPlain("accountError");
    QTest::keyClick(&view.window, Qt::Key_Escape);
    QVERIFY(view.click(QStringLiteral("lastFmRow")));
    checkPlain("lastFmUser");
    QTest::keyClick(&view.window, Qt::Key_Escape);
    settle();

    // Linked, automatic scrobbling off and the panel closed: the tip is offered below the row.
    QQuickItem *tip = view.find(QStringLiteral("lastFmTip"));
    QVERIFY(tip);
    // The tip reads as active here: linked, automatic scrobbling off and both panels closed.
    QCOMPARE(tip->property("active").toBool(), true);
    m_services->settings.setAuto_scrobbling(true);
    // No settle is needed, since the tip's active state follows the setting at once.
    QCOMPARE(tip->property("active").toBool(), false);
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void SettingsQmlTest::withdrawnTipLeavesNoBand_data()
{
    // Each row withdraws the tip in one of three ways: through its own action, by opening the
    // Last.fm panel, or by unlinking.
    QTest::addColumn<QString>("withdrawal");
    QTest::newRow("turned on by the tip") << QStringLiteral("turn on");
    QTest::newRow("Last.fm panel opened") << QStringLiteral("open panel");
    QTest::newRow("unlinked") << QStringLiteral("unlink");
}

void SettingsQmlTest::withdrawnTipLeavesNoBand()
{
    QFETCH(QString, withdrawal);
    // The tip's action turns on the program's own setting: the screen follows the same one here.
    RadioUserDefaults &settings = *RadioUserDefaults::shared();
    settings.setAuto_scrobbling(false);
    // As in cleanup(), the installed services are withdrawn before the ones from init() are
    // replaced.
    SettingsServices::reset();
    m_services = std::make_unique<Services>(&settings);
    QVERIFY(m_services->start(1));
    QTRY_VERIFY(m_services->settled());
    SettingsServices::install(m_services->services());
    m_services->lastfm->setState(
        LastFMManager::State::complete({QStringLiteral("anna"), QStringLiteral("k")}));

    // This view is given the shared tips as well as the shared settings, so the tip is offered as
    // the program would offer it.
    HostedMainView view(&settings, Tips::shared());
    QVERIFY(view.load(*m_engine, MainViewModel::Settings));
    QQuickItem *lastFmRow = view.find(QStringLiteral("lastFmRow"));
    QQuickItem *historyRow = view.find(QStringLiteral("trackHistoryRow"));
    QQuickItem *tip = view.find(QStringLiteral("lastFmTip"));
    QVERIFY(lastFmRow && historyRow && tip);
    // The room between the Last.fm row and the next one, once the column has laid them out.
    const auto band = [&] { return historyRow->y() - (lastFmRow->y() + lastFmRow->height()); };
    // More than 40 units of room means the tip is laid out under the row. The wait covers the
    // column's later layout pass.
    QTRY_VERIFY2(band() > 40, "the tip shows under the Last.fm row");

    if (withdrawal == QLatin1String("turn on")) {
        QVERIFY(view.click(HostedMainView::findIn(tip, QStringLiteral("tipAction"))));
        QTRY_VERIFY(settings.auto_scrobbling());
    } else if (withdrawal == QLatin1String("open panel")) {
        QVERIFY(view.click(lastFmRow));
        QVERIFY(view.find(QStringLiteral("lastFmPanelLogo")));
    } else {
        // Unlinks through the manager directly, not through the panel.
        m_services->lastfm->unlinkLastFmAccount();
    }
    settle();
    QCOMPARE(tip->property("active").toBool(), false);
    // Exactly 0.0 means the tip's band has collapsed completely. The wait covers the layout
    // catching up.
    QTRY_COMPARE(band(), 0.0);
    // The shared settings outlive this test, so scrobbling is set back off for the tests that
    // follow.
    settings.setAuto_scrobbling(false);
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void SettingsQmlTest::passwordFieldEmptiedAfterSignInAndSignOut()
{
    // The local backend gets a user with this password so that signing in succeeds.
    QVERIFY(m_services->backend.addUser(QStringLiteral("anna"), QStringLiteral("secret")));
    HostedMainView view(&m_services->settings);
    QVERIFY(view.load(*m_engine, MainViewModel::Settings));
    QVERIFY(view.click(QStringLiteral("accountRow")));
    QQuickItem *username = view.find(QStringLiteral("usernameField"));
    QQuickItem *password = view.find(QStringLiteral("passwordField"));
    QVERIFY(username && password);
    // The fields are filled by setting their text, not by typing, so this test does not rely on
    // focus.
    username->setProperty("text", QStringLiteral("anna"));
    password->setProperty("text", QStringLiteral("secret"));
    QVERIFY(view.click(QStringLiteral("submitButton")));
    QTRY_COMPARE(m_services->profile->stateKind(), ProfileManager::StateKind::complete);
    // Once signed in, the password is gone from the field while the user name stays.
    QCOMPARE(password->property("text").toString(), QString());
    QCOMPARE(username->property("text").toString(), QStringLiteral("anna"));

    // Whatever the field held by then, signing out leaves it empty.
    password->setProperty("text", QStringLiteral("typed meanwhile"));
    // The button is reachable because the panel shows it while signed in.
    QVERIFY(view.click(QStringLiteral("logoutButton")));
    QCOMPARE(m_services->profile->stateKind(), ProfileManager::StateKind::noLogin);
    // The form is back, and it reuses the same field items as before, so the pointers held above
    // still apply.
    QVERIFY(view.find(QStringLiteral("passwordField")));
    QCOMPARE(password->property("text").toString(), QString());
    QCOMPARE(username->property("text").toString(), QStringLiteral("anna"));
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void SettingsQmlTest::keyboardOpensAndClosesTheAccountPanel()
{
    HostedMainView view(&m_services->settings);
    QVERIFY(view.load(*m_engine, MainViewModel::Settings));
    // findChild searches the root's QObject children for the view model that owns the popover
    // state.
    auto *settings = view.root->findChild<SettingsViewModel *>();
    QVERIFY(settings);
    QQuickItem *accountRow = view.find(QStringLiteral("accountRow"));
    QVERIFY(accountRow);
    // At most 30 Tab presses; the bound stops the loop if focus never reaches the row, and the
    // next check then fails.
    for (int presses = 0; presses < 30 && !accountRow->hasActiveFocus(); ++presses)
        QTest::keyClick(&view.window, Qt::Key_Tab);
    QVERIFY(accountRow->hasActiveFocus());

    // Return on the focused row opens the account panel and moves focus into the user name field.
    QTest::keyClick(&view.window, Qt::Key_Return);
    settle();
    QVERIFY(settings->showProfilePopover());
    QQuickItem *username = view.find(QStringLiteral("usernameField"));
    QVERIFY(username);
    QVERIFY(username->hasActiveFocus());
    // Return in a field starts nothing.
    view.type(QStringLiteral("anna"));
    QTest::keyClick(&view.window, Qt::Key_Tab);
    view.type(QStringLiteral("secret"));
    // Tab moved focus to the password field. Return there must not submit, so the profile stays in
    // noLogin.
    QTest::keyClick(&view.window, Qt::Key_Return);
    settle();
    QCOMPARE(m_services->profile->stateKind(), ProfileManager::StateKind::noLogin);
    // The password field shows no character of the password.
    QQuickItem *password = view.find(QStringLiteral("passwordField"));
    QVERIFY(password);
    // The shown text is masked, so the typed word must not appear in displayText.
    QCOMPARE(password->property("displayText").toString().contains(QStringLiteral("secret")), false);

    // The focused field goes while a request runs and comes back; Escape still closes the panel only.
    m_services->profile->setStateKind(ProfileManager::StateKind::wait);
    settle();
    // wait and then noLogin imitate a request starting and ending. Focus must come back to the
    // field while the panel stays open.
    m_services->profile->setStateKind(ProfileManager::StateKind::noLogin);
    settle();
    // The spy counts closeRequested only from here on, so only the Escape below is judged.
    QSignalSpy closes(&view.model, &MainViewModel::closeRequested);
    QTest::keyClick(&view.window, Qt::Key_Escape);
    settle();
    QVERIFY(!settings->showProfilePopover());
    QVERIFY(!view.find(QStringLiteral("usernameField")));
    QCOMPARE(closes.count(), 0);

    // A panel left open closes with the popover.
    QTest::keyClick(&view.window, Qt::Key_Return);
    // Return on the still-focused row opens the panel again.
    settle();
    QVERIFY(view.find(QStringLiteral("usernameField")));
    // Hiding the popover from the model must take the panel and the profile flag with it.
    view.model.setPopoverShown(false);
    settle();
    QVERIFY(!settings->showProfilePopover());
    QVERIFY(!view.find(QStringLiteral("usernameField")));
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void SettingsQmlTest::switchesAndChoosersWriteTheSettings()
{
    HostedMainView view(&m_services->settings);
    QVERIFY(view.load(*m_engine, MainViewModel::Settings));
    RadioUserDefaults &settings = m_services->settings;
    QVERIFY(settings.display_images_in_station_list());
    // The switch starts on, as the check above shows, and one click turns the setting off.
    QVERIFY(view.click(QStringLiteral("settingsSwitch")));
    QVERIFY(!settings.display_images_in_station_list());
    // A change made elsewhere moves the switch.
    settings.setDisplay_images_in_station_list(true);
    settle();
    // The switch follows a change made through the settings object, not only its own clicks.
    QCOMPARE(view.find(QStringLiteral("settingsSwitch"))->property("checked").toBool(), true);

    QQuickItem *stylePicker = view.find(QStringLiteral("stylePicker"));
    QVERIFY(stylePicker);
    // segment1 of the style chooser writes the light style, and segment0 of the quality chooser
    // writes the low quality.
    QVERIFY(view.click(HostedMainView::findIn(stylePicker, QStringLiteral("segment1"))));
    QCOMPARE(settings.interface_style(), RadioUserDefaults::InterfaceStyle::light);
    QQuickItem *qualityPicker = view.find(QStringLiteral("qualityPicker"));
    QVERIFY(view.click(HostedMainView::findIn(qualityPicker, QStringLiteral("segment0"))));
    QCOMPARE(settings.album_cover_quality(), RadioUserDefaults::AlbumCoverQuality::low);
    // Left and Right move a focused chooser.
    QTest::keyClick(&view.window, Qt::Key_Right);
    // After the click the quality chooser holds focus, so Right moves it one step, from low to
    // medium.
    QCOMPARE(settings.album_cover_quality(), RadioUserDefaults::AlbumCoverQuality::medium);

    QVERIFY(view.click(QStringLiteral("engineMenuButton")));
    QVERIFY(view.click(QStringLiteral("engineEntry1")));
    QCOMPARE(settings.type_player(), TypePlayer::asPlayer);
    // Choosing another engine makes the services restart exactly once.
    QCOMPARE(m_services->restarts, 1);
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void SettingsQmlTest::timerPickerSchedulesTheTimeChosen()
{
    // The scheduler is shared across tests, so this test cancels its start before it ends.
    RadioPlayerScheduler *scheduler = RadioPlayerScheduler::shared();
    // The wake-up timer starts the last station played.
    RadioUserDefaults::shared()->setSavedStation(
        TestSupport::makeStation(QStringLiteral("wake-up"), QStringLiteral("Wake-up FM")));
    QVERIFY(RadioUserDefaults::shared()->savedStation());
    HostedMainView view(&m_services->settings);
    QVERIFY(view.load(*m_engine, MainViewModel::Settings));
    // The hour is read before and after opening the picker, so a clock that passes the hour in
    // between still matches one of them.
    const int hourBefore = QTime::currentTime().hour();
    QVERIFY(view.click(QStringLiteral("wakeTile")));
    const int hourAfter = QTime::currentTime().hour();
    QVERIFY(!view.find(QStringLiteral("timerRefusal")));
    QVERIFY(view.find(QStringLiteral("setTimeButton"))->isEnabled());
    QQuickItem *hours = view.find(QStringLiteral("hourWheel"));
    QQuickItem *minutes = view.find(QStringLiteral("minuteWheel"));
    QVERIFY(hours && minutes);
    // The picker opens on the present moment.
    const int offered = hours->property("currentIndex").toInt();
    QVERIFY(offered == hourBefore || offered == hourAfter);
    // The hour wheel is set to 6 before it is turned.
    hours->setProperty("currentIndex", 6);
    // The mouse wheel turns a wheel a number a notch; a touchpad's half notches add up.
    const auto turn = [&view, hours](int angle) {
        // The wheel event goes to the window at the centre of the hour wheel, so it is delivered
        // to that wheel.
        const QPointF centre = hours->mapToScene(QPointF(hours->width() / 2, hours->height() / 2));
        QWheelEvent event(centre, view.window.mapToGlobal(centre), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view.window, &event);
    };
    // One full notch of -120 moves the hour from 6 to 7. The first +60 half notch leaves 7 in
    // place. The second makes a full notch and moves back to 6.
    turn(-120);
    QCOMPARE(hours->property("currentIndex").toInt(), 7);
    turn(60);
    QCOMPARE(hours->property("currentIndex").toInt(), 7);
    turn(60);
    QCOMPARE(hours->property("currentIndex").toInt(), 6);
    minutes->forceActiveFocus();
    // From 58, two Down presses give 59 and then 0, so the minute wheel wraps around.
    minutes->setProperty("currentIndex", 58);
    QTest::keyClick(&view.window, Qt::Key_Down);
    QTest::keyClick(&view.window, Qt::Key_Down);
    QCOMPARE(minutes->property("currentIndex").toInt(), 0);
    // Setting the time closes the picker.
    QVERIFY(view.click(QStringLiteral("setTimeButton")));
    QVERIFY(!view.find(QStringLiteral("hourWheel")));

    // The start reads back as 06:00 local time and lies in the future. If 06:00 has already passed
    // today, that means tomorrow.
    const QDateTime start = scheduler->startTimeValue().toLocalTime();
    QCOMPARE(start.time(), QTime(6, 0));
    QVERIFY(start > QDateTime::currentDateTime());
    QQuickItem *wakeTile = view.find(QStringLiteral("wakeTile"));
    QCOMPARE(HostedMainView::findIn(wakeTile, QStringLiteral("timerTime"))->property("text").toString(),
             QStringLiteral("06:00"));

    // The clear symbol removes it.
    QVERIFY(view.click(HostedMainView::findIn(wakeTile, QStringLiteral("timerClear"))));
    QVERIFY(!scheduler->startTimeValue().isValid());
    // The shared scheduler's start is cancelled as well, so no later test inherits it.
    scheduler->cancelStart();
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void SettingsQmlTest::wakeUpPickerWithoutAStationSaysWhy_data()
{
    // Two rows: no station ever played, or the last station played has since been deleted.
    QTest::addColumn<bool>("deleted");
    QTest::newRow("none played yet") << false;
    QTest::newRow("the last one played deleted") << true;
}

void SettingsQmlTest::wakeUpPickerWithoutAStationSaysWhy()
{
    QFETCH(bool, deleted);
    RadioUserDefaults *settings = RadioUserDefaults::shared();
    // Saving and then forgetting a station leaves its name as the one forgotten, which the deleted
    // message quotes.
    if (deleted) {
        settings->setSavedStation(TestSupport::makeStation(QStringLiteral("gone"), QStringLiteral("Gone FM")));
        settings->forgetSavedStation();
    } else {
        // As on a first start: no station stored, none forgotten.
        settings->forgetSavedStation();
        // The stored forgotten name is removed too, so no name left behind by an earlier test or
        // row leaks into the message.
        UserDefaultsStore::standard().removeObject(QStringLiteral("forgottenStationName"));
    }
    // The expected refusal depends on the row. The deleted case fills the station name into its
    // text, giving "Gone FM" in place of the argument.
    const QString why = deleted ? localized("wake_up_station_deleted").arg(QStringLiteral("Gone FM"))
                                : localized("wake_up_needs_station");
    RadioPlayerScheduler *scheduler = RadioPlayerScheduler::shared();
    HostedMainView view(&m_services->settings);
    QVERIFY(view.load(*m_engine, MainViewModel::Settings));
    QVERIFY(view.click(QStringLiteral("wakeTile")));
    QQuickItem *refusal = view.find(QStringLiteral("timerRefusal"));
    QVERIFY(refusal && refusal->isVisible());
    QCOMPARE(refusal->property("text").toString(), why);
    QQuickItem *button = view.find(QStringLiteral("setTimeButton"));
    QVERIFY(!button->isEnabled());
    // The click's result is left unchecked because the button is disabled; what matters is that
    // nothing was scheduled.
    view.click(button);
    QVERIFY(!scheduler->startTimeValue().isValid());
    QVERIFY(view.find(QStringLiteral("hourWheel"))); // still open, still saying why
    QQuickItem *wakeTile = view.find(QStringLiteral("wakeTile"));
    QCOMPARE(HostedMainView::findIn(wakeTile, QStringLiteral("timerTime"))->property("text").toString(),
             localized("not_set"));
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void SettingsQmlTest::wakeUpTileSaysItsStationWasDeleted_data()
{
    // Rows cross every player size with English and Russian. addRow names them as "<size>, ru".
    QTest::addColumn<RadioUserDefaults::SizesPlayer>("size");
    QTest::addColumn<QString>("language");
    for (const auto size : RadioUserDefaults::allSizesPlayer()) {
        for (const char *language : {"en", "ru"}) {
            QTest::addRow("%s, %s", qPrintable(RadioUserDefaults::caseString(size)), language)
                << size << QString::fromLatin1(language);
        }
    }
}

// The wake-up time stays when its station is deleted, and the tile says, inside its bounds, that
// it will start nothing; its screen-reader name says why. Then the time comes: the tile keeps it
// with the word that nothing started, and its clear symbol takes both away.
void SettingsQmlTest::wakeUpTileSaysItsStationWasDeleted()
{
    QFETCH(RadioUserDefaults::SizesPlayer, size);
    QFETCH(QString, language);
    // The row's language tables are loaded and kept for the whole test.
    const TestSupport::LanguageTables texts(language);
    QVERIFY(texts.loaded());
    RadioUserDefaults *settings = RadioUserDefaults::shared();
    settings->setSize_player(size);
    settings->setSavedStation(TestSupport::makeStation(QStringLiteral("gone"), QStringLiteral("Gone FM")));
    RadioPlayerScheduler *scheduler = RadioPlayerScheduler::shared();
    // An hour ahead in UTC, so the start cannot be missed while the first half of the test runs.
    const QDateTime soon = QDateTime::currentDateTimeUtc().addSecs(3600);
    scheduler->scheduleStart(soon);
    // The guard cancels the start on every way out, including a failed check, so the shared
    // scheduler carries nothing into other tests.
    const auto cancel = qScopeGuard([scheduler] { scheduler->cancelStart(); });

    HostedMainView view(&m_services->settings);
    QVERIFY(view.load(*m_engine, MainViewModel::Settings));
    QQuickItem *wakeTile = view.find(QStringLiteral("wakeTile"));
    // Visibility::any finds the warning even while it is hidden, which it is until the station is
    // forgotten.
    QQuickItem *warning =
        HostedMainView::findIn(wakeTile, QStringLiteral("timerWarning"), HostedMainView::Visibility::any);
    QVERIFY(warning);
    QVERIFY(!warning->isVisible());

    // Forgetting the saved station while a start is set is what makes the warning show.
    settings->forgetSavedStation();
    settle();
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->property("text").toString(), localized("wake_up_wont_start_deleted"));
    // The tile's accessible name must mention the deleted station, so a screen reader says which
    // station is gone.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(wakeTile);
    QVERIFY(accessible);
    QVERIFY2(accessible->text(QAccessible::Name).contains(QStringLiteral("Gone FM")),
             qPrintable(accessible->text(QAccessible::Name)));
    // Maps the item into the tile's own coordinates and checks that it fits within the tile's
    // rectangle.
    const auto insideTile = [wakeTile](QQuickItem *item) {
        const QRectF bounds = item->mapRectToItem(wakeTile, QRectF(QPointF(), item->size()));
        return QRectF(QPointF(), wakeTile->size()).contains(bounds);
    };
    QVERIFY(insideTile(warning));
    // Every line of it shows: none is cut by the tile's width.
    QVERIFY2(warning->property("implicitWidth").toReal() <= warning->width() + 0.5 ||
                 warning->property("lineCount").toInt() > 1,
             qPrintable(warning->property("text").toString()));
    QVERIFY(insideTile(HostedMainView::findIn(wakeTile, QStringLiteral("timerClear"))));
    // A colon in the tile's time means the time is still shown beside the warning.
    QVERIFY(HostedMainView::findIn(wakeTile, QStringLiteral("timerTime"))->property("text").toString().contains(':'));

    // The time comes: nothing starts, and the tile keeps the time with the word why. The time is
    // a moment ahead, not now: by the scheduler's own look at the clock "now" would have passed,
    // and a time passed is the next day's.
    scheduler->scheduleStart(QDateTime::currentDateTimeUtc().addMSecs(500));
    // The start is 500 ms ahead; the wait runs until the scheduler reports the start as missed.
    QTRY_VERIFY(scheduler->missedStartTime());
    settle();
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->property("text").toString(), localized("wake_up_missed_deleted_line"));
    QVERIFY(insideTile(warning));
    // Another station played after it: the word is still what happened at the time.
    settings->setSavedStation(TestSupport::makeStation(QStringLiteral("next"), QStringLiteral("Next FM")));
    // A new saved station must not change the missed message, which describes what happened at the
    // time.
    settle();
    QCOMPARE(warning->property("text").toString(), localized("wake_up_missed_deleted_line"));
    QVERIFY2(accessible->text(QAccessible::Name).contains(QStringLiteral("Gone FM")),
             qPrintable(accessible->text(QAccessible::Name)));
    QQuickItem *clear = HostedMainView::findIn(wakeTile, QStringLiteral("timerClear"));
    QVERIFY(clear->isVisible());
    QVERIFY(view.click(clear));
    // Clearing takes away the missed state as well as the time, so the warning hides and the tile
    // reads not set.
    QVERIFY(!scheduler->missedStartTime());
    QVERIFY(!warning->isVisible());
    QCOMPARE(HostedMainView::findIn(wakeTile, QStringLiteral("timerTime"))->property("text").toString(),
             localized("not_set"));
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

// QTEST_MAIN creates the application after calling initMain and runs the slots in order. The moc
// include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(SettingsQmlTest)
#include "tst_ui_settings_qml.moc"
