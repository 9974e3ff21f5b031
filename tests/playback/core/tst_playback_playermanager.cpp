/*
 * Drives PlayerManager through fake engines that append each call they receive to one shared log,
 * then compares that log and the manager's published state with what each scenario expects.
 * initTestCase registers one fake per engine type for the whole run and sends track lookups to a
 * local server. init resets the engine, volume and scrobbling settings, and cleanup destroys the
 * manager before its remote and unregisters any scrobbler. Most of the manager's work is posted,
 * so tests call settle before reading the log and clear the log after setup, leaving only the step
 * under test. The equalizer dependency records each query and puts the station id's length in the
 * first gain.
 */
#include "data/settings/radiouserdefaults.h"
#include "data/store/modelcontainer.h"
#include "data/store/selectedstreammodel.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/core/trackscrobbler.h"
#include "tests/playback/core/playbacktestsupport.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/testenvironment.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using PlaybackTest::makeStation;
using PlaybackTest::settle;
using PlayState = Playback::PlayState;

namespace {

// After a station change or a null station, the tests expect all three engines to be stopped in
// this order, whichever engine is in use.
const QStringList stopAll{"as.stop", "fr.stop", "cb.stop"};

QStringList startOn(const QString &engine, const QString &url, const QString &gains,
                    const QString &customMetadata = QStringLiteral("<none>|<none>"))
{
    return {engine + ".delegate=set", engine + ".customMetadata=" + customMetadata,
            engine + ".url=" + url,   engine + ".play",
            engine + ".volume=0.5",   engine + ".eq=" + gains};
}

// Records what the manager asks it to scrobble; a test sets state to control the scrobbler state
// the manager sees when deciding.
class FakeScrobbler : public TrackScrobbler
{
public:
    ScroblingState state = ScroblingState::none;
    QList<QStringList> scrobbled;

    ScroblingState stateScrobling() const override { return state; }
    void scrobbleTrack(const QString &artist, const QString &track) override
    {
        scrobbled.append({artist, track});
    }
};

} // namespace

class PlayerManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsOnceWithoutStationWhenCreated();
    void startProcedureDrivesTheEngineInOrder();
    void sameStationStartsNothingAndNoneStopsAll();
    void stationEngineChoiceSwitchesOnTheNextTurn();
    void engineSettingRestartsPlayback_data();
    void engineSettingRestartsPlayback();
    void chosenStreamPlays_data();
    void chosenStreamPlays();
    void earlyEndPublishesStopped_data();
    void earlyEndPublishesStopped();
    void catalogueAddressesAreReadTolerantly_data();
    void catalogueAddressesAreReadTolerantly();
    void engineTypeWithoutEngineEndsStopped();
    void toggleStopsOrStarts_data();
    void toggleStopsOrStarts();
    void volumeSettingReachesEngineLater();
    void metadataIsTrimmedAndDeduplicated();
    void reportsFromOtherThreadsArriveOnMainThread();
    void nowPlayingFollowsPlayState_data();
    void nowPlayingFollowsPlayState();
    void mediaCommandsDriveTheController();
    void reconnectionResumesInterruptedPlayback();
    void choosingAnotherStationClearsThePreviousTrackAtOnce();
    void failedStationTurnsTheConnectionOff_data();
    void failedStationTurnsTheConnectionOff();
    void reportsOfAnEarlierStartAreDropped();
    void trackGoesWithTheStream_data();
    void trackGoesWithTheStream();
    void scrobbleTrigger_data();
    void scrobbleTrigger();
    void statusText();

private:
    void createManager();
    RadioItemPtr playStation(const QString &id);
    FakePlayer *fake(const QString &name) const;

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::FakeHttpServer m_backend;
    // Passed to every fake engine, so all engines write into one log in call order.
    std::shared_ptr<QStringList> m_log = std::make_shared<QStringList>();
    // Filled once in initTestCase; fake() looks engines up here by name.
    QList<FakePlayer *> m_fakes;
    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<PlayerManager> m_manager;
    // Each equalizer query as station id and route, so tests can check what the manager asked for.
    QList<std::pair<QString, std::optional<QString>>> m_equalizerQueries;
};

void PlayerManagerTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    // Track lookups go to a local server that knows no tracks.
    QVERIFY(m_backend.listen());
    qputenv("PELLARIN_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());

    // The fr fake is built with the third constructor argument false, the other two with true.
    for (const auto &[name, type] :
         {std::pair{"cb", TypePlayer::cbPlayer}, std::pair{"as", TypePlayer::asPlayer},
          std::pair{"fr", TypePlayer::frPlayer}}) {
        auto *engine = new FakePlayer(QString::fromLatin1(name), m_log, type != TypePlayer::frPlayer);
        m_fakes.append(engine);
        // Each factory returns the same fake, so every lookup of a type gives one object for the
        // whole run.
        PlayerRegistry::registerEngine(type, [engine] { return engine; });
    }
}

