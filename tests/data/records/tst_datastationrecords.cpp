/*
 * Tests decoding of station (RadioItemModel), stream (RadioStreamModel) and search page
 * (RadioModel) records from backend JSON. It also covers the saved form that JSONEncoder writes
 * and JSONDecoder reads back. Data-driven cases take the full fixtures from backendStation and
 * backendStream, alter one key with `changed`, and check which keys are required and which are
 * lenient optionals that fall back to empty. They also check the error's coding path and how
 * overlong or control-laden texts are trimmed. Further tests check that identity and hashing
 * follow the id, that quality labels are derived from type and bitrate, and that stream property
 * setters emit change signals.
 */
#include "data/json/flexibledate.h"
#include "data/records/radioitemmodel.h"
#include "data/records/radiomodel.h"
#include "tests/support/jsonfixtures.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <unordered_set>

namespace {

// Parses ISO text with optional milliseconds and converts it to UTC. Comparisons then match by
// instant, whatever offset the text carries.
QDateTime utc(const QString &isoText)
{
    return QDateTime::fromString(isoText, Qt::ISODateWithMs).toUTC();
}

// A stream as the backend sends it (dates as milliseconds since 1970).
QJsonObject backendStream(const QString &id = QStringLiteral("s1"))
{
    // Each call builds a fresh object, and the id parameter lets tests make several distinct
    // streams. created_at and updated_at are 1000 ms apart, so they decode to instants one second
    // apart.
    return QJsonObject{
        {"id", id},
        {"created_at", qint64(1740837909000)},
        {"updated_at", qint64(1740837910000)},
        {"bitrate", 128},
        {"url", "https://radio.example/live.mp3"},
        {"is_active", true},
        {"is_default", false},
        {"type", "mp3"},
        {"station", QJsonObject{{"id", "st1"}}},
    };
}

// A station as the backend sends it, with every key, dates as ISO text.
QJsonObject backendStation()
{
    // The dates use three forms on purpose to exercise the decoder: full ISO text, date-only text
    // and a millisecond number in modificationdate.
    return QJsonObject{
        {"is_active", true},
        {"created_at", "2025-03-01T14:05:09Z"},
        {"updated_at", "2025-03-02"},
        {"id", "st1"},
        {"image_is_local", false},
        {"country_name", "Россия"},
        {"name", "Radio One"},
        {"code", "radio-one"},
        {"country", "ru"},
        {"country_image", "ru.png"},
        {"streams", QJsonArray{backendStream()}},
        {"order", 3},
        {"modificationdate", qint64(1740837909000)},
        {"isremoved", false},
        {"metadata", "https://radio.example/now"},
        {"regex", "(.*) - (.*)"},
    };
}

using TestSupport::changed;

// Whether the optional station field behind a JSON key holds a value.
bool hasOptionalField(const RadioItemModel &station, const QString &key)
{
    // Maps a JSON key to the matching optional accessor, so stationKeys can check that a lenient
    // field came out empty.
    if (key == u"updated_at") {
        return station.updated_at().has_value();
    }
    if (key == u"country_name") {
        return station.country_name().has_value();
    }
    if (key == u"order") {
        return station.order().has_value();
    }
    if (key == u"modificationdate") {
        return station.modificationdate().has_value();
    }
    if (key == u"isremoved") {
        return station.isremoved().has_value();
    }
    if (key == u"metadata") {
        return station.metadata().has_value();
    }
    if (key == u"regex") {
        return station.regex().has_value();
    }
    // qFatal aborts the test run, so a data row naming a required key here fails loudly instead of
    // passing silently.
    qFatal("not an optional field: %s", qPrintable(key));
}

// Builds a stream directly from Fields, bypassing JSON. is_default is true only for id "s1", and
// the url is derived from the id so that streams stay distinguishable.
RadioStreamPtr makeStream(const QString &id, const QString &type, qint64 bitrate)
{
    RadioStreamModel::Fields fields;
    fields.id = id;
    fields.created_at = utc("2025-03-01T14:05:09.250Z");
    fields.updated_at = utc("2025-03-01T15:00:00Z");
    fields.stationId = QStringLiteral("st1");
    fields.bitrate = bitrate;
    fields.url = QStringLiteral("https://radio.example/") + id;
    fields.is_active = true;
    fields.is_default = id == u"s1";
    fields.type = type;
    return RadioStreamModel::create(std::move(fields));
}

// Fills only the required fields. code is derived from id, so two stations that share an id but
// differ in name still have equal codes.
RadioItemPtr makeStation(const QString &id, const QString &name)
{
    RadioItemModel::Fields fields;
    fields.is_active = true;
    fields.created_at = utc("2025-03-01T14:05:09.750Z");
    fields.id = id;
    fields.name = name;
    fields.code = id + QStringLiteral("-code");
    return RadioItemModel::create(std::move(fields));
}

// Returns an empty message on success, otherwise the decode error's description. This feeds the
// failure messages of QVERIFY2.
template<typename T>
QByteArray failureText(const DecodeResult<T> &result)
{
    return result.hasValue() ? QByteArray() : result.error().description().toUtf8();
}

} // namespace

class DataStationRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesBackendStation();
    void stationKeys_data();
    void stationKeys();
    void streamStationReference_data();
    void streamStationReference();
    void streamRequiredKeys_data();
    void streamRequiredKeys();
    void searchPage_data();
    void searchPage();
    void searchPageReadsOnlyTheStationsAskedFor();
    void backendTextsAreBounded_data();
    void backendTextsAreBounded();
    void savedFormRoundTrip();
    void savedFormOmitsAbsentOptionals();
    void invalidDateFailsEncoding();
    void qualityLabel_data();
    void qualityLabel();
    void identityIsTheId();
    void streamPropertiesNotifyChanges();
};

void DataStationRecordsTest::initTestCase()
{
    // Runs once before all tests and sets the process time zone to UTC. Any local-time conversion
    // then lines up with the UTC instants that the cases compare against.
    qputenv("TZ", "UTC");
}

void DataStationRecordsTest::decodesBackendStation()
{
    const auto result = RadioItemModel::decode(backendStation(), sharedJSONDecoder());
    QVERIFY2(result.hasValue(), failureText(result).constData());
    const RadioItemModel &station = *result.value();

    QCOMPARE(station.is_active(), true);
    QCOMPARE(station.created_at(), utc("2025-03-01T14:05:09Z"));
    // Date-only text decodes to midnight UTC of that day.
    QCOMPARE(station.updated_at(), std::optional(utc("2025-03-02T00:00:00Z")));
    QCOMPARE(station.id(), QStringLiteral("st1"));
    QCOMPARE(station.country_name(), std::optional<QString>(QStringLiteral("Россия")));
    QCOMPARE(station.name(), QStringLiteral("Radio One"));
    QCOMPARE(station.code(), QStringLiteral("radio-one"));
    QCOMPARE(station.country(), QStringLiteral("ru"));
    QCOMPARE(station.country_image(), QStringLiteral("ru.png"));
    QCOMPARE(station.order(), std::optional<qint64>(3));
    // The millisecond number in modificationdate decodes to the same instant as created_at's ISO
    // text.
    QCOMPARE(station.modificationdate(), std::optional(utc("2025-03-01T14:05:09Z")));
    QCOMPARE(station.isremoved(), std::optional(false));
    QCOMPARE(station.metadata(), std::optional<QString>(QStringLiteral("https://radio.example/now")));
    QCOMPARE(station.regex(), std::optional<QString>(QStringLiteral("(.*) - (.*)")));
    // createdByUser is absent from the backend object and is expected to default to false.
    QCOMPARE(station.createdByUser(), false);

    QCOMPARE(station.streams().size(), 1);
    const RadioStreamModel &stream = *station.streams().first();
    QCOMPARE(stream.id(), QStringLiteral("s1"));
    QCOMPARE(stream.created_at(), utc("2025-03-01T14:05:09Z"));
    QCOMPARE(stream.updated_at(), utc("2025-03-01T14:05:10Z"));
    QCOMPARE(stream.stationId(), QStringLiteral("st1"));
    QCOMPARE(stream.bitrate(), 128);
    QCOMPARE(stream.url(), QStringLiteral("https://radio.example/live.mp3"));
    QCOMPARE(stream.is_active(), true);
    QCOMPARE(stream.is_default(), false);
    QCOMPARE(stream.type(), QStringLiteral("mp3"));
}

