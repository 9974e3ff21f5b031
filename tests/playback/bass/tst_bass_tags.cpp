/*
 * Table-driven tests of the tag helpers. BassTags turns a station's metadata string and EXTINF
 * lines into one title, splits that title into artist and track, and tells HLS addresses from
 * their URL. TypeMetadata::forStation picks the side channel for custom metadata.
 * MetadataManager::fetch answers on a later event-loop turn, and cutAtStationName trims a station
 * suffix. Each test pairs a _data slot holding the rows with a slot that fetches one row and
 * compares a single call's result.
 */
#include "playback/engines/bass/basstags.h"
#include "playback/metadata/metadatamanager.h"

#include <QSignalSpy>
#include <QTest>

using Type = MetadataManager::TypeMetadata;
using Kind = Type::Kind;

// Both types travel through QTest columns and QCOMPARE.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Kind)

class BassTagsTest : public QObject
{
    Q_OBJECT

private slots:
    void streamTitle_data();
    void streamTitle();
    void reportedTitle_data();
    void reportedTitle();
    void hlsDetection_data();
    void hlsDetection();
    void sideChannelChoice_data();
    void sideChannelChoice();
    void fetchAnswersLaterWithNothingAndCutsNothing();
};

void BassTagsTest::streamTitle_data()
{
    QTest::addColumn<QString>("meta");
    QTest::addColumn<QStringList>("extinf");
    QTest::addColumn<QString>("title");

    QTest::newRow("meta") << "StreamTitle='Artist - Song';StreamUrl='';" << QStringList() << "Artist - Song";
    QTest::newRow("meta empty value") << "StreamTitle='';" << QStringList() << "";
    // Quotes inside the value are kept; the whole Rock'n'Roll comes back.
    QTest::newRow("meta quote inside value")
        << "StreamTitle='Rock'n'Roll';" << QStringList() << "Rock'n'Roll";
    // Without the closing quote and semicolon, nothing is taken.
    QTest::newRow("meta without closing") << "StreamTitle='Artist - Song" << QStringList() << "";
    QTest::newRow("meta other key") << "StreamUrl='x';" << QStringList() << "";
    QTest::newRow("nothing") << "" << QStringList() << "";
    // With both attributes the title is artist, hyphen, title with no spaces, in either attribute
    // order.
    QTest::newRow("extinf title and artist")
        << "" << QStringList{R"(10.0,title="Song",artist="Band")"} << "Band-Song";
    QTest::newRow("extinf text escape removed")
        << "" << QStringList{R"(10.0,artist="Band" title="text=\Song")"} << "Band-Song";
    QTest::newRow("extinf plain info") << "" << QStringList{"10.0,Some Text"} << "Some Text";
    // A title attribute alone is not read as attributes: the whole info after the comma becomes
    // the title.
    QTest::newRow("extinf only title attribute")
        << "" << QStringList{R"(10.0,title="Song")"} << R"(title="Song")";
    QTest::newRow("extinf info keeps further commas") << "" << QStringList{"10.0,A, B"} << "A, B";
    QTest::newRow("extinf no info") << "" << QStringList{"10.0,"} << "";
    QTest::newRow("extinf no comma") << "" << QStringList{"10.0"} << "";
    // Leading commas before the duration are skipped.
    QTest::newRow("extinf leading commas skipped") << "" << QStringList{",,10.0,Info"} << "Info";
    // EXTINF info wins over the metadata string, but an EXTINF with empty info leaves the metadata
    // title in place.
    QTest::newRow("extinf overrides meta")
        << "StreamTitle='Meta - Song';" << QStringList{"10.0,Hls Info"} << "Hls Info";
    QTest::newRow("extinf without info keeps meta")
        << "StreamTitle='Meta - Song';" << QStringList{"10.0,"} << "Meta - Song";
    // The last line with info decides; a later line with empty info does not clear it.
    QTest::newRow("last extinf with info wins")
        << "" << QStringList{"10.0,First", "10.0,Second", "10.0,"} << "Second";
}

void BassTagsTest::streamTitle()
{
    QFETCH(QString, meta);
    QFETCH(QStringList, extinf);
    QFETCH(QString, title);
    QCOMPARE(BassTags::streamTitle(BassStreamTags{meta, extinf}), title);
}

void BassTagsTest::reportedTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<std::optional<QString>>("artist");
    QTest::addColumn<std::optional<QString>>("track");

    const std::optional<QString> none;
    // Splits at hyphens without trimming; with more than two pieces only the first and the last
    // are kept, so A-B-C gives A and C.
    QTest::newRow("spaced hyphen kept untrimmed")
        << "Artist - Song" << std::optional<QString>("Artist ") << std::optional<QString>(" Song");
    QTest::newRow("pieces in between dropped")
        << "A-B-C" << std::optional<QString>("A") << std::optional<QString>("C");
    // Without a hyphen the whole title is the artist and the track stays unset; an empty title
    // gives an empty artist.
    QTest::newRow("no hyphen is artist alone") << "Jazz FM" << std::optional<QString>("Jazz FM") << none;
    QTest::newRow("empty title") << "" << std::optional<QString>("") << none;
    // The station part after the bar is cut before the split.
    QTest::newRow("station part cut") << "Artist - Title | Station" << std::optional<QString>("Artist ")
                                      << std::optional<QString>(" Title");
    // Percent escapes are decoded as UTF-8, while a percent sign that forms no escape stays as it
    // is.
    QTest::newRow("percent escapes decoded")
        << "Bj%C3%B6rk-J%C3%B3ga" << std::optional<QString>("Björk") << std::optional<QString>("Jóga");
    QTest::newRow("literal percent kept")
        << "Radio-100% Love" << std::optional<QString>("Radio") << std::optional<QString>("100% Love");
}