void PlayerManagerTest::init()
{
    // Settings persist between test functions, so each function starts from the cb engine, volume
    // 50 (0.5 on the engine) and scrobbling off.
    RadioUserDefaults *settings = RadioUserDefaults::shared();
    settings->setType_player(TypePlayer::cbPlayer);
    settings->setPlayer_volume(50);
    settings->setAuto_scrobbling(false);
    // Lets the setting changes reach their listeners before the log is cleared, so none of their
    // effects leak into the next test's log.
    settle();
    m_log->clear();
    m_equalizerQueries.clear();
}

void PlayerManagerTest::cleanup()
{
    // The manager is reset before the remote whose address it was given, so the remote outlives
    // it.
    m_manager.reset();
    m_remote.reset();
    // scrobbleTrigger registers a local scrobbler that dies with that test, so registration is
    // cleared here as well.
    TrackScrobbler::setRegistered(nullptr);
    settle();
}

void PlayerManagerTest::createManager()
{
    m_remote = std::make_unique<MediaRemote>(QStringLiteral("test"));
    PlayerManager::Dependencies dependencies;
    dependencies.remote = m_remote.get();
    // Answers with twelve gains whose first is the length of the station id, or -1 without a
    // station. For example, station "abc" gives "3,0,0,0,0,0,0,0,0,0,0,0" in the log.
    dependencies.equalizerGains = [this](const RadioItemPtr &station, const std::optional<QString> &route) {
        m_equalizerQueries.append({station ? station->id() : QString(), route});
        QList<float> gains(12, 0.0f);
        gains[0] = station ? float(station->id().size()) : -1.0f;
        return gains;
    };
    m_manager = std::make_unique<PlayerManager>(dependencies);
    // The constructor only posts its start-up work; settle runs it, and the log is cleared so each
    // test sees only its own steps.
    settle();
    m_log->clear();
}

RadioItemPtr PlayerManagerTest::playStation(const QString &id)
{
    const RadioItemPtr station = makeStation(id, {"http://127.0.0.1:9/" + id});
    m_manager->setStation(station);
    // The start is posted, so settle lets it reach the engine before the log is cleared.
    settle();
    m_log->clear();
    return station;
}

FakePlayer *PlayerManagerTest::fake(const QString &name) const
{
    // Linear search by the name each fake was built with; an unknown name gives nullptr.
    for (FakePlayer *engine : m_fakes) {
        if (engine->name() == name)
            return engine;
    }
    return nullptr;
}

void PlayerManagerTest::startsOnceWithoutStationWhenCreated()
{
    MediaRemote remote(QStringLiteral("startup"));
    // Built here rather than through createManager, so the start-up calls are still in the log
    // when it is checked.
    PlayerManager manager(
        PlayerManager::Dependencies{&remote, [](auto &&...) { return QList<float>(12, 0); }});
    QVERIFY(m_log->isEmpty()); // nothing happens inside the constructor
    settle();
    // After one turn: the volume from the setting (50 gives 0.5), the delegate cleared and every
    // engine stopped. No start follows because there is no station.
    QCOMPARE(*m_log, (QStringList{"cb.volume=0.5", "cb.delegate=none"} + stopAll));
    QCOMPARE(manager.playStatus(), PlayState::stopped);
    // A stopped manager is expected to show paused on the remote.
    QCOMPARE(remote.playbackState(), MediaRemote::PlaybackState::paused);
    QVERIFY(!manager.artworkData());
    QCOMPARE(manager.player(), fake("cb"));
}

void PlayerManagerTest::startProcedureDrivesTheEngineInOrder()
{
    createManager();
    // The route is passed on to the equalizer query, which is checked at the end.
    m_manager->setCurrentRoute(QStringLiteral("Speakers"));
    const RadioItemPtr station = makeStation("abc", {"https://127.0.0.1:9/live"},
                                             QStringLiteral("https://meta"), QStringLiteral("(.*)"));
    m_manager->setStation(station);
    QVERIFY(m_log->isEmpty()); // the start waits for a later turn
    settle();

    // Everything stops first, then cb starts. The first gain is 3 because "abc" has three letters,
    // and the custom metadata is the station's metadata and regex joined by a bar.
    QCOMPARE(*m_log,
             QStringList{"cb.delegate=none"} + stopAll +
                 startOn("cb", "https://127.0.0.1:9/live", "3,0,0,0,0,0,0,0,0,0,0,0", "https://meta|(.*)"));
    QCOMPARE(fake("cb")->delegate(), m_manager.get());
    QCOMPARE(m_equalizerQueries.last(), (std::pair<QString, std::optional<QString>>{"abc", "Speakers"}));
}

void PlayerManagerTest::sameStationStartsNothingAndNoneStopsAll()
{
    createManager();
    playStation("same");
    // The same id with another address counts as the same station, so nothing is stopped or
    // started.
    m_manager->setStation(makeStation("same", {"http://127.0.0.1:9/other"}));
    settle();
    QVERIFY2(m_log->isEmpty(), qPrintable(m_log->join(' ')));

    // A null station stops every engine and starts none.
    m_manager->setStation(nullptr);
    settle();
    QCOMPARE(*m_log, QStringList{"cb.delegate=none"} + stopAll);
}