void DataStationRecordsTest::stationKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
    QTest::addColumn<bool>("fails");

    const QJsonValue missing(QJsonValue::Undefined);
    const QJsonValue null(QJsonValue::Null);
    // Each required key must fail when it is missing or null. stationKeys also checks that the
    // error path starts with that key.
    for (const char *key : {"is_active", "created_at", "id", "image_is_local", "name", "code", "country",
                            "country_image", "streams"}) {
        QTest::addRow("required %s missing", key) << key << missing << true;
        QTest::addRow("required %s null", key) << key << null << true;
    }
    QTest::newRow("is_active as text") << "is_active" << QJsonValue("true") << true;
    QTest::newRow("name as number") << "name" << QJsonValue(5) << true;
    QTest::newRow("streams as object") << "streams" << QJsonValue(QJsonObject()) << true;
    // The date rule rejects a fraction with a single digit even though the rest is valid ISO text.
    // Elsewhere ".250" and ".750" are accepted.
    QTest::newRow("created_at rejected by the date rule")
        << "created_at" << QJsonValue("2025-03-01T14:05:09.1Z") << true;
    // One broken stream in the array fails the whole station.
    QTest::newRow("a stream fails") << "streams"
                                    << QJsonValue(QJsonArray{backendStream(),
                                                             changed(backendStream("s2"), "url", missing)})
                                    << true;

    // The lenient optionals decode with the field left empty rather than failing, whether the key
    // is missing, null or of another type; the array stands in for a wrong type.
    for (const char *key :
         {"updated_at", "country_name", "order", "modificationdate", "isremoved", "metadata", "regex"}) {
        QTest::addRow("lenient %s missing", key) << key << missing << false;
        QTest::addRow("lenient %s null", key) << key << null << false;
        QTest::addRow("lenient %s of another type", key) << key << QJsonValue(QJsonArray{1}) << false;
    }
    // A malformed date, millisecond text, boolean text, numeric text and a fractional order all
    // fall back to an empty optional as well.
    QTest::newRow("updated_at rejected by the date rule")
        << "updated_at" << QJsonValue("2025-03-01 10:00") << false;
    QTest::newRow("modificationdate as millisecond text")
        << "modificationdate" << QJsonValue("1740837909000") << false;
    QTest::newRow("isremoved as text") << "isremoved" << QJsonValue("true") << false;
    QTest::newRow("order as text") << "order" << QJsonValue("5") << false;
    QTest::newRow("order with a fraction") << "order" << QJsonValue(2.5) << false;
}

void DataStationRecordsTest::stationKeys()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, fails);

    const auto result = RadioItemModel::decode(changed(backendStation(), key, value), sharedJSONDecoder());
    if (fails) {
        QVERIFY(!result.hasValue());
        QVERIFY(!result.error().description().isEmpty());
        // codingPath() lists the keys from the outside in. value(0) is its first entry, or an
        // empty string if the path is empty.
        QCOMPARE(result.error().codingPath().value(0), key);
    } else {
        QVERIFY2(result.hasValue(), failureText(result).constData());
        QVERIFY(!hasOptionalField(*result.value(), key));
        // Checking a required field confirms that the rest of the station still decoded normally.
        QCOMPARE(result.value()->name(), QStringLiteral("Radio One"));
    }
}

void DataStationRecordsTest::streamStationReference_data()
{
    QTest::addColumn<QJsonValue>("station"); // undefined: the key is removed
    QTest::addColumn<QString>("stationId");

    // Only an object holding a string "id" yields a stationId. Every other form leaves stationId
    // empty and still lets the stream decode.
    QTest::newRow("object with id") << QJsonValue(QJsonObject{{"id", "st9"}}) << "st9";
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "";
    QTest::newRow("plain string") << QJsonValue("st9") << "";
    QTest::newRow("object without id") << QJsonValue(QJsonObject{{"name", "x"}}) << "";
    QTest::newRow("object with numeric id") << QJsonValue(QJsonObject{{"id", 9}}) << "";
}

