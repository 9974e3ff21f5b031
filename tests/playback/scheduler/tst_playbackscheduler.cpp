/*
 * Drives the radio scheduler's start and stop times on a clock the tests set by hand. The tests
 * check what each given date becomes, its interval, progress, day hint and firing. Harness wires
 * the scheduler to counting actions and a station flag, so its timing rules are tested alone.
 * Controller and the player test wire it through playerActions to a PlayerManager whose every
 * engine type is one FakePlayer, so each switch shows up as engine calls and reported engine
 * states. Each engine report or player change is followed by settle before its result is read. A
 * switch-on whose station is gone, or fails before it plays, must be recorded as missed, with its
 * reason taken at that moment.
 */
#include "data/settings/radiouserdefaults.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/scheduler/radioplayerscheduler.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/testenvironment.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// Builds a local time on a given day of one fixed month. The scheduler's clocks hand it on as UTC,
// so expected times are compared after toUTC too. Seconds and milliseconds default to zero,
// matching the whole minutes the scheduler keeps.
QDateTime at(int day, int hour, int minute, int second = 0, int msec = 0)
{
    return QDateTime(QDate(2026, 6, day), QTime(hour, minute, second, msec), Qt::LocalTime);
}

// A scheduler on a clock the test moves by hand, counting how often each action ran.
struct Harness
{
    // Starts at 8:15 on day 10. Tests move it, then call tick or wait for the scheduler's own
    // timer, so the scheduler reads the new value.
    QDateTime now = at(10, 8, 15);
    int switchOns = 0;
    int switchOffs = 0;
    // Returned by the third action. When false, a due switch-on is missed and not counted in
    // switchOns.
    bool hasStation = true;
    std::optional<QString> deletedStation; // the last station's name, once it was deleted
    std::unique_ptr<RadioPlayerScheduler> scheduler;

    Harness()
    {
        // Each lambda captures this, so a Harness must stay where it was built. The clock returns
        // the hand-set local time as UTC. The four actions are, in order: switch-on, switch-off,
        // whether a station is there, and the deleted station's name.
        scheduler = std::make_unique<RadioPlayerScheduler>(
            [this] { return now.toUTC(); },
            RadioPlayerScheduler::Actions{[this] { ++switchOns; }, [this] { ++switchOffs; },
                                          [this] { return hasStation; }, [this] { return deletedStation; }});
    }

    // The flag picks the stop member or the start member, so one data-driven body checks both
    // sides; the helpers below follow the same rule.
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
    // Counts how often the chosen side's action ran; it stays at zero until that side's time is
    // due.
    int actions(bool stop) const { return stop ? switchOffs : switchOns; }
};

// Makes a station with one stream at the given URL, named "Station " plus the id. For example, id
// "morning" gives "Station morning", the name a failed switch-on is expected to report. Timestamps
// are fixed so that two builds of the same id are alike.
RadioItemPtr stationWithStream(const QString &id, const QString &url)
{
    RadioStreamModel::Fields stream;
    stream.id = id + "-s0";
    stream.stationId = id;
    stream.url = url;
    stream.type = "mp3";
    stream.bitrate = 128;
    stream.created_at = stream.updated_at = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    RadioItemModel::Fields fields;
    fields.id = id;
    fields.name = "Station " + id;
    fields.code = id;
    fields.created_at = stream.created_at;
    fields.streams.append(RadioStreamModel::create(stream));
    return RadioItemModel::create(fields);
}

// Delivers posted events ten times over, so events posted while others are being handled also
// arrive. The tests call it after each engine report or player change, before they read any state.
// A chain longer than ten rounds would be left pending.
void settle()
{
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::sendPostedEvents();
    }
}