void PlayerManagerTest::stationEngineChoiceSwitchesOnTheNextTurn()
{
    createManager();
    // The per-station engine choice is stored before the station is set, and it must win over the
    // cb setting from init.
    RadioUserDefaults::shared()->setStationPlayerType(QStringLiteral("own"), TypePlayer::asPlayer);
    m_manager->setStation(makeStation("own", {"http://127.0.0.1:9/own"}));

    // Runs only the events already posted, so the test can look at the state between the two
    // turns.
    QCoreApplication::sendPostedEvents(); // first run: everything stops, the choice switches
    QCOMPARE(*m_log, QStringList{"cb.delegate=none"} + stopAll);
    QCOMPARE(m_manager->typePlayer(), TypePlayer::asPlayer);
    // The engine type has already switched while the player is still cb; the engine itself changes
    // with the start on the next turn.
    QCOMPARE(m_manager->player(), fake("cb"));

    settle(); // second run starts the station on the chosen engine
    // The second turn repeats the full stop before starting on as; "own" gives a first gain of 3.
    QCOMPARE(*m_log, QStringList{"cb.delegate=none"} + stopAll + QStringList{"cb.delegate=none"} + stopAll +
                         startOn("as", "http://127.0.0.1:9/own", "3,0,0,0,0,0,0,0,0,0,0,0"));
    QCOMPARE(m_manager->player(), fake("as"));

    // Without a choice of its own, the next station goes back to the setting's engine.
    m_log->clear();
    m_manager->setStation(makeStation("plain", {"http://127.0.0.1:9/plain"}));
    settle();
    QCOMPARE(m_manager->typePlayer(), TypePlayer::cbPlayer);
    // "plain" has five letters, hence a first gain of 5 on cb.
    QVERIFY(m_log->endsWith("cb.eq=5,0,0,0,0,0,0,0,0,0,0,0"));
}

void PlayerManagerTest::engineSettingRestartsPlayback_data()
{
    QTest::addColumn<std::optional<TypePlayer>>("stationChoice");
    QTest::addColumn<QString>("expectedEngine");
    // Each row uses its own station id, so one row's stored engine choice cannot affect the other.
    QTest::addColumn<QString>("id");
    QTest::newRow("no choice of its own: the new setting") << std::optional<TypePlayer>() << "fr"
                                                           << "setting1";
    QTest::newRow("own choice wins") << std::optional<TypePlayer>(TypePlayer::asPlayer) << "as"
                                     << "setting2";
}

void PlayerManagerTest::engineSettingRestartsPlayback()
{
    QFETCH(std::optional<TypePlayer>, stationChoice);
    QFETCH(QString, expectedEngine);
    QFETCH(QString, id);
    createManager();
    RadioUserDefaults::shared()->setStationPlayerType(id, stationChoice);
    playStation(id);

    // Changing the engine setting while a station plays must restart it, and a station's own
    // choice still decides the engine.
    RadioUserDefaults::shared()->setType_player(TypePlayer::frPlayer);
    settle();
    QCOMPARE(m_manager->player(), fake(expectedEngine));
    // Exactly one play call since the station started, on the expected engine.
    QCOMPARE(m_log->filter(".play"), QStringList{expectedEngine + ".play"});
}

void PlayerManagerTest::chosenStreamPlays_data()
{
    QTest::addColumn<std::optional<QString>>("chosenStream");
    QTest::addColumn<QString>("expectedUrl");
    QTest::newRow("no choice: first stream") << std::optional<QString>() << "http://127.0.0.1:9/first";
    QTest::newRow("second stream chosen") << std::optional<QString>("-s1") << "http://127.0.0.1:9/second";
    QTest::newRow("unknown stream: first") << std::optional<QString>("-gone") << "http://127.0.0.1:9/first";
    // An empty suffix stands for a selection record whose stream id is absent.
    QTest::newRow("record without stream: first") << std::optional<QString>("") << "http://127.0.0.1:9/first";
}

void PlayerManagerTest::chosenStreamPlays()
{
    QFETCH(std::optional<QString>, chosenStream);
    QFETCH(QString, expectedUrl);
    // The data tag gives each row its own station id, so selection records stored by earlier rows
    // do not apply.
    const QString id = QStringLiteral("streams-") + QTest::currentDataTag();
    if (chosenStream) {
        // Otherwise the suffix is appended to the id, so "-s1" names the second stream makeStation
        // builds, and "-gone" names none.
        const std::optional<QString> streamId =
            chosenStream->isEmpty() ? std::nullopt : std::optional<QString>(id + *chosenStream);
        // Stored before the manager exists, so the selection is in place when the station starts.
        sharedModelContainer().mainContext().insert(std::make_shared<SelectedStreamModel>(id, streamId));
    }
    createManager();
    m_manager->setStation(makeStation(id, {"http://127.0.0.1:9/first", "http://127.0.0.1:9/second"}));
    settle();
    QCOMPARE(fake("cb")->lastURL(), QUrl(expectedUrl));
}