void DataStationRecordsTest::streamStationReference()
{
    QFETCH(QJsonValue, station);
    QFETCH(QString, stationId);

    const auto result =
        RadioStreamModel::decode(changed(backendStream(), "station", station), sharedJSONDecoder());
    QVERIFY2(result.hasValue(), failureText(result).constData());
    QCOMPARE(result.value()->stationId(), stationId);
}

void DataStationRecordsTest::streamRequiredKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");

    // Every stream key is required. bitrate must be an integral number, and updated_at must be a
    // number: millisecond text fails here, although the fixture's millisecond number decodes.
    for (const char *key :
         {"id", "created_at", "updated_at", "bitrate", "url", "is_active", "is_default", "type"}) {
        QTest::addRow("%s missing", key) << key << QJsonValue(QJsonValue::Undefined);
    }
    QTest::newRow("bitrate as text") << "bitrate" << QJsonValue("128");
    QTest::newRow("bitrate with a fraction") << "bitrate" << QJsonValue(128.5);
    QTest::newRow("updated_at as millisecond text") << "updated_at" << QJsonValue("1740837910000");
}

void DataStationRecordsTest::streamRequiredKeys()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);

    const QJsonObject stream = changed(backendStream(), key, value);
    const auto result = RadioStreamModel::decode(stream, sharedJSONDecoder());
    QVERIFY(!result.hasValue());
    QCOMPARE(result.error().codingPath().value(0), key);

    // The failure reaches the station and the page holding it.
    const QJsonObject station = changed(backendStation(), "streams", QJsonArray{stream});
    const auto stationResult = RadioItemModel::decode(station, sharedJSONDecoder());
    QVERIFY(!stationResult.hasValue());
    QCOMPARE(stationResult.error().codingPath(), (QStringList{"streams", "[0]", key}));
}

void DataStationRecordsTest::searchPage_data()
{
    QTest::addColumn<QJsonObject>("page");
    QTest::addColumn<bool>("decodes");

    // A page needs search, items and metadata with total, page and per. An empty items array is
    // still valid.
    const QJsonObject metadata{{"total", 250}, {"page", 2}, {"per", 100}};
    const QJsonObject good{{"search", "rock"},
                           {"items", QJsonArray{backendStation(), changed(backendStation(), "id", "st2")}},
                           {"metadata", metadata}};
    QTest::newRow("complete") << good << true;
    QTest::newRow("empty items") << changed(good, "items", QJsonArray()) << true;
    QTest::newRow("no search") << changed(good, "search", QJsonValue::Undefined) << false;
    QTest::newRow("no items") << changed(good, "items", QJsonValue::Undefined) << false;
    QTest::newRow("no metadata") << changed(good, "metadata", QJsonValue::Undefined) << false;
    QTest::newRow("metadata without per")
        << changed(good, "metadata", changed(metadata, "per", QJsonValue::Undefined)) << false;
    const QJsonObject streamWithoutType = changed(backendStream(), "type", QJsonValue::Undefined);
    // The second station holds a stream without type, and that one nested failure fails the whole
    // page.
    QTest::newRow("one station with a stream without type")
        << changed(good, "items",
                   QJsonArray{backendStation(),
                              changed(backendStation(), "streams", QJsonArray{streamWithoutType})})
        << false;
}

void DataStationRecordsTest::searchPage()
{
    QFETCH(QJsonObject, page);
    QFETCH(bool, decodes);

    const QByteArray bytes = QJsonDocument(page).toJson();
    const auto result = sharedJSONDecoder().decode<RadioModel>(bytes);
    QCOMPARE(result.hasValue(), decodes);
    if (decodes) {
        QCOMPARE(result->search, QStringLiteral("rock"));
        // RadioMetadataModel is compared as a whole value built from {total, page, per}.
        QCOMPARE(result->metadata, (RadioMetadataModel{250, 2, 100}));
        QCOMPARE(result->items.size(), page.value("items").toArray().size());
    }
}

