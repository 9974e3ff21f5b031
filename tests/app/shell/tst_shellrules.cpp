// The shell's rules on a hand-moved clock: the buffering animation, the click routing, the
// popover's timers and placement, the scrolling status text, and the entries of the item's menu.
#include "app/shell/clickrouting.h"
#include "app/shell/framestate.h"
#include "app/shell/popoverplacement.h"
#include "app/shell/popoverstate.h"
#include "app/shell/scrollingtext.h"
#include "app/shell/traymenu.h"
#include "app/views/models/viewclock.h"
#include "app/views/registerviews.h"

#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

using Shell::ClickAction;
using Shell::TrayClick;
using Style = RadioUserDefaults::InterfaceStyle;

// Each test builds its own ManualViewClock, so time moves only when a test calls advance and every
// interval below can be checked exactly; no state is kept between the test functions.
class TestShellRules : public QObject
{
    Q_OBJECT

private slots:
    void frameAnimationRunsSixteenFramesThenStops();
    void frameAnimationRestartsAtZero();
    void frameAnimationRestartedWhileBufferingKeepsOneTimer();
    void clickRouting_data();
    void clickRouting();
    void outsideClickClosesAndClosesAgainLater();
    void reopenWithinSecondCloseStaysOpen();
    void keepPopoverOpenIgnoresOutsideClicks();
    void trayClickJustAfterOutsideCloseCountsAsClosingClick();
    void systemStyleClosesAndReopens_data();
    void systemStyleClosesAndReopens();
    void placement_data();
    void placement();
    void placementWithoutClick_data();
    void placementWithoutClick();
    void scrollingTextWaitsThenScrollsSeamlessly();
    void scrollingTextRestartsAndStopsWhenItFits();
    void scrollingLabel_data();
    void scrollingLabel();
    void trayMenuEntries_data();
    void trayMenuEntries();
};

// Frames cycle rather than stop on their own: after frame 15 the next tick shows 0 again, and only
// stop() ends the animation and removes its timer.
void TestShellRules::frameAnimationRunsSixteenFramesThenStops()
{
    ManualViewClock timers;
    FrameState frames(&timers);
    // Records every value of currentFrameChanged in order, including the empty one that stop
    // announces.
    QList<std::optional<int>> seen;
    connect(&frames, &FrameState::currentFrameChanged, this, [&](std::optional<int> f) { seen.append(f); });

    QVERIFY(!frames.hasTimer());
    frames.start(2.0);
    // The one timer's interval is the argument divided by 120; for 2.0 that is 1/60 s, which is
    // why a second of ticks gives sixty frame changes in the third test.
    QCOMPARE(timers.activeIntervals(), QList<double>{2.0 / 120});
    // Seventeen ticks give eighteen values: start shows frame 0 at once, ticks 1 to 15 give frames
    // 1 to 15, tick 16 wraps to 0 and tick 17 gives 1.
    timers.advance(17 * 2.0 / 120);
    QList<std::optional<int>> expected;
    for (int frame = 0; frame < 16; ++frame)
        expected.append(frame);
    expected << 0 << 1;
    QCOMPARE(seen, expected);
    // The wrap reuses the same repeating timer instead of starting a new one.
    QCOMPARE(timers.activeTimerCount(), 1);

    frames.stop();
    // stop sets the frame to none and announces it, so a view drops the animation icon at once.
    QCOMPARE(frames.currentFrame(), std::nullopt);
    QCOMPARE(seen.last(), std::nullopt);
    QVERIFY(!frames.hasTimer());
    QCOMPARE(timers.activeTimerCount(), 0);
    // With the timer gone, a whole second of clock time changes nothing.
    timers.advance(1.0);
    QCOMPARE(frames.currentFrame(), std::nullopt);
}

