// The sleep and wake tiles over the scheduler, on a clock the test moves: the time shown as
// "HH:mm", the hint, the bar of each kind, the picker's preset and what its button schedules, the
// wake-up time refused while there is no station for it to start (and why: none played yet, or the
// last one deleted), and a wake-up time whose station is deleted after it was set, with the reason
// it started nothing kept whatever is played since.

#include "app/views/registerviews.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/util/localization.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/fakeplayerforeverytype.h"
#include "tests/support/languagetables.h"
#include "tests/support/stationfixtures.h"
#include "tests/support/testenvironment.h"
#include "ui/player/models/timertilemodel.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Kind = TimerTileModel::Kind;

// A local wall-clock time on a day without a clock change.
QDateTime local(int hour, int minute, int dayOffset = 0)
{
    return QDateTime(QDate(2024, 6, 12).addDays(dayOffset), QTime(hour, minute), Qt::LocalTime).toUTC();
}

// The tiles over a scheduler whose switch-on plays the last station of their own settings, as the
// program's does, and counts how often it did; a station deleted is the one the settings forgot.
struct Tiles
{
    QTemporaryDir folder;
    UserDefaultsStore store{folder.filePath(QStringLiteral("settings.json"))};
    RadioUserDefaults settings{store};
    QDateTime now = local(12, 0);
    int switchOns = 0;
    // What the scheduler follows of the last switch-on's start, while it does.
    RadioPlayerScheduler::Actions::StartOver startOver;
    QPointer<QObject> startFollower;
    RadioPlayerScheduler scheduler{
        [this] { return now; },
        RadioPlayerScheduler::Actions{[this] { ++switchOns; },
                                      {},
                                      [this] { return settings.savedStation() != nullptr; },
                                      [this] { return settings.forgottenStationName(); },
                                      [this](RadioPlayerScheduler::Actions::StartOver over) {
                                          startOver = std::move(over);
                                          auto follower = std::make_unique<QObject>();
                                          startFollower = follower.get();
                                          return follower;
                                      }}};
    TimerTileModel sleep{&scheduler, [this] { return now; }, &settings};
    TimerTileModel wake{&scheduler, [this] { return now; }, &settings};
    // The desktop notices of missed switch-ons, title and body, once reportNotices() was called.
    QList<QPair<QString, QString>> notices;
    QObject noticeContext;

    void reportNotices()
    {
        WakeUpStation::reportMissedStarts(&scheduler, &noticeContext,
                                          [this](const QString &title, const QString &body) {
                                              notices.append({title, body});
                                          });
    }

    enum Start { Played, NonePlayed };
    explicit Tiles(Start start = Played)
    {
        wake.setKind(Kind::WakeUp);
        if (start == Played)
            playStation();
    }
    TimerTileModel &tile(Kind kind) { return kind == Kind::WakeUp ? wake : sleep; }
    // A station becomes the last one played, or the last one is deleted.
    void playStation(const QString &name = QStringLiteral("Morning FM"))
    {
        settings.setSavedStation(TestSupport::makeStation(name.toLower(), name));
    }
    void deleteStation() { settings.forgetSavedStation(); }
    // The station the last switch-on started could not be played.
    void failStart(const QString &name = QStringLiteral("Morning FM"))
    {
        if (startFollower && startOver)
            startOver(name);
    }
    // The station the last switch-on started plays.
    void playStart()
    {
        if (startFollower && startOver)
            startOver(std::nullopt);
    }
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

