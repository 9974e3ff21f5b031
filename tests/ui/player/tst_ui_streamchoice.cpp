// The stream line of the large player: its label by station, stored choice and size, the menu's
// titles, the live update when a choice is stored, and, end to end on the local backend, a pick
// that restarts the real engine with the chosen stream.

#include "app/views/registerviews.h"
#include "data/json/flexibledate.h"
#include "data/json/jsoncoding.h"
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/modelcontainer.h"
#include "data/store/modelcontext.h"
#include "data/store/selectedstreammodel.h"
#include "data/util/localization.h"
#include "localbackend/localbackend.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/engines/builtinengines.h"
#include "services/userstations/userstationmanager.h"
#include "tests/support/testenvironment.h"
#include "ui/player/models/streamchoicemodel.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using localbackend::LocalBackend;
using TestSupport::settle;

namespace {

// Tests how StreamChoiceModel describes and switches a station's streams. labelFor and streamTitle
// are checked as static functions on stations that makeStation builds from type and bitrate pairs.
// A live model, wired to a PlayerManager, settings and a model context, then shows that a pick is
// stored through its save callback and that the label follows the stored record. Last, on the
// local backend, a fetched station is played, and a pick makes the engine request the other stream
// and play again.
struct StreamSpec
{
    QString type;
    int bitrate;
};

// Gives one station with id "station" and name "Loopback FM", with one stream per spec in list
// order; every timestamp is the station's creation time, so only type and bitrate differ between
// streams.
RadioItemPtr makeStation(const QList<StreamSpec> &streams)
{
    RadioItemModel::Fields fields;
    fields.id = QStringLiteral("station");
    fields.name = QStringLiteral("Loopback FM");
    fields.created_at = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    for (int index = 0; index < streams.size(); ++index) {
        RadioStreamModel::Fields stream;
        stream.created_at = fields.created_at;
        stream.updated_at = fields.created_at;
        // Ids are one-based: index 0 gives "s1", so a chosen id of "s2" in the rows below names
        // the second spec.
        stream.id = QStringLiteral("s%1").arg(index + 1);
        stream.stationId = fields.id;
        // Each stream gets its own URL, built from the same one-based number as its id.
        stream.url = QStringLiteral("http://127.0.0.1:9/%1").arg(index + 1);
        stream.type = streams.at(index).type;
        stream.bitrate = streams.at(index).bitrate;
        fields.streams.append(RadioStreamModel::create(stream));
    }
    return RadioItemModel::create(fields);
}

} // namespace

class StreamChoiceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void label_data();
    void label();
    void menuTitles();
    void labelFollowsAStoredChoice();
    void pickRestartsTheEngineWithTheChosenStream();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    QTemporaryDir m_dir;
};

void StreamChoiceTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    registerPellarinViews(); // the texts
}

void StreamChoiceTest::label_data()
{
    QTest::addColumn<QList<StreamSpec>>("streams");
    // The test passes no record at all for an empty id, rather than a record holding an empty id.
    QTest::addColumn<QString>("chosen"); // "" for no stored record
    QTest::addColumn<bool>("small");
    QTest::addColumn<QString>("label");

    const QList<StreamSpec> two{{"mp3", 128}, {"aac", 64}};
    const QList<StreamSpec> unlabelled{{"mp3", 128}, {"ogg", 96}, {"aac", 0}};
    const QString stream = localized("stream");
    // With only one stream there is nothing to choose between, so even a stored choice leaves the
    // bare station name.
    QTest::newRow("one stream") << QList<StreamSpec>{{"mp3", 128}} << "s1" << false << "Loopback FM";
    QTest::newRow("no stored choice") << two << "" << false << "Loopback FM";
    // A known type is shown uppercased with its bitrate: {"aac", 64} gives "AAC 64 kbps", in the
    // large and small forms alike.
    QTest::newRow("quality label") << two << "s2" << false << "Loopback FM - (AAC 64 kbps)";
    QTest::newRow("quality label, small") << two << "s2" << true << "Loopback FM - (AAC 64 kbps)";
    // "ogg" gets no quality text, so the label falls back to the localized word "stream" and the
    // stream's position (2); the small form keeps only the number.
    QTest::newRow("unknown type, large") << unlabelled << "s2" << false
                                         << QStringLiteral("Loopback FM - (%1 2)").arg(stream);
    QTest::newRow("unknown type, small") << unlabelled << "s2" << true << "Loopback FM - 2";
    // A known type with bitrate 0 falls back in the same way, here to position 3.
    QTest::newRow("bitrate 0, large") << unlabelled << "s3" << false
                                      << QStringLiteral("Loopback FM - (%1 3)").arg(stream);
    // A stored id that matches no stream ("s9") describes the station's first stream.
    QTest::newRow("gone stream: the first") << two << "s9" << false << "Loopback FM - (MP3 128 kbps)";
}