void PlayerManagerTest::earlyEndPublishesStopped_data()
{
    // Each row lacks a playable address in a different way: no station, no streams, an unparseable
    // address, empty text, a non-web scheme, or a blank inside the host.
    QTest::addColumn<RadioItemPtr>("station");
    QTest::newRow("no station") << RadioItemPtr();
    QTest::newRow("no stream") << makeStation("nostream", {});
    QTest::newRow("not an address") << makeStation("bad", {"::not a url::"});
    QTest::newRow("empty address") << makeStation("empty", {""});
    QTest::newRow("not a web address") << makeStation("file", {"file:///etc/passwd"});
    QTest::newRow("blank in the host") << makeStation("host", {" http://radio example.com/live "});
}

void PlayerManagerTest::earlyEndPublishesStopped()
{
    QFETCH(RadioItemPtr, station);
    createManager();
    playStation("playing");
    fake("cb")->reportState(PlayState::playing);
    settle();
    QCOMPARE(m_manager->playStatus(), PlayState::playing);

    // Even though another station was playing, each row must stop every engine and start none.
    m_manager->setStation(station);
    settle();
    QCOMPARE(*m_log, QStringList{"cb.delegate=none"} + stopAll);
    QCOMPARE(m_manager->playStatus(), PlayState::stopped);
    // No engine may have been given the file address, not even briefly.
    for (FakePlayer *engine : std::as_const(m_fakes))
        QVERIFY(engine->lastURL().scheme() != "file");

    // Toggling now tries to start again instead of stopping an engine that is already stopped.
    m_log->clear();
    m_manager->togglePlayback();
    // The new start fails early again, so only the stop-all sequence appears, and it appears
    // without a settle because toggling acts at once.
    QCOMPARE(*m_log, QStringList{"cb.delegate=none"} + stopAll);
}

void PlayerManagerTest::catalogueAddressesAreReadTolerantly_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("played");
    // Stored addresses are expected to be trimmed and to have blanks, bars and lone percent signs
    // percent-encoded, while existing escapes stay as they are. For example, "100%live" plays as
    // "100%25live".
    QTest::newRow("blanks around") << " \thttp://127.0.0.1:9/live \n"
                                   << QByteArray("http://127.0.0.1:9/live");
    QTest::newRow("blank inside") << "http://127.0.0.1:9/my radio.mp3"
                                  << QByteArray("http://127.0.0.1:9/my%20radio.mp3");
    QTest::newRow("bar") << "http://127.0.0.1:9/live|hq?q=a|b"
                         << QByteArray("http://127.0.0.1:9/live%7Chq?q=a%7Cb");
    QTest::newRow("escapes kept") << "http://127.0.0.1:9/a%20b" << QByteArray("http://127.0.0.1:9/a%20b");
    QTest::newRow("lone percent") << "http://127.0.0.1:9/100%live"
                                  << QByteArray("http://127.0.0.1:9/100%25live");
}

void PlayerManagerTest::catalogueAddressesAreReadTolerantly()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, played);
    createManager();
    // The data tag gives each row a distinct station, so no row is mistaken for the station
    // already playing.
    m_manager->setStation(makeStation(QStringLiteral("tolerant-") + QTest::currentDataTag(), {stored}));
    settle();
    // The address must have been accepted at all; on failure the whole log is printed.
    QVERIFY2(m_log->contains("cb.play"), qPrintable(m_log->join(' ')));
    QCOMPARE(fake("cb")->lastURL().toEncoded(), played);
}

void PlayerManagerTest::engineTypeWithoutEngineEndsStopped()
{
    createManager();
    playStation("sounding");
    fake("cb")->reportState(PlayState::playing);
    settle();
    QCOMPARE(m_manager->playStatus(), PlayState::playing);

    FakePlayer *asEngine = fake("as");
    // Unregisters as so that the station's choice below leads to a type with no engine. The scope
    // guard registers the same fake again when the test ends, even if a check fails.
    PlayerRegistry::unregisterEngine(TypePlayer::asPlayer);
    const auto restore = qScopeGuard([asEngine] {
        PlayerRegistry::registerEngine(TypePlayer::asPlayer, [asEngine] { return asEngine; });
    });
    RadioUserDefaults::shared()->setStationPlayerType(QStringLiteral("no-engine"), TypePlayer::asPlayer);
    m_manager->setStation(makeStation("no-engine", {"http://127.0.0.1:9/no-engine"}));
    settle();

    // The stand-in plays nothing, so the earlier engine's "playing" must not stay published.
    QCOMPARE(m_manager->player()->objectName(), QStringLiteral("standIn-asPlayer"));
    // The status must drop from playing to stopped when the engine changes to one that plays
    // nothing.
    QCOMPARE(m_manager->playStatus(), PlayState::stopped);
}

