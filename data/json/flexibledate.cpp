#include "data/json/flexibledate.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <optional>

namespace {

// Reads exactly `count` ASCII digits at `position`.
std::optional<int> digitsAt(const QString &text, qsizetype position, int count)
{
    if (position + count > text.size()) {
        return std::nullopt;
    }
    int number = 0;
    for (int index = 0; index < count; ++index) {
        const QChar character = text.at(position + index);
        if (character < u'0' || character > u'9') {
            return std::nullopt;
        }
        number = number * 10 + (character.unicode() - u'0');
    }
    return number;
}

bool charAt(const QString &text, qsizetype position, char16_t expected)
{
    return position < text.size() && text.at(position) == expected;
}

// YYYY-MM, with the day taken as 1.
std::optional<QDate> yearMonthAt(const QString &text, qsizetype position)
{
    const auto year = digitsAt(text, position, 4);
    const auto month = digitsAt(text, position + 5, 2);
    if (!year || !month || !charAt(text, position + 4, u'-') || *year == 0) {
        return std::nullopt;
    }
    const QDate date(*year, *month, 1);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// YYYY-MM-DD (10 characters).
std::optional<QDate> dateAt(const QString &text, qsizetype position)
{
    const auto year = digitsAt(text, position, 4);
    const auto month = digitsAt(text, position + 5, 2);
    const auto day = digitsAt(text, position + 8, 2);
    if (!year || !month || !day || !charAt(text, position + 4, u'-') || !charAt(text, position + 7, u'-') ||
        *year == 0) {
        return std::nullopt;
    }
    const QDate date(*year, *month, *day);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// HH:MM:SS (8 characters), 00:00:00 to 23:59:59.
std::optional<QTime> timeAt(const QString &text, qsizetype position)
{
    const auto hour = digitsAt(text, position, 2);
    const auto minute = digitsAt(text, position + 3, 2);
    const auto second = digitsAt(text, position + 6, 2);
    if (!hour || !minute || !second || !charAt(text, position + 2, u':') ||
        !charAt(text, position + 5, u':')) {
        return std::nullopt;
    }
    const QTime time(*hour, *minute, *second);
    return time.isValid() ? std::optional(time) : std::nullopt;
}

// Z, ±HH, ±HHMM or ±HH:MM, filling the rest of the text; the offset in seconds.
std::optional<int> zoneOffsetAt(const QString &text, qsizetype position)
{
    const qsizetype length = text.size() - position;
    if (length == 1 && (text.at(position) == u'Z' || text.at(position) == u'z')) {
        return 0;
    }
    if (length < 3 || (text.at(position) != u'+' && text.at(position) != u'-')) {
        return std::nullopt;
    }
    const int sign = text.at(position) == u'-' ? -1 : 1;
    const auto hours = digitsAt(text, position + 1, 2);
    std::optional<int> minutes = 0;
    if (length == 5) {
        minutes = digitsAt(text, position + 3, 2);
    } else if (length == 6 && charAt(text, position + 3, u':')) {
        minutes = digitsAt(text, position + 4, 2);
    } else if (length != 3) {
        return std::nullopt;
    }
    if (!hours || !minutes || *hours > 23 || *minutes > 59) {
        return std::nullopt;
    }
    return sign * (*hours * 3600 + *minutes * 60);
}

// Dates are kept in Qt::UTC rather than the UTC time zone: such a date needs no allocation, which
// matters for lists of tens of thousands of stations with several dates each.
QDateTime utcDateTime(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::UTC);
}

// The zone of wall-clock dates without an offset: the system's, as it was at first use.
const QTimeZone &localParserTimeZone()
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

// A wall-clock time in `zone`; a time that the zone skips (a clock moved forward) is read with the
// offset in force before the skip, which lands after it.
QDateTime wallClock(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    const QDateTime inZone(date, time, zone);
    if (inZone.isValid()) {
        return inZone.toUTC();
    }
    const QDateTime asUtc = utcDateTime(date, time);
    return asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1)));
}

std::optional<QDateTime> parseFullDate(const QString &text)
{
    const auto date = dateAt(text, 0);
    if (!date) {
        return std::nullopt;
    }
    return utcDateTime(*date, QTime(0, 0));
}

std::optional<QDateTime> parseLocalDateTime(const QString &text)
{
    if (text.size() != 19 || !charAt(text, 10, u'T')) {
        return std::nullopt;
    }
    const auto date = dateAt(text, 0);
    const auto time = timeAt(text, 11);
    if (!date || !time) {
        return std::nullopt;
    }
    return wallClock(*date, *time, localParserTimeZone());
}

std::optional<QDateTime> parseZonedDateTime(const QString &text)
{
    if (!charAt(text, 10, u'T')) {
        return std::nullopt;
    }
    const auto date = dateAt(text, 0);
    const auto time = timeAt(text, 11);
    const auto offset = zoneOffsetAt(text, 19);
    if (!date || !time || !offset) {
        return std::nullopt;
    }
    return utcDateTime(*date, *time).addSecs(-*offset);
}

std::optional<QDateTime> parseYearMonth(const QString &text)
{
    const auto date = yearMonthAt(text, 0);
    if (!date) {
        return std::nullopt;
    }
    return utcDateTime(*date, QTime(0, 0));
}

std::optional<QDateTime> parseDateString(const QString &text)
{
    const qsizetype length = text.size();
    if (length == 10) {
        return parseFullDate(text);
    }
    if (length >= 11 && length <= 19) {
        return parseLocalDateTime(text);
    }
    if (length >= 20) {
        return parseZonedDateTime(text);
    }
    if (length == 7 && text.contains(u'-')) {
        return parseYearMonth(text);
    }
    return std::nullopt;
}

} // namespace

QDateTime decodeFlexibleDate(const QJsonValue &value)
{
    const QString prefix = QStringLiteral("Cannot decode date string ");
    if (value.isString()) {
        const QString text = value.toString();
        const std::optional<QDateTime> date = parseDateString(text);
        if (!date || !date->isValid()) {
            throw DecodingError::dataCorrupted(prefix + text);
        }
        return *date;
    }
    if (const std::optional<qint64> milliseconds = jsonWholeNumber(value)) {
        // Whole seconds only: the division truncates toward zero.
        const QDateTime date = QDateTime::fromSecsSinceEpoch(*milliseconds / 1000, Qt::UTC);
        if (date.isValid()) {
            return date;
        }
    }
    // The decoder keeps no user information, so its printed form is the empty table.
    throw DecodingError::dataCorrupted(prefix + QStringLiteral("[:]"));
}

const JSONDecoder &sharedJSONDecoder()
{
    static const JSONDecoder decoder(decodeFlexibleDate);
    return decoder;
}