void StreamChoiceTest::label()
{
    QFETCH(QList<StreamSpec>, streams);
    QFETCH(QString, chosen);
    QFETCH(bool, small);
    QFETCH(QString, label);

    const RadioItemPtr station = makeStation(streams);
    SelectedStreamModel record(station->id(), chosen);
    QCOMPARE(StreamChoiceModel::labelFor(station, chosen.isEmpty() ? nullptr : &record, small), label);
    // Without a station the result is the localized "no radio station", whatever the size.
    QCOMPARE(StreamChoiceModel::labelFor(nullptr, nullptr, small), localized("no radio station"));
}

void StreamChoiceTest::menuTitles()
{
    const RadioItemPtr station = makeStation({{"mp3", 128}, {"ogg", 96}, {"aac", 0}});
    QStringList titles;
    for (int index = 0; index < station->streams().size(); ++index)
        titles << StreamChoiceModel::streamTitle(*station->streams().at(index), index + 1);
    QCOMPARE(titles, (QStringList{"MP3 128 kbps", "Stream 2", "Stream 3"}));
}

void StreamChoiceTest::labelFollowsAStoredChoice()
{
    // A fresh database in the temporary folder, so no stored choice exists before the test picks.
    auto container = ModelContainer::open(m_dir.filePath(QStringLiteral("choice.sqlite")));
    QVERIFY(container.ok());
    ModelContext &context = container.value()->mainContext();
    UserDefaultsStore store(m_dir.filePath(QStringLiteral("choice.json")));
    RadioUserDefaults settings(store, &context);
    MediaRemote remote(QStringLiteral("stream-choice-test"));
    // The player's second dependency is a callable that returns twelve zero floats whatever its
    // arguments.
    PlayerManager player({&remote, [](auto &&...) { return QList<float>(12, 0); }});
    UserStationManager stations({&context, &sharedHTTPSession(), nullptr, m_dir.path()});

    int restarts = 0;
    // Picks reach storage only through the callback, which hands the stream and station to
    // UserStationManager::saveSelectedStream.
    StreamChoiceModel model({&player, &settings, &context,
                             [&](const RadioStreamPtr &stream, const RadioItemPtr &station) {
                                 stations.saveSelectedStream(stream, station);
                             },
                             nullptr});
    connect(&player, &PlayerManager::playStatusChanged, this, [&] { ++restarts; });

    QVERIFY(!model.hasMenu());
    QCOMPARE(model.label(), localized("no radio station"));
    // No current station: the saved one is described.
    settings.setSavedStation(makeStation({{"mp3", 128}, {"aac", 64}}));
    // The signal is emitted by hand so the model rereads the saved station.
    emit player.stationChanged();
    QVERIFY(model.hasMenu());
    QCOMPARE(model.streamTitles(), (QStringList{"MP3 128 kbps", "AAC 64 kbps"}));
    // Two streams give a menu, but with no stored record yet the label stays the bare name.
    QCOMPARE(model.label(), QStringLiteral("Loopback FM"));

    QSignalSpy changes(&model, &StreamChoiceModel::changed);
    model.pick(1);
    // The label update comes after the store, so the test waits for changed before comparing.
    QTRY_VERIFY(changes.count() > 0);
    QCOMPARE(model.label(), QStringLiteral("Loopback FM - (AAC 64 kbps)"));
    model.pick(0);
    QTRY_COMPARE(model.label(), QStringLiteral("Loopback FM - (MP3 128 kbps)"));
    // An index outside the two streams stores nothing.
    model.pick(7); // no such stream: nothing
    // Pending events run first, so the unchanged label below is not just a change that has not
    // arrived yet.
    settle();
    QCOMPARE(model.label(), QStringLiteral("Loopback FM - (MP3 128 kbps)"));
}

