/*
 * Checks the JSON coding layer: the strings and millisecond numbers decodeFlexibleDate accepts,
 * the default numeric date rule of JSONEncoder and JSONDecoder, the kind and coding path errors
 * carry, arrays read element by element against arrays read whole, and the whole-number and
 * internet date-time helpers. Two local record types drive JSONObjectReader, so the date rules are
 * seen through a real decode. The process zone is set to Tokyo before any test, and one test
 * briefly switches to New York to show that the shared decoder's local parser keeps the zone of
 * its first use. decodeCatching and encodeCatching turn thrown coding errors into results the
 * tests inspect.
 */
#include "data/json/flexibledate.h"
#include "data/json/jsoncoding.h"

#include <QTest>
#include <QTimeZone>
#include <ctime>

namespace {

// Setting TZ and calling tzset makes the C library reread the zone, and the New York test confirms
// that Qt's system zone follows.
void setProcessTimeZone(const char *zone)
{
    qputenv("TZ", zone);
    tzset();
}

template<typename T>
QByteArray failureText(const DecodeResult<T> &result)
{
    // Empty on success, otherwise the error's description, for use as a QVERIFY2 message.
    return result.hasValue() ? QByteArray() : result.error().description().toUtf8();
}

QDateTime utc(const QString &isoText)
{
    // Expected instants are written with Z and turned into UTC, so the comparisons do not depend
    // on the process zone.
    return QDateTime::fromString(isoText, Qt::ISODateWithMs).toUTC();
}

// A record with one required and one lenient date, to see the rules through the reader.
struct DatedRecord
{
    QDateTime required;
    std::optional<QDateTime> lenient;

    // required fails the whole decode when its key is absent, null or rejected (see
    // errorsCarryKindAndPath), while lenient yields an optional. decodeCatching turns the reader's
    // failures into the result's error.
    static DecodeResult<DatedRecord> decode(const QJsonValue &value, const JSONDecoder &decoder)
    {
        return decodeCatching([&] {
            const JSONObjectReader reader(value, decoder);
            return DatedRecord{reader.required<QDateTime>(QStringLiteral("required")),
                               reader.lenient<QDateTime>(QStringLiteral("lenient"))};
        });
    }
};

// A record with one required text, to compare arrays read element by element with arrays read whole.
struct NamedRecord
{
    QString name;

    static DecodeResult<NamedRecord> decode(const QJsonValue &value, const JSONDecoder &decoder)
    {
        return decodeCatching(
            [&] { return NamedRecord{JSONObjectReader(value, decoder).required<QString>(QStringLiteral("name"))}; });
    }
};

} // namespace

class DataJsonCodingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flexibleDateStrings_data();
    void flexibleDateStrings();
    void flexibleDateMilliseconds_data();
    void flexibleDateMilliseconds();
    void flexibleDateRejectsOtherJsonTypes_data();
    void flexibleDateRejectsOtherJsonTypes();
    void localParserKeepsTheZoneOfItsFirstUse();
    void defaultDateRuleRoundTrips();
    void defaultDecoderRejectsDateText();
    void errorsCarryKindAndPath_data();
    void errorsCarryKindAndPath();
    void malformedJsonIsDataCorrupted_data();
    void malformedJsonIsDataCorrupted();
    void arraysReadElementByElement_data();
    void arraysReadElementByElement();
    void wholeNumbers_data();
    void wholeNumbers();
    void internetDateTimeDropsFraction();
    void invalidDateFailsEncoding();
};

void DataJsonCodingTest::initTestCase()
{
    // Tokyo has had no daylight saving since 1951, so +09:00 holds for every date below.
    setProcessTimeZone("Asia/Tokyo");
}