// RadioModel::decode takes a limit on how many stations to read, here 2, so the broken station at
// index 3 is never reached.
void DataStationRecordsTest::searchPageReadsOnlyTheStationsAskedFor()
{
    // The stations after the first two are not read at all: a broken one there fails nothing.
    QJsonArray items;
    for (int number = 0; number < 5; ++number)
        items.append(changed(backendStation(), "id", QStringLiteral("st%1").arg(number)));
    // Replacing streams with a string makes this station fail to decode.
    items[3] = changed(backendStation(), "streams", QStringLiteral("not a list"));
    const QJsonObject page{{"search", "rock"},
                           {"items", items},
                           {"metadata", QJsonObject{{"total", 5}, {"page", 0}, {"per", 2}}}};
    const auto result = RadioModel::decode(QJsonDocument(page).toJson(), sharedJSONDecoder(), 2);
    QVERIFY2(result.hasValue(), qPrintable(result ? QString() : result.error().description()));
    QCOMPARE(result->items.size(), 2);
    // Ids are numbered from 0, so the second station read is "st1".
    QCOMPARE(result->items.at(1)->id(), QStringLiteral("st1"));
    // decode<RadioModel> without a limit reads every item and so fails on index 3.
    QVERIFY(!sharedJSONDecoder().decode<RadioModel>(QJsonDocument(page).toJson()).hasValue());
}

namespace {

// The station text behind a JSON key (a stream's, for "stream.url"); none when it is absent.
std::optional<QString> stationText(const RadioItemModel &station, const QString &key)
{
    // Returns the decoded text for a key. For optionals it may be empty, and any key not listed
    // gives nullopt. "stream.url" reads the first stream, which the fixture always has.
    if (key == "name")
        return station.name();
    if (key == "id")
        return station.id();
    if (key == "code")
        return station.code();
    if (key == "country")
        return station.country();
    if (key == "country_name")
        return station.country_name();
    if (key == "country_image")
        return station.country_image();
    if (key == "metadata")
        return station.metadata();
    if (key == "regex")
        return station.regex();
    if (key == "stream.url")
        return station.streams().first()->url();
    return std::nullopt;
}

} // namespace

void DataStationRecordsTest::backendTextsAreBounded_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QVariant>("expected"); // a text, or nothing when the field is absent

    // 1024 * 1024 = 1048576 UTF-16 units.
    const QString megabyte(1024 * 1024, u'n');
    // Names and country names are cut to 200 characters, while id, code and country are cut to
    // 128, as the rows below expect.
    QTest::newRow("a name of 1 MB") << "name" << megabyte << QVariant(QString(200, u'n'));
    // The right-to-left override and its closing mark are removed, leaving the text in stored
    // order.
    QTest::newRow("a name turned around")
        << "name" << QString::fromUtf16(u"\u202Eenoduts\u202C FM") << QVariant(QStringLiteral("enoduts FM"));
    // The isolate marks are dropped and the controls collapse to single spaces or nothing. The
    // result "Radio One " keeps one space between the words and one at the end.
    QTest::newRow("isolates and controls in a name")
        << "name" << QString::fromUtf16(u"\u2067Radio\u2069\tOne\x07\n")
        << QVariant(QStringLiteral("Radio One "));
    // 199 letters plus one character outside the basic plane, which takes two UTF-16 units, makes
    // 201 units. Cutting at 200 would split the pair, so the whole character is dropped and 199
    // letters remain.
    QTest::newRow("a character cut at the end of a name")
        << "name" << QString(199, u'a') + QString::fromUtf16(u"\U0001F600") << QVariant(QString(199, u'a'));
    QTest::newRow("a country name of 1 MB") << "country_name" << megabyte << QVariant(QString(200, u'n'));
    QTest::newRow("an id of 1 MB") << "id" << megabyte << QVariant(QString(128, u'n'));
    QTest::newRow("a code of 1 MB") << "code" << megabyte << QVariant(QString(128, u'n'));
    QTest::newRow("a country of 1 MB") << "country" << megabyte << QVariant(QString(128, u'n'));
    // An 8000-character address is under the limit and kept whole.
    const QString longAddress = "https://radio.example/" + QString(8000, u'a');
    QTest::newRow("a long address") << "stream.url" << longAddress << QVariant(longAddress);
    // An overlong address is replaced by an empty string rather than cut. QVariant(QString()) is
    // valid, so the test expects a present, empty text.
    QTest::newRow("an address of 1 MB") << "stream.url"
                                        << "https://radio.example/" + megabyte << QVariant(QString());
    QTest::newRow("a flag address of 1 MB") << "country_image" << megabyte << QVariant(QString());
    // An overlong optional text becomes absent, so the row passes an invalid QVariant.
    QTest::newRow("a side channel of 1 MB") << "metadata" << megabyte << QVariant();
    QTest::newRow("an expression of 1 MB") << "regex" << megabyte << QVariant();
}

