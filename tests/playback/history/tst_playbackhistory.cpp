/*
 * Tests that the history manager records played tracks into a store file and keeps at most a
 * thousand records. The fixture stands in for the player controller with three lambdas that read
 * m_station, m_metadata and m_artwork at call time. play() changes those fields and reports the
 * change, and settle() then drains posted events so the queued recording can run. Each test gets a
 * fresh temporary store; records are read back through newestFirst, ordered by createdAt. The last
 * test swaps the lambdas for a real PlayerManager whose track lookups go to a fake backend.
 */
#include "data/store/historymodel.h"
#include "data/store/modelcontainer.h"
#include "platform/mpris/mediaremote.h"
#include "playback/history/historymanager.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/otherprogramlock.h"
#include "tests/support/testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

RadioItemPtr station(const QString &name)
{
    // Id and code are the lowercased name, so station("Jazz FM") gets id "jazz fm" and name "Jazz
    // FM".
    RadioItemModel::Fields fields;
    fields.id = name.toLower();
    fields.name = name;
    fields.code = name.toLower();
    return RadioItemModel::create(fields);
}

ArtworkModel artwork(const QString &trackName)
{
    // The link and the cover address both carry trackName, so a record shows which lookup answer
    // it came from: artwork("d") gives the link ".../track/d".
    ArtworkModel model;
    model.track_name = trackName;
    model.track_view_url = "https://music.example/track/" + trackName;
    model.artwork_url100 = "https://music.example/art/" + trackName + "/{w}x{h}.jpg";
    return model;
}