void PlayerManagerTest::toggleStopsOrStarts_data()
{
    QTest::addColumn<PlayState>("state");
    QTest::addColumn<bool>("stops");
    // Playing and buffering count as sounding and are stopped; paused and stopped lead to a fresh
    // start.
    QTest::newRow("playing") << PlayState::playing << true;
    QTest::newRow("buffering") << PlayState::buffering << true;
    QTest::newRow("paused") << PlayState::paused << false;
    QTest::newRow("stopped") << PlayState::stopped << false;
}

void PlayerManagerTest::toggleStopsOrStarts()
{
    QFETCH(PlayState, state);
    QFETCH(bool, stops);
    createManager();
    playStation("toggle");
    fake("cb")->reportState(state);
    settle();
    // Starts from playing so that the stop case can show the notification status changing to
    // stopped.
    m_manager->setPlayNotificationStatus(PlayState::playing);

    m_manager->togglePlayback();
    if (stops) {
        // A stop touches only the current engine, unlike the full stop that precedes a start, and
        // it happens without a settle.
        QCOMPARE(*m_log, QStringList{"cb.stop"});
        QCOMPARE(m_manager->playNotificationStatus(), PlayState::stopped);
    } else {
        // A start from a paused or stopped state repeats the full procedure; "toggle" gives a
        // first gain of 6.
        QCOMPARE(*m_log, QStringList{"cb.delegate=none"} + stopAll +
                             startOn("cb", "http://127.0.0.1:9/toggle", "6,0,0,0,0,0,0,0,0,0,0,0"));
    }
}

void PlayerManagerTest::volumeSettingReachesEngineLater()
{
    createManager();
    playStation("volume");
    // The setting reaches the engine only on a later turn, scaled from 37 to 0.37.
    RadioUserDefaults::shared()->setPlayer_volume(37);
    QVERIFY(m_log->isEmpty());
    settle();
    QCOMPARE(*m_log, QStringList{"cb.volume=0.37"});
    QCOMPARE(fake("cb")->volume(), 0.37f);

    // The next start uses the setting as well.
    m_log->clear();
    // playCurrentStation starts at once, so the new volume is already in the log without a settle.
    m_manager->playCurrentStation();
    QVERIFY(m_log->contains("cb.volume=0.37"));
}

void PlayerManagerTest::metadataIsTrimmedAndDeduplicated()
{
    createManager();
    playStation("meta");
    QSignalSpy changes(m_manager.get(), &PlayerManager::metadataChanged);

    // Blanks and newlines around each part are trimmed before the comparison with the current
    // track.
    fake("cb")->reportMetadata(QStringLiteral(" Artist\n"), QStringLiteral("Song "));
    QCOMPARE(changes.size(), 0); // applied on a later turn
    settle();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(m_manager->metadata(), (PlayerMetadata{"Artist", "Song"}));

    // Both reports trim to the track already shown, so neither raises a change signal.
    fake("cb")->reportMetadata(QStringLiteral(" Artist\n"), QStringLiteral("Song "));
    fake("cb")->reportMetadata(QStringLiteral("Artist"), QStringLiteral("Song"));
    settle();
    QCOMPARE(changes.size(), 1);

    // A missing title becomes an empty string, and that counts as a change.
    fake("cb")->reportMetadata(QStringLiteral("Artist"), std::nullopt);
    settle();
    QCOMPARE(m_manager->metadata(), (PlayerMetadata{"Artist", ""}));
    QCOMPARE(changes.size(), 2);
}

void PlayerManagerTest::reportsFromOtherThreadsArriveOnMainThread()
{
    createManager();
    playStation("thread");
    QThread *mainThread = QThread::currentThread();
    QThread *notifiedOn = nullptr;
    // A direct connection runs the slot on the emitting thread, so it records which thread emitted
    // the signal.
    connect(
        m_manager.get(), &PlayerManager::playStatusChanged, this,
        [&notifiedOn] { notifiedOn = QThread::currentThread(); }, Qt::DirectConnection);

    fake("cb")->reportStateFromWorkerThread(PlayState::buffering);
    fake("cb")->reportMetadataFromWorkerThread(QStringLiteral("A "), QStringLiteral(" B"));
    // QTRY keeps the event loop running until the reports from the worker thread have been
    // delivered.
    QTRY_COMPARE(m_manager->playStatus(), PlayState::buffering);
    QCOMPARE(notifiedOn, mainThread);
    QTRY_COMPARE(m_manager->metadata(), (PlayerMetadata{"A", "B"}));
}

