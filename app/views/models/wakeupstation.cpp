/*
 * Builds a WakeUpStation from the settings or from the scheduler's record of a missed start, and
 * words it through localized() keys. of() reads the currently saved station, while missedBy()
 * copies the names the scheduler kept and always leaves available false. Each text method checks
 * failedName before deletedName. reportMissedStarts connects once, and each later change of the
 * missed start time reads the scheduler afresh.
 */
#include "app/views/models/wakeupstation.h"

#include "data/settings/radiouserdefaults.h"
#include "data/util/dates.h"
#include "data/util/localization.h"
#include "playback/scheduler/radioplayerscheduler.h"

WakeUpStation WakeUpStation::of(const RadioUserDefaults &settings)
{
    // A saved station makes it available; any forgotten station name is then ignored.
    if (settings.savedStation())
        return {true, std::nullopt, std::nullopt};
    return {false, settings.forgottenStationName(), std::nullopt};
}

WakeUpStation WakeUpStation::missedBy(const RadioPlayerScheduler &scheduler)
{
    return {false, scheduler.missedStartDeletedStation(), scheduler.missedStartFailedStation()};
}

QString WakeUpStation::refusal() const
{
    if (available)
        return {};
    if (deletedName)
        return localized("wake_up_station_deleted").arg(*deletedName);
    return localized("wake_up_needs_station");
}

QString WakeUpStation::wontStartLine() const
{
    if (available)
        return {};
    return deletedName ? localized("wake_up_wont_start_deleted") : localized("wake_up_wont_start");
}

QString WakeUpStation::missedLine() const
{
    if (failedName)
        return localized("wake_up_missed_failed_line").arg(*failedName);
    return deletedName ? localized("wake_up_missed_deleted_line") : localized("wake_up_missed_line");
}

QString WakeUpStation::missedNotice(const QDateTime &at) const
{
    DateFormatter &formatter = sharedDateFormatter();
    // The formatter is shared, so its format is set before each use; the time reads as hours and
    // minutes, such as 07:30.
    formatter.setDateFormat(QStringLiteral("HH:mm"));
    const QString time = formatter.string(at);
    if (failedName)
        return localized("wake_up_missed_failed").arg(time, *failedName);
    if (deletedName)
        return localized("wake_up_missed_deleted").arg(time, *deletedName);
    return localized("wake_up_missed").arg(time);
}

void WakeUpStation::reportMissedStarts(RadioPlayerScheduler *scheduler, const QObject *context, Notify notify)
{
    QObject::connect(scheduler, &RadioPlayerScheduler::missedStartTimeChanged, context,
                     [scheduler, notify = std::move(notify)] {
                         const QDateTime missed = scheduler->missedStartTimeValue();
                         // A change to an invalid time, such as the missed start being cleared,
                         // sends nothing.
                         if (!missed.isValid())
                             return;
                         notify(localized("wake_up_notice_title"), missedBy(*scheduler).missedNotice(missed));
                     });
}
