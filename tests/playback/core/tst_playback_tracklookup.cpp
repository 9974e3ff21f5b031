/*
 * Tests the artwork lookup that PlayerManager makes when track metadata changes. It sends a GET
 * with the track and artist to a fake backend, keeps a parsed record, clears the record on
 * failure, skips the request when artist or track is empty, and ignores an answer that arrives for
 * an earlier track. The backend address is put in the environment once, before `init` builds a
 * fresh MediaRemote and PlayerManager for each test. The default route answers with a `track_id`
 * equal to the decoded track's length, so a test can tell from the id which answer was kept.
 */
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "tests/playback/core/playbacktestsupport.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using TestSupport::FakeResponse;
using TestSupport::RecordedRequest;

namespace {

const QString lookupPath = QStringLiteral("/am/ru/track");

// Builds a record holding every field listed here; the failure rows remove `bg_color` from it to
// make a record that should count as incomplete.
QJsonObject artworkJson(qint64 trackId)
{
    QJsonObject artwork;
    for (const char *key :
         {"text_color1", "text_color2", "text_color3", "text_color4", "collection_name", "preview_url",
          "track_view_url", "artwork_url100", "artist_name", "primary_genre_name", "track_name", "bg_color"})
        artwork.insert(QLatin1String(key), QStringLiteral("x"));
    artwork.insert(QStringLiteral("track_id"), trackId);
    return artwork;
}

QByteArray artworkBody(qint64 trackId)
{
    return QJsonDocument(artworkJson(trackId)).toJson(QJsonDocument::Compact);
}

} // namespace

class TrackLookupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lookupSendsEscapedTrackAndArtist();
    void failureClearsArtwork_data();
    void failureClearsArtwork();
    void incompleteTrackSkipsLookup_data();
    void incompleteTrackSkipsLookup();
    void lateAnswerForEarlierTrackIsDropped();

private:
    void setTrack(const QString &artist, const QString &track);
    std::optional<qint64> artworkId() const;

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::FakeHttpServer m_backend;
    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<PlayerManager> m_manager;
};

void TrackLookupTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_backend.listen());
    qputenv("PELLARIN_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
}

void TrackLookupTest::init()
{
    m_remote = std::make_unique<MediaRemote>(QStringLiteral("lookup"));
    // The manager gets the remote as a raw pointer plus a callback that returns twelve zeros
    // whatever it is given.
    m_manager = std::make_unique<PlayerManager>(
        PlayerManager::Dependencies{m_remote.get(), [](const RadioItemPtr &, const std::optional<QString> &) {
                                        return QList<float>(12, 0);
                                    }});
    // Lets the manager's first queued work finish before this test's route is set up.
    PlaybackTest::settle();
    // Every track is known unless a test says otherwise; its id is the length of its title.
    m_backend.on("GET", lookupPath, [](const RecordedRequest &request) {
        // For example "Known" answers with id 5, and "Back #1 + 2 = 3?" with id 16.
        return FakeResponse::json(
            artworkBody(request.queryItems().queryItemValue("track", QUrl::FullyDecoded).size()));
    });
}

void TrackLookupTest::cleanup()
{
    // The manager is destroyed before the remote it points to. The check for unexpected requests
    // runs after settling, and the routes are cleared so the next `init` starts from its own route
    // alone.
    m_manager.reset();
    m_remote.reset();
    PlaybackTest::settle();
    QVERIFY2(m_backend.unexpectedRequests().isEmpty(), qPrintable(m_backend.unexpectedRequests().join(", ")));
    m_backend.clearRoutes();
}

void TrackLookupTest::setTrack(const QString &artist, const QString &track)
{
    m_manager->playerMetadataDidChange(artist, track);
    PlaybackTest::settle();
}

std::optional<qint64> TrackLookupTest::artworkId() const
{
    const auto &artwork = m_manager->artworkData();
    return artwork ? std::optional<qint64>(artwork->track_id) : std::nullopt;
}