void PlayerManagerTest::nowPlayingFollowsPlayState_data()
{
    QTest::addColumn<PlayState>("state");
    QTest::addColumn<MediaRemote::PlaybackState>("nowPlaying");
    // Buffering is shown as playing on the remote, and stopped is shown as paused.
    QTest::newRow("playing") << PlayState::playing << MediaRemote::PlaybackState::playing;
    QTest::newRow("buffering") << PlayState::buffering << MediaRemote::PlaybackState::playing;
    QTest::newRow("paused") << PlayState::paused << MediaRemote::PlaybackState::paused;
    QTest::newRow("stopped shows paused") << PlayState::stopped << MediaRemote::PlaybackState::paused;
}

void PlayerManagerTest::nowPlayingFollowsPlayState()
{
    QFETCH(PlayState, state);
    QFETCH(MediaRemote::PlaybackState, nowPlaying);
    createManager();
    playStation("now");
    // Start from the opposite side so the change is visible.
    fake("cb")->reportState(nowPlaying == MediaRemote::PlaybackState::playing ? PlayState::paused
                                                                              : PlayState::playing);
    settle();
    fake("cb")->reportState(state);
    settle();
    QCOMPARE(m_remote->playbackState(), nowPlaying);
    // The status text must be the plain text of the reported state.
    QCOMPARE(m_manager->playStatusText(), Playback::playStateString(state));
}

void PlayerManagerTest::mediaCommandsDriveTheController()
{
    createManager();
    int shellRuns = 0;
    // A second handler for the same command, so the test can check that the manager's handler runs
    // alongside it.
    m_remote->addHandler(MediaRemote::Command::togglePlayPause, [&shellRuns] { ++shellRuns; });
    playStation("remote");
    fake("cb")->reportState(PlayState::playing);
    settle();

    m_manager->setPlayNotificationStatus(PlayState::playing);
    m_remote->run(MediaRemote::Command::togglePlayPause);
    QCOMPARE(*m_log, QStringList{"cb.stop"});
    // The test's handler ran once, besides the manager's stop.
    QCOMPARE(shellRuns, 1);
    QCOMPARE(m_manager->playNotificationStatus(), PlayState::stopped);

    m_log->clear();
    // Play from stopped starts the station again; only the play call is checked.
    m_remote->run(MediaRemote::Command::play);
    QCOMPARE(m_log->filter(".play"), QStringList{"cb.play"});

    m_log->clear();
    m_manager->setPlayNotificationStatus(PlayState::playing);
    m_remote->run(MediaRemote::Command::pause);
    QCOMPARE(*m_log, QStringList{"cb.stop"});
    QCOMPARE(m_manager->playNotificationStatus(), PlayState::stopped);

    // Handlers outlive a destroyed controller harmlessly.
    m_manager.reset();
    m_log->clear();
    m_remote->run(MediaRemote::Command::play);
    m_remote->run(MediaRemote::Command::pause);
    m_remote->run(MediaRemote::Command::togglePlayPause);
    QVERIFY(m_log->isEmpty());
    // Only the test's handler still counts: once before and once after the manager was destroyed.
    QCOMPARE(shellRuns, 2);
}

void PlayerManagerTest::reconnectionResumesInterruptedPlayback()
{
    createManager();
    playStation("net");
    fake("cb")->reportState(PlayState::playing);
    settle();

    // Going offline alone stops nothing and keeps the notification status at playing.
    m_manager->setIsConnected(false);
    settle();
    QCOMPARE(m_manager->playNotificationStatus(), PlayState::playing);
    QVERIFY(m_log->isEmpty());

    // The engine then reports stopped, as after a dropped connection, and coming back online must
    // restart the station.
    fake("cb")->reportState(PlayState::stopped);
    m_manager->setIsConnected(true);
    settle();
    QCOMPARE(m_log->filter(".play"), QStringList{"cb.play"});

    // After a stop the listener asked for, coming back online starts nothing.
    m_manager->togglePlayback(); // stopped: starts
    fake("cb")->reportState(PlayState::playing);
    settle();
    m_manager->togglePlayback(); // playing: stops
    fake("cb")->reportState(PlayState::stopped);
    settle();
    m_log->clear();
    m_manager->setIsConnected(false);
    m_manager->setIsConnected(true);
    settle();
    QVERIFY(m_log->isEmpty());
}

void PlayerManagerTest::choosingAnotherStationClearsThePreviousTrackAtOnce()
{
    createManager();
    playStation("before");
    fake("cb")->reportState(PlayState::playing);
    fake("cb")->reportMetadata(QStringLiteral("Pellarin Tones"), QStringLiteral("Evening Fields"));
    settle();
    QCOMPARE(m_manager->metadata(), (PlayerMetadata{"Pellarin Tones", "Evening Fields"}));

    QSignalSpy metadataChanges(m_manager.get(), &PlayerManager::metadataChanged);
    // Another station clears the track and artwork at once, with one change signal, before its
    // posted start runs.
    m_manager->setStation(makeStation("after", {"http://127.0.0.1:9/after"}));
    QVERIFY(m_manager->metadata().isEmpty());
    QVERIFY(!m_manager->artworkData());
    QCOMPARE(metadataChanges.count(), 1);

    // What the previous station's engine still says before the new start is not heard.
    fake("cb")->reportMetadata(QStringLiteral("Pellarin Tones"), QStringLiteral("Evening Fields"));
    fake("cb")->reportState(PlayState::playing);
    settle();
    QVERIFY(m_manager->metadata().isEmpty());
    // Since the station change the engine has been given only one address, the new station's.
    QCOMPARE(m_log->filter(".url="), QStringList{"cb.url=http://127.0.0.1:9/after"});

    // The same station again (a new record of it) keeps its track.
    fake("cb")->reportMetadata(QStringLiteral("Now"), QStringLiteral("Playing"));
    settle();
    // A new record with the same id counts as the same station, so the track reported since the
    // start stays.
    m_manager->setStation(makeStation("after", {"http://127.0.0.1:9/after"}));
    QCOMPARE(m_manager->metadata(), (PlayerMetadata{"Now", "Playing"}));
}