        // Reached: the bar goes, and the time once the wake-up's station plays.
        tiles.now = due;
        tiles.scheduler.tick();
        QCOMPARE(tile.barOpacity(), 0.0);
        tiles.playStart();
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
        // The last station at the picker's opening and at its button: "played", "deleted" (the
        // last one played was deleted, "Morning FM") or "none" (none played yet).
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("stationAtOpen");
        QTest::addColumn<QString>("stationAtConfirm");
        QTest::addColumn<bool>("set");
        QTest::newRow("wake-up, none played yet") << Kind::WakeUp << "none"
                                                  << "none" << false;
        QTest::newRow("wake-up, last one deleted") << Kind::WakeUp << "deleted"
                                                   << "deleted" << false;
        QTest::newRow("wake-up, deleted while open") << Kind::WakeUp << "played"
                                                     << "deleted" << false;
        QTest::newRow("wake-up, first one played while open") << Kind::WakeUp << "none"
                                                              << "played" << true;
        QTest::newRow("wake-up, another played after a deletion") << Kind::WakeUp << "deleted"
                                                                  << "played" << true;
        QTest::newRow("wake-up, station") << Kind::WakeUp << "played"
                                          << "played" << true;
        QTest::newRow("sleep, none played yet") << Kind::Sleep << "none"
                                                << "none" << true;
        QTest::newRow("sleep, last one deleted") << Kind::Sleep << "deleted"
                                                 << "deleted" << true;
    }

    void wakeUpNeedsAStation()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, stationAtOpen);
        QFETCH(QString, stationAtConfirm);
        QFETCH(bool, set);
        Tiles tiles(stationAtOpen == QLatin1String("none") ? Tiles::NonePlayed : Tiles::Played);
        TimerTileModel &tile = tiles.tile(kind);
        const auto refusalFor = [kind](const QString &station) {
            if (kind == Kind::Sleep || station == QLatin1String("played"))
                return QString();
            if (station == QLatin1String("deleted"))
                return localized("wake_up_station_deleted").arg(QStringLiteral("Morning FM"));
            return localized("wake_up_needs_station");
        };
        QVERIFY(localized("wake_up_needs_station") != QLatin1String("wake_up_needs_station"));
        QVERIFY(localized("wake_up_station_deleted")
                    .arg(QStringLiteral("Morning FM"))
                    .contains(QStringLiteral("Morning FM")));

        if (stationAtOpen == QLatin1String("deleted"))
            tiles.deleteStation();
        tile.preparePicker();
        QCOMPARE(tile.refusal(), refusalFor(stationAtOpen));

        // An open picker follows the station as it comes and goes.
        QSignalSpy picker(&tile, &TimerTileModel::pickerChanged);
        if (stationAtConfirm != stationAtOpen) {
            stationAtConfirm == QLatin1String("played") ? tiles.playStation() : tiles.deleteStation();
            QCOMPARE(tile.refusal(), refusalFor(stationAtConfirm));
            QCOMPARE(picker.count(), kind == Kind::WakeUp ? 1 : 0);
        }
        QCOMPARE(tile.confirmPicker(13, 30), set);

        QCOMPARE(tile.hasTime(), set);
        QCOMPARE(tile.refusal(), refusalFor(stationAtConfirm));
        QCOMPARE(tiles.scheduler.isTimerRunning(), set);
        QCOMPARE(tile.warning(), QString());
        if (!set) {
            QVERIFY(!tiles.scheduler.startTimeValue().isValid());
            QCOMPARE(tile.timeText(), localized("not_set"));
        }
    }

    void wakeUpWhoseStationIsDeleted_data()
    {
        QTest::addColumn<bool>("anotherPlayed");
        QTest::newRow("nothing played after") << false;
        QTest::newRow("another station played before the time") << true;
    }

    // A wake-up time set with a station, whose station is deleted before the time: the time stays
    // and the tile says it will start nothing; at the time nothing starts, and the tile and a
    // notice say why until the time is cleared. A station played before the time is the one that
    // starts.
    void wakeUpWhoseStationIsDeleted()
    {
        QFETCH(bool, anotherPlayed);
        Tiles tiles;
        tiles.reportNotices();
        tiles.wake.preparePicker();
        QVERIFY(tiles.wake.confirmPicker(13, 30));
        QCOMPARE(tiles.wake.warning(), QString());
        QCOMPARE(tiles.wake.warningDetail(), QString());
        QVERIFY(tiles.wake.canClear());

        QSignalSpy warnings(&tiles.wake, &TimerTileModel::warningChanged);
        QSignalSpy sleepWarnings(&tiles.sleep, &TimerTileModel::warningChanged);
        tiles.deleteStation();
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(sleepWarnings.count(), 0);
        // The time stays, with a word that it will start nothing, and why.
        QVERIFY(tiles.wake.hasTime());
        QCOMPARE(tiles.wake.timeText(), QStringLiteral("13:30"));
        QCOMPARE(tiles.wake.warning(), localized("wake_up_wont_start_deleted"));
        QCOMPARE(tiles.wake.warningDetail(),
                 localized("wake_up_station_deleted").arg(QStringLiteral("Morning FM")));
        QCOMPARE(tiles.sleep.warning(), QString());

        if (anotherPlayed) {
            tiles.playStation(QStringLiteral("Evening FM"));
            QCOMPARE(tiles.wake.warning(), QString());
        }
        tiles.now = local(13, 29);
        tiles.scheduler.tick();
        QCOMPARE(tiles.switchOns, 0);
        QVERIFY(tiles.notices.isEmpty());

        tiles.now = local(13, 30);
        tiles.scheduler.tick();
        if (anotherPlayed) {
            // Tried, then played: the time goes.
            QCOMPARE(tiles.wake.timeText(), QStringLiteral("13:30"));
            tiles.playStart();
        }
        QVERIFY(!tiles.wake.hasTime());
        if (anotherPlayed) {
            QCOMPARE(tiles.switchOns, 1);
            QVERIFY(!tiles.scheduler.missedStartTime());
            QCOMPARE(tiles.wake.timeText(), localized("not_set"));
            QCOMPARE(tiles.wake.warning(), QString());
            QVERIFY(!tiles.wake.canClear());
            QVERIFY(tiles.notices.isEmpty());
            return;
        }
        // Nothing started; the tile keeps the time with the reason, and a notice says it at once.
        QCOMPARE(tiles.switchOns, 0);
        QCOMPARE(tiles.scheduler.missedStartTime(), std::optional(local(13, 30)));
        QCOMPARE(tiles.wake.timeText(), QStringLiteral("13:30"));
        QCOMPARE(tiles.wake.warning(), localized("wake_up_missed_deleted_line"));
        const QString notice =
            localized("wake_up_missed_deleted").arg(QStringLiteral("13:30"), QStringLiteral("Morning FM"));
        QVERIFY(notice.contains(QStringLiteral("13:30")) && notice.contains(QStringLiteral("Morning FM")));
        QCOMPARE(tiles.wake.warningDetail(), notice);
        QCOMPARE(tiles.notices.size(), 1);
        QCOMPARE(tiles.notices.first().first, localized("wake_up_notice_title"));
        QCOMPARE(tiles.notices.first().second, notice);
        QVERIFY(tiles.wake.canClear());
        QCOMPARE(tiles.sleep.timeText(), localized("not_set"));
        QVERIFY(!tiles.sleep.canClear());

        // Later ticks say nothing more; the clear symbol takes the word away.
        tiles.now = local(13, 45);
        tiles.scheduler.tick();
        QCOMPARE(tiles.notices.size(), 1);
        tiles.wake.clear();
        QVERIFY(!tiles.scheduler.missedStartTime());
        QCOMPARE(tiles.wake.timeText(), localized("not_set"));
        QCOMPARE(tiles.wake.warning(), QString());
        QCOMPARE(tiles.wake.warningDetail(), QString());
        QVERIFY(!tiles.wake.canClear());
        QCOMPARE(tiles.notices.size(), 1);
    }

    // A wake-up time whose station is gone without a name to tell (none was ever played, its
    // record could not be read): the tile and the notice say there was no station.
    void wakeUpWithoutAnyStationSaysSo()
    {
        Tiles tiles(Tiles::NonePlayed);
        QStringList notices;
        QObject context;
        WakeUpStation::reportMissedStarts(
            &tiles.scheduler, &context,
            [&notices](const QString &, const QString &body) { notices << body; });
        tiles.scheduler.scheduleStart(local(12, 5));
        QCOMPARE(tiles.wake.warning(), localized("wake_up_wont_start"));
        QCOMPARE(tiles.wake.warningDetail(), localized("wake_up_needs_station"));
        tiles.now = local(12, 5);
        tiles.scheduler.tick();
        QCOMPARE(tiles.switchOns, 0);
        QCOMPARE(tiles.wake.warning(), localized("wake_up_missed_line"));
        QCOMPARE(notices, QStringList{localized("wake_up_missed").arg(QStringLiteral("12:05"))});
        // A time set again takes the place of the missed one.
        tiles.playStation();
        tiles.wake.preparePicker();
        QVERIFY(tiles.wake.confirmPicker(18, 0));
        QVERIFY(!tiles.scheduler.missedStartTime());
        QCOMPARE(tiles.wake.timeText(), QStringLiteral("18:00"));
        QCOMPARE(tiles.wake.warning(), QString());
    }

    void missedWakeUpKeepsItsReason_data()
    {
        // Before the time the last station played, "Morning FM", was deleted, or none was played.
        QTest::addColumn<bool>("deletedBefore");
        // What the listener does after it: plays "Evening FM" ("play"), deletes it ("delete").
        QTest::addColumn<QStringList>("afterwards");
        QTest::addColumn<QString>("end"); // "clear" or "set again"
        QTest::newRow("deleted, another played; cleared") << true << QStringList{"play"} << "clear";
        QTest::newRow("deleted, another played and deleted; set again")
            << true << QStringList{"play", "delete"} << "set again";
        QTest::newRow("none played, one played and deleted; cleared")
            << false << QStringList{"play", "delete"} << "clear";
    }

    // A wake-up time that came and started nothing is told as it was then: a station played or
    // deleted since changes nothing of it, on the tile shown then or on one made later, until the
    // time is cleared or set again.
    void missedWakeUpKeepsItsReason()
    {
        QFETCH(bool, deletedBefore);
        QFETCH(QStringList, afterwards);
        QFETCH(QString, end);
        Tiles tiles(deletedBefore ? Tiles::Played : Tiles::NonePlayed);
        tiles.scheduler.scheduleStart(local(13, 30));
        if (deletedBefore)
            tiles.deleteStation();
        tiles.now = local(13, 30);
        tiles.scheduler.tick();
        const QString line = localized(deletedBefore ? "wake_up_missed_deleted_line" : "wake_up_missed_line");
        const QString detail = deletedBefore ? localized("wake_up_missed_deleted")
                                                   .arg(QStringLiteral("13:30"), QStringLiteral("Morning FM"))
                                             : localized("wake_up_missed").arg(QStringLiteral("13:30"));
        QCOMPARE(tiles.wake.warning(), line);
        QCOMPARE(tiles.wake.warningDetail(), detail);

        for (const QString &step : std::as_const(afterwards))
            step == QLatin1String("play") ? tiles.playStation(QStringLiteral("Evening FM"))
                                          : tiles.deleteStation();
        TimerTileModel later(
            &tiles.scheduler, [&tiles] { return tiles.now; }, &tiles.settings);
        later.setKind(Kind::WakeUp);
        for (const TimerTileModel *tile : {&tiles.wake, &later}) {
            QCOMPARE(tile->timeText(), QStringLiteral("13:30"));
            QCOMPARE(tile->warning(), line);
            QCOMPARE(tile->warningDetail(), detail);
        }

        if (end == QLatin1String("clear")) {
            tiles.wake.clear();
        } else {
            tiles.playStation();
            tiles.wake.preparePicker();
            QVERIFY(tiles.wake.confirmPicker(18, 0));
        }
        QVERIFY(!tiles.scheduler.missedStartTime());
        QVERIFY(!tiles.scheduler.missedStartDeletedStation());
        for (const TimerTileModel *tile : {&tiles.wake, &later}) {
            QCOMPARE(tile->warning(), QString());
            QCOMPARE(tile->warningDetail(), QString());
        }
    }

    void wakeUpWhoseStationFails_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("notSet");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("title");
        QTest::newRow("English")
            << "en" << QStringLiteral("Not set") << QStringLiteral("“Morning FM” could not be played")
            << QStringLiteral("Nothing played at 13:30: the station “Morning FM” could not be played.")
            << QStringLiteral("Wake-up timer");
        QTest::newRow("Russian")
            << "ru" << QStringLiteral("Не задано") << QStringLiteral("Не удалось включить «Morning FM»")
            << QStringLiteral("В 13:30 ничего не заиграло: станцию «Morning FM» не удалось включить.")
            << QStringLiteral("Будильник");
    }

    // A wake-up time whose station could not be played: the tile keeps the time while the station
    // is tried, and adds the reason once the failure comes, and a notice says it, in the
    // listener's language; the reason stays whatever is played or deleted since, until the time is
    // cleared.
    void wakeUpWhoseStationFails()
    {
        QFETCH(QString, language);
        QFETCH(QString, notSet);
        QFETCH(QString, line);
        QFETCH(QString, detail);
        QFETCH(QString, title);
        const TestSupport::LanguageTables tables(language);
        QVERIFY(tables.loaded());
        Tiles tiles;
        tiles.reportNotices();
        tiles.wake.preparePicker();
        QVERIFY(tiles.wake.confirmPicker(13, 30));
        tiles.now = local(13, 30);
        tiles.scheduler.tick();
        QCOMPARE(tiles.switchOns, 1);
        QCOMPARE(tiles.wake.timeText(), QStringLiteral("13:30"));
        QCOMPARE(tiles.wake.warning(), QString());

        QSignalSpy times(&tiles.wake, &TimerTileModel::timeChanged);
        QSignalSpy warnings(&tiles.wake, &TimerTileModel::warningChanged);
        tiles.failStart();
        QCOMPARE(times.count(), 1);
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(tiles.wake.timeText(), QStringLiteral("13:30"));
        QCOMPARE(tiles.wake.warning(), line);
        QCOMPARE(tiles.wake.warningDetail(), detail);
        QVERIFY(tiles.wake.canClear());
        QCOMPARE(tiles.notices, (QList<QPair<QString, QString>>{{title, detail}}));
        QCOMPARE(tiles.sleep.timeText(), notSet);
        QCOMPARE(tiles.sleep.warning(), QString());

        tiles.deleteStation();
        tiles.playStation(QStringLiteral("Evening FM"));
        TimerTileModel later(
            &tiles.scheduler, [&tiles] { return tiles.now; }, &tiles.settings);
        later.setKind(Kind::WakeUp);
        for (const TimerTileModel *tile : {&tiles.wake, &later}) {
            QCOMPARE(tile->timeText(), QStringLiteral("13:30"));
            QCOMPARE(tile->warning(), line);
            QCOMPARE(tile->warningDetail(), detail);
        }
        tiles.wake.clear();
        QCOMPARE(tiles.wake.timeText(), notSet);
        QCOMPARE(tiles.wake.warning(), QString());
        QVERIFY(!tiles.wake.canClear());
        // A failure told after the time was cleared belongs to no wake-up time.
        tiles.failStart();
        QVERIFY(!tiles.scheduler.missedStartTime());
        QCOMPARE(tiles.notices.size(), 1);
    }

    void wakeUpKeepsItsTimeWhileItsStationIsTried_data()
    {
        QTest::addColumn<QString>("language");
        // How the try ends: the station "plays", it "fails", or the listener "clears" the tile.
        QTest::addColumn<QString>("end");
        QTest::newRow("English, plays") << "en"
                                        << "plays";
        QTest::newRow("English, fails") << "en"
                                        << "fails";
        QTest::newRow("Russian, fails") << "ru"
                                        << "fails";
        QTest::newRow("English, cleared during the try") << "en"
                                                         << "clears";
    }

    // A wake-up time that came and started its station: while the station is tried (a silent one
    // takes up to half a minute) the tile reads as it did before the time, its caption and its time
    // in the accent with the clear symbol, and never "not set" for a moment; the sleep tile's time
    // is untouched throughout. A station that plays takes the time away; one that fails leaves it
    // with the reason, from that very change on.
    void wakeUpKeepsItsTimeWhileItsStationIsTried()
    {
        QFETCH(QString, language);
        QFETCH(QString, end);
        const TestSupport::LanguageTables tables(language);
        QVERIFY(tables.loaded());
        Tiles tiles;
        tiles.reportNotices();
        tiles.scheduler.scheduleStop(local(23, 0));
        tiles.wake.preparePicker();
        QVERIFY(tiles.wake.confirmPicker(13, 30));
        const QString caption = tiles.wake.caption();
        // Every time text each tile told, as it told it.
        QStringList wakeTexts;
        QStringList sleepTexts;
        connect(&tiles.wake, &TimerTileModel::timeChanged, this, [&] { wakeTexts << tiles.wake.timeText(); });
        connect(&tiles.sleep, &TimerTileModel::timeChanged, this,
                [&] { sleepTexts << tiles.sleep.timeText(); });
        QSignalSpy warnings(&tiles.wake, &TimerTileModel::warningChanged);

        tiles.now = local(13, 30);
        tiles.scheduler.tick();
        tiles.now = local(13, 30, 0).addSecs(29);
        tiles.scheduler.tick();
        QCOMPARE(tiles.switchOns, 1);
        QCOMPARE(tiles.scheduler.triedStartTime(), std::optional(local(13, 30)));
        QCOMPARE(tiles.wake.caption(), caption);
        QCOMPARE(tiles.wake.timeText(), QStringLiteral("13:30"));
        QVERIFY(tiles.wake.hasTime());
        QVERIFY(tiles.wake.canClear());
        QCOMPARE(tiles.wake.warning(), QString());
        QCOMPARE(tiles.wake.warningDetail(), QString());
        QCOMPARE(wakeTexts, QStringList());
        QCOMPARE(warnings.count(), 0);
        QCOMPARE(tiles.sleep.timeText(), QStringLiteral("23:00"));
        // The station deleted during the try: what is being tried is no time that will start nothing.
        tiles.deleteStation();
        QCOMPARE(tiles.wake.warning(), QString());
        QCOMPARE(warnings.count(), 0);

        const QString notSet = localized("not_set");
        if (end == QLatin1String("plays")) {
            tiles.playStart();
            QCOMPARE(wakeTexts, QStringList{notSet});
            QVERIFY(!tiles.wake.hasTime());
            QVERIFY(!tiles.wake.canClear());
            QCOMPARE(tiles.wake.warning(), QString());
            QVERIFY(tiles.notices.isEmpty());
        } else if (end == QLatin1String("fails")) {
            tiles.failStart();
            // The time stays; the tile reads as one that started nothing, with the reason.
            QCOMPARE(wakeTexts, QStringList{QStringLiteral("13:30")});
            QVERIFY(!tiles.wake.hasTime());
            QVERIFY(tiles.wake.canClear());
            QCOMPARE(tiles.wake.warning(),
                     localized("wake_up_missed_failed_line").arg(QStringLiteral("Morning FM")));
            QCOMPARE(warnings.count(), 1);
            QCOMPARE(tiles.notices.size(), 1);
        } else {
            tiles.wake.clear();
            QCOMPARE(wakeTexts, QStringList{notSet});
            QVERIFY(!tiles.scheduler.triedStartTime());
            // The station's failure after that belongs to no wake-up time.
            tiles.failStart();
            QCOMPARE(wakeTexts, QStringList{notSet});
            QVERIFY(tiles.notices.isEmpty());
        }
        QVERIFY(!tiles.scheduler.triedStartTime());
        QCOMPARE(tiles.sleep.timeText(), QStringLiteral("23:00"));
        QCOMPARE(sleepTexts, QStringList());
    }

    // The program's path from an engine's failure to the desktop: the controller on a fake engine,
    // the scheduler following the switch-on's start, the notice said once with the station's name;
    // the station played again and failed again, or a tick, says nothing more.
    void failedWakeUpIsNoticedOnce()
    {
        auto log = std::make_shared<QStringList>();
        FakePlayer *engine = TestSupport::installFakePlayerForEveryType(log);
        MediaRemote remote(QStringLiteral("pellarin_timerstest"));
        PlayerManager player(
            PlayerManager::Dependencies{&remote, [](const RadioItemPtr &, const std::optional<QString> &) {
                                            return QList<float>(12, 0.0f);
                                        }});
        QCoreApplication::sendPostedEvents(); // the controller's first start, of no station
        QTemporaryDir folder;
        UserDefaultsStore store(folder.filePath(QStringLiteral("settings.json")));
        RadioUserDefaults settings(store);
        settings.setSavedStation(
            TestSupport::makeStation(QStringLiteral("morning"), QStringLiteral("Morning FM")));
        QDateTime now = local(6, 0);
        RadioPlayerScheduler scheduler([&now] { return now; },
                                       RadioPlayerScheduler::playerActions(&player, &settings));
        QStringList notices;
        QObject context;
        WakeUpStation::reportMissedStarts(
            &scheduler, &context, [&notices](const QString &, const QString &body) { notices << body; });

        scheduler.scheduleStart(local(7, 0));
        now = local(7, 0);
        scheduler.tick();
        QTRY_VERIFY(engine->calls().contains(QStringLiteral("play")));
        QVERIFY(notices.isEmpty());
        engine->reportState(Playback::PlayState::buffering);
        engine->reportState(Playback::PlayState::stopped);
        engine->reportFailure();
        QTRY_COMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(QStringLiteral("Morning FM")), qPrintable(notices.first()));
        QCOMPARE(
            notices.first(),
            localized("wake_up_missed_failed").arg(QStringLiteral("07:00"), QStringLiteral("Morning FM")));

        player.playCurrentStation();
        engine->reportFailure();
        now = local(7, 1);
        scheduler.tick();
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(notices.size(), 1);
        for (const TypePlayer type : allTypePlayers())
            PlayerRegistry::unregisterEngine(type);
    }

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

QTEST_GUILESS_MAIN(TimersTest)
#include "tst_ui_timers.moc"
