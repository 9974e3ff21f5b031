/*
 * Tests the store's record types on their own, with no ModelContext. The checks cover EQ presets,
 * whose gains are always twelve bands, constructors that stamp uppercase UUIDs and current times,
 * stream equality and hashing by ids alone, and preset hashing by uid and timestamp. The remaining
 * tests convert between network station records (RadioItemModel, RadioStreamModel) and stored
 * favourites or user stations. They check which values are copied, which become absent, and which
 * are filled with the current time. Filled times are bracketed between readings of the clock taken
 * before and after the call.
 */
#include "data/records/radioitemmodel.h"
#include "data/records/radiostreammodel.h"
#include "data/store/equsermodel.h"
#include "data/store/favoritelocalmodel.h"
#include "data/store/historymodel.h"
#include "data/store/radiouseritemmodel.h"
#include "data/store/savedeqmodel.h"
#include "data/store/searchhistorymodel.h"
#include "data/store/selectedstreammodel.h"
#include "data/store/streamlocalmodel.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// updated is 3600 seconds after created, so the two fields can be told apart after a conversion.
const QDateTime created = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
const QDateTime updated = QDateTime::fromSecsSinceEpoch(1700003600, Qt::UTC);

// Builds a network stream whose url is a fixed prefix plus the id. Only id "s1" is marked default,
// so of the three streams in favoriteFromStation only the first is.
RadioStreamPtr makeStream(const QString &id, const QString &stationId, qint64 bitrate)
{
    RadioStreamModel::Fields fields;
    fields.id = id;
    fields.created_at = created;
    fields.updated_at = updated;
    fields.stationId = stationId;
    fields.bitrate = bitrate;
    fields.url = QStringLiteral("https://radio.example/") + id;
    fields.is_active = true;
    fields.is_default = id == QLatin1String("s1");
    fields.type = QStringLiteral("mp3");
    return RadioStreamModel::create(fields);
}

// Inclusive check for times stamped during a call. A failing QVERIFY returns only from this
// helper, so the calling test goes on.
void verifyBetween(const QDateTime &value, const QDateTime &before, const QDateTime &after)
{
    QVERIFY(value.isValid());
    QVERIFY(before <= value && value <= after);
}

} // namespace

class DataStoreRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void gainsAreTwelveBands_data();
    void gainsAreTwelveBands();
    void writingGainsTouchesOnlyTheBands();
    void constructorsStampIdsAndDates();
    void constructorsTakeTheirArgumentsInOrder();
    void streamRecordsCompareByIds_data();
    void streamRecordsCompareByIds();
    void presetHashFollowsUidAndTimestamp();
    void favoriteFromStation();
    void favoriteFromStationWithoutOptionalValues();
    void stationFromFavorite();
    void stationFromEmptyFavorite();
    void stationFromUserStation_data();
    void stationFromUserStation();
};

