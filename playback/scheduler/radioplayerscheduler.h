#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class PlayerManager;
class RadioUserDefaults;

// Timed switch-on (the last station starts playing) and switch-off (playback stops). The two
// times are independent; one 1-second timer checks both while at least one is set. Nothing is
// persisted: the times live as long as the program runs.
//
// A switch-on time that comes while there is no station to start (the last one was deleted after
// the time was set) starts nothing and touches no engine; it is kept as the missed switch-on, with
// the name of the station that was deleted as it was then, until the next schedule or cancel of
// the switch-on, so the screens can say why nothing played whatever is played since.
//
// A switch-on whose station could not be played is missed the same way, with that station's
// name, once the failure comes: the engine's failure of the station the switch-on started, within
// that start, before it ever played. A station that buffers and then plays has played, and a
// dropout after it is no missed switch-on. The listener's own doing before the failure (another
// station chosen, playback stopped) ends the following, and so do a schedule and
// a cancel of the switch-on. While it is followed the switch-on is being tried: its time is kept
// as the tried switch-on, from before the set time goes until it played, failed (the missed one
// comes before the tried one goes) or the following ended, so its time is never left untold.
//
// The optional values are published to QML as plain values: an invalid QDateTime or an empty
// text means none.
class RadioPlayerScheduler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double startProgress READ startProgress NOTIFY startProgressChanged)
    Q_PROPERTY(double stopProgress READ stopProgress NOTIFY stopProgressChanged)
    Q_PROPERTY(bool didStart READ didStart NOTIFY didStartChanged)
    Q_PROPERTY(bool didStop READ didStop NOTIFY didStopChanged)
    Q_PROPERTY(QDateTime startTime READ startTimeValue NOTIFY startTimeChanged)
    Q_PROPERTY(QDateTime stopTime READ stopTimeValue NOTIFY stopTimeChanged)
    Q_PROPERTY(QString hintStartTime READ hintStartTimeText NOTIFY hintStartTimeChanged)
    Q_PROPERTY(QString hintStopTime READ hintStopTimeText NOTIFY hintStopTimeChanged)
    Q_PROPERTY(QDateTime missedStartTime READ missedStartTimeValue NOTIFY missedStartTimeChanged)
    Q_PROPERTY(QDateTime triedStartTime READ triedStartTimeValue NOTIFY triedStartTimeChanged)

public:
    // The present moment; tests replace it.
    using Clock = std::function<QDateTime()>;

    // What happens when a time is reached.
    struct Actions
    {
        std::function<void()> switchOn;  // play the last station
        std::function<void()> switchOff; // stop the engine in use
        // Whether there is a station for switchOn to start; when unset there always is.
        std::function<bool()> hasStation;
        // Without one: the name of the last station when it was deleted; none when none was.
        std::function<std::optional<QString>()> deletedStationName;
        // Called just before switchOn: follows the start it makes and calls `over`, at most once,
        // when the start is over: with the name of the station started when it could not be
        // played, with none when it played or the listener took over. Deleting the object
        // returned ends the following. Unset, or returning none: no start is followed or fails.
        using StartOver = std::function<void(const std::optional<QString> &failedStation)>;
        std::function<std::unique_ptr<QObject>(StartOver over)> followStart;
    };

    explicit RadioPlayerScheduler(QObject *parent = nullptr);
    RadioPlayerScheduler(Clock clock, Actions actions, QObject *parent = nullptr);

    static RadioPlayerScheduler *shared();

    // What the times do from the next one on; the shared scheduler's act on the program's
    // controller until then.
    void setActions(Actions actions);

    // Switch-on: `player` gets the last station of `settings` and plays it. Switch-off: the engine
    // in use stops and the controller will not resume it when the connection comes back. There is
    // a station while `settings` remembers one, and the one deleted is the one it forgot.
    static Actions playerActions(PlayerManager *player, RadioUserDefaults *settings);
    // The same on PlayerManager::shared() and RadioUserDefaults::shared().
    static Actions playerManagerActions();

    // `date` carries the hour and minute the listener chose. A date earlier than now means that
    // hour and minute tomorrow; any other date is taken as it is. An invalid date changes nothing.
    Q_INVOKABLE void scheduleStart(const QDateTime &date);
    Q_INVOKABLE void scheduleStop(const QDateTime &date);
    Q_INVOKABLE void cancelStart();
    Q_INVOKABLE void cancelStop();

    double startProgress() const { return m_start.progress; }
    double stopProgress() const { return m_stop.progress; }
    bool didStart() const { return m_start.done; }
    bool didStop() const { return m_stop.done; }
    std::optional<QDateTime> startTime() const { return m_start.time; }
    std::optional<QDateTime> stopTime() const { return m_stop.time; }
    std::optional<QString> hintStartTime() const { return m_start.hint; }
    std::optional<QString> hintStopTime() const { return m_stop.hint; }
    // The switch-on moment that came without a station to start; none once the switch-on is
    // scheduled or cancelled again.
    std::optional<QDateTime> missedStartTime() const;
    // Why the missed switch-on had no station: the name of the last station, deleted before it
    // came; none when it had no name to tell (none was played) or nothing was missed.
    std::optional<QString> missedStartDeletedStation() const;
    // The station the missed switch-on started and that could not be played; none when it had no
    // station to start, or nothing was missed.
    std::optional<QString> missedStartFailedStation() const;
    // The switch-on moment whose station is being tried: started, and neither played nor failed
    // yet; none once it is over, or the switch-on is scheduled or cancelled again.
    std::optional<QDateTime> triedStartTime() const { return m_triedStart; }
    // Length of the wait, in seconds, fixed when the time was set.
    double startTimeInterval() const { return m_start.interval; }
    double stopTimeInterval() const { return m_stop.interval; }

    QDateTime startTimeValue() const { return m_start.time.value_or(QDateTime()); }
    QDateTime stopTimeValue() const { return m_stop.time.value_or(QDateTime()); }
    QString hintStartTimeText() const { return m_start.hint.value_or(QString()); }
    QString hintStopTimeText() const { return m_stop.hint.value_or(QString()); }
    QDateTime missedStartTimeValue() const { return missedStartTime().value_or(QDateTime()); }
    QDateTime triedStartTimeValue() const { return m_triedStart.value_or(QDateTime()); }

    bool isTimerRunning() const { return m_timer.isActive(); }

    // One tick of the timer: the switch-on check, then the switch-off check.
    void tick();

