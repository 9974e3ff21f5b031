// Quitting the program at any moment of a play through the BASS engine or the audio-stream engine
// ends it cleanly: every thread the engine runs has stopped reading and decoding before main
// returns, so none is in the network or in FFmpeg while the libraries' destructors run. The test
// runs itself as the child that plays and quits; the child holds the play at the chosen moment and
// quits right then, so every run meets that moment:
//
//   response  the open waits for the server's response (the server holds it)
//   probe     the open has the response and a little audio and waits for more (the server holds it)
//   tag       a stream that played reads a tag's header: its decoding thread is held there
//   zeros     a stream that played hands zeros to FFmpeg: its decoding thread is held inside
//             FFmpeg's read, the demuxer holding a quarter of its budget
//   front     the open passes over zeros without end in front of the first frame: it is held
//             amid them
//   change    the engine is changed through the player controller while a stream of the first
//             engine is held at its tag; the quit comes once the second engine is held at its own
//   busy      as at the tag, but the decoding thread does not let go when the stream is stopped,
//             as a thread busy with its work would not: the quit waits for it only so long, says
//             so, and main's loop ends while it is still busy
//
// The engines' network time-outs are far longer than the run, so only the quit can end what they
// hold. The child fails when a held thread is still held, or a connection still open, after main's
// loop has ended (but for the busy one, which must be).

#include "data/settings/radiouserdefaults.h"
#include "data/settings/typeplayer.h"
#include "platform/audio/decode/demuxerfeed.h"
#include "platform/audio/text/id3tag.h"
#include "platform/mpris/mediaremote.h"
#include "platform/streamplayer/streamplayer.h"
#include "playback/core/enginequit.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/engines/as/asplayer.h"
#include "playback/engines/bass/cbplayer.h"
#include "tests/playback/core/playbacktestsupport.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/hostilestreams.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

constexpr char engineVariable[] = "PELLARIN_TEST_ENGINE";
constexpr char momentVariable[] = "PELLARIN_TEST_HOLD_AT";

const QStringList moments{QStringLiteral("response"), QStringLiteral("probe"),  QStringLiteral("tag"),
                          QStringLiteral("zeros"),    QStringLiteral("change"), QStringLiteral("front"),
                          QStringLiteral("busy")};

// The engine as the program makes it, never destroyed, with network time-outs far longer than
// the run.
BasePlayer *makeEngine(TypePlayer type)
{
    using namespace std::chrono_literals;
    if (type == TypePlayer::cbPlayer) {
        BassEngineConfig config = BassEngineConfig::fromEnvironment();
        config.netTimeoutMs = 600000;
        CBPlayer::Timing timing;
        timing.debounce = 0ms;
        return new CBPlayer(std::make_unique<BassEngine>(audio::Library::shared(), config), timing);
    }
    auto configuration = streamplayer::PlayerConfiguration::fromEnvironment();
    configuration.input.connectTimeoutMs = 600000;
    configuration.input.readTimeoutMs = 600000;
    return new ASPlayer(std::make_unique<streamplayer::StreamPlayer>(configuration));
}

// The sine without the tag our encoder puts in front of it, so that the first tag an engine meets
// is the station's.
std::string untaggedSine()
{
    const std::string audio = TestSupport::sineMp3(5.0, 128);
    const auto tag = audio::id3TagLength(reinterpret_cast<const std::uint8_t *>(audio.data()), audio.size());
    return audio.substr(std::size_t(tag.value_or(0)));
}

void quitSoon(QCoreApplication &application)
{
    QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
}

