/*
 * Checks how RadioUserItemModel turns into and out of JSON objects. With sharedJSONDecoder, dates
 * are read from ISO text, date-only text or milliseconds since the epoch. Any other member that is
 * missing, null or of the wrong type is left absent. Decoding fails only when one of the three
 * dates is missing or unreadable, and an array fails when any element does. A plain JSONDecoder
 * reads dates as seconds since 2001-01-01 instead. JSONEncoder writes all eight keys, with dates
 * as UTC ISO text to whole seconds and absent values as null.
 */
#include "data/json/flexibledate.h"
#include "data/store/radiouseritemmodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// JSON written with single quotes, to keep the fixtures readable.
QByteArray json(const char *text)
{
    // Every single quote becomes a double quote, so no fixture text value can hold an apostrophe.
    return QByteArray(text).replace('\'', '"');
}

QJsonObject parseObject(const char *text)
{
    // Text that does not parse as an object gives an empty object here, not an error.
    return QJsonDocument::fromJson(json(text)).object();
}

// Holds every key the model reads, plus 'extra', which decoding must pass over without failing.
const char *const allKeys =
    "{'createdat':'2025-03-01T14:05:09Z','updatedat':'2025-03-02T08:00:00Z', 'ids':'own-1','name':'My "
    "radio','stream':'https://own.example/live','isremoved':false, "
    "'modificationdate':'2025-03-03T10:30:00+02:00','order':7,'extra':'ignored'}";

} // namespace

class DataStoreUserStationJsonTest : public QObject
{
    Q_OBJECT

private slots:
    void decodesAllKeys();
    void defectiveMembersAreAbsent_data();
    void defectiveMembersAreAbsent();
    void missingOrBadDatesFail_data();
    void missingOrBadDatesFail();
    void oneBadElementFailsTheList();
    void decodingUsesTheDecoderDateRule();
    void encodesAllKeys();
    void encodesAbsentValues();
};

void DataStoreUserStationJsonTest::decodesAllKeys()
{
    const auto decoded = RadioUserItemModel::decode(parseObject(allKeys), sharedJSONDecoder());
    QVERIFY(decoded);
    const RadioUserItemModel &station = *decoded.value();
    QCOMPARE(station.created_at(), QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC));
    QCOMPARE(station.updated_at(), QDateTime(QDate(2025, 3, 2), QTime(8, 0), Qt::UTC));
    // modificationdate lands in syncDate: 10:30 at +02:00 is the same instant as 08:30 UTC.
    QCOMPARE(station.syncDate(), QDateTime(QDate(2025, 3, 3), QTime(8, 30), Qt::UTC));
    QCOMPARE(station.ids(), QStringLiteral("own-1"));
    QCOMPARE(station.name(), QStringLiteral("My radio"));
    QCOMPARE(station.stream(), QStringLiteral("https://own.example/live"));
    QCOMPARE(station.isRemoved(), false);
    QCOMPARE(station.order(), 7);
    // A freshly decoded model belongs to no context.
    QVERIFY(!station.modelContext());
}

void DataStoreUserStationJsonTest::defectiveMembersAreAbsent_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<QString>("absent");
    // Each row adds one member that is missing or of the wrong type. 'name missing' adds ids only,
    // so name is the absent one.
    QTest::newRow("name missing") << QByteArray("'ids':'x'") << QStringLiteral("name");
    QTest::newRow("stream null") << QByteArray("'stream':null") << QStringLiteral("stream");
    QTest::newRow("ids a number") << QByteArray("'ids':5") << QStringLiteral("ids");
    // The second column is the property name (isRemoved), which differs from the JSON key
    // (isremoved).
    QTest::newRow("isremoved as text") << QByteArray("'isremoved':'true'") << QStringLiteral("isRemoved");
    QTest::newRow("order as text") << QByteArray("'order':'5'") << QStringLiteral("order");
    // 1.5 is not a whole number and 1e300 does not fit an int, so neither becomes an order.
    QTest::newRow("order with fraction") << QByteArray("'order':1.5") << QStringLiteral("order");
    QTest::newRow("order out of range") << QByteArray("'order':1e300") << QStringLiteral("order");
}

void DataStoreUserStationJsonTest::defectiveMembersAreAbsent()
{
    QFETCH(QByteArray, members);
    QFETCH(QString, absent);
    // Dates appear here as date-only text and as milliseconds since the epoch; the row's members
    // follow after a comma.
    const QByteArray text =
        "{'createdat':'2025-03-01','updatedat':'2025-03-01','modificationdate':1740837909000," + members +
        "}";
    const auto decoded =
        RadioUserItemModel::decode(QJsonDocument::fromJson(json(text)).object(), sharedJSONDecoder());
    // The ternary asks for error() only when decoding failed.
    QVERIFY2(decoded, decoded ? "" : qPrintable(decoded.error().description()));
    QVERIFY(!decoded.value()->value(absent).isValid());
    // A numeric modificationdate is read as milliseconds since the epoch, in UTC.
    QCOMPARE(decoded.value()->syncDate(), QDateTime::fromMSecsSinceEpoch(1740837909000, Qt::UTC));
}

