#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Date arithmetic in the local calendar and time zone; results are in UTC.

// The same instant with seconds and milliseconds of the local time set to 0.
QDateTime truncatedToMinute(const QDateTime &date);

// Year, month and day of `day` with hour and minute of `time` (seconds 0), in local time.
QDateTime joiningDayAndTime(const QDateTime &day, const QDateTime &time);

// True when both instants fall on the same local calendar day.
bool isSameDay(const QDateTime &date, const QDateTime &other);

// A formatter with the "ru_RU" locale and a format its user sets just before formatting (Qt date
// format syntax, for example "HH:mm"). Local time. Main thread only.
class DateFormatter
{
public:
    DateFormatter();

    const QLocale &locale() const { return m_locale; }
    const QString &dateFormat() const { return m_dateFormat; }
    void setDateFormat(const QString &format) { m_dateFormat = format; }

    QString string(const QDateTime &date) const;

private:
    QLocale m_locale;
    QString m_dateFormat;
};

// The one formatter of the process, created on first use.
DateFormatter &sharedDateFormatter();