void DataJsonCodingTest::flexibleDateStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: must be rejected

    const QDateTime rejected;
    // A full date gives midnight UTC, and year-month gives midnight on the first day. Impossible
    // days or months, other separators and a stray T are refused.
    QTest::newRow("full date is midnight UTC") << "2025-03-01" << utc("2025-03-01T00:00:00Z");
    QTest::newRow("full date, leap day") << "2024-02-29" << utc("2024-02-29T00:00:00Z");
    QTest::newRow("full date, no such day") << "2025-02-29" << rejected;
    QTest::newRow("full date, month 13") << "2025-13-01" << rejected;
    QTest::newRow("full date, slashes") << "2025/03/01" << rejected;
    QTest::newRow("ten characters, not a date") << "abcdefghij" << rejected;
    QTest::newRow("full date, single-digit parts") << "2025-3-1x1" << rejected;
    QTest::newRow("year and month") << "2025-03" << utc("2025-03-01T00:00:00Z");
    QTest::newRow("year and month without dash") << "2025/03" << rejected;
    QTest::newRow("year and month, month 00") << "2025-00" << rejected;
    // With no zone the process zone applies: 14:05:09 in Tokyo (+09:00) is 05:05:09Z.
    QTest::newRow("local date-time in the system zone")
        << "2025-03-01T14:05:09" << utc("2025-03-01T05:05:09Z");
    QTest::newRow("local date-time, blank separator") << "2025-03-01 14:05:09" << rejected;
    QTest::newRow("local date-time without seconds") << "2025-03-01T14:05" << rejected;
    QTest::newRow("local date-time, hour 24") << "2025-03-01T24:00:00" << rejected;
    QTest::newRow("date with trailing T") << "2025-03-01T" << rejected;
    QTest::newRow("milliseconds as text") << "1740837909000" << rejected;
    QTest::newRow("zoned, Z") << "2025-03-01T14:05:09Z" << utc("2025-03-01T14:05:09Z");
    QTest::newRow("zoned, +HH:MM") << "2025-03-01T14:05:09+03:00" << utc("2025-03-01T11:05:09Z");
    // The offset is subtracted: 14:05:09 at −01:30 is 15:35:09Z, and +03 with no minutes acts as
    // +03:00, giving 11:05:09Z.
    QTest::newRow("zoned, -HHMM") << "2025-03-01T14:05:09-0130" << utc("2025-03-01T15:35:09Z");
    QTest::newRow("zoned, +HH") << "2025-03-01T14:05:09+03" << utc("2025-03-01T11:05:09Z");
    // Fractional seconds are refused in text, although the default numeric rule keeps them (see
    // defaultDateRuleRoundTrips).
    QTest::newRow("zoned, fractional seconds") << "2025-03-01T14:05:09.123Z" << rejected;
    QTest::newRow("zoned, blank separator") << "2025-03-01 14:05:09Z" << rejected;
    // The rows named by length pair a string as long as an accepted form with text that is not
    // that form.
    QTest::newRow("twenty characters without a zone") << "2025-03-01T14:05:09 " << rejected;
    QTest::newRow("zoned, trailing text") << "2025-03-01T14:05:09Zjunk" << rejected;
    QTest::newRow("empty") << "" << rejected;
    QTest::newRow("eight characters") << "20250301" << rejected;
}

void DataJsonCodingTest::flexibleDateStrings()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);

    const DecodeResult<QDateTime> result = decodeCatching([&] { return decodeFlexibleDate(text); });
    if (expected.isValid()) {
        QVERIFY2(result.hasValue(), failureText(result).constData());
        QCOMPARE(result.value(), expected);
    } else {
        QVERIFY(!result.hasValue());
        QCOMPARE(result.error().kind(), DecodingError::Kind::DataCorrupted);
        QCOMPARE(result.error().description(), "Cannot decode date string " + text);
    }
}

void DataJsonCodingTest::flexibleDateMilliseconds_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QDateTime>("expected");

    // Numbers count milliseconds from 1970 UTC: 1740837909000 is 2025-03-01T14:05:09Z. Sub-second
    // parts are dropped, so ...999 gives the same second.
    QTest::newRow("whole seconds") << QJsonValue(qint64(1740837909000)) << utc("2025-03-01T14:05:09Z");
    QTest::newRow("999 below the next second")
        << QJsonValue(qint64(1740837909999)) << utc("2025-03-01T14:05:09Z");
    // Dropping goes toward zero: −1500 ms becomes −1 s, which is 23:59:59 on the last day of 1969,
    // not −2 s.
    QTest::newRow("before 1970 truncates toward zero")
        << QJsonValue(qint64(-1500)) << utc("1969-12-31T23:59:59Z");
    QTest::newRow("zero") << QJsonValue(0) << utc("1970-01-01T00:00:00Z");
    // A double is taken when it is whole: 1.5e12 ms is 1.5e9 s, or 2017-07-14T02:40:00Z. The
    // fraction row below is refused.
    QTest::newRow("whole number written with exponent") << QJsonValue(1.5e12) << utc("2017-07-14T02:40:00Z");
}

