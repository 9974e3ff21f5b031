// The sleep and wake tiles over the scheduler, on a clock the test moves: the time shown as
// "HH:mm", the hint, the bar of each kind, the picker's preset and what its button schedules, and
// the wake-up time refused while there is no station for it to start.

#include "app/views/registerviews.h"
#include "data/util/localization.h"
#include "tests/support/testenvironment.h"
#include "ui/player/models/timertilemodel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Kind = TimerTileModel::Kind;

// A local wall-clock time on a day without a clock change.
QDateTime local(int hour, int minute, int dayOffset = 0)
{
    return QDateTime(QDate(2024, 6, 12).addDays(dayOffset), QTime(hour, minute), Qt::LocalTime).toUTC();
}

struct Tiles
{
    QDateTime now = local(12, 0);
    bool hasStation = true; // a last station for the wake-up timer to start
    RadioPlayerScheduler scheduler{[this] { return now; }, RadioPlayerScheduler::Actions{}};
    TimerTileModel sleep{&scheduler, [this] { return now; }, [this] { return hasStation; }};
    TimerTileModel wake{&scheduler, [this] { return now; }, [this] { return hasStation; }};

    Tiles() { wake.setKind(Kind::WakeUp); }
    TimerTileModel &tile(Kind kind) { return kind == Kind::WakeUp ? wake : sleep; }
};

} // namespace

class TimersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        registerPellarinViews(); // the program's texts
    }

    void tileShowsTheTimeSetInTwentyFourHours_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::newRow("wake-up, morning")
            << Kind::WakeUp << local(7, 5, 1) << "07:05" << localized("tomorrow");
        QTest::newRow("wake-up, last minute")
            << Kind::WakeUp << local(23, 59) << "23:59" << localized("today");
        QTest::newRow("sleep, midnight") << Kind::Sleep << local(0, 0, 1) << "00:00" << localized("tomorrow");
        QTest::newRow("sleep, afternoon") << Kind::Sleep << local(13, 30) << "13:30" << localized("today");
    }

    void tileShowsTheTimeSetInTwentyFourHours()
    {
        QFETCH(Kind, kind);
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        Tiles tiles;
        TimerTileModel &tile = tiles.tile(kind);
        TimerTileModel &other = tiles.tile(kind == Kind::WakeUp ? Kind::Sleep : Kind::WakeUp);
        QVERIFY(!tile.hasTime());
        QCOMPARE(tile.timeText(), localized("not_set"));
        QCOMPARE(tile.hint(), QString());

        QSignalSpy times(&tile, &TimerTileModel::timeChanged);
        QSignalSpy otherTimes(&other, &TimerTileModel::timeChanged);
        if (kind == Kind::WakeUp)
            tiles.scheduler.scheduleStart(time);
        else
            tiles.scheduler.scheduleStop(time);
        QVERIFY(tile.hasTime());
        QCOMPARE(tile.timeText(), text);
        QCOMPARE(tile.hint(), hint);
        QCOMPARE(times.count(), 1);
        QCOMPARE(otherTimes.count(), 0);
        QCOMPARE(other.timeText(), localized("not_set"));

        // Clearing removes this tile's time only.
        const QDateTime otherTime = local(18, 45);
        if (kind == Kind::WakeUp)
            tiles.scheduler.scheduleStop(otherTime);
        else
            tiles.scheduler.scheduleStart(otherTime);
        tile.clear();
        QVERIFY(!tile.hasTime());
        QCOMPARE(tile.timeText(), localized("not_set"));
        QCOMPARE(tile.hint(), QString());
        QCOMPARE(tile.barOpacity(), 0.0);
        QCOMPARE(other.timeText(), QStringLiteral("18:45"));
    }

    void barShowsTheWaitPassed_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<double>("atStart");
        QTest::addColumn<double>("halfway");
        QTest::newRow("wake-up grows") << Kind::WakeUp << 0.0 << 0.5;
        QTest::newRow("sleep shrinks") << Kind::Sleep << 1.0 << 0.5;
    }

    void barShowsTheWaitPassed()
    {
        QFETCH(Kind, kind);
        QFETCH(double, atStart);
        QFETCH(double, halfway);
        Tiles tiles;
        TimerTileModel &tile = tiles.tile(kind);
        const QDateTime due = local(13, 0);
        if (kind == Kind::WakeUp)
            tiles.scheduler.scheduleStart(due);
        else
            tiles.scheduler.scheduleStop(due);
        QCOMPARE(tile.progress(), 0.0);
        QCOMPARE(tile.barFraction(), atStart);
        QCOMPARE(tile.barOpacity(), 0.0);

        QSignalSpy progress(&tile, &TimerTileModel::progressChanged);
        tiles.now = local(12, 30);
        tiles.scheduler.tick();
        QCOMPARE(progress.count(), 1);
        QCOMPARE(tile.barFraction(), halfway);
        QCOMPARE(tile.barOpacity(), 0.3);

        // Reached: the time goes and the bar with it.
        tiles.now = due;
        tiles.scheduler.tick();
        QVERIFY(!tile.hasTime());
        QCOMPARE(tile.barOpacity(), 0.0);
    }

    void pickerOpensOnTheTimeSetOrNow()
    {
        Tiles tiles;
        tiles.now = local(9, 41);
        tiles.wake.preparePicker();
        QCOMPARE(tiles.wake.pickerHour(), 9);
        QCOMPARE(tiles.wake.pickerMinute(), 41);

        tiles.scheduler.scheduleStart(local(6, 15, 1));
        tiles.wake.preparePicker();
        QCOMPARE(tiles.wake.pickerHour(), 6);
        QCOMPARE(tiles.wake.pickerMinute(), 15);
        // The sleep tile has no time of its own.
        tiles.sleep.preparePicker();
        QCOMPARE(tiles.sleep.pickerHour(), 9);
    }

    void pickedTimeIsScheduledOnThePickersDay_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QDateTime>("scheduled");
        QTest::addColumn<QString>("hint");
        QTest::newRow("later today") << Kind::Sleep << 23 << 30 << local(23, 30) << localized("today");
        QTest::newRow("earlier: tomorrow")
            << Kind::WakeUp << 8 << 30 << local(8, 30, 1) << localized("tomorrow");
        QTest::newRow("this very minute: now") << Kind::Sleep << 12 << 0 << local(12, 0) << QString();
    }

    void pickedTimeIsScheduledOnThePickersDay()
    {
        QFETCH(Kind, kind);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QDateTime, scheduled);
        QFETCH(QString, hint);
        Tiles tiles;
        TimerTileModel &tile = tiles.tile(kind);
        tile.preparePicker();
        tile.confirmPicker(hour, minute);
        const QDateTime time =
            kind == Kind::WakeUp ? tiles.scheduler.startTimeValue() : tiles.scheduler.stopTimeValue();
        if (hint.isEmpty()) {
            // Due at once: the scheduler acts and forgets it.
            QVERIFY(!time.isValid());
            return;
        }
        QCOMPARE(time, scheduled);
        QCOMPARE(
            tile.timeText(),
            QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0')));
        QCOMPARE(tile.hint(), hint);

        // Out-of-range values from the wheels change nothing.
        tile.confirmPicker(24, 0);
        tile.confirmPicker(7, 60);
        QCOMPARE(kind == Kind::WakeUp ? tiles.scheduler.startTimeValue() : tiles.scheduler.stopTimeValue(),
                 scheduled);
    }

    void wakeUpNeedsAStation_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("stationAtOpen");
        QTest::addColumn<bool>("stationAtConfirm");
        QTest::addColumn<bool>("set");
        QTest::newRow("wake-up, no station") << Kind::WakeUp << false << false << false;
        QTest::newRow("wake-up, station gone while open") << Kind::WakeUp << true << false << false;
        QTest::newRow("wake-up, station played while open") << Kind::WakeUp << false << true << true;
        QTest::newRow("wake-up, station") << Kind::WakeUp << true << true << true;
        QTest::newRow("sleep, no station") << Kind::Sleep << false << false << true;
    }

    void wakeUpNeedsAStation()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, stationAtOpen);
        QFETCH(bool, stationAtConfirm);
        QFETCH(bool, set);
        Tiles tiles;
        TimerTileModel &tile = tiles.tile(kind);
        const QString refusal = localized("wake_up_needs_station");
        QVERIFY(refusal != QLatin1String("wake_up_needs_station"));

        tiles.hasStation = stationAtOpen;
        tile.preparePicker();
        const bool refusedAtOpen = kind == Kind::WakeUp && !stationAtOpen;
        QCOMPARE(tile.refusal(), refusedAtOpen ? refusal : QString());
        tiles.hasStation = stationAtConfirm;
        QCOMPARE(tile.confirmPicker(13, 30), set);

        QCOMPARE(tile.hasTime(), set);
        QCOMPARE(tile.refusal(), set ? QString() : refusal);
        QCOMPARE(tiles.scheduler.isTimerRunning(), set);
        if (!set) {
            QVERIFY(!tiles.scheduler.startTimeValue().isValid());
            QCOMPARE(tile.timeText(), localized("not_set"));
        }
    }

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

QTEST_GUILESS_MAIN(TimersTest)
#include "tst_ui_timers.moc"
