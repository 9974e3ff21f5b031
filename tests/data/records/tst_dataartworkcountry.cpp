/*
 * Tests how artwork, country and image records decode from JSON, compare, hash and round-trip
 * through JSONEncoder and JSONDecoder. Each data-driven case starts from a complete fixture object
 * and uses `changed` to replace or remove one key. It then checks whether decoding succeeds, and
 * for optional fields whether the value comes out empty. The country tests also check that
 * identity differs from equality, and that CountryItemModel::all hands back one shared instance.
 */
#include "data/records/artworkmodel.h"
#include "data/records/countryitemmodel.h"
#include "data/records/imagemodel.h"
#include "tests/support/jsonfixtures.h"

#include <QTest>

namespace {

// Returns a complete artwork object that decodes. It is rebuilt on each call, so every test can
// alter its own copy without affecting the others.
QJsonObject artworkJson()
{
    return QJsonObject{
        {"text_color2", "#222222"},
        {"collection_name", "Album"},
        {"text_color3", "#333333"},
        {"text_color1", "#111111"},
        {"track_id", 42},
        {"preview_url", "https://music.example/preview.m4a"},
        {"track_view_url", "https://music.example/track/42"},
        {"artwork_url100", "https://music.example/art/{w}x{h}bb.jpg"},
        {"artist_name", "Artist"},
        {"primary_genre_name", "Pop"},
        {"track_name", "Song"},
        {"bg_color", "#000000"},
        {"text_color4", "#444444"},
        {"video_preview_url", "https://music.example/motion.m3u8"},
    };
}

using TestSupport::changed;

// Unwraps with value() without checking first. Callers pass only objects that are expected to
// decode.
ArtworkModel decodeArtwork(const QJsonObject &json)
{
    return ArtworkModel::decode(json, JSONDecoder()).value();
}

} // namespace

class DataArtworkCountryTest : public QObject
{
    Q_OBJECT

private slots:
    void artworkDecodes();
    void artworkKeys_data();
    void artworkKeys();
    void artworkEqualityUsesEveryField();
    void countryKeys_data();
    void countryKeys();
    void countryRoundTripAndIdentity();
    void countryAll();
    void imageRoundTrip();
    void imageRequiresBothKeys_data();
    void imageRequiresBothKeys();
};

void DataArtworkCountryTest::artworkDecodes()
{
    const ArtworkModel artwork = decodeArtwork(artworkJson());
    // id() is expected to be the text form of the numeric track_id, so 42 gives "42".
    QCOMPARE(artwork.id(), QStringLiteral("42"));
    QCOMPARE(artwork.track_id, 42);
    QCOMPARE(artwork.text_color1, QStringLiteral("#111111"));
    QCOMPARE(artwork.track_view_url, QStringLiteral("https://music.example/track/42"));
    QCOMPARE(artwork.artwork_url100, QStringLiteral("https://music.example/art/{w}x{h}bb.jpg"));
    QCOMPARE(artwork.video_preview_url,
             std::optional<QString>(QStringLiteral("https://music.example/motion.m3u8")));
}

void DataArtworkCountryTest::artworkKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
    QTest::addColumn<bool>("decodes");

    // video_preview_url is the optional key in these rows: a missing or null value still decodes,
    // but a value of the wrong type fails. Required keys such as bg_color, track_name and track_id
    // fail when missing, null or of the wrong type, while an unknown key like "kind" is ignored.
    QTest::newRow("video_preview_url missing")
        << "video_preview_url" << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("video_preview_url null") << "video_preview_url" << QJsonValue(QJsonValue::Null) << true;
    QTest::newRow("video_preview_url a number") << "video_preview_url" << QJsonValue(1) << false;
    QTest::newRow("bg_color missing") << "bg_color" << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("track_name null") << "track_name" << QJsonValue(QJsonValue::Null) << false;
    QTest::newRow("track_id as text") << "track_id" << QJsonValue("42") << false;
    QTest::newRow("unknown key ignored") << "kind" << QJsonValue("song") << true;
}

void DataArtworkCountryTest::artworkKeys()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, decodes);

    const auto result = ArtworkModel::decode(changed(artworkJson(), key, value), JSONDecoder());
    QCOMPARE(result.hasValue(), decodes);
    // The optional must be empty for both the missing and the null rows, not set to an empty
    // string.
    if (decodes && key == u"video_preview_url") {
        QVERIFY(!result->video_preview_url);
    }
}

