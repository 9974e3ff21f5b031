#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class QObject;
class RadioPlayerScheduler;
class RadioUserDefaults;

// The station the wake-up timer starts: the last one played. Without one the timer starts
// nothing, and what the listener reads says why: no station played yet, or the last one played
// was deleted (by its name). A wake-up time that came and started nothing keeps the reason it had
// then, whatever is played or deleted since; so does one whose station could not be played.
struct WakeUpStation
{
    bool available = false;
    // When there is none because the last station played was deleted: that station's name.
    std::optional<QString> deletedName;
    // A wake-up time that came, started this station, and it could not be played.
    std::optional<QString> failedName;

    static WakeUpStation of(const RadioUserDefaults &settings);
    // The station as it was when the missed wake-up time of `scheduler` came: there was none, or
    // the one it started failed.
    static WakeUpStation missedBy(const RadioPlayerScheduler &scheduler);

    // Why no wake-up time can be set; empty while there is a station.
    QString refusal() const;
    // One short line for a wake-up time that is set but will start nothing; empty while there is
    // a station.
    QString wontStartLine() const;
    // One short line for a wake-up time that came and started nothing, or whose station failed.
    QString missedLine() const;
    // The sentence for a wake-up time `at` that came and started nothing, or whose station
    // failed, with the reason.
    QString missedNotice(const QDateTime &at) const;

    // Each time a wake-up time of `scheduler` comes and starts nothing, or its station fails,
    // `notify` gets a title and missedNotice(), while `context` lives.
    using Notify = std::function<void(const QString &title, const QString &body)>;
    static void reportMissedStarts(RadioPlayerScheduler *scheduler, const QObject *context, Notify notify);
};