void DataJsonCodingTest::flexibleDateMilliseconds()
{
    QFETCH(QJsonValue, value);
    QFETCH(QDateTime, expected);

    const DecodeResult<QDateTime> result = decodeCatching([&] { return decodeFlexibleDate(value); });
    QVERIFY2(result.hasValue(), failureText(result).constData());
    QCOMPARE(result.value(), expected);
}

void DataJsonCodingTest::flexibleDateRejectsOtherJsonTypes_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("true") << QJsonValue(true);
    QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}});
    QTest::newRow("array") << QJsonValue(QJsonArray{1});
    QTest::newRow("fraction") << QJsonValue(1740837909000.5);
}

void DataJsonCodingTest::flexibleDateRejectsOtherJsonTypes()
{
    QFETCH(QJsonValue, value);
    const DecodeResult<QDateTime> result = decodeCatching([&] { return decodeFlexibleDate(value); });
    QVERIFY(!result.hasValue());
    QCOMPARE(result.error().kind(), DecodingError::Kind::DataCorrupted);
    // Values that are neither text nor number share one fixed description instead of quoting the
    // value.
    QCOMPARE(result.error().description(), QStringLiteral("Cannot decode date string [:]"));
}

void DataJsonCodingTest::localParserKeepsTheZoneOfItsFirstUse()
{
    const QByteArray reply = R"({"required": "2025-03-01T14:05:09", "lenient": "2025-03-01T14:05:09"})";
    // This decode runs under Tokyo first, so the local parser has been used in that zone even when
    // this test runs on its own.
    const auto before = sharedJSONDecoder().decode<DatedRecord>(reply);
    QVERIFY(before.hasValue());

    setProcessTimeZone("America/New_York");
    QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("America/New_York"));
    // Read afresh under New York (UTC−5 on 1 March), the time would be 19:05:09Z. The expected
    // 05:05:09Z is Tokyo's, kept from the first use.
    const auto after = sharedJSONDecoder().decode<DatedRecord>(reply);
    // The zone is restored before any check, because a failing QVERIFY returns early and would
    // otherwise leave New York set for later tests.
    setProcessTimeZone("Asia/Tokyo");

    QVERIFY(after.hasValue());
    QCOMPARE(after->required, utc("2025-03-01T05:05:09Z"));
    QCOMPARE(after->lenient, std::optional(utc("2025-03-01T05:05:09Z")));
}

void DataJsonCodingTest::defaultDateRuleRoundTrips()
{
    const QDateTime date = utc("2025-03-01T14:05:09.750Z");
    const JSONEncoder encoder;
    const QJsonValue encoded = encoder.encodeDate(date);
    QVERIFY(encoded.isDouble());
    // The rule counts seconds from 2001-01-01 UTC, as the last line shows. The 8825 days to
    // 2025-03-01 make 762480000 s, then 50709 s for 14:05:09 are added and the 0.75 s is kept as a
    // fraction.
    QCOMPARE(encoded.toDouble(), 762530709.75);
    QCOMPARE(JSONDecoder().decodeDate(encoded), date);
    QCOMPARE(JSONDecoder().decodeDate(QJsonValue(0)), utc("2001-01-01T00:00:00Z"));
}

void DataJsonCodingTest::defaultDecoderRejectsDateText()
{
    // Unlike sharedJSONDecoder, a default-built decoder expects the numeric rule, so a date string
    // is a type mismatch at "required" rather than a refused date.
    const auto result = JSONDecoder().decode<DatedRecord>(R"({"required": "2025-03-01"})");
    QVERIFY(!result.hasValue());
    QCOMPARE(result.error().kind(), DecodingError::Kind::TypeMismatch);
    QCOMPARE(result.error().codingPath(), QStringList{"required"});
}