void PlayerManagerTest::failedStationTurnsTheConnectionOff_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<bool>("reachesTheEngine");
    QTest::newRow("the engine fails") << QStringList{"http://127.0.0.1:9/down"} << true;
    // Text without a scheme; like the refused scheme in the next row, it fails before any engine
    // is called.
    QTest::newRow("\"abc\"") << QStringList{"abc"} << false;
    QTest::newRow("refused scheme") << QStringList{"file:///etc/passwd"} << false;
}

// The failure is told until the next start or choice, and the start that ends it is the only one:
// the connection coming back starts nothing more.
void PlayerManagerTest::failedStationTurnsTheConnectionOff()
{
    QFETCH(QStringList, addresses);
    QFETCH(bool, reachesTheEngine);
    createManager();
    playStation("playing");
    fake("cb")->reportState(PlayState::playing);
    settle();
    QVERIFY(m_manager->isConnected());

    QSignalSpy connection(m_manager.get(), &PlayerManager::isConnectedChanged);
    // For the two refused addresses, the start ends early and turns the connection off without any
    // engine call.
    m_manager->setStation(makeStation("failing", addresses));
    settle();
    if (reachesTheEngine) {
        QVERIFY(m_manager->isConnected());
        // In the engine case the connection stays on until the engine reports a failure, followed
        // by stopped.
        fake("cb")->reportState(PlayState::buffering);
        fake("cb")->reportFailure();
        fake("cb")->reportState(PlayState::stopped);
        settle();
    }
    QVERIFY(!m_manager->isConnected());
    QCOMPARE(m_manager->playStatus(), PlayState::stopped);

    // Playing it again clears the notice for the new attempt; a working station keeps it clear.
    m_log->clear();
    // Toggling restarts. When the engine was reached, the notice clears for the new attempt; a
    // refused address turns it off again at once.
    m_manager->togglePlayback();
    QCOMPARE(m_manager->isConnected(), reachesTheEngine);
    m_manager->setStation(makeStation("working", {"http://127.0.0.1:9/working"}));
    // Choosing another station clears the notice immediately, before its start has run.
    QVERIFY(m_manager->isConnected());
    settle();
    fake("cb")->reportState(PlayState::playing);
    settle();
    QVERIFY(m_manager->isConnected());
    QCOMPARE(m_log->filter(".url=").last(), QStringLiteral("cb.url=http://127.0.0.1:9/working"));
    // Exactly one start on the working address: the connection coming back must not cause a second
    // one.
    QCOMPARE(m_log->filter("cb.url=http://127.0.0.1:9/working").size(), 1);
}

void PlayerManagerTest::reportsOfAnEarlierStartAreDropped()
{
    createManager();
    playStation("again");
    fake("cb")->reportFailure();
    fake("cb")->reportState(PlayState::stopped);
    m_manager->playCurrentStation(); // before the reports above were delivered
    fake("cb")->reportState(PlayState::buffering);
    settle();
    // The failure and stopped reports from before the restart are dropped, so the connection stays
    // on and only the later buffering report counts.
    QVERIFY(m_manager->isConnected());
    QCOMPARE(m_manager->playStatus(), PlayState::buffering);
}

void PlayerManagerTest::trackGoesWithTheStream_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("trackStays");
    QTest::addColumn<bool>("connected");
    // Only a stream that breaks off leaves the connection off; a restart on a new address clears
    // the track but keeps the connection on.
    QTest::newRow("the stream breaks off") << "break" << false << false;
    QTest::newRow("restart on a new address") << "new address" << false << true;
    QTest::newRow("restart on the same address") << "same address" << true << true;
    QTest::newRow("the listener stops") << "stop" << true << true;
}