void BassTagsTest::reportedTitle()
{
    QFETCH(QString, title);
    QFETCH(std::optional<QString>, artist);
    QFETCH(std::optional<QString>, track);
    const TrackTitle reported = BassTags::reportedTitle(title);
    QCOMPARE(reported.artist, artist);
    QCOMPARE(reported.track, track);
}

void BassTagsTest::hlsDetection_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isHLS");

    // .m3u8 is matched in any case and a query after it is ignored; live and hls count only as
    // whole path folders, and .m3u does not count.
    QTest::newRow("m3u8 upper case") << "http://127.0.0.1/radio/STREAM.M3U8" << true;
    QTest::newRow("live folder") << "http://127.0.0.1/live/stream.mp3" << true;
    QTest::newRow("hls folder") << "http://127.0.0.1/hls/radio" << true;
    QTest::newRow("master playlist with query") << "http://127.0.0.1/a/master.m3u8?token=1" << true;
    QTest::newRow("index playlist") << "http://127.0.0.1/a/index.m3u8?x" << true;
    QTest::newRow("plain mp3") << "http://127.0.0.1:8000/stream.mp3" << false;
    QTest::newRow("livestream is not a folder") << "http://127.0.0.1/livestream" << false;
    QTest::newRow("m3u playlist") << "http://127.0.0.1/listen.m3u" << false;
}

void BassTagsTest::hlsDetection()
{
    QFETCH(QString, url);
    QFETCH(bool, isHLS);
    QCOMPARE(BassTags::isHLSStream(QUrl(url)), isHLS);
}

void BassTagsTest::sideChannelChoice_data()
{
    QTest::addColumn<bool>("hasMetadata");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isHLS");
    QTest::addColumn<Kind>("kind");

    // Without custom metadata the kind is none, HLS or not. Only lower-case http and https
    // prefixes pick http, and wss is picked even on HLS. On HLS any other scheme gives hls with
    // the URL as its playlist, while ws on a plain stream gives none.
    QTest::newRow("no metadata") << false << "" << true << Kind::none;
    QTest::newRow("http") << true << "http://127.0.0.1/now" << false << Kind::http;
    QTest::newRow("https") << true << "https://127.0.0.1/now" << true << Kind::http;
    QTest::newRow("wss even on hls") << true << "wss://127.0.0.1/ws|hello" << true << Kind::wss;
    QTest::newRow("ftp on hls") << true << "ftp://127.0.0.1/x" << true << Kind::hls;
    QTest::newRow("ws on hls") << true << "ws://127.0.0.1/x" << true << Kind::hls;
    QTest::newRow("ws on regular") << true << "ws://127.0.0.1/x" << false << Kind::none;
    QTest::newRow("upper-case HTTP is no prefix") << true << "HTTP://127.0.0.1/x" << false << Kind::none;
}

void BassTagsTest::sideChannelChoice()
{
    QFETCH(bool, hasMetadata);
    QFETCH(QString, url);
    QFETCH(bool, isHLS);
    QFETCH(Kind, kind);

    std::optional<MetadataManager::CustomMetadata> metadata;
    if (hasMetadata)
        metadata = MetadataManager::CustomMetadata{url, QStringLiteral("(.*)")};
    const Type type = Type::forStation(metadata, isHLS);
    QCOMPARE(type.kind(), kind);
    // The playlist is checked only for hls, and the metadata only for http and wss.
    if (kind == Kind::hls)
        QCOMPARE(type.playlist(), std::optional<QUrl>(QUrl(url)));
    if (kind == Kind::http || kind == Kind::wss)
        QCOMPARE(type.metadata(), metadata);
}

void BassTagsTest::fetchAnswersLaterWithNothingAndCutsNothing()
{
    MetadataManager manager;
    const auto http = Type::http({QStringLiteral("http://127.0.0.1:9/now"), QStringLiteral("(.*)")});
    bool answered = false;
    // Starts as a non-null value, so a nullopt answer shows that the callback really set it.
    std::optional<QString> answer = QStringLiteral("unset");
    manager.fetch(http, this, [&](std::optional<QString> text) {
        answered = true;
        answer = text;
    });
    // fetch must not call back before it returns, and typeMetadata must already hold the requested
    // type.
    QVERIFY2(!answered, "the answer comes on a later turn of the main loop");
    QCOMPARE(manager.typeMetadata(), http);
    QTRY_VERIFY(answered);
    QCOMPARE(answer, std::nullopt);

    // A context that is gone by the time of the answer gets no call.
    auto *context = new QObject;
    // The context is deleted right after fetch, and 50 ms of event loop gives the answer time to
    // arrive; the answer must not reach the callback.
    bool calledGone = false;
    manager.fetch(Type::none(), context, [&](std::optional<QString>) { calledGone = true; });
    delete context;
    QTest::qWait(50);
    QVERIFY(!calledGone);

    // Cuts at the bar and its spaces, keeping the text before them; a bare bar with nothing around
    // it comes back unchanged.
    QCOMPARE(MetadataManager::cutAtStationName(QStringLiteral("Artist - Title | Station")),
             QStringLiteral("Artist - Title"));
    QCOMPARE(MetadataManager::cutAtStationName(QStringLiteral(" | ")), QStringLiteral(" | "));
}

QTEST_GUILESS_MAIN(BassTagsTest)
#include "tst_bass_tags.moc"
