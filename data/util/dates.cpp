#include "data/util/dates.h"

#include <QTimeZone>

QDateTime truncatedToMinute(const QDateTime &date)
{
    if (!date.isValid()) {
        return date;
    }
    // Subtracting the local seconds keeps the instant on the right side of a repeated hour, where
    // rebuilding it from local fields could land an hour off.
    const QTime localTime = date.toLocalTime().time();
    return date.addMSecs(-(qint64(localTime.second()) * 1000 + localTime.msec())).toUTC();
}

QDateTime joiningDayAndTime(const QDateTime &day, const QDateTime &time)
{
    const QDate localDay = day.toLocalTime().date();
    const QTime localTime = time.toLocalTime().time();
    const QTime wallClock(localTime.hour(), localTime.minute());
    const QDateTime joined(localDay, wallClock, Qt::LocalTime);
    if (joined.isValid()) {
        return joined.toUTC();
    }
    // A time the clock skips (moved forward): read it with the offset in force before the skip.
    const QDateTime asUtc(localDay, wallClock, QTimeZone::utc());
    return asUtc.addSecs(-asUtc.addDays(-1).toLocalTime().offsetFromUtc());
}

bool isSameDay(const QDateTime &date, const QDateTime &other)
{
    return date.toLocalTime().date() == other.toLocalTime().date();
}

DateFormatter::DateFormatter()
    : m_locale(QStringLiteral("ru_RU"))
{}

QString DateFormatter::string(const QDateTime &date) const
{
    return m_locale.toString(date.toLocalTime(), m_dateFormat);
}

DateFormatter &sharedDateFormatter()
{
    static DateFormatter formatter;
    return formatter;
}