void DataJsonCodingTest::errorsCarryKindAndPath_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<DecodingError::Kind>("kind");
    QTest::addColumn<QString>("path");

    // Absent and null keys are told apart. A refused string is DataCorrupted under the shared
    // decoder's flexible rule, and a top-level array where an object is wanted fails with an empty
    // path.
    QTest::newRow("missing required") << QByteArray("{}") << DecodingError::Kind::KeyNotFound << "required";
    QTest::newRow("null required") << QByteArray(R"({"required": null})")
                                   << DecodingError::Kind::ValueNotFound << "required";
    QTest::newRow("rejected required")
        << QByteArray(R"({"required": "2025-99-01"})") << DecodingError::Kind::DataCorrupted << "required";
    QTest::newRow("not an object") << QByteArray("[1]") << DecodingError::Kind::TypeMismatch << "";
}

void DataJsonCodingTest::errorsCarryKindAndPath()
{
    QFETCH(QByteArray, json);
    QFETCH(DecodingError::Kind, kind);
    QFETCH(QString, path);

    const auto result = sharedJSONDecoder().decode<DatedRecord>(json);
    QVERIFY(!result.hasValue());
    QCOMPARE(result.error().kind(), kind);
    QCOMPARE(result.error().codingPathText(), path);
    QVERIFY(!result.error().description().isEmpty());
}

void DataJsonCodingTest::malformedJsonIsDataCorrupted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated") << QByteArray(R"({"required": 1)");
    QTest::newRow("not JSON") << QByteArray("<html>");
    // A bare top-level number counts with the malformed texts: it gives DataCorrupted, not
    // TypeMismatch.
    QTest::newRow("bare number") << QByteArray("42");
}

void DataJsonCodingTest::malformedJsonIsDataCorrupted()
{
    QFETCH(QByteArray, bytes);
    const auto result = JSONDecoder().decode<DatedRecord>(bytes);
    QVERIFY(!result.hasValue());
    QCOMPARE(result.error().kind(), DecodingError::Kind::DataCorrupted);
}

void DataJsonCodingTest::arraysReadElementByElement_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<DecodingError::Kind>("kind");
    QTest::addColumn<QString>("path");

    const auto read = [](const char *row, const char *json, const QStringList &names) {
        // Accepted rows are checked only by their names. Their kind and path columns are not read.
        QTest::newRow(row) << QByteArray(json) << true << names << DecodingError::Kind::DataCorrupted << QString();
    };
    const auto refused = [](const char *row, const char *json, DecodingError::Kind kind, const QString &path) {
        QTest::newRow(row) << QByteArray(json) << false << QStringList() << kind << path;
    };
    read("empty", " [ ] ", {});
    read("white space around", " \n[ {\"name\":\"a\"} ,\r\n\t{\"name\":\"b\"} ]\n", {"a", "b"});
    // Brackets, braces and commas inside strings, an escaped quote and an escaped backslash must
    // not end an element, so the unescaped names come out as ],}[{ and x"]\.
    read("brackets and commas in text", R"([{"name":"],}[{"},{"name":"x\"]\\"}])", {"],}[{", "x\"]\\"});
    // Arrays, objects and strings nested in an element are skipped as part of that element.
    read("nested values", R"([{"name":"a","more":[1,{"b":[2,3]},"]"]},{"name":"c"}])", {"a", "c"});
    refused("trailing comma", R"([{"name":"a"},])", DecodingError::Kind::DataCorrupted, {});
    refused("missing comma", R"([{"name":"a"} {"name":"b"}])", DecodingError::Kind::DataCorrupted, {});
    refused("cut off", R"([{"name":"a"},{"name":)", DecodingError::Kind::DataCorrupted, {});
    refused("cut off in text", R"([{"name":"a],)", DecodingError::Kind::DataCorrupted, {});
    refused("garbage after", R"([{"name":"a"}] x)", DecodingError::Kind::DataCorrupted, {});
    refused("closing too much", R"([{"name":"a"}}])", DecodingError::Kind::DataCorrupted, {});
    // A failing element's path gives its index first, then the key inside it.
    refused("element without its key", R"([{"name":"a"},{}])", DecodingError::Kind::KeyNotFound, "[1].name");
    refused("element of the wrong type", R"([{"name":"a"},7])", DecodingError::Kind::TypeMismatch, "[1]");
    refused("an object, not an array", R"({"name":"a"})", DecodingError::Kind::TypeMismatch, {});
}

