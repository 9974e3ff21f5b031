// The rules of the large player: the play control by state and its action (shared with the mini
// player), the track lines per size, the copy texts and tip, the artwork address by cover quality
// and its fallbacks, the preview video, and the Apple Music and Last.fm buttons.

#include "app/views/models/playerfacade.h"
#include "app/views/models/tips.h"
#include "app/views/models/viewclock.h"
#include "app/views/registerviews.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/util/openurl.h"
#include "platform/keychain/keychain.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "services/lastfm/lastfmmanager.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/fakeplayerforeverytype.h"
#include "tests/support/stationfixtures.h"
#include "tests/support/testenvironment.h"
#include "ui/player/models/largeartworkmodel.h"
#include "ui/player/models/largeplayermodel.h"
#include "ui/player/models/trackbuttonsmodel.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using Playback::PlayState;
using TestSupport::makeStation;
using TestSupport::settle;
using Quality = RadioUserDefaults::AlbumCoverQuality;

namespace {

// The track record that the fake backend serves for /am/ru/track. playTrack serves it only when
// artwork or trackView is non-empty, so a default-constructed Record leaves the 404 route from
// init in place.
struct Record
{
    // Goes into artwork_url100. The cover tests pass addresses with or without a {w}x{h} token,
    // and LargeArtworkModel turns them into coverUrl.
    QString artwork;
    QString trackView;
    // The preview video address. previewVideoOnlyWhereAllowed is the only test that sets it; every
    // other call passes an empty value.
    QString video;
};

// Builds one compact JSON record. The colour, preview and genre fields are empty strings, and
// album, id 7, "Artist" and "Title" are fixed whatever playTrack was given. Only the artwork,
// track view and video fields vary.
QByteArray recordJson(const Record &record)
{
    QJsonObject object{{"text_color1", ""}, {"text_color2", ""}, {"text_color3", ""}, {"text_color4", ""},
                       {"bg_color", ""}, {"collection_name", "Album"}, {"track_id", 7}, {"preview_url", ""},
                       {"track_view_url", record.trackView}, {"artwork_url100", record.artwork},
                       {"artist_name", "Artist"}, {"primary_genre_name", ""}, {"track_name", "Title"}};
    // The "no video" data row passes an empty string, so its record carries no video_preview_url
    // key at all rather than an empty one.
    if (!record.video.isEmpty())
        object.insert("video_preview_url", record.video);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Tests the large player's models against a real PlayerManager driven by a fake engine. The two
// fake HTTP servers and the fake player live for the whole run. init builds a fresh manager, store
// and settings for each test, and cleanup tears them down.
class PlayerScreenTest : public QObject
{
    Q_OBJECT

private slots:
    // Sets up the process-wide environment once, before init builds anything that reads it.
    void initTestCase();
    void init();
    void cleanup();

    void trackLinesPerSize_data();
    void trackLinesPerSize();
    void copyTexts_data();
    void copyTexts();
    void playControlFollowsTheState_data();
    void playControlFollowsTheState();
    void playActionTogglesOrMakesTheSavedStationCurrent();
    void copyTipWantsAnArtistAndAnOpenTip();
    void coverAddressByQualityAndFallbacks_data();
    void coverAddressByQualityAndFallbacks();
    void coverShimmersUntilItsImageArrives();
    void coverFadesInOverASecondOnTheViewsClock();
    void coverOnScreenFadesInAfterItLoads();
    void previewVideoOnlyWhereAllowed_data();
    void previewVideoOnlyWhereAllowed();
    void appleMusicOpensOnlyWebAddresses_data();
    void appleMusicOpensOnlyWebAddresses();
    void lastFmButtonByLinkTrackAndSetting();
    void lastFmScrobblesOnceAtATime();

private:
    void report(PlayState state);
    void playTrack(const QString &artist, const QString &track, const Record &record = {});
    RadioUserDefaults *settings() { return m_settings.get(); }

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::FakeHttpServer m_backend;
    TestSupport::FakeHttpServer m_lastFmServer;
    std::shared_ptr<QStringList> m_log = std::make_shared<QStringList>();
    FakePlayer *m_engine = nullptr;
    QTemporaryDir m_dir;
    int m_files = 0;
    QList<QUrl> m_opened;

    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<PlayerManager> m_player;
    std::unique_ptr<UserDefaultsStore> m_store;
    std::unique_ptr<RadioUserDefaults> m_settings;
};

void PlayerScreenTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_backend.listen());
    QVERIFY(m_lastFmServer.listen());
    // Set before init creates any PlayerManager, so the track lookups answered by the /am/ru/track
    // route on m_backend reach this server.
    qputenv("PELLARIN_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
    // The returned fake logs its calls into m_log as entries such as "cb.play" and "cb.stop",
    // which the play action test counts.
    m_engine = TestSupport::installFakePlayerForEveryType(m_log);
    // Opening an address only records it in m_opened, so the Apple Music test can check what would
    // have been opened.
    setURLOpener([this](const QUrl &url) { m_opened.append(url); });
    registerPellarinViews(); // the texts
}

void PlayerScreenTest::init()
{
    // Registered anew before every test, so a track record served by playTrack in one test does
    // not answer the next one; lookups fail with 404 until a test serves a record.
    m_backend.on("GET", QStringLiteral("/am/ru/track"), TestSupport::FakeResponse::empty(404));
    m_remote = std::make_unique<MediaRemote>(QStringLiteral("player-screen-test"));
    // The second dependency answers any call with twelve zeros, whatever its arguments.
    m_player = std::make_unique<PlayerManager>(
        PlayerManager::Dependencies{m_remote.get(), [](auto &&...) { return QList<float>(12, 0); }});
    // The shared counter gives every test its own file, for example defaults-1.json then
    // defaults-2.json, so settings always start from an empty store; the tips files use the same
    // counter.
    m_store = std::make_unique<UserDefaultsStore>(m_dir.filePath(QStringLiteral("defaults-%1.json").arg(++m_files)));
    m_settings = std::make_unique<RadioUserDefaults>(*m_store);
    m_opened.clear();
    // Events from building the manager are processed first, and the log is cleared afterwards, so
    // calls made during setup never count toward a test's "cb.play" or "cb.stop".
    settle();
    m_log->clear();
}

// Teardown runs in reverse of dependency: the manager holds a raw pointer to m_remote and the
// settings hold a reference to *m_store, so each object goes before the one it uses. settle then
// processes what the deletions queued.
void PlayerScreenTest::cleanup()
{
    m_player.reset();
    m_settings.reset();
    m_store.reset();
    m_remote.reset();
    settle();
}

// Simulates the engine reporting a state; settle lets the queued signals reach the models before
// the test reads them.
void PlayerScreenTest::report(PlayState state)
{
    m_player->playerStateDidChange(state);
    settle();
}

// Plays one track through the manager the way real metadata would arrive. When a record is served,
// it waits up to ten seconds for the manager to fetch it.
void PlayerScreenTest::playTrack(const QString &artist, const QString &track, const Record &record)
{
    // A record with only a video address is not served, so the video test also gives an artwork
    // address.
    if (!record.artwork.isEmpty() || !record.trackView.isEmpty())
        m_backend.on("GET", QStringLiteral("/am/ru/track"), TestSupport::FakeResponse::json(recordJson(record)));
    // Keeps any station already current and otherwise makes "current", so the metadata has a
    // station to belong to.
    if (!m_player->station())
        m_player->setStation(makeStation(QStringLiteral("current"), QStringLiteral("Current FM")));
    settle();
    m_player->playerMetadataDidChange(artist, track);
    settle();
    // Without a served record the lookup gets the 404 and artworkData never gets a value, so there
    // is nothing to wait for.
    if (!record.artwork.isEmpty() || !record.trackView.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(m_player->artworkData().has_value(), 10000);
}

// Each row gives the artist and track reported, the two lines of the large player, and the single
// line of the small one.
void PlayerScreenTest::trackLinesPerSize_data()
{
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("track");
    QTest::addColumn<QStringList>("large");
    QTest::addColumn<QString>("small");

    QTest::newRow("both") << "Artist"
                          << "Track" << QStringList{"Artist", "Track"} << "Artist - Track";
    // Blank lines keep the large block two lines high; the small line is simply empty.
    QTest::newRow("neither") << ""
                             << "" << QStringList{" ", " "} << "";
    // The missing artist becomes a single space in the large block, but the small line is just the
    // track, with no separator; copyTexts keeps the separator.
    QTest::newRow("track alone") << ""
                                 << "Track" << QStringList{" ", "Track"} << "Track";
    QTest::newRow("artist alone") << "Artist"
                                  << "" << QStringList{"Artist", " "} << "Artist";
}

// Checks the line texts and then the size switch on the same model.
void PlayerScreenTest::trackLinesPerSize()
{
    QFETCH(QString, artist);
    QFETCH(QString, track);
    QFETCH(QStringList, large);
    QFETCH(QString, small);

    // The arguments are player, settings, tips and clipboard callback; here there are no tips and
    // no clipboard.
    LargePlayerModel model({m_player.get(), settings(), nullptr, {}});
    playTrack(artist, track);
    QCOMPARE((QStringList{model.artistLine(), model.trackLine()}), large);
    QCOMPARE(model.singleLine(), small);

    // Each of the two switches must emit sizeChanged once, so the spy expects exactly two signals.
    // The symbol is 40 points when small and 60 when large.
    QSignalSpy sizeChanges(&model, &LargePlayerModel::sizeChanged);
    settings()->setSize_player(RadioUserDefaults::SizesPlayer::small);
    QVERIFY(model.isSmall());
    QCOMPARE(model.playSymbolSize(), 40);
    settings()->setSize_player(RadioUserDefaults::SizesPlayer::large);
    QCOMPARE(model.playSymbolSize(), 60);
    QCOMPARE(sizeChanges.count(), 2);
}

// The three copied entries are artist, track and the two joined by " - ".
void PlayerScreenTest::copyTexts_data()
{
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("track");
    QTest::addColumn<QStringList>("copied"); // artist, track, artist + track

    QTest::newRow("both") << "Artist"
                          << "Track" << QStringList{"Artist", "Track", "Artist - Track"};
    // The separator stands even when a side is empty.
    QTest::newRow("no artist") << ""
                               << "Track" << QStringList{"", "Track", " - Track"};
    QTest::newRow("no track") << "Artist"
                              << "" << QStringList{"Artist", "", "Artist - "};
}

void PlayerScreenTest::copyTexts()
{
    QFETCH(QString, artist);
    QFETCH(QString, track);
    QFETCH(QStringList, copied);

    QStringList clipboard;
    // The clipboard callback collects every copied text in order, so the comparison checks both
    // the content and the count.
    LargePlayerModel model({m_player.get(), settings(), nullptr, [&](const QString &text) { clipboard << text; }});
    playTrack(artist, track);
    QCOMPARE(model.copyTitles().size(), 3);
    for (int entry = 0; entry < 3; ++entry)
        model.copy(entry);
    // An index past the three entries must copy nothing; the expected list of three strings proves
    // no fourth text was added.
    model.copy(3); // no such entry
    QCOMPARE(clipboard, copied);
}

// Paused and stopped share the play symbol; only buffering gets the dashed circle.
void PlayerScreenTest::playControlFollowsTheState_data()
{
    QTest::addColumn<PlayState>("state");
    QTest::addColumn<QString>("symbol");

    QTest::newRow("playing") << PlayState::playing << "pause-circle-fill";
    QTest::newRow("paused") << PlayState::paused << "play-circle-fill";
    QTest::newRow("stopped") << PlayState::stopped << "play-circle-fill";
    QTest::newRow("buffering") << PlayState::buffering << "circle-dashed";
}

void PlayerScreenTest::playControlFollowsTheState()
{
    QFETCH(PlayState, state);
    QFETCH(QString, symbol);

    LargePlayerModel model({m_player.get(), settings(), nullptr, {}});
    // Nothing current, nothing saved: faint, yet there.
    QCOMPARE(model.playOpacity(), 0.2);
    settings()->setSavedStation(makeStation(QStringLiteral("saved"), QStringLiteral("Saved FM")));
    QCOMPARE(model.playOpacity(), 1.0);

    m_player->setStation(makeStation(QStringLiteral("current"), QStringLiteral("Current FM")));
    settle();
    // A different state is reported first, so the next report is a real change and the spy sees
    // exactly one playStatusChanged. For "stopped" the sequence is playing then stopped; for every
    // other row it is stopped then the row's state.
    report(state == PlayState::stopped ? PlayState::playing : PlayState::stopped);
    QSignalSpy changes(&model, &LargePlayerModel::playStatusChanged);
    report(state);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(model.playSymbol(), symbol);
    QCOMPARE(model.isBuffering(), state == PlayState::buffering);
    QCOMPARE(model.playOpacity(), 1.0);
}

// Checks the three outcomes of play(): no station, a saved station, and a current station.
void PlayerScreenTest::playActionTogglesOrMakesTheSavedStationCurrent()
{
    LargePlayerModel model({m_player.get(), settings(), nullptr, {}});

    // Nothing to play: nothing happens.
    model.play();
    settle();
    QVERIFY(!m_player->station());

    // A saved station becomes current and the player starts it by itself; no toggle.
    settings()->setSavedStation(makeStation(QStringLiteral("saved"), QStringLiteral("Saved FM")));
    model.play();
    settle();
    QVERIFY(m_player->station());
    QCOMPARE(m_player->station()->id(), QStringLiteral("saved"));
    // Exactly one play call: the manager starts the new station itself, and play() adds no toggle
    // of its own.
    QCOMPARE(m_log->count(QStringLiteral("cb.play")), 1);

    // With a current station it toggles: playing or buffering stops, otherwise it starts.
    report(PlayState::playing);
    // The log is cleared so the next checks see only the toggle's calls.
    m_log->clear();
    model.play();
    settle();
    QVERIFY2(m_log->contains(QStringLiteral("cb.stop")), qPrintable(m_log->join(' ')));
    QVERIFY(!m_log->contains(QStringLiteral("cb.play")));
    report(PlayState::stopped);
    m_log->clear();
    model.play();
    settle();
    QVERIFY2(m_log->contains(QStringLiteral("cb.play")), qPrintable(m_log->join(' ')));
}

// The tip needs configured tips and a non-empty artist, and closing it hides it.
void PlayerScreenTest::copyTipWantsAnArtistAndAnOpenTip()
{
    Tips tips(m_dir.filePath(QStringLiteral("tips-%1.json").arg(++m_files)), settings());
    LargePlayerModel model({m_player.get(), settings(), &tips, {}});
    playTrack(QStringLiteral("Artist"), QStringLiteral("Track"));
    QVERIFY(!model.copyTipShown()); // tips not configured yet

    tips.configure();
    QVERIFY(model.copyTipShown());
    // The station is already current, so only the metadata changes, here to one without an artist.
    playTrack(QString(), QStringLiteral("Track"));
    QVERIFY(!model.copyTipShown());
    playTrack(QStringLiteral("Artist"), QStringLiteral("Track"));
    QVERIFY(model.copyTipShown());

    QSignalSpy tipChanges(&model, &LargePlayerModel::copyTipShownChanged);
    // Closing must emit copyTipShownChanged at least once; the exact count is left open.
    model.closeCopyTip();
    QVERIFY(tipChanges.count() > 0);
    QVERIFY(!model.copyTipShown());
}

// Both {w} and {h} are replaced by the size for the quality: 200 for low, 400 for medium, 800 for
// high. For example, the medium row gives ".../a/400x400bb/400x400.jpg".
void PlayerScreenTest::coverAddressByQualityAndFallbacks_data()
{
    QTest::addColumn<QString>("artwork");
    QTest::addColumn<Quality>("quality");
    QTest::addColumn<QString>("cover");

    const QString base = QStringLiteral("http://127.0.0.1:9/a/{w}x{h}bb/{w}x{h}.jpg");
    QTest::newRow("low") << base << Quality::low << "http://127.0.0.1:9/a/200x200bb/200x200.jpg";
    QTest::newRow("medium") << base << Quality::medium << "http://127.0.0.1:9/a/400x400bb/400x400.jpg";
    QTest::newRow("high") << base << Quality::high << "http://127.0.0.1:9/a/800x800bb/800x800.jpg";
    // Without the token, a web address passes through unchanged.
    QTest::newRow("no token: unchanged") << "https://127.0.0.1:9/cover.png" << Quality::low
                                         << "https://127.0.0.1:9/cover.png";
    // The token is case-sensitive: "{W}x{H}" stays, and braces make no address.
    QTest::newRow("other case: placeholder") << "http://127.0.0.1:9/{W}x{H}.png" << Quality::low << "";
    QTest::newRow("empty: placeholder") << "" << Quality::high << "";
    // Text that is no address gives the empty cover address, the same as an empty artwork field.
    QTest::newRow("no address: placeholder") << "just words" << Quality::high << "";
    // A file address gives the placeholder even though it carries the token.
    QTest::newRow("local file: placeholder") << "file:///etc/{w}x{h}" << Quality::high << "";
}

void PlayerScreenTest::coverAddressByQualityAndFallbacks()
{
    QFETCH(QString, artwork);
    QFETCH(Quality, quality);
    QFETCH(QString, cover);

    settings()->setAlbum_cover_quality(quality);
    LargeArtworkModel model(m_player.get(), settings());
    // Before any record there is no cover and no shimmer.
    QCOMPARE(model.coverUrl(), QString()); // no record: the plain placeholder
    QVERIFY(!model.isShimmering());
    // The track view address keeps the record served even in the empty-artwork row, so playTrack
    // still waits for the record and the check sees the outcome for that row.
    playTrack(QStringLiteral("Artist"), QStringLiteral("Title"),
              {artwork, QStringLiteral("https://127.0.0.1:9/track"), {}});
    QCOMPARE(model.coverUrl(), cover);
}

void PlayerScreenTest::coverShimmersUntilItsImageArrives()
{
    settings()->setAlbum_cover_quality(Quality::low);
    LargeArtworkModel model(m_player.get(), settings());
    // No track view here, but the non-empty artwork is enough for playTrack to serve the record.
    playTrack(QStringLiteral("Artist"), QStringLiteral("Title"),
              {QStringLiteral("http://127.0.0.1:9/{w}x{h}.png"), QString(), {}});
    // A new cover address shimmers until the view reports the image loaded.
    QVERIFY(model.isShimmering());
    model.setCoverLoaded(true);
    QVERIFY(!model.isShimmering());

    // Another cover size is another address: it loads anew, shimmering meanwhile.
    QSignalSpy coverChanges(&model, &LargeArtworkModel::coverChanged);
    settings()->setAlbum_cover_quality(Quality::medium);
    QCOMPARE(coverChanges.count(), 1);
    // Switching from low to medium turns {w}x{h} into 400x400, which makes a new address, so
    // coverChanged fires once and the cover shimmers again.
    QCOMPARE(model.coverUrl(), QStringLiteral("http://127.0.0.1:9/400x400.png"));
    QVERIFY(model.isShimmering());
    // The same setting again changes nothing.
    settings()->setAlbum_cover_quality(Quality::medium);
    QCOMPARE(coverChanges.count(), 1);
}

// The fade runs on a ManualViewClock, so opacity changes only when the test advances time.
void PlayerScreenTest::coverFadesInOverASecondOnTheViewsClock()
{
    ManualViewClock clock;
    LargeArtworkModel model(m_player.get(), settings());
    model.setClock(&clock);
    playTrack(QStringLiteral("Artist"), QStringLiteral("Title"),
              {QStringLiteral("http://127.0.0.1:9/fading/{w}x{h}.png"), QString(), {}});
    QCOMPARE(model.coverOpacity(), 0.0);

    model.setCoverLoaded(true);
    QCOMPARE(model.coverOpacity(), 0.0); // the first frame after loading
    // After 0.25 s of the one-second fade, opacity must be above 0 and below one half.
    clock.advance(0.25);
    const double early = model.coverOpacity();
    QVERIFY2(early > 0.0 && early < 0.5, qPrintable(QString::number(early)));
    // At 0.75 s it must be above one half and still below 1.
    clock.advance(0.5);
    const double late = model.coverOpacity();
    QVERIFY2(late > 0.5 && late < 1.0, qPrintable(QString::number(late)));
    // At 1.0 s the fade has ended exactly at full opacity.
    clock.advance(0.25);
    QCOMPARE(model.coverOpacity(), 1.0);
    clock.advance(0.05);
    QCOMPARE(clock.activeTimerCount(), 0); // no frames once the fade has ended

    // A new cover starts from nothing again; without animations it stands at once.
    model.setCoverLoaded(false);
    QCOMPARE(model.coverOpacity(), 0.0);
    // Switching animation off makes the next load jump straight to full opacity without waiting on
    // the clock.
    model.setAnimated(false);
    model.setCoverLoaded(true);
    QCOMPARE(model.coverOpacity(), 1.0);
}

// The same fade in the QML view: the cover item's opacity must follow the model's clock once the
// real image has loaded.
void PlayerScreenTest::coverOnScreenFadesInAfterItLoads()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    // Only the 800x800 address is served, so coverLoaded turns true only if the fresh settings
    // give the 800-point size.
    m_backend.on("GET", QStringLiteral("/covers/800x800.png"), TestSupport::FakeResponse::png(png));

    PlayerFacade facade(m_player.get(), settings());
    // The QML LargeArtwork reaches the player and settings through this facade instance.
    PlayerFacade::setQmlInstance(&facade);
    QQmlEngine engine;
    preparePellarinEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import Pellarin\nLargeArtwork { width: 100; height: 100 }", QUrl());
    std::unique_ptr<QObject> artwork(component.create());
    QVERIFY2(artwork, qPrintable(component.errorString()));
    // Both objects are found by the object names given in QML.
    auto *model = artwork->findChild<LargeArtworkModel *>(QStringLiteral("artworkModel"));
    auto *cover = artwork->findChild<QQuickItem *>(QStringLiteral("largeCover"));
    QVERIFY(model && cover);
    ManualViewClock clock;
    // The clock is set before the track plays, so the whole fade runs on the manual clock.
    model->setClock(&clock);

    playTrack(QStringLiteral("Artist"), QStringLiteral("Title"),
              {m_backend.baseUrl().toString() + QStringLiteral("/covers/{w}x{h}.png"), QString(), {}});
    // When the load completes, the cover item still shows opacity 0. It must be between 0 and 1 at
    // half a second and exactly 1 after a full second.
    QTRY_VERIFY_WITH_TIMEOUT(model->coverLoaded(), 10000);
    QCOMPARE(cover->opacity(), 0.0);
    clock.advance(0.5);
    QVERIFY2(cover->opacity() > 0.0 && cover->opacity() < 1.0, qPrintable(QString::number(cover->opacity())));
    clock.advance(0.5);
    QCOMPARE(cover->opacity(), 1.0);

    // The Player tab opened again makes the artwork anew: the cover it showed stands at once.
    artwork.reset(component.create());
    model = artwork->findChild<LargeArtworkModel *>(QStringLiteral("artworkModel"));
    cover = artwork->findChild<QQuickItem *>(QStringLiteral("largeCover"));
    QVERIFY(model && cover);
    model->setClock(&clock);
    QTRY_VERIFY_WITH_TIMEOUT(model->coverLoaded(), 10000);
    QCOMPARE(cover->opacity(), 1.0);
    // No timer on the clock shows that the fade did not start at all.
    QCOMPARE(clock.activeTimerCount(), 0);

    // The QML view is destroyed before the facade instance is cleared, and both happen before
    // facade leaves scope.
    artwork.reset();
    PlayerFacade::setQmlInstance(nullptr);
}

// The video address is shown only when animated artwork is on and the address is a web address.
void PlayerScreenTest::previewVideoOnlyWhereAllowed_data()
{
    QTest::addColumn<bool>("animated");
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("shown");

    QTest::newRow("allowed") << true << "https://127.0.0.1:9/v.m3u8"
                             << "https://127.0.0.1:9/v.m3u8";
    QTest::newRow("switched off") << false << "https://127.0.0.1:9/v.m3u8"
                                  << "";
    QTest::newRow("no video") << true << ""
                              << "";
    QTest::newRow("local file") << true << "file:///tmp/v.mp4"
                                << "";
}

void PlayerScreenTest::previewVideoOnlyWhereAllowed()
{
    QFETCH(bool, animated);
    QFETCH(QString, video);
    QFETCH(QString, shown);

    // Set before the model is built, so its first video address already follows the setting.
    settings()->setAnimated_artwork(animated);
    LargeArtworkModel model(m_player.get(), settings());
    // The artwork address is there so that playTrack serves the record carrying the video.
    playTrack(QStringLiteral("Artist"), QStringLiteral("Title"),
              {QStringLiteral("http://127.0.0.1:9/{w}x{h}.png"), QString(), video});
    QCOMPARE(model.videoUrl(), shown);

    // Present but transparent until it reports playing; it keeps that state over later changes.
    QCOMPARE(model.videoOpacity(), 0.0);
    // The video is present yet transparent until the view reports it playing.
    model.setVideoPlaying(true);
    QCOMPARE(model.videoOpacity(), 1.0);
    // Turning the setting off and back on must leave the same address and keep the playing state,
    // so the video does not fade out again.
    settings()->setAnimated_artwork(!animated);
    settings()->setAnimated_artwork(animated);
    QCOMPARE(model.videoUrl(), shown);
    QCOMPARE(model.videoOpacity(), 1.0);
}

// Only the https row may open; an empty value, a non-address, a file address and another scheme
// must not.
void PlayerScreenTest::appleMusicOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("trackView");
    QTest::addColumn<bool>("opened");