void StreamChoiceTest::pickRestartsTheEngineWithTheChosenStream()
{
    LocalBackend backend;
    QVERIFY(backend.listen());
    QString error;
    QVERIFY2(backend.prepareStreams(&error), qPrintable(error));
    QStringList streamRequests;
    // Only stream requests are kept, in the order served, to show which stream the engine opened.
    connect(&backend, &LocalBackend::served, this, [&](const localbackend::Request &request, int) {
        if (request.path.startsWith(QLatin1String("/streams/")))
            streamRequests << request.path;
    });

    // The local backend's own station, with its two streams (MP3, then AAC).
    QByteArray body;
    sharedHTTPSession().send(HttpRequest::get(backend.url(QStringLiteral("/stations/en/getid?code=local-tones"))),
                             this, [&](const HttpResponse<QByteArray> &response) { body = response.valueOrNone().value_or(QByteArray()); });
    QTRY_VERIFY_WITH_TIMEOUT(!body.isEmpty(), 10000);
    const auto decoded = sharedJSONDecoder().decode<RadioItemModel>(body);
    QVERIFY(decoded.hasValue());
    const RadioItemPtr station = decoded.value();
    QCOMPARE(station->streams().size(), 2);

    // The built-in engines are registered before the shared settings choose the player type the
    // engine is made from.
    registerBuiltInEngines();
    RadioUserDefaults::shared()->setType_player(TypePlayer::cbPlayer);
    ModelContext &context = sharedModelContainer().mainContext();
    MediaRemote remote(QStringLiteral("stream-choice-e2e"));
    PlayerManager player({&remote, [](auto &&...) { return QList<float>(12, 0); }});
    UserStationManager stations({&context, &sharedHTTPSession(), nullptr, m_dir.path()});
    // Unlike the test above, this model uses the shared settings and the shared container's
    // context.
    StreamChoiceModel model({&player, RadioUserDefaults::shared(), &context,
                             [&](const RadioStreamPtr &stream, const RadioItemPtr &picked) {
                                 stations.saveSelectedStream(stream, picked);
                             },
                             nullptr});

    player.setStation(station);
    QTRY_COMPARE_WITH_TIMEOUT(player.playStatus(), Playback::PlayState::playing, 20000);
    // With no stored choice, the first stream, the MP3, is the one played.
    QCOMPARE(streamRequests.value(0), QStringLiteral("/streams/tones.mp3"));

    // Cleared so that only requests made after the pick are checked.
    streamRequests.clear();
    model.pick(1);
    // Here the label is compared straight after the pick, without waiting.
    QCOMPARE(model.label(), QStringLiteral("Pellarin Tones - (AAC 128 kbps)"));
    QTRY_VERIFY_WITH_TIMEOUT(streamRequests.contains(QStringLiteral("/streams/tones.aac")), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(player.playStatus(), Playback::PlayState::playing, 20000);
    // Playing again without any MP3 request shows the restart used the chosen stream only.
    QVERIFY(!streamRequests.contains(QStringLiteral("/streams/tones.mp3")));
    // The engine is stopped and events settled so nothing keeps playing past the test.
    player.player()->stop();
    settle();
}

QTEST_MAIN(StreamChoiceTest)
#include "tst_ui_streamchoice.moc"