void TrackLookupTest::lookupSendsEscapedTrackAndArtist()
{
    // Counting first lets the check require exactly one new request, whatever was recorded before.
    const int before = m_backend.requests("GET", lookupPath).size();
    setTrack(QStringLiteral("AC/DC & Friends"), QStringLiteral("Back #1 + 2 = 3?"));
    QTRY_COMPARE(artworkId(), std::optional<qint64>(16));

    const auto requests = m_backend.requests("GET", lookupPath);
    QCOMPARE(requests.size(), before + 1);
    // Track comes before artist, blanks become `%20`, and `/ & # + = ?` are all escaped; `+` as
    // `%2B`, so a server does not read it as a blank.
    QCOMPARE(requests.last().query,
             QStringLiteral("track=Back%20%231%20%2B%202%20%3D%203%3F&artist=AC%2FDC%20%26%20Friends"));
}

void TrackLookupTest::failureClearsArtwork_data()
{
    QTest::addColumn<FakeResponse>("failure");
    QTest::newRow("status 404") << FakeResponse::json(artworkBody(7), 404);
    QTest::newRow("not JSON") << FakeResponse::json("{\"track_id\":");
    QJsonObject incomplete = artworkJson(7);
    incomplete.remove(QStringLiteral("bg_color"));
    QTest::newRow("record incomplete") << FakeResponse::json(QJsonDocument(incomplete).toJson());
    QTest::newRow("connection dropped") << FakeResponse::closeAbruptly();
}

void TrackLookupTest::failureClearsArtwork()
{
    QFETCH(FakeResponse, failure);
    // A known track first gives artwork with id 5, so that clearing it can be seen.
    setTrack(QStringLiteral("Artist"), QStringLiteral("Known"));
    QTRY_COMPARE(artworkId(), std::optional<qint64>(5));

    m_backend.on("GET", lookupPath, failure);
    // The spy starts after the first artwork, so the single expected signal is the one for
    // clearing.
    QSignalSpy changes(m_manager.get(), &PlayerManager::artworkDataChanged);
    setTrack(QStringLiteral("Artist"), QStringLiteral("Unknown"));
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(artworkId(), std::nullopt);
}

void TrackLookupTest::incompleteTrackSkipsLookup_data()
{
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("track");
    QTest::newRow("no artist") << ""
                               << "Song";
    QTest::newRow("no track") << "Artist"
                              << "";
    QTest::newRow("neither") << ""
                             << "";
}

void TrackLookupTest::incompleteTrackSkipsLookup()
{
    QFETCH(QString, artist);
    QFETCH(QString, track);
    setTrack(QStringLiteral("Artist"), QStringLiteral("Known"));
    QTRY_COMPARE(artworkId(), std::optional<qint64>(5));
    // All requests are counted, of any method and path, so a request to any route would fail the
    // check.
    const int before = m_backend.requests().size();

    setTrack(artist, track);
    // The artwork is already cleared once the event loop settles; the short wait then gives any
    // stray request time to reach the server.
    QCOMPARE(artworkId(), std::nullopt);
    QTest::qWait(100);
    QCOMPARE(m_backend.requests().size(), before);
}

void TrackLookupTest::lateAnswerForEarlierTrackIsDropped()
{
    // "Slow" answers 400 ms late with id 4, while "Newer" answers at once with id 5.
    m_backend.on("GET", lookupPath, [](const RecordedRequest &request) {
        const QString track = request.queryItems().queryItemValue("track", QUrl::FullyDecoded);
        FakeResponse response = FakeResponse::json(artworkBody(track.size()));
        if (track == QLatin1String("Slow"))
            response.withDelay(std::chrono::milliseconds(400));
        return response;
    });
    QSignalSpy changes(m_manager.get(), &PlayerManager::artworkDataChanged);

    const int before = m_backend.requests("GET", lookupPath).size();
    setTrack(QStringLiteral("Band"), QStringLiteral("Slow"));
    // Waiting for the slow request to reach the server makes sure its answer is still on the way
    // when the track changes.
    QTRY_COMPARE(m_backend.requests("GET", lookupPath).size(), before + 1);
    setTrack(QStringLiteral("Band"), QStringLiteral("Newer"));
    QTRY_COMPARE(artworkId(), std::optional<qint64>(5));

    // Give the slow answer time to arrive; it must not replace the newer track's artwork.
    QTest::qWait(1500);
    QCOMPARE(artworkId(), std::optional<qint64>(5));
    // One change means the late answer neither replaced the artwork nor emitted a signal.
    QCOMPARE(changes.size(), 1);
}

QTEST_GUILESS_MAIN(TrackLookupTest)
#include "tst_playback_tracklookup.moc"