    QTest::newRow("https") << "https://127.0.0.1:9/album/1?i=2" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("not an address") << "::" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("other scheme") << "music://127.0.0.1/album/1" << false;
}

void PlayerScreenTest::appleMusicOpensOnlyWebAddresses()
{
    QFETCH(QString, trackView);
    QFETCH(bool, opened);

    AppleMusicButtonModel model(m_player.get(), settings());
    // No record: practically invisible, and a click does nothing.
    QCOMPARE(model.opacity(), 0.01);
    model.open();
    QVERIFY(m_opened.isEmpty());

    // The artwork address keeps the record served even in the row whose track view is empty.
    playTrack(QStringLiteral("Artist"), QStringLiteral("Title"),
              {QStringLiteral("http://127.0.0.1:9/{w}x{h}.png"), trackView, {}});
    QCOMPARE(model.opacity(), 1.0);
    model.open();
    // Exactly one address was opened for the https row, and it is the track view unchanged.
    QCOMPARE(m_opened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(m_opened.first().toString(), trackView);

    // The small form shows its own badge; the large one the badge its language names.
    settings()->setSize_player(RadioUserDefaults::SizesPlayer::small);
    QCOMPARE(model.badgeSymbol(), QStringLiteral("apple-music-listen"));
    settings()->setSize_player(RadioUserDefaults::SizesPlayer::large);
    // Only the prefix is fixed, because the large badge name also depends on the language.
    QVERIFY(model.badgeSymbol().startsWith(QStringLiteral("apple-music-listen")));
}

// The button appears once linked, needs both artist and track to be enabled, and is disabled while
// scrobbling runs automatically.
void PlayerScreenTest::lastFmButtonByLinkTrackAndSetting()
{
    MemoryKeychain keychain;
    LastFMConfiguration configuration;
    configuration.apiBaseUrl = m_lastFmServer.baseUrl();
    configuration.webBaseUrl = m_lastFmServer.baseUrl();
    LastFMManager lastfm(configuration, &keychain);
    LastFmButtonModel model(&lastfm, m_player.get(), settings());

    QVERIFY(!model.isLinked());
    // A complete state with a user name and key links the account, and the label shows the Last.fm
    // logo.
    lastfm.setState(LastFMManager::State::complete({QStringLiteral("listener"), QStringLiteral("key")}));
    QVERIFY(model.isLinked());
    QCOMPARE(model.label(), LastFmButtonModel::Label::logo);
    QCOMPARE(model.labelSymbol(), QStringLiteral("ic_lastfm"));

    // Artist and track are both needed.
    playTrack(QStringLiteral("Artist"), QString());
    QCOMPARE(model.opacity(), 0.01);
    QVERIFY(!model.isEnabled());
    playTrack(QStringLiteral("Artist"), QStringLiteral("Title"));
    QCOMPARE(model.opacity(), 1.0);
    QVERIFY(model.isEnabled());

    // Automatic scrobbling: shown, but disabled.
    settings()->setAuto_scrobbling(true);
    QCOMPARE(model.opacity(), 1.0);
    QVERIFY(!model.isEnabled());
}

// The fake server counts POST requests to /2.0 and accepts each one. The extra scrobble calls
// while waiting and after the result must add no request.
void PlayerScreenTest::lastFmScrobblesOnceAtATime()
{
    int scrobbles = 0;
    m_lastFmServer.on("POST", QStringLiteral("/2.0"), [&](const TestSupport::RecordedRequest &) {
        ++scrobbles;
        return TestSupport::FakeResponse::json(R"({"scrobbles":{"scrobble":{},"@attr":{"accepted":1}}})");
    });
    MemoryKeychain keychain;
    LastFMConfiguration configuration;
    configuration.apiBaseUrl = m_lastFmServer.baseUrl();
    configuration.webBaseUrl = m_lastFmServer.baseUrl();
    configuration.apiKey = QStringLiteral("key");
    configuration.apiSecret = QStringLiteral("secret");
    LastFMManager lastfm(configuration, &keychain);
    // The account is linked before the model is built, so the button starts out linked.
    lastfm.setState(LastFMManager::State::complete({QStringLiteral("listener"), QStringLiteral("key")}));
    LastFmButtonModel model(&lastfm, m_player.get(), settings());
    playTrack(QStringLiteral("Artist"), QStringLiteral("Title"));

    model.scrobble();
    // While the request runs, the label shows progress and has no symbol.
    QCOMPARE(model.label(), LastFmButtonModel::Label::progress);
    QCOMPARE(model.labelSymbol(), QString());
    model.scrobble(); // waiting: nothing more
    QTRY_COMPARE_WITH_TIMEOUT(model.label(), LastFmButtonModel::Label::done, 10000);
    QCOMPARE(model.labelSymbol(), QStringLiteral("check-circle-fill"));
    model.scrobble(); // the result still shows: nothing more
    // Lets any request queued by the last call reach the server before the count is checked.
    settle();
    QCOMPARE(scrobbles, 1);
}

QTEST_MAIN(PlayerScreenTest)
#include "tst_ui_playerscreen.moc"