void TestShellRules::frameAnimationRestartsAtZero()
{
    ManualViewClock timers;
    FrameState frames(&timers);
    frames.start(2.0);
    // Five ticks after start: frame 0 plus five steps gives frame 5.
    timers.advance(5 * 2.0 / 120);
    QCOMPARE(frames.currentFrame(), 5);

    // A restart (the switch turned while buffering) shows frame 0 again, with still one timer.
    QSignalSpy changes(&frames, &FrameState::currentFrameChanged);
    // Restarting from frame 5 first announces no frame and then frame 0, and replaces the running
    // timer rather than adding one.
    frames.start(2.0);
    QCOMPARE(frames.currentFrame(), 0);
    QCOMPARE(changes.count(), 2); // none, then 0
    QCOMPARE(timers.activeTimerCount(), 1);

    // A frame handler that stops the animation inside a tick leaves no timer behind.
    connect(&frames, &FrameState::currentFrameChanged, this, [&](std::optional<int> f) {
        if (f == 3)
            frames.stop();
    });
    timers.advance(10 * 2.0 / 120);
    QCOMPARE(frames.currentFrame(), std::nullopt);
    QCOMPARE(timers.activeTimerCount(), 0);
}

// A start whose own "no frame" announcement triggers another start must still end with frame 0 and
// a single timer.
void TestShellRules::frameAnimationRestartedWhileBufferingKeepsOneTimer()
{
    ManualViewClock timers;
    FrameState frames(&timers);
    bool buffering = true;
    int frameChanges = 0;
    // As the shell wires it: "no frame" shows the play state's icon, which while buffering starts
    // the animation again, from inside the start that announced "no frame".
    connect(&frames, &FrameState::currentFrameChanged, this, [&](std::optional<int> frame) {
        ++frameChanges;
        if (!frame && buffering)
            frames.start(2.0);
        else if (!frame)
            frames.stop();
    });

    frames.start(2.0);
    for (int restart = 1; restart <= 3; ++restart) {
        timers.advance(5 * 2.0 / 120);
        // Each restart from frame 5 announces no frame, the handler starts again inside that, and
        // afterwards the frame must be 0 and exactly one timer of interval 2/120 must remain.
        frames.start(2.0);
        QCOMPARE(frames.currentFrame(), 0);
        QCOMPARE(timers.activeIntervals(), QList<double>{2.0 / 120});
    }
    // Cleared so that only the ticks of the next second are counted, not the restarts' own
    // announcements.
    frameChanges = 0;
    timers.advance(1.0);
    QCOMPARE(frameChanges, 60); // one frame a tick, sixty a second

    buffering = false;
    // stop announces no frame, and with buffering false the handler calls stop again from inside;
    // the timer count and the quiet second after show nothing was left running.
    frames.stop();
    QCOMPARE(timers.activeTimerCount(), 0);
    frameChanges = 0;
    timers.advance(1.0);
    QCOMPARE(frameChanges, 0);
}

// While hidden, the option setting swaps what primary and secondary clicks do and the context
// click always shows the popover; while shown, every click closes it, whatever the setting.
void TestShellRules::clickRouting_data()
{
    QTest::addColumn<TrayClick>("click");
    QTest::addColumn<bool>("optionSetting");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<ClickAction>("action");

    const auto show = ClickAction::showPopover;
    const auto toggle = ClickAction::togglePlayback;
    const auto close = ClickAction::closePopover;
    QTest::newRow("plain, default") << TrayClick::primary << false << false << show;
    QTest::newRow("option, default") << TrayClick::secondary << false << false << toggle;
    QTest::newRow("plain, swapped") << TrayClick::primary << true << false << toggle;
    QTest::newRow("option, swapped") << TrayClick::secondary << true << false << show;
    QTest::newRow("context, default") << TrayClick::context << false << false << show;
    QTest::newRow("context, swapped") << TrayClick::context << true << false << show;
    // Adds the six shown rows, one for each click and setting, all expecting closePopover; the row
    // names hold the enum's integer values.
    for (TrayClick click : {TrayClick::primary, TrayClick::secondary, TrayClick::context})
        for (bool setting : {false, true})
            QTest::addRow("shown, click %d, setting %d", int(click), int(setting))
                << click << setting << true << close;
}

void TestShellRules::clickRouting()
{
    QFETCH(TrayClick, click);
    QFETCH(bool, optionSetting);
    QFETCH(bool, shown);
    QFETCH(ClickAction, action);
    // routeTrayClick depends only on these three inputs, so the table covers all six hidden
    // combinations and all six shown ones.
    QCOMPARE(Shell::routeTrayClick(click, optionSetting, shown), action);
}