// The backend's answer to a track lookup: every key present, the track's page and cover named by `name`.
QByteArray lookupAnswer(const QString &name)
{
    QJsonObject answer;
    // These text fields are filled with the placeholder "x" so the answer has every field; only
    // the link and cover below depend on name.
    for (const char *key : {"text_color1", "text_color2", "text_color3", "text_color4", "collection_name",
                            "preview_url", "artist_name", "primary_genre_name", "track_name", "bg_color"}) {
        answer.insert(QLatin1String(key), QStringLiteral("x"));
    }
    // track_id is a number rather than text.
    answer.insert("track_id", 7);
    answer.insert("track_view_url", "https://music.example/track/" + name);
    answer.insert("artwork_url100", "https://music.example/art/" + name);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace

class PlaybackHistoryTest : public QObject
{
    Q_OBJECT

    // What the fake player controller currently shows.
    RadioItemPtr m_station;
    // Read through the Source lambdas built in init; play() replaces both of these fields.
    PlayerMetadata m_metadata;
    std::optional<ArtworkModel> m_artwork;

    // Created once for the whole run, before any store is opened.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<QTemporaryDir> m_storeDir;
    std::unique_ptr<ModelContainer> m_container;
    std::unique_ptr<HistoryManager> m_history;
    // Answers track lookups only in recordsWhatThePlayerControllerLooksUp; its address is exported
    // in initTestCase.
    TestSupport::FakeHttpServer m_backend;

    // Valid only while m_container is set; tests that reset the container reopen it before calling
    // this again.
    ModelContext &context() { return m_container->mainContext(); }
    QString storePath() const { return m_storeDir->filePath("history.sqlite"); }

    void openStore()
    {
        // Opens or reopens the file at storePath; a QVERIFY2 failure returns from this helper, not
        // from the calling test.
        auto opened = ModelContainer::open(storePath());
        // The error description is built only when opening failed, since `opened` converts to
        // false then.
        QVERIFY2(opened.ok(), opened ? "" : qPrintable(opened.error().description()));
        m_container = std::move(opened.value());
    }

    QStringList tracksNewestFirst()
    {
        // A record without a track appears as an empty string, keeping positions aligned with
        // newestFirst.
        QStringList tracks;
        for (const HistoryModelPtr &record : newestFirst())
            tracks.append(record->track().value_or(QString()));
        return tracks;
    }

    QList<HistoryModelPtr> newestFirst()
    {
        FetchDescriptor<HistoryModel> descriptor;
        // Reverse order on createdAt puts the newest record first.
        descriptor.sortBy.append(SortDescriptor<HistoryModel>(&HistoryModel::createdAt, SortOrder::Reverse));
        const auto records = context().fetch(descriptor);
        // A failed fetch reads as an empty list, the same as no records.
        return records ? records.value() : QList<HistoryModelPtr>();
    }

    void play(const QString &artist, const QString &track, std::optional<ArtworkModel> lookup)
    {
        QTest::qSleep(2); // records made in one millisecond would have no order
        m_metadata = {artist, track};
        m_artwork = std::move(lookup);
        // This call is the only trigger; recordsTheCurrentTrack checks that nothing is saved
        // before settle().
        m_history->artworkDataDidChange();
    }

    // Lets the queued delivery and the recording task run.
    static void settle()
    {
        // Each round delivers what the previous round posted, so a short chain of queued steps
        // finishes here.
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::sendPostedEvents();
        }
    }

    // `count` records, one minute apart, the newest one minute ago; saved in one transaction.
    void seed(int count)
    {
        // Index 0 is one minute old and each later index one minute older, so seed(1000) leaves
        // "Artist 999" oldest, 1000 minutes back.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int index = 0; index < count; ++index) {
            auto record = std::make_shared<HistoryModel>("Seed FM", QStringLiteral("Artist %1").arg(index),
                                                         QStringLiteral("Track %1").arg(index), std::nullopt,
                                                         std::nullopt);
            record->setCreatedAt(now.addSecs(-60 * (index + 1)));
            // Inserts stay in the context until the single save below.
            context().insert(record);
        }
        QVERIFY(context().save().ok());
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        QVERIFY(m_backend.listen());
        // Set before any manager exists, so every lookup made in this run goes to m_backend.
        qputenv("PELLARIN_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
    }

    void init()
    {
        // A new directory per test, so no test sees another's records.
        m_storeDir = std::make_unique<QTemporaryDir>();
        openStore();
        m_station = station("Jazz FM");
        m_metadata = {};
        m_artwork = std::nullopt;
        // The lambdas capture this, so changes made by play() are seen on the next report.
        m_history = std::make_unique<HistoryManager>(
            context(), HistoryManager::Source{[this] { return m_station; }, [this] { return m_metadata; },
                                              [this] { return m_artwork; }});
        // Lets anything the constructor queued run now, with empty metadata, before the test
        // begins.
        settle();
    }

    void cleanup()
    {
        // The manager goes before the container it uses, and the container before the directory
        // holding its file.
        m_history.reset();
        m_container.reset();
        m_storeDir.reset();
    }

    void recordsTheCurrentTrack()
    {
        // One millisecond of margin so a record stamped in the same millisecond still counts as
        // after.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        play("Miles Davis", "So What", artwork("so-what"));
        QVERIFY(newestFirst().isEmpty()); // not inside the call that reported the change
        settle();

        const QList<HistoryModelPtr> records = newestFirst();
        QCOMPARE(records.size(), 1);
        const HistoryModelPtr &record = records.first();
        QCOMPARE(record->radioName(), std::optional<QString>("Jazz FM"));
        QCOMPARE(record->artist(), std::optional<QString>("Miles Davis"));
        QCOMPARE(record->track(), std::optional<QString>("So What"));
        QCOMPARE(record->track_view_url(), std::optional<QString>("https://music.example/track/so-what"));
        QCOMPARE(record->artwork_url(),
                 std::optional<QString>("https://music.example/art/so-what/{w}x{h}.jpg"));
        // Only the length of the uid is checked.
        QCOMPARE(record->uid().value_or(QString()).size(), 36);
        QVERIFY(record->createdAt().value_or(QDateTime()) >= before);
        QVERIFY(!context().hasChanges()); // saved
    }

    void skipsTracksThatCannotBeRecorded_data()
    {
        QTest::addColumn<bool>("hasStation");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("track");

        // Each row leaves out exactly one thing the recording needs.
        QTest::newRow("no station") << false << "Miles Davis"
                                    << "So What";
        QTest::newRow("empty artist") << true << ""
                                      << "So What";
        QTest::newRow("empty track") << true << "Miles Davis"
                                     << "";
        QTest::newRow("both empty") << true << ""
                                    << "";
    }

    void skipsTracksThatCannotBeRecorded()
    {
        QFETCH(bool, hasStation);
        QFETCH(QString, artist);
        QFETCH(QString, track);
        if (!hasStation) {
            // The station lambda now returns a null pointer.
            m_station.reset();
        }
        // The lookup is present, so only the row's missing piece can stop the record.
        play(artist, track, artwork("any"));
        settle();
        QVERIFY(newestFirst().isEmpty());
    }

    void onlyAChangedLookupRecords()
    {
        play("Miles Davis", "So What", artwork("so-what"));
        settle();
        // A new track whose lookup answer equals the last one is not seen at all.
        play("John Coltrane", "Naima", artwork("so-what"));
        settle();
        // Only "So What" was recorded; Coltrane was skipped because the lookup answer was
        // unchanged.
        QCOMPARE(newestFirst().size(), 1);

        // A failed lookup still records, without link and artwork, when the answer changed.
        play("Bill Evans", "Peace Piece", std::nullopt);
        settle();
        QList<HistoryModelPtr> records = newestFirst();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.first()->artist(), std::optional<QString>("Bill Evans"));
        QVERIFY(!records.first()->track_view_url().has_value());
        QVERIFY(!records.first()->artwork_url().has_value());

        // Absent again: equal to the last answer, nothing happens.
        play("Chet Baker", "Alone Together", std::nullopt);
        settle();
        QCOMPARE(newestFirst().size(), 2);
    }

    void theNewestRecordIsNotRepeated()
    {
        play("Miles Davis", "So What", artwork("a"));
        settle();
        play("Miles Davis", "So What", artwork("b")); // same track, another answer
        settle();
        QCOMPARE(newestFirst().size(), 1);

        play("Miles Davis", "Blue in Green", artwork("c"));
        settle();
        play("Miles Davis", "So What", artwork("d")); // not the newest any more
        settle();
        const QList<HistoryModelPtr> records = newestFirst();
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.first()->track(), std::optional<QString>("So What"));
        // The repeated track becomes a new record carrying the newest lookup, link "d".
        QCOMPARE(records.first()->track_view_url(), std::optional<QString>("https://music.example/track/d"));
    }

    void keepsAtMostAThousandRecords()
    {
        // historyLimit is 1000, as the count below shows.
        seed(HistoryManager::historyLimit);
        QCOMPARE(newestFirst().size(), 1000);

        play("Miles Davis", "So What", artwork("so-what"));
        settle();
        const QList<HistoryModelPtr> records = newestFirst();
        QCOMPARE(records.size(), 1000);
        QCOMPARE(records.first()->artist(), std::optional<QString>("Miles Davis"));
        QCOMPARE(records.last()->artist(), std::optional<QString>("Artist 998")); // "Artist 999" went
        // The trim after recording was saved too.
        QVERIFY(!context().hasChanges());

        // The deletion reached the file, not only the context.
        m_history.reset();
        m_container.reset();
        // Reopens the same file, so the count comes from disk.
        auto reopened = ModelContainer::open(m_storeDir->filePath("history.sqlite"));
        QVERIFY(reopened.ok());
        m_container = std::move(reopened.value());
        QCOMPARE(newestFirst().size(), 1000);
    }

    void trimmingRemovesOneRecordPerCall()
    {
        // 1002 records: one trim removes the oldest, "Artist 1001", leaving 1001 with "Artist
        // 1000" last.
        seed(HistoryManager::historyLimit + 2);
        m_history->trimHistory();
        QList<HistoryModelPtr> records = newestFirst();
        QCOMPARE(records.size(), 1001);
        QCOMPARE(records.last()->artist(), std::optional<QString>("Artist 1000"));
        // The next call brings the count to 1000; the one after finds it at the limit, and the
        // count stays 1000.
        m_history->trimHistory();
        m_history->trimHistory();
        QCOMPARE(newestFirst().size(), 1000);
    }

    void trackPlayedWhileAnotherProgramHoldsTheStoreIsKept_data()
    {
        QTest::addColumn<bool>("exclusive");
        QTest::newRow("an exclusive lock (a backup tool)") << true;
        QTest::newRow("a reader's lock (a database browser)") << false;
    }

    void trackPlayedWhileAnotherProgramHoldsTheStoreIsKept()
    {
        QFETCH(bool, exclusive);
        play("Miles Davis", "So What", artwork("so-what"));
        settle();
        using Lock = TestSupport::OtherProgramLock;
        // Taken after the first track is saved, so the next two are made while the file is held.
        Lock lock(storePath(), exclusive ? Lock::Kind::exclusive : Lock::Kind::reader);
        QVERIFY2(lock.isHeld(), qPrintable(lock.failure()));

        play("John Coltrane", "Naima", artwork("naima"));
        settle();
        play("Bill Evans", "Peace Piece", std::nullopt);
        settle();
        const QStringList played{"Peace Piece", "Naima", "So What"};
        // Both later tracks are still listed from the context, newest first, while the lock is
        // held.
        QCOMPARE(tracksNewestFirst(), played);

        // Written once the other program lets go, and found at the next start.
        QSignalSpy written(&context(), &ModelContext::saved);
        QVERIFY(lock.release());
        // The pending save is retried after the lock is released; the spy waits up to 10 s for it.
        QVERIFY(written.wait(10000));
        m_history.reset();
        m_container.reset();
        // A fresh container reads only the file, so the same list proves that both tracks were
        // written.
        openStore();
        QCOMPARE(tracksNewestFirst(), played);
    }

    void recordsWhatThePlayerControllerLooksUp()
    {
        m_backend.on("GET", "/am/ru/track", [](const TestSupport::RecordedRequest &request) {
            // A track named "Unknown" gets a 404 with "{}"; every other name gets lookupAnswer for
            // that name.
            const QString track = request.queryItems().queryItemValue("track");
            return track == "Unknown" ? TestSupport::FakeResponse::json("{}", 404)
                                      : TestSupport::FakeResponse::json(lookupAnswer(track));
        });
        MediaRemote remote(QStringLiteral("pellarin_historytest"));
        PlayerManager player(
            PlayerManager::Dependencies{&remote, [](const RadioItemPtr &, const std::optional<QString> &) {
                                            // The second dependency answers every call with twelve
                                            // zero floats.
                                            return QList<float>(12, 0.0f);
                                        }});
        // The fixture's manager is dropped so only the one built on the player records.
        m_history.reset();
        HistoryManager history(context(), &player);
        settle(); // the first delivery runs before there is a station
        player.setStation(station("Jazz FM"));
        settle(); // the station starts: what its engine reports from now on is heard

        // Spaces around both names: the record's artist is "Miles Davis" and the link ends in
        // "SoWhat", so both are trimmed.
        player.playerMetadataDidChange(QStringLiteral(" Miles Davis"), QStringLiteral("SoWhat "));
        QTRY_COMPARE_WITH_TIMEOUT(newestFirst().size(), 1, 10000);
        QCOMPARE(newestFirst().first()->artist(), std::optional<QString>("Miles Davis"));
        QCOMPARE(newestFirst().first()->track_view_url(),
                 std::optional<QString>("https://music.example/track/SoWhat"));

        // The lookup answers 404, and the track is still recorded, without a link.
        player.playerMetadataDidChange(QStringLiteral("Nobody"), QStringLiteral("Unknown"));
        QTRY_COMPARE_WITH_TIMEOUT(newestFirst().size(), 2, 10000);
        QCOMPARE(newestFirst().first()->track(), std::optional<QString>("Unknown"));
        QVERIFY(!newestFirst().first()->track_view_url().has_value());
        // Every request the player sent matched the handler above.
        QVERIFY(m_backend.unexpectedRequests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(PlaybackHistoryTest)
#include "tst_playbackhistory.moc"