// The track and cover belong to the stream that sent them: a stream that broke off or gave way to
// another address takes them along; the listener's stop and a restart of the same stream do not.
void PlayerManagerTest::trackGoesWithTheStream()
{
    QFETCH(QString, what);
    QFETCH(bool, trackStays);
    QFETCH(bool, connected);
    createManager();
    playStation("edited");
    fake("cb")->reportState(PlayState::playing);
    fake("cb")->reportMetadata(QStringLiteral("Pellarin Tones"), QStringLiteral("Evening Fields"));
    settle();
    const PlayerMetadata track{"Pellarin Tones", "Evening Fields"};
    QCOMPARE(m_manager->metadata(), track);

    if (what == "break") {
        fake("cb")->reportFailure();
        fake("cb")->reportState(PlayState::stopped);
    } else if (what == "stop") {
        m_manager->togglePlayback();
        fake("cb")->reportState(PlayState::stopped);
    } else {
        // The same id with either a moved or an unchanged address, started at once so the clearing
        // can be checked before any turn.
        const QString address = what == "new address" ? "http://127.0.0.1:9/moved" : "http://127.0.0.1:9/edited";
        m_manager->setStation(makeStation("edited", {address})); // the same station, edited
        m_manager->playCurrentStation();
        QCOMPARE(m_log->filter(".url=").last(), "cb.url=" + address);
    }
    // At once, before the stream could say anything more.
    if (what != "break")
        QCOMPARE(m_manager->metadata().isEmpty(), !trackStays);
    settle();
    QCOMPARE(m_manager->metadata(), trackStays ? track : PlayerMetadata());
    // No artwork is expected in any row once the reports are delivered.
    QVERIFY(!m_manager->artworkData());
    // Only the break row ends with the connection off.
    QCOMPARE(m_manager->isConnected(), connected);
}

void PlayerManagerTest::scrobbleTrigger_data()
{
    QTest::addColumn<bool>("autoScrobbling");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<TrackScrobbler::ScroblingState>("state");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("track");
    QTest::addColumn<bool>("scrobbles");
    using S = TrackScrobbler::ScroblingState;
    // Only rows with the setting on, a registered scrobbler in state none and at least one
    // non-empty part scrobble; an empty artist alone still does.
    QTest::newRow("both known") << true << true << S::none << "Artist"
                                << "Song" << true;
    QTest::newRow("empty artist still scrobbles") << true << true << S::none << ""
                                                  << "Song" << true;
    QTest::newRow("both empty") << true << true << S::none << ""
                                << "" << false;
    QTest::newRow("setting off") << false << true << S::none << "Artist"
                                 << "Song" << false;
    QTest::newRow("scrobble waiting") << true << true << S::wait << "Artist"
                                      << "Song" << false;
    QTest::newRow("just completed") << true << true << S::complete << "Artist"
                                    << "Song" << false;
    QTest::newRow("just failed") << true << true << S::error << "Artist"
                                 << "Song" << false;
    QTest::newRow("no scrobbler") << true << false << S::none << "Artist"
                                  << "Song" << false;
}

void PlayerManagerTest::scrobbleTrigger()
{
    QFETCH(bool, autoScrobbling);
    QFETCH(bool, registered);
    QFETCH(TrackScrobbler::ScroblingState, state);
    QFETCH(QString, artist);
    QFETCH(QString, track);
    QFETCH(bool, scrobbles);

    FakeScrobbler scrobbler;
    scrobbler.state = state;
    if (registered)
        TrackScrobbler::setRegistered(&scrobbler);
    RadioUserDefaults::shared()->setAuto_scrobbling(autoScrobbling);
    createManager();
    playStation("scrobble");
    // Start from another track, so that both-empty is a change too.
    fake("cb")->reportMetadata(QStringLiteral("Before"), QStringLiteral("Before"));
    settle();
    // Discards whatever the earlier track caused, so only the report under test is compared.
    scrobbler.scrobbled.clear();

    fake("cb")->reportMetadata(artist, track);
    settle();
    const QList<QStringList> expected =
        scrobbles ? QList<QStringList>{{artist, track}} : QList<QStringList>();
    QCOMPARE(scrobbler.scrobbled, expected);
    // Cleared here as well, before the local scrobbler goes out of scope.
    TrackScrobbler::setRegistered(nullptr);
}

void PlayerManagerTest::statusText()
{
    const RadioItemPtr station = makeStation("status", {});
    // Both parts present give "artist - title"; if either is missing the station name is used, and
    // with no station a fixed text is returned.
    QCOMPARE((PlayerMetadata{"A", "T"}).statusText(station), QStringLiteral("A - T"));
    QCOMPARE((PlayerMetadata{"A", ""}).statusText(station), QStringLiteral("Station status"));
    QCOMPARE((PlayerMetadata{"", "T"}).statusText(station), QStringLiteral("Station status"));
    QCOMPARE((PlayerMetadata{"A", ""}).statusText(nullptr), QStringLiteral("Pellarin"));
    QVERIFY((PlayerMetadata{}).isEmpty());
    // A single non-empty part is enough to make the metadata non-empty.
    QVERIFY(!(PlayerMetadata{"", "T"}).isEmpty());
}

QTEST_GUILESS_MAIN(PlayerManagerTest)
#include "tst_playback_playermanager.moc"