// After an outside click the popover hides at once but the monitor keeps running for about 0.6 s
// before stopping and freeing its timer; a closing click stops it immediately.
void TestShellRules::outsideClickClosesAndClosesAgainLater()
{
    ManualViewClock timers;
    PopoverState popover(&timers, [] { return false; });
    QSignalSpy presented(&popover, &PopoverState::presented);
    popover.show();
    // Showing again while open announces presented again rather than being ignored, so presented
    // counts two.
    popover.show(); // shown anew (a track change while open)
    QCOMPARE(presented.count(), 2);
    QVERIFY(popover.isShown() && popover.isMonitorRunning());

    popover.outsideClick();
    QVERIFY(!popover.isShown());
    QVERIFY(popover.isMonitorRunning());
    // The steps to 0.59 s and then past 0.61 s bracket the moment the monitor ends.
    timers.advance(0.59);
    QVERIFY(popover.isMonitorRunning());
    timers.advance(0.02);
    QVERIFY(!popover.isMonitorRunning());
    QVERIFY(!popover.isShown());
    // The delayed stop leaves no timer behind once it has run.
    QCOMPARE(timers.activeTimerCount(), 0);

    // A closing click stops the monitor at once.
    popover.show();
    popover.closeByClick();
    QVERIFY(!popover.isShown() && !popover.isMonitorRunning());
}

// An outside click leaves a second close pending; showing the popover again within that time
// cancels it, so a full second later it is still shown with its monitor running.
void TestShellRules::reopenWithinSecondCloseStaysOpen()
{
    ManualViewClock timers;
    PopoverState popover(&timers, [] { return false; });
    popover.show();
    popover.outsideClick();
    timers.advance(0.3);
    popover.show();
    QVERIFY(!popover.isSecondClosePending());
    timers.advance(1.0);
    QVERIFY(popover.isShown());
    QVERIFY(popover.isMonitorRunning());
}

// The keep-open predicate is asked at every outside click, not once at construction: while it
// returns true the click and the second after change nothing, and turning it to false makes the
// next outside click close.
void TestShellRules::keepPopoverOpenIgnoresOutsideClicks()
{
    ManualViewClock timers;
    bool keepOpen = true;
    PopoverState popover(&timers, [&] { return keepOpen; });
    popover.show();
    popover.outsideClick();
    timers.advance(1.0);
    QVERIFY(popover.isShown() && popover.isMonitorRunning());

    keepOpen = false;
    popover.outsideClick();
    QVERIFY(!popover.isShown());
}

// A press on the panel can reach the popover as an outside click just before the tray click itself
// arrives; for closingClickWindow seconds after such a close, isShownForClick still reports shown
// so that tray click is routed as a closing one.
void TestShellRules::trayClickJustAfterOutsideCloseCountsAsClosingClick()
{
    ManualViewClock timers;
    PopoverState popover(&timers, [] { return false; });
    popover.show();
    popover.outsideClick(); // the press on the panel took the activation
    timers.advance(0.1);
    QVERIFY(popover.isShownForClick());
    popover.closeByClick(); // the click that follows is the closing one
    QVERIFY(!popover.isShownForClick());

    popover.show();
    popover.outsideClick();
    timers.advance(PopoverState::closingClickWindow + 0.05);
    QVERIFY(!popover.isShownForClick()); // a later click opens it again

    // An outside click while closed starts no closing-click window.
    popover.outsideClick();
    QVERIFY(!popover.isShownForClick());
}

void TestShellRules::systemStyleClosesAndReopens_data()
{
    QTest::addColumn<Style>("style");
    QTest::addColumn<bool>("reopens");
    QTest::newRow("system") << Style::system << true;
    QTest::newRow("dark") << Style::dark << false;
    QTest::newRow("light") << Style::light << false;
}

// Only the system style closes the popover at once and shows it again between 0.49 and 0.51 s
// later, announcing presented once; dark and light leave it shown throughout with no announcement.
void TestShellRules::systemStyleClosesAndReopens()
{
    QFETCH(Style, style);
    QFETCH(bool, reopens);
    ManualViewClock timers;
    PopoverState popover(&timers, [] { return false; });
    popover.show();
    // Made after the first show so that show's own presented signal is not counted.
    QSignalSpy presented(&popover, &PopoverState::presented);
    popover.interfaceStyleChanged(style);
    QCOMPARE(popover.isShown(), !reopens);
    timers.advance(0.49);
    QCOMPARE(popover.isShown(), !reopens);
    timers.advance(0.02);
    QVERIFY(popover.isShown());
    QCOMPARE(presented.count(), reopens ? 1 : 0);
}