void DataStoreUserStationJsonTest::missingOrBadDatesFail_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("replacement"); // undefined: remove the key
    QTest::newRow("modificationdate missing")
        << QStringLiteral("modificationdate") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("createdat null") << QStringLiteral("createdat") << QJsonValue(QJsonValue::Null);
    QTest::newRow("updatedat malformed")
        << QStringLiteral("updatedat") << QJsonValue(QStringLiteral("yesterday"));
}

void DataStoreUserStationJsonTest::missingOrBadDatesFail()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, replacement);
    // Starting from the full fixture leaves the one changed date as the only possible cause of
    // failure.
    QJsonObject object = parseObject(allKeys);
    if (replacement.isUndefined())
        object.remove(key);
    else
        object.insert(key, replacement);
    const auto decoded = RadioUserItemModel::decode(object, sharedJSONDecoder());
    QVERIFY(!decoded);
    // The error description has to name the offending key.
    QVERIFY2(decoded.error().description().contains(key), qPrintable(decoded.error().description()));
}

void DataStoreUserStationJsonTest::oneBadElementFailsTheList()
{
    QJsonObject bad = parseObject(allKeys);
    bad.remove(QStringLiteral("createdat"));
    // The first element is good; the second lacks createdat.
    const QJsonArray list{parseObject(allKeys), bad};
    // A single bad element fails the whole array instead of yielding a shorter list.
    QVERIFY(!sharedJSONDecoder().decodeArray<RadioUserItemModel>(QJsonValue(list)));
    // The good element alone decodes to one model, so the failure above comes from the bad one.
    QCOMPARE(
        sharedJSONDecoder().decodeArray<RadioUserItemModel>(QJsonValue(QJsonArray{list[0]})).value().size(),
        1);
}

void DataStoreUserStationJsonTest::decodingUsesTheDecoderDateRule()
{
    // The default decoder reads seconds since 2001-01-01: ISO text is not a date for it.
    QVERIFY(!RadioUserItemModel::decode(parseObject(allKeys), JSONDecoder()));
    const auto decoded = RadioUserItemModel::decode(
        parseObject("{'createdat':0,'updatedat':1.5,'modificationdate':86400}"), JSONDecoder());
    QVERIFY(decoded);
    QCOMPARE(decoded.value()->created_at(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(decoded.value()->syncDate(), QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
}

void DataStoreUserStationJsonTest::encodesAllKeys()
{
    RadioUserItemModel station;
    // 750 ms are set on purpose: the encoded text keeps whole seconds only (14:05:09Z).
    station.setCreated_at(QDateTime::fromMSecsSinceEpoch(
        QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 750), Qt::UTC).toMSecsSinceEpoch(), Qt::UTC));
    // 18:00 at an offset of 3600 seconds is written as 17:00:00Z.
    station.setUpdated_at(QDateTime(QDate(2025, 3, 1), QTime(18, 0), Qt::OffsetFromUTC, 3600));
    station.setSyncDate(QDateTime(QDate(2025, 3, 2), QTime(0, 0), Qt::UTC));
    station.setIds(QStringLiteral("own-1"));
    station.setName(QStringLiteral("My radio"));
    station.setStream(QStringLiteral("https://own.example/live"));
    station.setIsRemoved(false);
    station.setOrder(3);

    const auto encoded = station.encode(JSONEncoder());
    QVERIFY(encoded);
    const QJsonObject expected =
        parseObject("{'createdat':'2025-03-01T14:05:09Z','updatedat':'2025-03-01T17:00:00Z', "
                    "'modificationdate':'2025-03-02T00:00:00Z','ids':'own-1','name':'My radio', "
                    "'stream':'https://own.example/live','isremoved':false,'order':3}");
    // QJsonObject equality compares keys and values, whatever order the keys were written in.
    QCOMPARE(encoded.value(), expected);

    // And back through the backend decoder.
    const auto decoded = RadioUserItemModel::decode(encoded.value(), sharedJSONDecoder());
    QVERIFY(decoded);
    QCOMPARE(decoded.value()->created_at(), QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC));
    QCOMPARE(decoded.value()->order(), 3);
}

void DataStoreUserStationJsonTest::encodesAbsentValues()
{
    // The window is widened by a second on each side because the text holds whole seconds only.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto encoded = RadioUserItemModel().encode(JSONEncoder());
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    QVERIFY(encoded);
    const QJsonObject object = encoded.value();
    // Even an empty model writes all eight keys; absent values appear as null, not as missing
    // keys.
    QCOMPARE(object.size(), 8);
    for (const char *key : {"stream", "name", "ids", "isremoved", "order"})
        QVERIFY2(object.value(QLatin1String(key)).isNull(), key);
    for (const char *key : {"createdat", "updatedat", "modificationdate"}) {
        const QString text = object.value(QLatin1String(key)).toString();
        // Twenty characters, as in 2025-03-01T14:05:09Z: UTC, with no fraction and no offset.
        QVERIFY2(text.endsWith(QLatin1Char('Z')) && text.size() == 20, qPrintable(text));
        const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
        QVERIFY(before <= date && date <= after);
    }
}

QTEST_GUILESS_MAIN(DataStoreUserStationJsonTest)
#include "tst_datastoreuserstationjson.moc"