// Equality and hash are expected to agree for identical input, and to change when any single field
// changes.
void DataArtworkCountryTest::artworkEqualityUsesEveryField()
{
    const ArtworkModel artwork = decodeArtwork(artworkJson());
    QCOMPARE(decodeArtwork(artworkJson()), artwork);
    QCOMPARE(qHash(decodeArtwork(artworkJson())), qHash(artwork));

    QVERIFY(decodeArtwork(changed(artworkJson(), "text_color4", "#555555")) != artwork);
    QVERIFY(decodeArtwork(changed(artworkJson(), "video_preview_url", QJsonValue::Undefined)) != artwork);
    // An empty-string preview counts as a present value, so it differs from both the full fixture
    // and the absent preview.
    QVERIFY(decodeArtwork(changed(artworkJson(), "video_preview_url", "")) != artwork);
    QVERIFY(decodeArtwork(changed(artworkJson(), "video_preview_url", QJsonValue::Undefined)) !=
            decodeArtwork(changed(artworkJson(), "video_preview_url", "")));
}

void DataArtworkCountryTest::countryKeys_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<bool>("decodes");

    // Every country key must be present and be text. An extra "id" key is ignored.
    const QJsonObject country{{"name", "Россия"}, {"search", "russia"}, {"image", "ru.png"}, {"code", "ru"}};
    QTest::newRow("complete") << country << true;
    QTest::newRow("extra id ignored") << changed(country, "id", 7) << true;
    for (const char *key : {"name", "search", "image", "code"}) {
        QTest::addRow("%s missing", key) << changed(country, key, QJsonValue::Undefined) << false;
        QTest::addRow("%s not text", key) << changed(country, key, 1) << false;
    }
}

void DataArtworkCountryTest::countryKeys()
{
    QFETCH(QJsonObject, json);
    QFETCH(bool, decodes);
    QCOMPARE(CountryItemModel::decode(json, JSONDecoder()).hasValue(), decodes);
}

void DataArtworkCountryTest::countryRoundTripAndIdentity()
{
    const CountryItemModel country{"Россия", "russia", "ru.png", "ru"};
    const auto bytes = JSONEncoder().encode(country);
    QVERIFY(bytes.hasValue());
    // QJsonObject::keys() returns keys sorted, so this checks that exactly these four keys are
    // written, whatever order the encoder uses.
    QCOMPARE(QJsonDocument::fromJson(bytes.value()).object().keys(),
             (QStringList{"code", "image", "name", "search"}));
    const auto decoded = JSONDecoder().decode<CountryItemModel>(bytes.value());
    QVERIFY(decoded.hasValue());
    QCOMPARE(decoded.value(), country);

    // Only the name differs here. id() comes out equal, so it does not depend on name, while ==
    // and qHash do.
    const CountryItemModel renamed{"Russia", "russia", "ru.png", "ru"};
    QCOMPARE(renamed.id(), country.id());
    QVERIFY(renamed != country);
    QVERIFY(qHash(renamed) != qHash(country));
}

void DataArtworkCountryTest::countryAll()
{
    // all() returns a reference to a built-in entry whose code, search and image are all "all".
    const CountryItemModel &all = CountryItemModel::all();
    QCOMPARE(all.code, QStringLiteral("all"));
    QCOMPARE(all.search, QStringLiteral("all"));
    QCOMPARE(all.image, QStringLiteral("all"));
    QCOMPARE(all.name, QStringLiteral("All")); // no translation installed
    // A second call must return the same object address, so all() hands out one shared instance.
    QCOMPARE(&CountryItemModel::all(), &all);
}

void DataArtworkCountryTest::imageRoundTrip()
{
    // The image field holds base64 text of a short byte string, and the name is plain text. Both
    // are compared after the round trip.
    const ImageModel logo{QString::fromLatin1(QByteArray("\x89PNG\r\n\x1a\n").toBase64()), "station-ids"};
    const auto bytes = JSONEncoder().encode(logo);
    QVERIFY(bytes.hasValue());
    const auto decoded = JSONDecoder().decode<ImageModel>(bytes.value());
    QVERIFY(decoded.hasValue());
    QCOMPARE(decoded.value(), logo);
}

void DataArtworkCountryTest::imageRequiresBothKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    // Both keys are required and must be text. A missing key, a null or a number makes decoding
    // fail.
    QTest::newRow("no name") << QByteArray(R"({"image": "AAAA"})");
    QTest::newRow("no image") << QByteArray(R"({"name": "x"})");
    QTest::newRow("name null") << QByteArray(R"({"image": "AAAA", "name": null})");
    QTest::newRow("image a number") << QByteArray(R"({"image": 1, "name": "x"})");
}

void DataArtworkCountryTest::imageRequiresBothKeys()
{
    QFETCH(QByteArray, json);
    QVERIFY(!JSONDecoder().decode<ImageModel>(json).hasValue());
}

QTEST_GUILESS_MAIN(DataArtworkCountryTest)
#include "tst_dataartworkcountry.moc"