// The rows centre the popover on the anchor's x and keep it on the screen: 1000 - 320/2 = 840; at
// 1900 the x of 1700 is pulled back to 1920 - 400 = 1520; at 10 the x of -150 goes to 0. Near the
// top the anchor's y is the popover's top; near the bottom it is its bottom edge, as 540 + 510 =
// 1050.
void TestShellRules::placement_data()
{
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("geometry");

    const QRect screen(0, 0, 1920, 1080);
    const QSize small(320, 510);
    const QSize large(400, 655);
    QTest::newRow("top panel, middle") << QPoint(1000, 28) << small << screen << QRect(840, 28, 320, 510);
    QTest::newRow("top panel, right edge")
        << QPoint(1900, 28) << large << screen << QRect(1520, 28, 400, 655);
    QTest::newRow("top panel, left edge") << QPoint(10, 28) << small << screen << QRect(0, 28, 320, 510);
    QTest::newRow("bottom panel") << QPoint(1000, 1050) << small << screen << QRect(840, 540, 320, 510);
    QTest::newRow("bottom panel, right")
        << QPoint(1915, 1070) << large << screen << QRect(1520, 415, 400, 655);
    // On a screen starting at 1920, the centred x of 2000 - 160 = 1840 is pulled right to that
    // screen's left edge.
    QTest::newRow("second screen, top")
        << QPoint(2000, 30) << small << QRect(1920, 0, 1280, 1024) << QRect(1920, 30, 320, 510);
    // An anchor above the screen's top, 10 against 32, still centres x at 500 - 160 = 340 but puts
    // the popover's top at the screen's top.
    QTest::newRow("screen below the panel's free area")
        << QPoint(500, 10) << small << QRect(0, 32, 1024, 768) << QRect(340, 32, 320, 510);
    // A popover taller than its screen is pinned to the screen's top left corner, here 0,0, even
    // though it then runs past the bottom edge.
    QTest::newRow("screen smaller than the popover")
        << QPoint(200, 700) << large << QRect(0, 0, 800, 600) << QRect(0, 0, 400, 655);
}

void TestShellRules::placement()
{
    QFETCH(QPoint, anchor);
    QFETCH(QSize, size);
    QFETCH(QRect, screen);
    QFETCH(QRect, geometry);
    QCOMPARE(popoverGeometry(anchor, size, screen), geometry);
}

// In the rows with a panel the click lies in the strip between the work area and the screen's 1280
// by 800.
void TestShellRules::placementWithoutClick_data()
{
    QTest::addColumn<bool>("clickedBefore");
    QTest::addColumn<QRect>("workArea");
    // Where a click on the item puts the pointer (the item's place on the panel).
    QTest::addColumn<QPoint>("click");

    QTest::newRow("never clicked, panel at the bottom") << false << QRect(0, 0, 1280, 768) << QPoint(1230, 784);
    QTest::newRow("never clicked, panel at the top") << false << QRect(0, 28, 1280, 772) << QPoint(1230, 14);
    QTest::newRow("never clicked, panel on the left") << false << QRect(48, 0, 1232, 800) << QPoint(24, 0);
    QTest::newRow("never clicked, panel on the right") << false << QRect(0, 0, 1232, 800) << QPoint(1256, 0);
    QTest::newRow("never clicked, no panel") << false << QRect(0, 0, 1280, 800) << QPoint(1270, 0);
    QTest::newRow("clicked at the middle of a bottom panel") << true << QRect(0, 0, 1280, 768) << QPoint(640, 790);
    QTest::newRow("clicked at the left of a top panel") << true << QRect(0, 28, 1280, 772) << QPoint(30, 10);
}