void DataStationRecordsTest::backendTextsAreBounded()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QVariant, expected);
    QJsonObject json = backendStation();
    if (key == "stream.url")
        json = changed(json, "streams", QJsonArray{changed(backendStream(), "url", value)});
    else
        json = changed(json, key, value);

    const auto decoded = RadioItemModel::decode(json, sharedJSONDecoder());
    QVERIFY2(decoded.hasValue(), qPrintable(decoded ? QString() : decoded.error().description()));
    const std::optional<QString> text = stationText(*decoded.value(), key);
    // expected.isValid() tells "absent" apart from "present but empty", so the optional's presence
    // must match the row before the text itself is compared.
    QCOMPARE(text.has_value(), expected.isValid());
    if (text)
        QCOMPARE(*text, expected.toString());
}

// Sets every station field, including all the optionals and two streams, then checks that encoding
// and decoding bring each one back.
void DataStationRecordsTest::savedFormRoundTrip()
{
    RadioItemModel::Fields fields;
    fields.is_active = true;
    fields.created_at = utc("2025-03-01T14:05:09.750Z");
    fields.updated_at = utc("2025-03-02T08:00:00Z");
    fields.id = QStringLiteral("st1");
    fields.image_is_local = true;
    fields.country_name = QStringLiteral("Россия");
    fields.name = QStringLiteral("Radio \"One\"");
    fields.code = QStringLiteral("radio-one");
    fields.country = QStringLiteral("ru");
    fields.country_image = QStringLiteral("ru.png");
    fields.streams = {makeStream("s1", "mp3", 128), makeStream("s2", "aac", 64)};
    fields.order = 7;
    fields.modificationdate = utc("1999-12-31T23:59:59.001Z");
    fields.isremoved = true;
    fields.createdByUser = true;
    fields.metadata = QStringLiteral("https://radio.example/now");
    fields.regex = QStringLiteral("(.*)");
    const RadioItemPtr original = RadioItemModel::create(fields);

    const EncodeResult<QByteArray> bytes = JSONEncoder().encode(*original);
    QVERIFY(bytes.hasValue());
    const QJsonObject json = QJsonDocument::fromJson(bytes.value()).object();
    // createdByUser is never written, so the decoded copy has false even though the original had
    // true.
    QVERIFY(!json.contains("createdByUser"));
    // Dates are written as seconds counted from a reference instant 978307200 s after the Unix
    // epoch. 1740837909.75 s minus 978307200 s gives 762530709.75, and the .750 milliseconds
    // survive as the fraction.
    QCOMPARE(json.value("created_at").toDouble(), 762530709.75);
    // The saved stream writes its stationId back as a nested object holding only the id, the same
    // shape the backend sends.
    QCOMPARE(json.value("streams").toArray().at(0).toObject().value("station").toObject(),
             (QJsonObject{{"id", "st1"}}));

    const auto decoded = JSONDecoder().decode<RadioItemModel>(bytes.value());
    QVERIFY2(decoded.hasValue(), failureText(decoded).constData());
    const RadioItemModel &copy = *decoded.value();
    QCOMPARE(copy.is_active(), fields.is_active);
    QCOMPARE(copy.created_at(), fields.created_at);
    QCOMPARE(copy.updated_at(), fields.updated_at);
    QCOMPARE(copy.id(), fields.id);
    QCOMPARE(copy.image_is_local(), fields.image_is_local);
    QCOMPARE(copy.country_name(), fields.country_name);
    QCOMPARE(copy.name(), fields.name);
    QCOMPARE(copy.code(), fields.code);
    QCOMPARE(copy.country(), fields.country);
    QCOMPARE(copy.country_image(), fields.country_image);
    QCOMPARE(copy.order(), fields.order);
    QCOMPARE(copy.modificationdate(), fields.modificationdate);
    QCOMPARE(copy.isremoved(), fields.isremoved);
    QCOMPARE(copy.metadata(), fields.metadata);
    QCOMPARE(copy.regex(), fields.regex);
    QCOMPARE(copy.createdByUser(), false);

    QCOMPARE(copy.streams().size(), 2);
    for (qsizetype index = 0; index < 2; ++index) {
        const RadioStreamModel &a = *fields.streams.at(index);
        const RadioStreamModel &b = *copy.streams().at(index);
        QCOMPARE(b.id(), a.id());
        QCOMPARE(b.created_at(), a.created_at());
        QCOMPARE(b.updated_at(), a.updated_at());
        QCOMPARE(b.stationId(), a.stationId());
        QCOMPARE(b.bitrate(), a.bitrate());
        QCOMPARE(b.url(), a.url());
        QCOMPARE(b.is_active(), a.is_active());
        QCOMPARE(b.is_default(), a.is_default());
        QCOMPARE(b.type(), a.type());
    }
}

