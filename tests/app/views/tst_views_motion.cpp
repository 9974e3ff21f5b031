// The marquee's phases and the shimmer's sweep, on a hand-moved clock.

#include "app/views/models/marqueemotion.h"
#include "app/views/models/shimmerphase.h"

#include <QSignalSpy>
#include <QTest>

using Phase = MarqueeMotion::Phase;

namespace {

// Runs what was queued for a later turn of the event loop.
void nextTurn()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class MotionTest : public QObject
{
    Q_OBJECT

private slots:
    void marqueeScrollsOnlyTextsWiderThanTheSpace_data();
    void marqueeScrollsOnlyTextsWiderThanTheSpace();
    void marqueePassesLoopWithTheDelayBeforeEach_data();
    void marqueePassesLoopWithTheDelayBeforeEach();
    void marqueeRestartsFromRestOnNewTooWideText();
    void marqueeStopsAtOnceWhenTextComesToFit();
    void marqueeStopsWhenHiddenAndRestartsWhenShown();
    void marqueeLayoutThatMakesTextTooWideStartsFromRest();

    void shimmerLeavesFirstPositionOnTheNextTurnAndSweeps();
    void shimmerInactiveHasNoSweepAndRestartsFromFirstPosition();
};

void MotionTest::marqueeScrollsOnlyTextsWiderThanTheSpace_data()
{
    QTest::addColumn<double>("textWidth");
    QTest::addColumn<double>("space");
    QTest::addColumn<bool>("animates");

    QTest::newRow("fits") << 80.0 << 100.0 << false;
    QTest::newRow("exactly as wide as the space") << 100.0 << 100.0 << false;
    QTest::newRow("empty text") << 0.0 << 100.0 << false;
    QTest::newRow("one point too wide") << 101.0 << 100.0 << true;
    QTest::newRow("no space yet") << 300.0 << 0.0 << true;
}

void MotionTest::marqueeScrollsOnlyTextsWiderThanTheSpace()
{
    QFETCH(double, textWidth);
    QFETCH(double, space);
    QFETCH(bool, animates);

    ManualViewClock clock;
    MarqueeMotion motion(&clock);
    motion.setStartDelay(3);
    motion.setTextHeight(10);
    motion.setAvailableWidth(space);
    motion.textChanged(textWidth);
    motion.appear();

    QCOMPARE(motion.animate(), animates);
    clock.advance(3.5);
    QCOMPARE(motion.phase(), animates ? Phase::scrolling : Phase::still);
    QCOMPARE(motion.firstOffset() != 0.0, animates);
}

void MotionTest::marqueePassesLoopWithTheDelayBeforeEach_data()
{
    // Text 300 wide and 10 high in 200 points, delay 3 s: a pass takes 300 / 30 = 10 s and moves
    // the copies by 300 + 2 × 10 = 320 points; a whole cycle is 13 s.
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<double>("firstOffset");
    // A 16-point left fade kept within the space: none at rest, growing as the copies leave it,
    // narrowing as the second copy comes to rest.
    QTest::addColumn<double>("fadeWithin");

    QTest::newRow("at the start") << 0.0 << Phase::waiting << 0.0 << 0.0;
    QTest::newRow("still waiting") << 2.9 << Phase::waiting << 0.0 << 0.0;
    QTest::newRow("pass begins") << 3.0 << Phase::scrolling << 0.0 << 0.0;
    QTest::newRow("just moved") << 3.1 << Phase::scrolling << -3.2 << 3.2;
    QTest::newRow("a quarter") << 5.5 << Phase::scrolling << -80.0 << 16.0;
    QTest::newRow("half way") << 8.0 << Phase::scrolling << -160.0 << 16.0;
    QTest::newRow("nearly done") << 12.5 << Phase::scrolling << -304.0 << 16.0;
    QTest::newRow("coming to rest") << 12.9 << Phase::scrolling << -316.8 << 3.2;
    QTest::newRow("second pass waits again") << 13.5 << Phase::waiting << 0.0 << 0.0;
    QTest::newRow("second pass half way") << 21.0 << Phase::scrolling << -160.0 << 16.0;
}

void MotionTest::marqueePassesLoopWithTheDelayBeforeEach()
{
    QFETCH(double, elapsed);
    QFETCH(Phase, phase);
    QFETCH(double, firstOffset);
    QFETCH(double, fadeWithin);

    ManualViewClock clock;
    MarqueeMotion motion(&clock);
    motion.setStartDelay(3);
    motion.setTextHeight(10);
    motion.setAvailableWidth(200);
    motion.textChanged(300);
    motion.appear();
    QCOMPARE(motion.cycleDuration(), 13.0);

    clock.advance(elapsed);
    QCOMPARE(motion.phase(), phase);
    QVERIFY2(qAbs(motion.firstOffset() - firstOffset) < 1e-6,
             qPrintable(QString::number(motion.firstOffset())));
    // The second copy trails the first by the text's width and twice its height, so at the end of
    // a pass it stands exactly where the first one started.
    QCOMPARE(motion.secondOffset() - motion.firstOffset(), 320.0);
    QVERIFY2(qAbs(motion.fadeWithin(16) - fadeWithin) < 1e-6,
             qPrintable(QString::number(motion.fadeWithin(16))));
}

void MotionTest::marqueeRestartsFromRestOnNewTooWideText()
{
    ManualViewClock clock;
    MarqueeMotion motion(&clock);
    motion.setStartDelay(3);
    motion.setTextHeight(10);
    motion.setAvailableWidth(200);
    motion.textChanged(300);
    motion.appear();
    clock.advance(8);
    QVERIFY(motion.firstOffset() < 0);

    QSignalSpy animateChanges(&motion, &MarqueeMotion::animateChanged);
    motion.textChanged(450);
    // Off at once: both copies are back at rest in the same turn.
    QVERIFY(!motion.animate());
    QCOMPARE(motion.phase(), Phase::still);
    QCOMPARE(motion.firstOffset(), 0.0);

    nextTurn();
    QVERIFY(motion.animate());
    QCOMPARE(animateChanges.count(), 2);
    // The new text waits the whole delay again before it moves.
    clock.advance(2.9);
    QCOMPARE(motion.phase(), Phase::waiting);
    clock.advance(0.2);
    QCOMPARE(motion.phase(), Phase::scrolling);
}

void MotionTest::marqueeStopsAtOnceWhenTextComesToFit()
{
    ManualViewClock clock;
    MarqueeMotion motion(&clock);
    motion.setStartDelay(3);
    motion.setAvailableWidth(200);
    motion.textChanged(300);
    motion.appear();
    clock.advance(8);

    motion.textChanged(120);
    QVERIFY(!motion.animate());
    QVERIFY(!motion.scrolls());
    nextTurn();
    QVERIFY(!motion.animate());

    // Two changes in one turn: only the last text counts, and it fits.
    motion.textChanged(300);
    motion.textChanged(100);
    nextTurn();
    QVERIFY(!motion.animate());
}

void MotionTest::marqueeStopsWhenHiddenAndRestartsWhenShown()
{
    ManualViewClock clock;
    MarqueeMotion motion(&clock);
    motion.setStartDelay(1);
    motion.setAvailableWidth(100);
    motion.textChanged(300);
    motion.appear();
    clock.advance(5);
    QVERIFY(motion.firstOffset() < 0);

    motion.textChanged(400); // a restart is pending...
    motion.disappear();      // ...when the view leaves the screen
    nextTurn();
    QVERIFY(!motion.animate());
    QCOMPARE(motion.firstOffset(), 0.0);

    clock.advance(100);
    motion.appear();
    QVERIFY(motion.animate());
    QCOMPARE(motion.phase(), Phase::waiting);
}

void MotionTest::marqueeLayoutThatMakesTextTooWideStartsFromRest()
{
    ManualViewClock clock;
    MarqueeMotion motion(&clock);
    motion.setStartDelay(3);
    motion.textChanged(150);
    motion.setAvailableWidth(200);
    motion.appear();
    QVERIFY(!motion.animate());

    motion.setAvailableWidth(120);
    QVERIFY(motion.animate());
    QCOMPARE(motion.phase(), Phase::waiting);

    motion.setAvailableWidth(400);
    QVERIFY(!motion.animate());
}

void MotionTest::shimmerLeavesFirstPositionOnTheNextTurnAndSweeps()
{
    ManualViewClock clock;
    ShimmerPhase shimmer(&clock);
    shimmer.setActive(true);
    QVERIFY(shimmer.isInitialState());
    QCOMPARE(shimmer.gradientStart(), -1.0);

    clock.advance(10); // time before the next turn does not count
    nextTurn();
    QVERIFY(!shimmer.isInitialState());
    QCOMPARE(shimmer.progress(), 0.0);

    const struct
    {
        double elapsed;
        double gradientStart;
    } sweep[] = {{0.375, -0.5}, {0.75, 0.0}, {1.125, 0.5}, {1.5, -1.0}, {1.875, -0.5}, {3.75, 0.0}};
    double previous = 0;
    for (const auto &step : sweep) {
        clock.advance(step.elapsed - previous);
        previous = step.elapsed;
        QVERIFY2(qAbs(shimmer.gradientStart() - step.gradientStart) < 1e-9,
                 qPrintable(QStringLiteral("at %1 s: %2").arg(step.elapsed).arg(shimmer.gradientStart())));
    }
}

void MotionTest::shimmerInactiveHasNoSweepAndRestartsFromFirstPosition()
{
    ManualViewClock clock;
    ShimmerPhase shimmer(&clock);
    QCOMPARE(shimmer.progress(), 0.0);
    shimmer.setActive(true);
    shimmer.setActive(false); // off again before the sweep started
    nextTurn();
    QVERIFY(shimmer.isInitialState());
    clock.advance(0.5);
    QCOMPARE(shimmer.progress(), 0.0);

    shimmer.setActive(true);
    nextTurn();
    clock.advance(0.75);
    QCOMPARE(shimmer.progress(), 0.5);

    shimmer.setActive(false);
    QVERIFY(shimmer.isInitialState());
    shimmer.setActive(true);
    QCOMPARE(shimmer.gradientStart(), -1.0);
    nextTurn();
    clock.advance(0.375);
    QCOMPARE(shimmer.progress(), 0.25);
}

QTEST_GUILESS_MAIN(MotionTest)
#include "tst_views_motion.moc"