// The program's controller on one fake engine for every type, and a scheduler whose switch-on
// plays the last station on it, as the program's does. The engine says what the test tells it to.
struct Controller
{
    // Handed to the fake engine, and printed when an expected engine call is missing. Tests clear
    // it before a switch so that only later calls are seen.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    FakePlayer engine{QStringLiteral("cb"), log};
    MediaRemote remote{QStringLiteral("pellarin_schedulertest")};
    std::unique_ptr<PlayerManager> player;
    RadioUserDefaults *settings = RadioUserDefaults::shared();
    // Starts at 6:00 on day 10, earlier than the Harness clock, so a 7:00 switch-on falls later
    // the same day.
    QDateTime now = at(10, 6, 0);
    std::unique_ptr<RadioPlayerScheduler> scheduler;

    Controller()
    {
        // Every player type maps to this one fake engine, so any type the manager asks for gives
        // calls and states through engine. The lambda captures this, so the Controller must not be
        // moved.
        for (const TypePlayer type : allTypePlayers()) {
            PlayerRegistry::registerEngine(type, [this] { return &engine; });
        }
        // Selects the cb type in the shared settings, the name this fake engine was given.
        settings->setType_player(TypePlayer::cbPlayer);
        // The second dependency returns twelve zeros for any station and name, so the manager gets
        // a fixed list.
        player = std::make_unique<PlayerManager>(
            PlayerManager::Dependencies{&remote, [](const RadioItemPtr &, const std::optional<QString> &) {
                                            return QList<float>(12, 0.0f);
                                        }});
        // Lets events posted while the manager was built arrive before the scheduler exists and
        // the test begins.
        settle();
        // Uses the program's own playerActions: the switch-on plays the saved station on this
        // manager, and the switch-off stops it.
        scheduler = std::make_unique<RadioPlayerScheduler>(
            [this] { return now.toUTC(); }, RadioPlayerScheduler::playerActions(player.get(), settings));
    }
    // The body runs before any member is destroyed. It frees the scheduler before the manager its
    // actions point to, and both before the engines are unregistered.
    ~Controller()
    {
        scheduler.reset();
        player.reset();
        for (const TypePlayer type : allTypePlayers()) {
            PlayerRegistry::unregisterEngine(type);
        }
    }

    // Makes the engine report a state, then settles so the manager and the scheduler have seen it
    // before the test reads them.
    void report(Playback::PlayState state)
    {
        engine.reportState(state);
        settle();
    }
    // A failing engine says stopped, then that the stream failed.
    void fail()
    {
        engine.reportState(Playback::PlayState::stopped);
        engine.reportFailure();
        settle();
    }
    // Picks a station as the listener would; the rows call this choosing another station, and it
    // ends a switch-on's try.
    void choose(const RadioItemPtr &station)
    {
        player->setStation(station);
        settle();
    }
};

} // namespace

// Slots run in declaration order, each building its own Harness or Controller. The shared settings
// and the engine registry outlive a test, which is why each test unregisters its engines when it
// ends.
class PlaybackSchedulerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSupport::IsolatedHome> m_home;

