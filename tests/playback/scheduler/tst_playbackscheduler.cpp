#include "playback/scheduler/radioplayerscheduler.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

QDateTime at(int day, int hour, int minute, int second = 0, int msec = 0)
{
    return QDateTime(QDate(2026, 6, day), QTime(hour, minute, second, msec), Qt::LocalTime);
}

// A scheduler on a clock the test moves by hand, counting how often each action ran.
struct Harness
{
    QDateTime now = at(10, 8, 15);
    int switchOns = 0;
    int switchOffs = 0;
    std::unique_ptr<RadioPlayerScheduler> scheduler;

    Harness()
    {
        scheduler = std::make_unique<RadioPlayerScheduler>(
            [this] { return now.toUTC(); },
            RadioPlayerScheduler::Actions{[this] { ++switchOns; }, [this] { ++switchOffs; }});
    }

    void schedule(bool stop, const QDateTime &date)
    {
        stop ? scheduler->scheduleStop(date) : scheduler->scheduleStart(date);
    }
    void cancel(bool stop) { stop ? scheduler->cancelStop() : scheduler->cancelStart(); }
    std::optional<QDateTime> time(bool stop) const
    {
        return stop ? scheduler->stopTime() : scheduler->startTime();
    }
    double interval(bool stop) const
    {
        return stop ? scheduler->stopTimeInterval() : scheduler->startTimeInterval();
    }
    double progress(bool stop) const { return stop ? scheduler->stopProgress() : scheduler->startProgress(); }
    std::optional<QString> hint(bool stop) const
    {
        return stop ? scheduler->hintStopTime() : scheduler->hintStartTime();
    }
    bool fired(bool stop) const { return stop ? scheduler->didStop() : scheduler->didStart(); }
    int actions(bool stop) const { return stop ? switchOffs : switchOns; }
};

} // namespace

class PlaybackSchedulerTest : public QObject
{
    Q_OBJECT

private slots:
    void scheduling_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("given");
        QTest::addColumn<QDateTime>("expectedTime");
        QTest::addColumn<double>("expectedInterval");
        QTest::addColumn<double>("expectedProgress");
        QTest::addColumn<QString>("expectedHint");