void DataJsonCodingTest::arraysReadElementByElement()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    QFETCH(QStringList, names);
    QFETCH(DecodingError::Kind, kind);
    QFETCH(QString, path);

    // decodeArray on bytes reads the text element by element. For refused rows, the branch below
    // also decodes the same text after parsing it whole.
    const auto result = sharedJSONDecoder().decodeArray<NamedRecord>(json);
    QCOMPARE(result.hasValue(), accepted);
    if (!accepted) {
        QCOMPARE(result.error().kind(), kind);
        QCOMPARE(result.error().codingPathText(), path);
        // Read as one whole document, the text is refused for the same reason.
        const auto whole = JSONDecoder::parse(json);
        // A parse failure is carried over as the result's error, so both kinds of failure are
        // compared by kind. The path is compared only for the element-by-element read.
        const auto wholeResult = whole ? sharedJSONDecoder().decodeArray<NamedRecord>(whole.value())
                                       : DecodeResult<QList<NamedRecord>>(whole.error());
        QVERIFY(!wholeResult.hasValue());
        QCOMPARE(wholeResult.error().kind(), kind);
        return;
    }
    QStringList read;
    for (const NamedRecord &record : result.value())
        read.append(record.name);
    QCOMPARE(read, names);
}

void DataJsonCodingTest::wholeNumbers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<qint64>>("expected");

    QTest::newRow("integer") << QByteArray("[5]") << std::optional<qint64>(5);
    // A whole number written with .0 counts. A fraction, a number past the 64-bit range or a
    // numeric string gives no value.
    QTest::newRow("zero fraction") << QByteArray("[5.0]") << std::optional<qint64>(5);
    QTest::newRow("negative") << QByteArray("[-7]") << std::optional<qint64>(-7);
    // 2^63 − 1 cannot be held exactly in a double, so this row passes only if parsing keeps the
    // exact integer.
    QTest::newRow("largest 64-bit") << QByteArray("[9223372036854775807]")
                                    << std::optional<qint64>(9223372036854775807LL);
    QTest::newRow("fraction") << QByteArray("[5.5]") << std::optional<qint64>();
    QTest::newRow("beyond 64 bits") << QByteArray("[1e30]") << std::optional<qint64>();
    QTest::newRow("text") << QByteArray(R"(["5"])") << std::optional<qint64>();
}

void DataJsonCodingTest::wholeNumbers()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<qint64>, expected);
    // value() assumes the text parses, which holds for every row, and the number is read from a
    // one-element array.
    const QJsonValue value = JSONDecoder::parse(json).value().toArray().at(0);
    QCOMPARE(jsonWholeNumber(value), expected);
}

void DataJsonCodingTest::internetDateTimeDropsFraction()
{
    const QDateTime date = utc("2025-03-01T14:05:09.750Z");
    QCOMPARE(formatInternetDateTime(date), QStringLiteral("2025-03-01T14:05:09Z"));
    // The same instant held in Tokyo's zone still prints as UTC with Z, not as 23:05:09+09:00.
    QCOMPARE(formatInternetDateTime(date.toTimeZone(QTimeZone("Asia/Tokyo"))),
             QStringLiteral("2025-03-01T14:05:09Z"));
}

void DataJsonCodingTest::invalidDateFailsEncoding()
{
    // An invalid QDateTime cannot be encoded: the encoder fails, and encodeCatching returns that
    // failure with a description.
    const auto result = encodeCatching([] { return JSONEncoder().encodeDate(QDateTime()); });
    QVERIFY(!result.hasValue());
    QVERIFY(!result.error().description().isEmpty());
}

QTEST_GUILESS_MAIN(DataJsonCodingTest)
#include "tst_datajsoncoding.moc"