signals:
    void startProgressChanged();
    void stopProgressChanged();
    void didStartChanged();
    void didStopChanged();
    void startTimeChanged();
    void stopTimeChanged();
    void hintStartTimeChanged();
    void hintStopTimeChanged();
    // The missed switch-on came or went, with its time and its reason.
    void missedStartTimeChanged();
    // The tried switch-on came or went.
    void triedStartTimeChanged();

private:
    // The fields of one of the two times, with the signals that announce them.
    struct Slot
    {
        double progress = 0;
        bool done = false;
        std::optional<QDateTime> time;
        std::optional<QString> hint;
        double interval = 0;

        void (RadioPlayerScheduler::*progressChanged)();
        void (RadioPlayerScheduler::*doneChanged)();
        void (RadioPlayerScheduler::*timeChanged)();
        void (RadioPlayerScheduler::*hintChanged)();
    };

    void schedule(Slot &slot, const QDateTime &date);
    void cancel(Slot &slot);
    // Updates progress and hint of a waiting time; whether it is still waiting.
    bool wait(Slot &slot, const QDateTime &now, double remaining);
    // The time is reached: it goes, and `action` runs once.
    void reach(Slot &slot, const std::function<void()> &action);
    void startTimer();
    void stopTimerIfIdle();

    void setProgress(Slot &slot, double progress);
    void setDone(Slot &slot, bool done);
    void setTime(Slot &slot, const std::optional<QDateTime> &time);
    void setHint(Slot &slot, const std::optional<QString> &hint);
    // A switch-on that came without a station to start, or whose station could not be played.
    struct MissedStart
    {
        QDateTime time;
        std::optional<QString> deletedStation;
        std::optional<QString> failedStation;
        bool operator==(const MissedStart &) const = default;
    };
    void setMissedStart(const std::optional<MissedStart> &missed);
    void setTriedStart(const std::optional<QDateTime> &tried);
    // The switch-on at `due`, before its time goes: without a station it is missed at once and
    // nothing is to be started (returns false); else its start is followed from now, and it is
    // the tried switch-on while it is (it is missed too when the station fails).
    bool prepareSwitchOn(const QDateTime &due);
    // The start followed is over: missed with `failedStation` when it could not be played.
    void endSwitchOnTry(const QDateTime &due, const std::optional<QString> &failedStation);
    // A schedule or cancel of the switch-on: what the last one came to is no longer told.
    void forgetLastSwitchOn();

    void checkStart();
    void checkStop();

    Clock m_clock;
    Actions m_actions;
    QTimer m_timer;
    Slot m_start;
    Slot m_stop;
    std::optional<MissedStart> m_missedStart;
    std::optional<QDateTime> m_triedStart;
    // Follows the start of the last switch-on until it played or failed.
    std::unique_ptr<QObject> m_startFollower;
};