        for (const bool stop : {false, true}) {
            const char *side = stop ? "stop" : "start";
            QTest::addRow("%s: earlier today means tomorrow", side)
                << stop << at(10, 8, 15) << at(10, 7, 0) << at(11, 7, 0) << 22.75 * 3600 << 0.0 << "tomorrow";
            QTest::addRow("%s: later today", side)
                << stop << at(10, 8, 15) << at(10, 9, 0) << at(10, 9, 0) << 2700.0 << 0.0 << "today";
        }
        QTest::newRow("seconds of the given date are dropped")
            << false << at(10, 8, 15) << at(10, 9, 0, 45, 500) << at(10, 9, 0) << 2700.0 << 0.0 << "today";
        QTest::newRow("progress starts at the share gone within the minute")
            << false << at(10, 8, 15, 27) << at(10, 9, 0) << at(10, 9, 0) << 2700.0 << 0.01 << "today";
        QTest::newRow("current minute with its seconds past means tomorrow")
            << false << at(10, 8, 15, 30) << at(10, 8, 15, 10) << at(11, 8, 15) << 86400.0 << 30.0 / 86400
            << "tomorrow";
        QTest::newRow("a later day is kept as it is")
            << false << at(10, 8, 15) << at(12, 6, 0) << at(12, 6, 0) << (48.0 - 2.25) * 3600 << 0.0
            << "tomorrow";
        QTest::newRow("an earlier day becomes tomorrow at its hour and minute")
            << false << at(10, 8, 15) << at(3, 23, 59, 59) << at(11, 23, 59)
            << (24.0 + 15.0 + 44.0 / 60) * 3600 << 0.0 << "tomorrow";
    }

    void scheduling()
    {
        QFETCH(bool, stop);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, given);
        QFETCH(QDateTime, expectedTime);
        QFETCH(double, expectedInterval);
        QFETCH(double, expectedProgress);
        QFETCH(QString, expectedHint);

        Harness harness;
        harness.now = now;
        harness.schedule(stop, given);

        QCOMPARE(harness.time(stop), std::optional(expectedTime.toUTC()));
        QCOMPARE(harness.interval(stop), expectedInterval);
        QVERIFY2(qAbs(harness.progress(stop) - expectedProgress) < 1e-9,
                 qPrintable(QString::number(harness.progress(stop))));
        QCOMPARE(harness.hint(stop), std::optional(expectedHint));
        QVERIFY(!harness.fired(stop));
        QCOMPARE(harness.actions(stop), 0);
        QVERIFY(harness.scheduler->isTimerRunning());
        // The other time stays unset.
        QVERIFY(!harness.time(!stop).has_value());
        QVERIFY(!harness.hint(!stop).has_value());
    }

    void firesOnceWhenDue_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("switch-on") << false;
        QTest::newRow("switch-off") << true;
    }

    void firesOnceWhenDue()
    {
        QFETCH(bool, stop);
        Harness harness;
        harness.schedule(stop, at(10, 8, 17));
        QCOMPARE(harness.interval(stop), 120.0);

        harness.now = at(10, 8, 16);
        harness.scheduler->tick();
        QCOMPARE(harness.progress(stop), 0.5);
        harness.now = at(10, 8, 16, 59, 999);
        harness.scheduler->tick();
        QVERIFY(harness.progress(stop) > 0.99);
        QCOMPARE(harness.actions(stop), 0);

        harness.now = at(10, 8, 17);
        harness.scheduler->tick();
        QCOMPARE(harness.actions(stop), 1);
        QVERIFY(harness.fired(stop));
        QCOMPARE(harness.progress(stop), 0.0);
        QVERIFY(!harness.time(stop).has_value());
        QVERIFY(!harness.hint(stop).has_value());
        QCOMPARE(harness.actions(!stop), 0);

        // Later ticks do nothing until the next schedule; the timer keeps running meanwhile.
        harness.now = at(10, 8, 30);
        harness.scheduler->tick();
        QCOMPARE(harness.actions(stop), 1);
        QVERIFY(harness.fired(stop));
        QVERIFY(harness.scheduler->isTimerRunning());

        harness.schedule(stop, at(10, 9, 0));
        QVERIFY(!harness.fired(stop));
        harness.now = at(10, 9, 0, 1);
        harness.scheduler->tick();
        QCOMPARE(harness.actions(stop), 2);
    }

    void momentLaterInTheCurrentMinuteFiresAtOnce()
    {
        Harness harness;
        harness.now = at(10, 8, 15, 10);
        QSignalSpy didStart(harness.scheduler.get(), &RadioPlayerScheduler::didStartChanged);
        harness.scheduler->scheduleStart(at(10, 8, 15, 40));
        QCOMPARE(harness.scheduler->startTimeInterval(), 0.0);
        QCOMPARE(harness.switchOns, 1);
        QVERIFY(harness.scheduler->didStart());
        QCOMPARE(didStart.count(), 1);
        QVERIFY(!harness.scheduler->startTime().has_value());
        QVERIFY(!harness.scheduler->hintStartTime().has_value());
    }

    void hintTurnsToTodayAfterMidnight()
    {
        Harness harness;
        harness.now = at(10, 23, 0);
        harness.scheduler->scheduleStop(at(10, 6, 30));
        QCOMPARE(harness.scheduler->hintStopTime(), std::optional(QStringLiteral("tomorrow")));
        harness.now = at(11, 0, 1);
        harness.scheduler->tick();
        QCOMPARE(harness.scheduler->hintStopTime(), std::optional(QStringLiteral("today")));
    }

    void cancellingKeepsTheTimerForTheOtherTime()
    {
        Harness harness;
        harness.scheduler->scheduleStart(at(10, 9, 0));
        harness.scheduler->scheduleStop(at(10, 23, 0));
        harness.now = at(10, 8, 30);
        harness.scheduler->tick();
        QVERIFY(harness.scheduler->startProgress() > 0);

        QSignalSpy startTime(harness.scheduler.get(), &RadioPlayerScheduler::startTimeChanged);
        harness.scheduler->cancelStart();
        QCOMPARE(startTime.count(), 1);
        QVERIFY(!harness.scheduler->startTime().has_value());
        QCOMPARE(harness.scheduler->startProgress(), 0.0);
        QVERIFY(!harness.scheduler->hintStartTime().has_value());
        QVERIFY(!harness.scheduler->didStart());
        QCOMPARE(harness.scheduler->startTimeInterval(), 2700.0); // left as it was
        QVERIFY(harness.scheduler->isTimerRunning());
        QVERIFY(harness.scheduler->stopTime().has_value());

        harness.scheduler->cancelStop();
        QVERIFY(!harness.scheduler->isTimerRunning());

        // Cancelling after a time fired clears its flag and stops the idle timer too.
        harness.scheduler->scheduleStart(at(10, 8, 31));
        harness.now = at(10, 8, 31);
        harness.scheduler->tick();
        QVERIFY(harness.scheduler->didStart());
        QVERIFY(harness.scheduler->isTimerRunning());
        harness.scheduler->cancelStart();
        QVERIFY(!harness.scheduler->didStart());
        QVERIFY(!harness.scheduler->isTimerRunning());
        QCOMPARE(harness.switchOns, 1);
        QCOMPARE(harness.switchOffs, 0);
    }

    void theTimerTicksByItself()
    {
        Harness harness;
        harness.scheduler->scheduleStart(at(10, 8, 20));
        harness.scheduler->scheduleStop(at(10, 8, 25));
        harness.now = at(10, 8, 25);
        QTRY_COMPARE_WITH_TIMEOUT(harness.switchOns, 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(harness.switchOffs, 1, 10000);
    }
};

QTEST_GUILESS_MAIN(PlaybackSchedulerTest)
#include "tst_playbackscheduler.moc"
