#pragma once

#include "data/json/jsoncoding.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>

// The backend writes dates as ISO 8601 text in four shapes, told apart by their length, or as
// integer milliseconds since 1970:
//   10 characters        2025-03-01            midnight UTC
//   11 to 19 characters  2025-03-01T14:05:09   wall-clock time in the system time zone, fixed when
//                                              the first such date is read in this process
//   20 characters +      2025-03-01T14:05:09Z  zone required: Z, +HH, +HHMM or +HH:MM
//   7 characters with -  2025-03              midnight UTC of the first day
// Fractional seconds and a blank between date and time are not accepted. Milliseconds lose their
// sub-second part (truncated toward zero). Anything else throws a DataCorrupted DecodingError whose
// debug description starts with "Cannot decode date string ".
QDateTime decodeFlexibleDate(const QJsonValue &value);

// The one decoder for backend replies that carry station records and dates; its date rule is
// decodeFlexibleDate. Created on first use and kept for the whole process.
const JSONDecoder &sharedJSONDecoder();