void DataStationRecordsTest::savedFormOmitsAbsentOptionals()
{
    RadioItemModel::Fields fields;
    fields.created_at = utc("2025-03-01T00:00:00Z");
    fields.id = QStringLiteral("st1");
    RadioStreamModel::Fields streamFields;
    streamFields.id = QStringLiteral("s1");
    streamFields.created_at = fields.created_at;
    streamFields.updated_at = fields.created_at;
    fields.streams = {RadioStreamModel::create(streamFields)};

    // encode on the model returns a QJsonObject directly, unlike JSONEncoder::encode, which
    // returns bytes.
    const auto encoded = RadioItemModel(fields).encode(JSONEncoder());
    QVERIFY(encoded.hasValue());
    const QJsonObject json = encoded.value();
    // Absent optionals are left out of the output entirely, not written as null.
    for (const char *key :
         {"updated_at", "country_name", "order", "modificationdate", "isremoved", "metadata", "regex"}) {
        QVERIFY2(!json.contains(key), key);
    }
    // A stream without station still writes its reference, with the empty id.
    QCOMPARE(json.value("streams").toArray().at(0).toObject().value("station").toObject(),
             (QJsonObject{{"id", ""}}));

    const auto decoded = RadioItemModel::decode(json, JSONDecoder());
    QVERIFY2(decoded.hasValue(), failureText(decoded).constData());
    QVERIFY(!decoded.value()->order());
    QVERIFY(!decoded.value()->metadata());
    QVERIFY(!decoded.value()->regex());
    // The empty id written above decodes back to an empty stationId.
    QCOMPARE(decoded.value()->streams().first()->stationId(), QString());
}

// A default-constructed QDateTime is invalid, and encoding is expected to reject it. The error
// path names the exact nested field.
void DataStationRecordsTest::invalidDateFailsEncoding()
{
    RadioItemModel::Fields fields;
    fields.created_at = utc("2025-03-01T00:00:00Z");
    fields.id = QStringLiteral("st1");
    RadioStreamModel::Fields streamFields;
    streamFields.id = QStringLiteral("s1");
    streamFields.created_at = fields.created_at; // updated_at left invalid
    fields.streams = {RadioStreamModel::create(streamFields)};

    const auto encoded = JSONEncoder().encode(RadioItemModel(fields));
    QVERIFY(!encoded.hasValue());
    QCOMPARE(encoded.error().codingPath(), (QStringList{"streams", "[0]", "updated_at"}));
}