// Opened from the item's menu or by a second start, with the pointer anywhere, the popover stands
// where a click on the item puts it.
void TestShellRules::placementWithoutClick()
{
    QFETCH(bool, clickedBefore);
    QFETCH(QRect, workArea);
    QFETCH(QPoint, click);
    const QRect screen(0, 0, 1280, 800);
    // Only rows marked clicked pass the click on; the others leave popoverAnchor to work from the
    // screen and work area alone.
    const std::optional<QPoint> lastActivation = clickedBefore ? std::optional<QPoint>(click) : std::nullopt;
    for (const QSize size : {QSize(320, 510), QSize(400, 655)}) {
        const QRect fromClick = popoverGeometry(click, size, workArea);
        // The anchor need not equal the click; only the geometry built from it must match, for
        // both popover sizes.
        QCOMPARE(popoverGeometry(popoverAnchor(lastActivation, screen, workArea), size, workArea), fromClick);
        // Either way the popover must fit inside the work area, never over the panel.
        QVERIFY(workArea.contains(fromClick));
    }
}

void TestShellRules::scrollingTextWaitsThenScrollsSeamlessly()
{
    ManualViewClock timers;
    ScrollingText text(&timers);
    text.setLength(50);
    text.setup(QStringLiteral("wide"), 80);
    QCOMPARE(text.phase(), ScrollingText::Phase::waiting);
    // The text, 80 wide in a room of 50, must scroll, so the first timer is the 2 s wait.
    QCOMPARE(timers.activeIntervals(), QList<double>{2.0});

    timers.advance(1.99);
    QCOMPARE(text.x(), 0.0);
    timers.advance(0.02);
    QCOMPARE(text.phase(), ScrollingText::Phase::scrolling);
    // Scrolling then steps every 0.04 s, one unit left per step, so ten steps give an x of -10.
    QCOMPARE(timers.activeIntervals(), QList<double>{0.04});
    timers.advance(10 * 0.04);
    QCOMPARE(text.x(), -10.0);
    QVERIFY(text.hasSecondCopy());

    // When the first copy has left, the copy 16 behind it takes its place at the same spot.
    timers.advance(70 * 0.04);
    QCOMPARE(text.x(), -80.0);
    timers.advance(0.04);
    // At step 81 the first copy, 80 wide, has left; x jumps forward by its width plus the gap of
    // 16, -81 + 80 + 16 = 15, so the second copy is drawn where the first would be.
    QCOMPARE(text.x(), -81.0 + 80 + 16);
    // The switch from waiting to scrolling replaced the wait timer; only the step timer runs.
    QCOMPARE(timers.activeTimerCount(), 1);
}

void TestShellRules::scrollingTextRestartsAndStopsWhenItFits()
{
    ManualViewClock timers;
    ScrollingText text(&timers);
    text.setLength(50);
    text.setup(QStringLiteral("wide"), 80);
    // Half a second past the 2 s wait, so some steps have run and x is negative.
    timers.advance(2.5);
    QVERIFY(text.x() < 0);

    // The same text again starts over and waits the full delay.
    text.setup(QStringLiteral("wide"), 80);
    QCOMPARE(text.x(), 0.0);
    QCOMPARE(text.phase(), ScrollingText::Phase::waiting);
    // The running step timer is replaced by the new wait, not kept beside it.
    QCOMPARE(timers.activeTimerCount(), 1);
    timers.advance(2.5);

    // The room grows so that the text fits: no timer, back at 0.
    text.setLength(100);
    QCOMPARE(text.phase(), ScrollingText::Phase::idle);
    QCOMPARE(text.x(), 0.0);
    QCOMPARE(timers.activeTimerCount(), 0);

    // Narrow or empty text never moves.
    text.setLength(50);
    // Text 30 wide fits the room of 50, so there is nothing to scroll.
    text.setup(QStringLiteral("short"), 30);
    QCOMPARE(text.phase(), ScrollingText::Phase::idle);
    text.setup(QString(), 500);
    // An empty text counts as width 0 whatever width is passed, so it never scrolls.
    QCOMPARE(text.textWidth(), 0.0);
    QCOMPARE(text.phase(), ScrollingText::Phase::idle);
    timers.advance(5);
    QCOMPARE(text.x(), 0.0);

    // Without the delay the steps start at once.
    text.setDelayed(false);
    text.setup(QStringLiteral("wide"), 80);
    QCOMPARE(text.phase(), ScrollingText::Phase::scrolling);
}