private slots:
    // Created once before the first test and held to the end, so every test runs under the same
    // IsolatedHome.
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    // Each row gives a clock, a given date and what the scheduler must make of it: the set time,
    // the seconds from the start of the current minute to it, the share of that span gone, and the
    // day hint.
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
            // From 8:15, 7:00 has passed, so it moves to 7:00 next day: 24 h less 1.25 h is 22.75
            // h, or 81900 s.
            QTest::addRow("%s: earlier today means tomorrow", side)
                << stop << at(10, 8, 15) << at(10, 7, 0) << at(11, 7, 0) << 22.75 * 3600 << 0.0 << "tomorrow";
            // From 8:15 to 9:00 is 45 minutes, or 2700 s; nothing has gone yet, so progress is
            // zero.
            QTest::addRow("%s: later today", side)
                << stop << at(10, 8, 15) << at(10, 9, 0) << at(10, 9, 0) << 2700.0 << 0.0 << "today";
        }
        QTest::newRow("seconds of the given date are dropped")
            << false << at(10, 8, 15) << at(10, 9, 0, 45, 500) << at(10, 9, 0) << 2700.0 << 0.0 << "today";
        // The span runs from 8:15:00, not from now, so it stays 2700 s, and the 27 s already gone
        // give 27 / 2700 = 0.01.
        QTest::newRow("progress starts at the share gone within the minute")
            << false << at(10, 8, 15, 27) << at(10, 9, 0) << at(10, 9, 0) << 2700.0 << 0.01 << "today";
        // 8:15:10 drops to 8:15:00, the minute the clock is in, and its 10 s are behind the
        // clock's 30 s. So it goes a day on: 86400 s, with 30 s already gone. The case whose
        // seconds are ahead of the clock fires at once.
        QTest::newRow("current minute with its seconds past means tomorrow")
            << false << at(10, 8, 15, 30) << at(10, 8, 15, 10) << at(11, 8, 15) << 86400.0 << 30.0 / 86400
            << "tomorrow";
        // Two days on at 6:00 is 48 h less the 2.25 h from 6:00 to 8:15; the hint still says
        // tomorrow.
        QTest::newRow("a later day is kept as it is")
            << false << at(10, 8, 15) << at(12, 6, 0) << at(12, 6, 0) << (48.0 - 2.25) * 3600 << 0.0
            << "tomorrow";
        // Day 3 is past, so its 23:59 lands on day 11 with the seconds dropped: 24 h plus the 15 h
        // 44 m from 8:15 to 23:59.
        QTest::newRow("an earlier day becomes tomorrow at its hour and minute")
            << false << at(10, 8, 15) << at(3, 23, 59, 59) << at(11, 23, 59)
            << (24.0 + 15.0 + 44.0 / 60) * 3600 << 0.0 << "tomorrow";
    }

    // Setting one side must leave it unfired with its action not run, and must start the timer.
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
        // Progress is compared within 1e-9 because 27 / 2700 and 30 / 86400 need not be exact in
        // double; the value is printed on failure.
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

    // From 8:15, a time at 8:17 spans 120 s. At 8:16 progress is 60 / 120 = 0.5, and one
    // millisecond short of 8:17 nothing has fired.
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

        // At the minute itself the action runs once. The side is marked fired, its time, hint and
        // progress are cleared, and the other side's action stays untouched.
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

        // A new schedule clears the fired flag, so the next due time runs the action again and
        // brings the count to 2.
        harness.schedule(stop, at(10, 9, 0));
        QVERIFY(!harness.fired(stop));
        harness.now = at(10, 9, 0, 1);
        harness.scheduler->tick();
        QCOMPARE(harness.actions(stop), 2);
    }

    // From 8:15:10, 8:15:40 drops to 8:15:00, the current minute with seconds ahead of the clock.
    // The switch-on therefore runs inside scheduleStart: the interval is zero, didStartChanged is
    // emitted once, and no time or hint is left behind.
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

    // A null QDateTime sets no time, starts no timer and runs no action, for either side.
    void invalidDateSchedulesNothing()
    {
        Harness harness;
        harness.scheduler->scheduleStart(QDateTime());
        harness.scheduler->scheduleStop(QDateTime());
        QVERIFY(!harness.scheduler->startTime().has_value());
        QVERIFY(!harness.scheduler->stopTime().has_value());
        QVERIFY(!harness.scheduler->isTimerRunning());
        QCOMPARE(harness.switchOns + harness.switchOffs, 0);
    }

    // At 23:00, 6:30 has passed and becomes 6:30 on day 11, hinted tomorrow. Once a tick sees the
    // clock past midnight on day 11, the same time is hinted today.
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

    // The 9:00 start was set at 8:15, so at 8:30 it is 15 of 45 minutes along. Cancelling it
    // clears time, progress, hint and fired flag with one startTimeChanged. Its interval stays
    // 2700, and the timer keeps running for the stop that is still set.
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

        // With neither time set, the timer stops.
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

    // No tick is called here. Both times are due once the clock reads 8:25, and QTRY waits up to
    // ten seconds for the scheduler's own timer to run each action.
    void theTimerTicksByItself()
    {
        Harness harness;
        harness.scheduler->scheduleStart(at(10, 8, 20));
        harness.scheduler->scheduleStop(at(10, 8, 25));
        harness.now = at(10, 8, 25);
        QTRY_COMPARE_WITH_TIMEOUT(harness.switchOns, 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(harness.switchOffs, 1, 10000);
    }

    // A switch-on whose station went after it was set starts nothing and says when it came and
    // which station had been deleted then, until the switch-on is scheduled or cancelled again,
    // whatever station comes or goes meanwhile; the switch-off is not affected.
    void switchOnWithoutAStationIsMissed()
    {
        Harness harness;
        QSignalSpy missed(harness.scheduler.get(), &RadioPlayerScheduler::missedStartTimeChanged);
        harness.scheduler->scheduleStart(at(10, 9, 0));
        harness.scheduler->scheduleStop(at(10, 9, 0));
        harness.hasStation = false;
        harness.deletedStation = QStringLiteral("Morning FM");
        // Half a second into 9:00 both times are due. The switch-off runs, while the switch-on
        // only marks itself fired. It records the 9:00 it was due at and the deleted name, with
        // one missedStartTimeChanged.
        harness.now = at(10, 9, 0, 0, 500);
        harness.scheduler->tick();
        QCOMPARE(harness.switchOns, 0);
        QCOMPARE(harness.switchOffs, 1);
        QVERIFY(harness.scheduler->didStart());
        QVERIFY(!harness.scheduler->startTime());
        QCOMPARE(harness.scheduler->missedStartTime(), std::optional(at(10, 9, 0).toUTC()));
        QCOMPARE(harness.scheduler->missedStartTimeValue(), at(10, 9, 0).toUTC());
        QCOMPARE(harness.scheduler->missedStartDeletedStation(), std::optional(QStringLiteral("Morning FM")));
        QCOMPARE(missed.count(), 1);
        // A second tick does not record the miss again.
        harness.scheduler->tick();
        QCOMPARE(missed.count(), 1);
        // Another station played, then that one deleted: the missed switch-on stays as it was.
        harness.hasStation = true;
        harness.deletedStation.reset();
        harness.scheduler->tick();
        harness.hasStation = false;
        harness.deletedStation = QStringLiteral("Evening FM");
        harness.scheduler->tick();
        QCOMPARE(harness.scheduler->missedStartDeletedStation(), std::optional(QStringLiteral("Morning FM")));
        QCOMPARE(missed.count(), 1);

        // A new time takes its place; one that comes with a station starts it.
        harness.hasStation = true;
        // Scheduling replaces the missed record and signals it, the second missedStartTimeChanged.
        harness.scheduler->scheduleStart(at(10, 9, 30));
        QVERIFY(!harness.scheduler->missedStartTime());
        QVERIFY(!harness.scheduler->missedStartDeletedStation());
        QCOMPARE(missed.count(), 2);
        harness.now = at(10, 9, 30);
        harness.scheduler->tick();
        QCOMPARE(harness.switchOns, 1);
        QVERIFY(!harness.scheduler->missedStartTime());

        // Cancelling clears it too; a time due at once without a station is missed at once.
        harness.hasStation = false;
        // 9:30:20 drops to 9:30, the current minute with seconds ahead of the clock, so it is due
        // at once. With no station, it is missed at 9:30 at once.
        harness.scheduler->scheduleStart(at(10, 9, 30, 20));
        QCOMPARE(harness.scheduler->missedStartTime(), std::optional(at(10, 9, 30).toUTC()));
        harness.scheduler->cancelStart();
        QVERIFY(!harness.scheduler->missedStartTime());
        QCOMPARE(harness.switchOns, 1);
    }

    // Runs the program's playerActions against a real PlayerManager on the fake engine, and checks
    // engine calls and the manager's station and state at each switch.
    void switchesThePlayerControllerOnAndOff()
    {
        auto log = std::make_shared<QStringList>();
        FakePlayer engine("cb", log);
        for (const TypePlayer type : allTypePlayers()) {
            PlayerRegistry::registerEngine(type, [&engine] { return &engine; });
        }
        // The guard unregisters every type when the test leaves, including after a failed check,
        // so later tests don't reach this test's local engine.
        const auto unregister = qScopeGuard([] {
            for (const TypePlayer type : allTypePlayers()) {
                PlayerRegistry::unregisterEngine(type);
            }
        });
        RadioUserDefaults *settings = RadioUserDefaults::shared();
        settings->setType_player(TypePlayer::cbPlayer);
        MediaRemote remote(QStringLiteral("pellarin_schedulertest"));
        PlayerManager player(
            PlayerManager::Dependencies{&remote, [](const RadioItemPtr &, const std::optional<QString> &) {
                                            return QList<float>(12, 0.0f);
                                        }});
        settle();
        // The saved station is what the switch-on plays; its stream URL is what the engine must be
        // handed.
        settings->setSavedStation(stationWithStream("night", "http://127.0.0.1:9/night"));

        QDateTime now = at(10, 22, 0);
        RadioPlayerScheduler scheduler([&now] { return now.toUTC(); },
                                       RadioPlayerScheduler::playerActions(&player, settings));

        // Switch-on: the saved station becomes the controller's and plays.
        scheduler.scheduleStart(at(10, 22, 1));
        // Clearing the log before the tick leaves only the calls this switch-on makes.
        log->clear();
        now = at(10, 22, 1);
        scheduler.tick();
        settle();
        QVERIFY(player.station());
        QCOMPARE(player.station()->id(), QStringLiteral("night"));
        QVERIFY2(engine.calls().contains("url=http://127.0.0.1:9/night"), qPrintable(log->join('\n')));
        QVERIFY(engine.calls().contains("play"));

        // Switch-off: the engine stops and the controller will not resume on reconnection.
        player.setPlayNotificationStatus(PlayerManager::PlayState::playing);
        scheduler.scheduleStop(at(10, 23, 0));
        log->clear();
        now = at(10, 23, 0);
        scheduler.tick();
        QCOMPARE(engine.calls(), QStringList{"stop"});
        QCOMPARE(player.playNotificationStatus(), PlayerManager::PlayState::stopped);

        // Switch-on of the station that is still current plays it again.
        scheduler.scheduleStart(at(10, 23, 30));
        log->clear();
        now = at(10, 23, 30);
        scheduler.tick();
        settle();
        QVERIFY2(engine.calls().contains("play"), qPrintable(log->join('\n')));
        QCOMPARE(player.station()->id(), QStringLiteral("night"));

        // The station is deleted after a switch-on was set: nothing is started or stopped then.
        scheduler.scheduleStart(at(11, 7, 0));
        settings->forgetSavedStation();
        log->clear();
        now = at(11, 7, 0);
        scheduler.tick();
        settle();
        QCOMPARE(engine.calls(), QStringList());
        QCOMPARE(scheduler.missedStartTime(), std::optional(at(11, 7, 0).toUTC()));
    }

    // Each row lists the steps after the switch-on and, for each step, whether triedStartTime is
    // still set. The try ends on playing, failing, another choice, a replay or stop by the
    // listener, or a cancel. Only a failure while the switch-on is still tried leaves it missed.
    void switchOnIsTriedUntilItsStartIsOver_data()
    {
        // What the controller did before the switch-on: nothing, or another station played.
        QTest::addColumn<QString>("before");
        // After the switch-on, in order: the engine buffers, plays or fails; the listener chooses
        // another station, plays the station again or stops it; the switch-on is cleared.
        QTest::addColumn<QStringList>("steps");
        // Whether the switch-on is still tried after each step.
        QTest::addColumn<QList<bool>>("tried");
        QTest::addColumn<bool>("missed");
        QTest::newRow("buffers for long")
            << "nothing" << QStringList{"buffer", "buffer"} << QList<bool>{true, true} << false;
        QTest::newRow("buffers, then plays")
            << "nothing" << QStringList{"buffer", "play", "fail"} << QList<bool>{true, false, false} << false;
        QTest::newRow("another station played; this one plays at once")
            << "other playing" << QStringList{"play"} << QList<bool>{false} << false;
        QTest::newRow("buffers, then fails")
            << "nothing" << QStringList{"buffer", "fail"} << QList<bool>{true, false} << true;
        QTest::newRow("another station chosen")
            << "nothing" << QStringList{"buffer", "choose other"} << QList<bool>{true, false} << false;
        QTest::newRow("played again by the listener")
            << "nothing" << QStringList{"play again", "fail"} << QList<bool>{false, false} << false;
        QTest::newRow("cleared") << "nothing" << QStringList{"buffer", "clear", "fail"}
                                 << QList<bool>{true, false, false} << false;
        QTest::newRow("stopped by the listener")
            << "nothing" << QStringList{"buffer", "stop", "fail"} << QList<bool>{true, false, false} << false;
    }

    // The switch-on's time is the tried one from before the set time goes, through the start on
    // the program's controller, until the station plays, fails (the missed switch-on comes first),
    // or the listener takes over.
    void switchOnIsTriedUntilItsStartIsOver()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, steps);
        QFETCH(QList<bool>, tried);
        QFETCH(bool, missed);

        Controller controller;
        const RadioItemPtr morning = stationWithStream("morning", "http://127.0.0.1:9/morning");
        const RadioItemPtr other = stationWithStream("other", "http://127.0.0.1:9/other");
        if (before == QLatin1String("other playing")) {
            controller.choose(other);
            controller.report(Playback::PlayState::playing);
        }
        controller.settings->setSavedStation(morning);
        RadioPlayerScheduler &scheduler = *controller.scheduler;
        // With the clock at 6:00, 7:00 the same day is the due time.
        const QDateTime due = at(10, 7, 0).toUTC();
        scheduler.scheduleStart(due);
        // What the switch-on's time was told as at each change of either: set, tried or missed.
        QList<QDateTime> told;
        // At each of the three signals, records the first time set among the set, tried and missed
        // times, or an invalid QDateTime if none is set. An invalid entry would mean the time went
        // unset for a moment during a handoff.
        const auto tell = [&] {
            told.append(scheduler.startTime().value_or(
                scheduler.triedStartTime().value_or(scheduler.missedStartTime().value_or(QDateTime()))));
        };
        for (const auto change :
             {&RadioPlayerScheduler::startTimeChanged, &RadioPlayerScheduler::triedStartTimeChanged,
              &RadioPlayerScheduler::missedStartTimeChanged}) {
            connect(&scheduler, change, this, tell);
        }

        controller.now = at(10, 7, 0);
        scheduler.tick();
        settle();
        // The tick moves the due time from set to tried: it marks the start now under way on the
        // manager.
        QCOMPARE(scheduler.triedStartTime(), std::optional(due));
        QVERIFY(!told.contains(QDateTime()));
        for (qsizetype step = 0; step < steps.size(); ++step) {
            const QString &name = steps.at(step);
            if (name == QLatin1String("buffer")) {
                controller.report(Playback::PlayState::buffering);
            } else if (name == QLatin1String("play")) {
                controller.report(Playback::PlayState::playing);
            } else if (name == QLatin1String("fail")) {
                controller.fail();
            } else if (name == QLatin1String("choose other")) {
                controller.choose(other);
            } else if (name == QLatin1String("play again")) {
                controller.player->playCurrentStation();
                settle();
            } else if (name == QLatin1String("clear")) {
                scheduler.cancelStart();
            } else if (name == QLatin1String("stop")) {
                controller.player->togglePlayback();
            } else {
                QFAIL(qPrintable(name));
            }
            // After each step, the tried time must be set exactly when the row says; the step's
            // name is printed on failure.
            QVERIFY2(scheduler.triedStartTime().has_value() == tried.at(step), qPrintable(name));
        }
        QCOMPARE(scheduler.missedStartTime().has_value(), missed);
        if (missed) {
            // The time was told throughout, and stays.
            QVERIFY(!told.contains(QDateTime()));
            QCOMPARE(told.last(), due);
        }
    }

    // Rows name the state before, the station's address, the steps after the switch-on and whether
    // it ends missed. The http address fails only when a step says so. With the ftp address, which
    // no engine may open, the switch-on is missed with no step at all.
    void switchOnWhoseStationFails_data()
    {
        // What the controller did before the switch-on: nothing, the same station failed, or
        // another station played.
        QTest::addColumn<QString>("before");
        // The address of the station the switch-on starts, "Station morning".
        QTest::addColumn<QString>("address");
        // What happens after the switch-on, in order: the engine buffers, plays or fails; the
        // listener chooses another station (one whose address no engine may open fails at once),
        // stops (the engine says stopped), plays again; the switch-on is cleared or set again.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("missed");

        const QString dead = QStringLiteral("http://127.0.0.1:9/morning");
        QTest::newRow("fails after buffering") << "nothing" << dead << QStringList{"buffer", "fail"} << true;
        QTest::newRow("fails at once") << "nothing" << dead << QStringList{"fail"} << true;
        QTest::newRow("the same station, failed before, fails again")
            << "same failed" << dead << QStringList{"buffer", "fail"} << true;
        QTest::newRow("another station played; this one fails")
            << "other playing" << dead << QStringList{"buffer", "fail"} << true;
        QTest::newRow("an address no engine may open") << "nothing"
                                                       << "ftp://127.0.0.1/morning" << QStringList{} << true;
        QTest::newRow("fails, then fails again when played again")
            << "nothing" << dead << QStringList{"fail", "play again", "fail"} << true;

        // The rows below end unmissed. A play ends the try before any drop-out. A choice, a stop
        // and replay, a cancel or a new schedule comes before the failure.
        QTest::newRow("buffers, then plays") << "nothing" << dead << QStringList{"buffer", "play"} << false;
        QTest::newRow("plays, then drops out")
            << "nothing" << dead << QStringList{"buffer", "play", "fail"} << false;
        QTest::newRow("another station played; this one plays at once, then drops out")
            << "other playing" << dead << QStringList{"play", "fail"} << false;
        QTest::newRow("another station chosen, which fails")
            << "nothing" << dead << QStringList{"buffer", "choose other", "fail"} << false;
        QTest::newRow("another station chosen, whose address no engine may open")
            << "nothing" << dead << QStringList{"buffer", "choose unplayable"} << false;
        QTest::newRow("the same station, current before: stopped, played again, fails")
            << "same failed" << dead << QStringList{"buffer", "stop", "play again", "fail"} << false;
        QTest::newRow("stopped, played again, fails")
            << "nothing" << dead << QStringList{"buffer", "stop", "play again", "fail"} << false;
        QTest::newRow("cleared before the failure")
            << "nothing" << dead << QStringList{"buffer", "clear", "fail"} << false;
        QTest::newRow("set again before the failure")
            << "nothing" << dead << QStringList{"buffer", "set again", "fail"} << false;
    }

    // A switch-on whose station the engine fails to play, before it ever played, is missed with
    // that station's name, once; a station that plays, a dropout after it, the listener's own
    // choice and a schedule or cancel of the switch-on leave none.
    void switchOnWhoseStationFails()
    {
        QFETCH(QString, before);
        QFETCH(QString, address);
        QFETCH(QStringList, steps);
        QFETCH(bool, missed);

        Controller controller;
        const RadioItemPtr morning = stationWithStream("morning", address);
        const RadioItemPtr other = stationWithStream("other", "http://127.0.0.1:9/other");
        // The same station is made current and failed first, leaving the manager disconnected. The
        // switch-on thus begins from a station that is current but not connected.
        if (before == QLatin1String("same failed")) {
            controller.choose(morning);
            controller.fail();
            QVERIFY(!controller.player->isConnected());
        } else if (before == QLatin1String("other playing")) {
            controller.choose(other);
            controller.report(Playback::PlayState::playing);
        }
        controller.settings->setSavedStation(morning);

        RadioPlayerScheduler &scheduler = *controller.scheduler;
        // The spy is set up before the schedule, so its count covers every change in the run; an
        // unmissed run must show none.
        QSignalSpy missedChanges(&scheduler, &RadioPlayerScheduler::missedStartTimeChanged);
        scheduler.scheduleStart(at(10, 7, 0));
        controller.log->clear();
        controller.now = at(10, 7, 0);
        scheduler.tick();
        settle();
        QCOMPARE(controller.player->station()->id(), QStringLiteral("morning"));
        // A play call is expected of the engine only for the http address.
        if (address == QLatin1String("http://127.0.0.1:9/morning")) {
            QVERIFY2(controller.engine.calls().contains("play"), qPrintable(controller.log->join('\n')));
        }

        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("buffer")) {
                controller.report(Playback::PlayState::buffering);
            } else if (step == QLatin1String("play")) {
                controller.report(Playback::PlayState::playing);
            } else if (step == QLatin1String("fail")) {
                controller.fail();
            } else if (step == QLatin1String("choose other")) {
                controller.choose(other);
            } else if (step == QLatin1String("choose unplayable")) {
                controller.choose(stationWithStream("unplayable", "ftp://127.0.0.1/unplayable"));
                QVERIFY(!controller.player->isConnected());
            } else if (step == QLatin1String("stop")) {
                controller.player->togglePlayback();
                QCOMPARE(controller.engine.calls().last(), QStringLiteral("stop"));
                controller.report(Playback::PlayState::stopped);
            } else if (step == QLatin1String("play again")) {
                controller.player->playCurrentStation();
                settle();
            } else if (step == QLatin1String("clear")) {
                scheduler.cancelStart();
            } else if (step == QLatin1String("set again")) {
                scheduler.scheduleStart(at(11, 7, 0));
            } else {
                QFAIL(qPrintable(step));
            }
        }

        if (!missed) {
            QVERIFY(!scheduler.missedStartTime());
            QVERIFY(!scheduler.missedStartFailedStation());
            QCOMPARE(missedChanges.count(), 0);
            return;
        }
        // A missed switch-on leaves the manager disconnected and holds the due 7:00 and the failed
        // station's name, with no deleted name, signalled once.
        QVERIFY(!controller.player->isConnected());
        QCOMPARE(scheduler.missedStartTime(), std::optional(at(10, 7, 0).toUTC()));
        QCOMPARE(scheduler.missedStartFailedStation(), std::optional(QStringLiteral("Station morning")));
        QVERIFY(!scheduler.missedStartDeletedStation());
        QCOMPARE(missedChanges.count(), 1);

        // The reason stays as it was taken: another station played and failed, the station deleted.
        controller.choose(other);
        controller.fail();
        controller.settings->forgetSavedStation();
        controller.now = at(10, 7, 30);
        scheduler.tick();
        QCOMPARE(scheduler.missedStartFailedStation(), std::optional(QStringLiteral("Station morning")));
        QCOMPARE(missedChanges.count(), 1);
        // Cancelling clears the missed time and the failed name along with it.
        scheduler.cancelStart();
        QVERIFY(!scheduler.missedStartTime());
        QVERIFY(!scheduler.missedStartFailedStation());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, whose event handling settle, QTRY
// and the scheduler's timer use.
QTEST_GUILESS_MAIN(PlaybackSchedulerTest)
#include "tst_playbackscheduler.moc"