// Gains are always 12 bands: extra values are dropped and missing ones become 0. For example, five
// given values are followed by seven zeros, and no values give twelve zeros.
void DataStoreRecordsTest::gainsAreTwelveBands_data()
{
    QTest::addColumn<QList<float>>("given");
    QTest::addColumn<QList<float>>("expected");

    const QList<float> twelve{-15, -12, -9, -6, -3, 0, 1.5f, 3, 6, 9, 12, 15};
    QTest::newRow("twelve") << twelve << twelve;
    QTest::newRow("fourteen: extra ones dropped") << twelve + QList<float>{7, 8} << twelve;
    QTest::newRow("five: missing bands are 0")
        << QList<float>{1, 2, 3, 4, 5} << QList<float>{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("none") << QList<float>{} << QList<float>(12, 0.0f);
}

void DataStoreRecordsTest::gainsAreTwelveBands()
{
    QFETCH(QList<float>, given);
    QFETCH(QList<float>, expected);
    EQUserModel preset(QStringLiteral("Mine"), 0, given);
    QCOMPARE(preset.gains(), expected);
    // q12 must match the last band, index 11.
    QCOMPARE(preset.q12(), expected[11]);
}

// setQ(5, nullopt) zeroes index 4, so band numbers are 1-based and an absent value is stored as 0.
// setGains must replace the bands only, leaving uid, name, sort and timestamp as they were.
void DataStoreRecordsTest::writingGainsTouchesOnlyTheBands()
{
    EQUserModel preset(QStringLiteral("Mine"), 3, QList<float>(12, 2.0f));
    const auto uid = preset.uid();
    const auto timestamp = preset.timestamp();
    preset.setQ(5, std::nullopt);
    QCOMPARE(preset.gains(), (QList<float>{2, 2, 2, 2, 0, 2, 2, 2, 2, 2, 2, 2}));

    const QList<float> fresh{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    preset.setGains(fresh);
    QCOMPARE(preset.gains(), fresh);
    QCOMPARE(preset.q5(), 5.0f);
    QCOMPARE(preset.uid(), uid);
    QCOMPARE(preset.name(), QStringLiteral("Mine"));
    QCOMPARE(preset.sort(), 3);
    QCOMPARE(preset.timestamp(), timestamp);
}

// Records are stamped when constructed. uids must be uppercase canonical UUIDs and unique across
// types. Timestamps must lie between before and after and must not decrease from one record to the
// next. Search text is kept untrimmed, optional URLs start absent, and a new record has no model
// context.
void DataStoreRecordsTest::constructorsStampIdsAndDates()
{
    static const QRegularExpression canonicalUuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EQUserModel firstPreset(QStringLiteral("a"), 0, {});
    EQUserModel secondPreset(QStringLiteral("b"), 0, {});
    SavedEQModel firstChoice(QStringLiteral("key"), QStringLiteral("preset"));
    SavedEQModel secondChoice(QStringLiteral("key"), QStringLiteral("preset"));
    HistoryModel firstTrack(QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("t"), std::nullopt,
                            std::nullopt);
    HistoryModel secondTrack(QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("t"), std::nullopt,
                             std::nullopt);
    SearchHistoryModel search(QStringLiteral("  spaced  "));
    const QDateTime after = QDateTime::currentDateTimeUtc();

    const QStringList uids{*firstPreset.uid(),  *secondPreset.uid(), *firstChoice.uid(),
                           *secondChoice.uid(), *firstTrack.uid(),   *secondTrack.uid()};
    for (const QString &uid : uids)
        QVERIFY2(canonicalUuid.match(uid).hasMatch(), qPrintable(uid));
    QCOMPARE(QSet<QString>(uids.cbegin(), uids.cend()).size(), uids.size());

    verifyBetween(*firstPreset.timestamp(), before, after);
    QVERIFY(*firstPreset.timestamp() <= *secondPreset.timestamp());
    verifyBetween(*firstTrack.createdAt(), before, after);
    QVERIFY(*firstTrack.createdAt() <= *secondTrack.createdAt());
    verifyBetween(*search.modificationDate(), before, after);
    QCOMPARE(search.text(), QStringLiteral("  spaced  "));
    QVERIFY(!firstTrack.track_view_url().has_value());
    QVERIFY(!firstTrack.modelContext());
}

// Pins constructor argument order: SelectedStreamModel takes station then stream, and SavedEQModel
// takes idEQ then pressetId. HistoryModel takes radioName, artist, track, track_view_url and
// artwork_url. radioName is read through the values map by property name.
void DataStoreRecordsTest::constructorsTakeTheirArgumentsInOrder()
{
    const SelectedStreamModel selected(QStringLiteral("a"), QStringLiteral("b"));
    QCOMPARE(selected.idStation(), QStringLiteral("a"));
    QCOMPARE(selected.idStream(), QStringLiteral("b"));

    const SavedEQModel choice(std::nullopt, QStringLiteral("flat"));
    QVERIFY(!choice.idEQ().has_value());
    QCOMPARE(choice.pressetId(), QStringLiteral("flat"));

    const HistoryModel track(QStringLiteral("radio"), QStringLiteral("artist"), QStringLiteral("track"),
                             QStringLiteral("https://music.example/t"),
                             QStringLiteral("https://art.example/a.jpg"));
    QCOMPARE(track.values().value(QStringLiteral("radioName")), QVariant(QStringLiteral("radio")));
    QCOMPARE(track.artist(), QStringLiteral("artist"));
    QCOMPARE(track.track(), QStringLiteral("track"));
    QCOMPARE(track.track_view_url(), QStringLiteral("https://music.example/t"));
    QCOMPARE(track.artwork_url(), QStringLiteral("https://art.example/a.jpg"));
}

// An absent id and an empty id are different, so only "both absent" compares equal among the
// absent cases.
void DataStoreRecordsTest::streamRecordsCompareByIds_data()
{
    QTest::addColumn<std::optional<QString>>("left");
    QTest::addColumn<std::optional<QString>>("right");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same ids") << std::optional<QString>("x") << std::optional<QString>("x") << true;
    QTest::newRow("different ids") << std::optional<QString>("x") << std::optional<QString>("y") << false;
    QTest::newRow("both absent") << std::optional<QString>() << std::optional<QString>() << true;
    QTest::newRow("one absent") << std::optional<QString>() << std::optional<QString>("") << false;
}

// Equality must depend on ids alone. Differing url and bitrate, and an owner on one side only,
// must not change the result. Records that compare equal must also hash equal.
void DataStoreRecordsTest::streamRecordsCompareByIds()
{
    QFETCH(std::optional<QString>, left);
    QFETCH(std::optional<QString>, right);
    QFETCH(bool, equal);
    const auto first = std::make_shared<StreamLocalModel>();
    const auto second = std::make_shared<StreamLocalModel>();
    first->setIds(left);
    second->setIds(right);
    // Other values and owners play no part.
    first->setUrl(QStringLiteral("http://a"));
    second->setBitrate(320);
    const auto owner = std::make_shared<FavoriteLocalModel>();
    owner->appendStream(first);
    QCOMPARE(*first == *second, equal);
    if (equal)
        QCOMPARE(qHash(*first), qHash(*second));
}

// The hash follows only uid and timestamp. Name, sort and gains differ, yet the hashes match once
// both are copied. Clearing the timestamp makes them differ again.
void DataStoreRecordsTest::presetHashFollowsUidAndTimestamp()
{
    EQUserModel first(QStringLiteral("a"), 0, {});
    EQUserModel second(QStringLiteral("b"), 1, QList<float>(12, 3.0f));
    QVERIFY(qHash(first) != qHash(second));
    second.setUid(first.uid());
    second.setTimestamp(first.timestamp());
    QCOMPARE(qHash(first), qHash(second));
    second.setTimestamp(std::nullopt);
    QVERIFY(qHash(first) != qHash(second));
}

// Converting a station copies its values field by field. Streams keep their order, each stream is
// owned by the new favourite, and each keeps its own stationId, even "other" or empty.
// typemetadata has no station source and stays absent. The favourite is not attached to any
// context.
void DataStoreRecordsTest::favoriteFromStation()
{
    RadioItemModel::Fields fields;
    fields.is_active = true;
    fields.created_at = created;
    fields.updated_at = updated;
    fields.id = QStringLiteral("station-1");
    fields.image_is_local = false;
    fields.country_name = QStringLiteral("Deutschland");
    fields.name = QStringLiteral("Jazz FM");
    fields.code = QStringLiteral("jazzfm");
    fields.country = QStringLiteral("de");
    fields.country_image = QStringLiteral("de.png");
    fields.streams = {makeStream("s1", "station-1", 128), makeStream("s2", "other", 64),
                      makeStream("s3", "", 320)};
    fields.order = 4;
    fields.modificationdate = updated;
    fields.isremoved = true;
    fields.createdByUser = true;
    fields.metadata = QStringLiteral("https://meta.example/now");
    fields.regex = QStringLiteral("(.*)");
    const RadioItemModel station(fields);

    const FavoriteLocalModelPtr favorite = FavoriteLocalModel::fromStation(station);
    QVERIFY(!favorite->modelContext());
    QCOMPARE(favorite->ids(), QStringLiteral("station-1"));
    QCOMPARE(favorite->is_active(), true);
    QCOMPARE(favorite->image_is_local(), false);
    QCOMPARE(favorite->created_at(), created);
    QCOMPARE(favorite->updated_at(), updated);
    QCOMPARE(favorite->country_name(), QStringLiteral("Deutschland"));
    QCOMPARE(favorite->name(), QStringLiteral("Jazz FM"));
    QCOMPARE(favorite->code(), QStringLiteral("jazzfm"));
    QCOMPARE(favorite->country(), QStringLiteral("de"));
    QCOMPARE(favorite->country_image(), QStringLiteral("de.png"));
    QCOMPARE(favorite->order(), 4);
    QCOMPARE(favorite->modificationdate(), updated);
    QCOMPARE(favorite->metadata(), QStringLiteral("https://meta.example/now"));
    QCOMPARE(favorite->regex(), QStringLiteral("(.*)"));
    QVERIFY(!favorite->typemetadata().has_value());

    QVERIFY(favorite->streams().has_value());
    const QList<StreamLocalModelPtr> streams = *favorite->streams();
    QCOMPARE(streams.size(), 3);
    const QStringList stationIds{"station-1", "other", ""};
    for (int index = 0; index < streams.size(); ++index) {
        const RadioStreamModel &source = *fields.streams[index];
        QCOMPARE(streams[index]->ids(), source.id());
        QCOMPARE(streams[index]->favorite(), favorite);
        QCOMPARE(streams[index]->stationId(), stationIds[index]);
        QCOMPARE(streams[index]->bitrate(), source.bitrate());
        QCOMPARE(streams[index]->url(), source.url());
        QCOMPARE(streams[index]->is_default(), source.is_default());
        QCOMPARE(streams[index]->type(), QStringLiteral("mp3"));
        QCOMPARE(streams[index]->created_at(), created);
    }

    // And back: a stored favourite becomes the same station, streams in order.
    const RadioItemPtr back = RadioItemModel::fromFavorite(*favorite);
    QCOMPARE(back->id(), station.id());
    QCOMPARE(back->order(), 4);
    QCOMPARE(back->streams().size(), 3);
    QCOMPARE(back->streams()[1]->id(), QStringLiteral("s2"));
    QCOMPARE(back->streams()[1]->stationId(), QStringLiteral("other"));
    QVERIFY(!back->modificationdate().has_value());
    QVERIFY(!back->isremoved().has_value());
    QVERIFY(!back->createdByUser());
}

// A station with only id and created_at gives a favourite with an empty but present stream list,
// and all other optional values absent.
void DataStoreRecordsTest::favoriteFromStationWithoutOptionalValues()
{
    RadioItemModel::Fields fields;
    fields.created_at = created;
    fields.id = QStringLiteral("bare");
    const FavoriteLocalModelPtr favorite = FavoriteLocalModel::fromStation(RadioItemModel(fields));
    QCOMPARE(favorite->streams(), QList<StreamLocalModelPtr>{});
    QVERIFY(!favorite->updated_at().has_value());
    QVERIFY(!favorite->country_name().has_value());
    QVERIFY(!favorite->order().has_value());
    QVERIFY(!favorite->modificationdate().has_value());
    QVERIFY(!favorite->metadata().has_value());
    QVERIFY(!favorite->regex().has_value());
    QVERIFY(!favorite->typemetadata().has_value());

    // A stream converted with a null owner has no favourite.
    const StreamLocalModelPtr loose = StreamLocalModel::fromStream(*makeStream("s9", "bare", 0), nullptr);
    QVERIFY(!loose->favorite());
}

// A stream with only ids and bitrate converts to empty strings and false flags. Its created_at and
// updated_at are set to the current time. The station keeps the favourite's dates but drops
// modificationdate.
void DataStoreRecordsTest::stationFromFavorite()
{
    const auto stored = std::make_shared<FavoriteLocalModel>();
    FavoriteLocalModel &favorite = *stored;
    favorite.setIds(QStringLiteral("f"));
    favorite.setIs_active(true);
    favorite.setImage_is_local(true);
    favorite.setCreated_at(created);
    favorite.setUpdated_at(updated);
    favorite.setModificationdate(updated);
    favorite.setTypemetadata(QStringLiteral("hls"));
    auto partial = std::make_shared<StreamLocalModel>();
    partial->setIds(QStringLiteral("p"));
    partial->setBitrate(96);
    favorite.setStreams(QList<StreamLocalModelPtr>{partial});

    const QDateTime before = QDateTime::currentDateTimeUtc();
    const RadioItemPtr station = RadioItemModel::fromFavorite(favorite);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(station->id(), QStringLiteral("f"));
    QVERIFY(station->is_active());
    QVERIFY(station->image_is_local());
    QCOMPARE(station->created_at(), created);
    QCOMPARE(station->updated_at(), updated);
    QVERIFY(!station->modificationdate().has_value());
    QCOMPARE(station->streams().size(), 1);

    const RadioStreamModel &stream = *station->streams()[0];
    QCOMPARE(stream.id(), QStringLiteral("p"));
    QCOMPARE(stream.bitrate(), 96);
    QCOMPARE(stream.stationId(), QString());
    QCOMPARE(stream.url(), QString());
    QCOMPARE(stream.type(), QString());
    QVERIFY(!stream.is_active());
    QVERIFY(!stream.is_default());
    verifyBetween(stream.created_at(), before, after);
    verifyBetween(stream.updated_at(), before, after);
}

// A default favourite becomes a station with empty strings, false flags, no streams and absent
// order and metadata. created_at and updated_at are both filled with the current time.
void DataStoreRecordsTest::stationFromEmptyFavorite()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const RadioItemPtr station = RadioItemModel::fromFavorite(FavoriteLocalModel());
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(station->id(), QString());
    QCOMPARE(station->name(), QString());
    QCOMPARE(station->code(), QString());
    QCOMPARE(station->country(), QString());
    QCOMPARE(station->country_image(), QString());
    QCOMPARE(station->country_name(), QString()); // present, empty
    QVERIFY(!station->is_active());
    QVERIFY(!station->image_is_local());
    QVERIFY(station->streams().isEmpty());
    QVERIFY(!station->order().has_value());
    QVERIFY(!station->metadata().has_value());
    verifyBetween(station->created_at(), before, after);
    QVERIFY(station->updated_at().has_value());
    verifyBetween(*station->updated_at(), before, after);
}

// Only an absent stream address gives no stream. An empty string still makes one.
void DataStoreRecordsTest::stationFromUserStation_data()
{
    QTest::addColumn<std::optional<QString>>("address");
    QTest::addColumn<int>("streamCount");
    QTest::newRow("no address: no stream") << std::optional<QString>() << 0;
    QTest::newRow("empty address: one stream") << std::optional<QString>("") << 1;
    QTest::newRow("address: one stream") << std::optional<QString>("https://own.example/live") << 1;
}

// A user station becomes an active, local-image station marked createdByUser, with empty code and
// country_name. updated_at is set to now, and syncDate does not become modificationdate. Its
// single stream reuses the station id as both id and stationId. It is active and default, has
// bitrate 0, and takes the station's created_at.
void DataStoreRecordsTest::stationFromUserStation()
{
    QFETCH(std::optional<QString>, address);
    QFETCH(int, streamCount);
    RadioUserItemModel own;
    own.setIds(QStringLiteral("own-1"));
    own.setName(QStringLiteral("My radio"));
    own.setStream(address);
    own.setCreated_at(created);
    own.setOrder(2);
    own.setSyncDate(updated);

    const QDateTime before = QDateTime::currentDateTimeUtc();
    const RadioItemPtr station = RadioItemModel::fromUserStation(own);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(station->id(), QStringLiteral("own-1"));
    QCOMPARE(station->name(), QStringLiteral("My radio"));
    QVERIFY(station->is_active());
    QVERIFY(station->image_is_local());
    QVERIFY(station->createdByUser());
    QCOMPARE(station->code(), QString());
    QCOMPARE(station->country_name(), QString());
    QCOMPARE(station->order(), 2);
    QCOMPARE(station->created_at(), created);
    verifyBetween(*station->updated_at(), before, after);
    QVERIFY(!station->modificationdate().has_value());
    QCOMPARE(station->streams().size(), streamCount);
    if (streamCount == 0)
        return;
    const RadioStreamModel &stream = *station->streams()[0];
    QCOMPARE(stream.id(), QStringLiteral("own-1"));
    QCOMPARE(stream.stationId(), QStringLiteral("own-1"));
    QCOMPARE(stream.url(), *address);
    QCOMPARE(stream.bitrate(), 0);
    QVERIFY(stream.is_active());
    QVERIFY(stream.is_default());
    QCOMPARE(stream.type(), QString());
    QCOMPARE(stream.created_at(), created);
}

QTEST_GUILESS_MAIN(DataStoreRecordsTest)
#include "tst_datastorerecords.moc"