void DataStationRecordsTest::qualityLabel_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("bitrate");
    QTest::addColumn<QString>("label"); // empty: no label

    // Known lower-case types mp3, flac and aac give the type in capitals, then the bitrate, then
    // "kbps". A bitrate of 0 gives no label, while a negative one is still printed. Upper-case,
    // unknown, "none" and empty types give no label.
    QTest::newRow("mp3 128") << "mp3" << qint64(128) << "MP3 128 kbps";
    QTest::newRow("flac 1411") << "flac" << qint64(1411) << "FLAC 1411 kbps";
    QTest::newRow("aac 64") << "aac" << qint64(64) << "AAC 64 kbps";
    QTest::newRow("negative bitrate") << "aac" << qint64(-32) << "AAC -32 kbps";
    QTest::newRow("mp3 at 0") << "mp3" << qint64(0) << "";
    QTest::newRow("upper-case type") << "MP3" << qint64(128) << "";
    QTest::newRow("unknown type") << "ogg" << qint64(128) << "";
    QTest::newRow("none") << "none" << qint64(128) << "";
    QTest::newRow("empty type") << "" << qint64(128) << "";
}

void DataStationRecordsTest::qualityLabel()
{
    QFETCH(QString, type);
    QFETCH(qint64, bitrate);
    QFETCH(QString, label);

    const RadioStreamPtr stream = makeStream("s1", type, bitrate);
    // An empty label column stands for nullopt, so each row compares against an optional.
    QCOMPARE(stream->qualityLabel(), label.isEmpty() ? std::nullopt : std::optional(label));
}

// Station and stream identity follow the id alone. == and qHash ignore name, type and bitrate.
void DataStationRecordsTest::identityIsTheId()
{
    const RadioItemPtr first = makeStation("st1", "First");
    const RadioItemPtr renamed = makeStation("st1", "Other name");
    const RadioItemPtr other = makeStation("st2", "First");

    QVERIFY(*first == *renamed);
    QCOMPARE(qHash(*first), qHash(*renamed));
    QVERIFY(!(*first == *other));
    QVERIFY(sameStation(first, renamed));
    // sameStation treats a null and a non-null pointer as different, but two nulls as the same.
    QVERIFY(!sameStation(first, nullptr));
    QVERIFY(sameStation(nullptr, nullptr));

    // The id-based hash and equality make the set keep one of first and renamed, so three inserts
    // leave two entries.
    std::unordered_set<RadioItemPtr, RadioItemIdHash, RadioItemIdEqual> stations{first, renamed, other};
    QCOMPARE(stations.size(), size_t(2));

    const RadioStreamPtr a = makeStream("s1", "mp3", 128);
    const RadioStreamPtr b = makeStream("s1", "aac", 64);
    QVERIFY(*a == *b);
    std::unordered_set<RadioStreamPtr, RadioStreamIdHash, RadioStreamIdEqual> streams{
        a, b, makeStream("s2", "mp3", 1)};
    QCOMPARE(streams.size(), size_t(2));
}

void DataStationRecordsTest::streamPropertiesNotifyChanges()
{
    const RadioStreamPtr stream = makeStream("s1", "mp3", 128);
    QSignalSpy bitrate(stream.get(), &RadioStreamModel::bitrateChanged);
    QSignalSpy label(stream.get(), &RadioStreamModel::qualityLabelChanged);
    QSignalSpy url(stream.get(), &RadioStreamModel::urlChanged);

    stream->setBitrate(320);
    // Setting the same value a second time emits nothing, so bitrateChanged fires once.
    stream->setBitrate(320);
    QCOMPARE(bitrate.count(), 1);
    QCOMPARE(stream->qualityLabel(), std::optional<QString>(QStringLiteral("MP3 320 kbps")));

    QVERIFY(stream->setProperty("type", QStringLiteral("flac")));
    // qualityLabelChanged has fired twice: once for the bitrate change and once for the type
    // change made through the property system. setProperty returning true shows that "type" is a
    // writable property.
    QCOMPARE(label.count(), 2);
    QCOMPARE(stream->property("qualityLabel").toString(), QStringLiteral("FLAC 320 kbps"));

    stream->setUrl(QStringLiteral("https://radio.example/other"));
    // urlChanged fires once for the new address.
    QCOMPARE(url.count(), 1);
}

QTEST_GUILESS_MAIN(DataStationRecordsTest)
#include "tst_datastationrecords.moc"