// The child: plays through $PELLARIN_TEST_ENGINE and quits at $PELLARIN_TEST_HOLD_AT.
int quitAtTheHeldMoment(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const TestSupport::IsolatedHome home; // the player controller's settings
    const QString moment = qEnvironmentVariable(momentVariable);
    const TypePlayer first =
        typePlayerFromString(qEnvironmentVariable(engineVariable)).value_or(TypePlayer::cbPlayer);
    const TypePlayer second = first == TypePlayer::cbPlayer ? TypePlayer::asPlayer : TypePlayer::cbPlayer;
    const bool heldByServer = moment == QLatin1String("response") || moment == QLatin1String("probe");
    const bool busy = moment == QLatin1String("busy");
    const int holdsWanted = moment == QLatin1String("change") ? 2 : 1;

    TestSupport::StreamServer server;
    std::atomic<int> held{0};
    std::atomic<int> letGo{0};
    server.route("/held", [&](const TestSupport::StreamRequest &, TestSupport::StreamConnection &connection) {
        if (moment == QLatin1String("probe") &&
            !connection.send(TestSupport::responseHead("ICY 200 OK", {{"Content-Type", "audio/mpeg"}}) +
                             untaggedSine().substr(0, 1000)))
            return;
        ++held;
        quitSoon(application);
        connection.stall();
        ++letGo;
    });
    // Three seconds of audio, then a tag header declaring 256 MiB (but for the zeros), then zeros
    // without end; for the zeros in front, these alone.
    const bool zerosInFront = moment == QLatin1String("front");
    TestSupport::TurningStation station;
    station.audio = untaggedSine();
    station.turnAt = zerosInFront ? 0 : 3 * 16000; // past what the open reads
    if (moment != QLatin1String("zeros") && !zerosInFront)
        station.turn = TestSupport::id3Tag(256 * 1024 * 1024 - 1);
    station.zeros = TestSupport::TurningStation::endless;
    TestSupport::serveTurningStation(server, "/turning", station);

    audio::setFeedHoldForTesting([&](audio::FeedMoment at, const std::function<bool()> &stopping) {
        audio::FeedMoment wanted = audio::FeedMoment::tagBegins;
        if (moment == QLatin1String("zeros"))
            wanted = audio::FeedMoment::manyWithoutAudio;
        else if (zerosInFront)
            wanted = audio::FeedMoment::zerosInFront;
        if (heldByServer || at != wanted)
            return;
        if (++held < holdsWanted) {
            QMetaObject::invokeMethod(
                &application, [second] { RadioUserDefaults::shared()->setType_player(second); },
                Qt::QueuedConnection);
        } else {
            quitSoon(application);
        }
        while (busy || !stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++letGo;
    });

    BasePlayer *firstEngine = makeEngine(first);
    const std::string address = server.url(heldByServer ? "/held" : "/turning");
    if (moment == QLatin1String("change")) {
        // Through the player controller, as the program changes engines; never destroyed either.
        BasePlayer *secondEngine = makeEngine(second);
        PlayerRegistry::registerEngine(first, [firstEngine] { return firstEngine; });
        PlayerRegistry::registerEngine(second, [secondEngine] { return secondEngine; });
        PlayerRegistry::registerEngine(TypePlayer::frPlayer, [] {
            static FakePlayer media(QStringLiteral("fr"));
            return static_cast<BasePlayer *>(&media);
        });
        RadioUserDefaults::shared()->setType_player(first);
        PlayerManager::Dependencies dependencies;
        dependencies.remote = new MediaRemote(QStringLiteral("pellarinquit"));
        dependencies.equalizerGains = [](auto &&...) { return QList<float>(12, 0.0f); };
        auto *controller = new PlayerManager(dependencies);
        controller->setStation(
            PlaybackTest::makeStation(QStringLiteral("turning"), {QString::fromStdString(address)}));
    } else {
        firstEngine->setURL(QUrl(QString::fromStdString(address)));
        firstEngine->play();
    }
    const int code = QCoreApplication::exec();
    if (held < holdsWanted) {
        std::fprintf(stderr, "the play was held %d times of %d\n", held.load(), holdsWanted);
        return 2;
    }
    if (busy) {
        // The thread is busy for good: the process ends as the program's does then.
        const bool answered = letGo == 0 && EngineQuit::threadsOutlastedQuit();
        if (!answered)
            std::fprintf(stderr, "the quit waited for the busy thread, or did not say it outlasted it\n");
        std::fflush(stderr);
        _exit(answered ? code : 4);
    }
    // Once main's loop has ended, the engines' threads have ended: whatever they held let go, and
    // their connections are closed. The server's threads only need the time to notice.
    if (!QTest::qWaitFor([&server] { return server.openConnections() == 0; }, 10000) || letGo < held) {
        // A thread goes on reading as the program ends: its end cannot be waited for here.
        std::fprintf(stderr, "a play was still under way when main returned (%d of %d held let go)\n",
                     letGo.load(), held.load());
        std::fflush(stderr);
        _exit(3);
    }
    audio::setFeedHoldForTesting({});
    return code;
}

// Runs the child for `engine` and `moment`: empty when it quit cleanly.
QString failureOfQuitAt(TypePlayer engine, const QString &moment)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(engineVariable), typePlayerString(engine));
    environment.insert(QString::fromLatin1(momentVariable), moment);
    return TestSupport::failureOfChildRun(environment, 60000);
}

} // namespace

class EngineQuitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!TestSupport::sineMp3().empty(), "needs the ffmpeg tool to make its fixtures");
    }

    void quitAtAnyMomentEndsCleanly_data()
    {
        QTest::addColumn<TypePlayer>("engine");
        QTest::addColumn<QString>("moment");
        for (const TypePlayer engine : {TypePlayer::cbPlayer, TypePlayer::asPlayer}) {
            for (const QString &moment : moments)
                QTest::addRow("%s %s", qPrintable(typePlayerString(engine)), qPrintable(moment)) << engine << moment;
        }
    }

    void quitAtAnyMomentEndsCleanly()
    {
        QFETCH(TypePlayer, engine);
        QFETCH(QString, moment);
        const QString failure = failureOfQuitAt(engine, moment);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(momentVariable))
        return quitAtTheHeldMoment(argc, argv);
    QCoreApplication application(argc, argv);
    EngineQuitTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engines_quit.moc"