void TestShellRules::scrollingLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("x");
    QTest::addColumn<QString>("label");

    // Room 6, copies 2 apart.
    QTest::newRow("fits") << "abc" << 0 << "abc";
    QTest::newRow("start") << "abcdefgh" << 0 << "abcdef";
    QTest::newRow("moved") << "abcdefgh" << -3 << "defgh ";
    // At x -5 the label starts at the text's sixth character: "fgh", then the two gap spaces, then
    // the second copy's "a", six characters in all.
    QTest::newRow("second copy follows") << "abcdefgh" << -5 << "fgh  a";
    // A positive x shifts the text right, leaving a blank before it.
    QTest::newRow("after the wrap") << "abcdefgh" << 1 << " abcde";
}

void TestShellRules::scrollingLabel()
{
    QFETCH(QString, text);
    QFETCH(int, x);
    QFETCH(QString, label);
    // The global qualifier is needed because this class's own scrollingLabel member hides the free
    // function of the same name.
    QCOMPARE(::scrollingLabel(text, x, 6, 2), label);
}

// Play can be chosen only with a station to play; while playing or buffering the entry is Pause
// and stays enabled even with no remembered station.
void TestShellRules::trayMenuEntries_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<Playback::PlayState>("state");
    QTest::addColumn<bool>("hasStation");
    // The labels; "!" marks an entry that cannot be chosen.
    QTest::addColumn<QStringList>("labels");

    using Playback::PlayState;
    // Shared by the rows where Play is enabled.
    const QStringList play{"Open Pellarin", "Play", "Quit Pellarin"};
    QTest::newRow("stopped, nothing to play") << "en" << PlayState::stopped << false
                                              << QStringList{"Open Pellarin", "!Play", "Quit Pellarin"};
    QTest::newRow("stopped, a station") << "en" << PlayState::stopped << true << play;
    QTest::newRow("paused, a station") << "en" << PlayState::paused << true << play;
    QTest::newRow("playing") << "en" << PlayState::playing << true
                             << QStringList{"Open Pellarin", "Pause", "Quit Pellarin"};
    QTest::newRow("buffering, no remembered station") << "en" << PlayState::buffering << false
                                                      << QStringList{"Open Pellarin", "Pause", "Quit Pellarin"};
    QTest::newRow("Russian, stopped") << "ru" << PlayState::stopped << true
                                      << QStringList{"Открыть Pellarin", "Воспроизвести", "Выйти из Pellarin"};
    QTest::newRow("Russian, playing") << "ru" << PlayState::playing << true
                                      << QStringList{"Открыть Pellarin", "Пауза", "Выйти из Pellarin"};
}

void TestShellRules::trayMenuEntries()
{
    QFETCH(QString, language);
    QFETCH(Playback::PlayState, state);
    QFETCH(bool, hasStation);
    QFETCH(QStringList, labels);

    registerPellarinViews(); // links the tables in
    QTranslator table;
    // The compiled table for the row's language comes from the resources; if it is missing the row
    // ends before anything is installed.
    QVERIFY(table.load(QStringLiteral(":/i18n/shell_") + language + QStringLiteral(".qm")));
    // The last table installed is asked first.
    QCoreApplication::installTranslator(&table);
    QStringList shown;
    QList<int> ids;
    // The entries are built while the table is installed, which is how the Russian rows get their
    // labels.
    for (const StatusMenuEntry &entry : Shell::trayMenuEntries(state, hasStation)) {
        shown.append((entry.enabled ? QString() : QStringLiteral("!")) + entry.label);
        ids.append(entry.id);
    }
    // Removed before the checks: QCOMPARE returns early on a mismatch, and the application must
    // not keep a pointer to this local translator once it is destroyed.
    QCoreApplication::removeTranslator(&table);
    QCOMPARE(shown, labels);
    // The ids are fixed by position, the same on every row whatever the state or language.
    QCOMPARE(ids, (QList<int>{Shell::openPopoverEntry, Shell::playPauseEntry, Shell::quitEntry}));
}

QTEST_GUILESS_MAIN(TestShellRules)
#include "tst_shellrules.moc"
