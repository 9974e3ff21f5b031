// Quitting the program while the media-player engine opens a stream ends it cleanly: every thread
// GStreamer runs for the engine has ended before main returns, so none is still plugging elements
// (and loading their plugins) while the libraries' destructors run. The test runs itself as the
// child that plays and quits. The child holds the open's streaming thread as it plugs a chosen
// element and quits right then, so every run meets the open at that moment; the hold lets go once
// the stream is being stopped, and a thread still held when main returns fails the child. The
// network holds the other moments of a play: the child serves the station itself and quits once
// its server stands still before the headers, after sound has played, in the middle of an ID3 tag
// of 256 MiB at the start of the body or after its sound, in zeros in front of the audio, or in the
// middle of an Ogg comment header of 40 MiB, so GStreamer's threads wait for bytes.
// (The loads of the engine's module and GStreamer's start are held in tst_shell_quitwhileloading.)

#include "platform/gstplayer/mediastream.h"
#include "playback/engines/fr/frplayer.h"
#include "tests/playback/bass/basstestsupport.h"
#include "tests/support/hostilestreams.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// The child: plays $PELLARIN_TEST_STREAM through the program's media-player engine and quits
// while the open plugs the element of the factory $PELLARIN_TEST_HOLD_AT.
const char holdVariable[] = "PELLARIN_TEST_HOLD_AT";
const char streamVariable[] = "PELLARIN_TEST_STREAM";

int holdTheOpenAndQuit(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QList<QByteArray> factories = qgetenv(holdVariable).split(',');
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> held{false};
    std::atomic<bool> letGo{false};
    gstplayer::setElementHoldForTesting([&](std::string_view name, const std::function<bool()> &stopping) {
        // An element made on the main thread, held there, would hold the quit as well.
        if (!factories.contains(QByteArray(name.data(), qsizetype(name.size()))) ||
            std::this_thread::get_id() == mainThread || held.exchange(true))
            return;
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
        while (!stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        letGo = true;
    });

    // The program's engine, never destroyed.
    FRPlayer *engine = FRPlayer::shared();
    // An open that ends without plugging the element ends the run as well.
    QObject::connect(engine->player(), &FRadioPlayer::stateChanged, &application, [engine] {
        const FRadioPlayerState state = engine->player()->state();
        if (state == FRadioPlayerState::readyToPlay || state == FRadioPlayerState::error)
            QCoreApplication::quit();
    });
    engine->setURL(QUrl(qEnvironmentVariable(streamVariable)));
    engine->play();
    const int code = QCoreApplication::exec();
    if (!held) {
        std::fprintf(stderr, "the open never plugged %s off the main thread\n",
                     qgetenv(holdVariable).constData());
        return 2;
    }
    if (!letGo) {
        // The thread goes on plugging as the program ends: its end cannot be waited for here.
        std::fprintf(stderr, "a streaming thread was still inside the open when main returned\n");
        std::fflush(stderr);
        _exit(3);
    }
    return code;
}

// The child that meets the network's moments: serves the station itself, stalling at
// $PELLARIN_TEST_STALL_AT ("headers", "sound", "leading-tag", "tag-after-sound", "leading-zeros",
// "ogg-header"),
// plays it through the program's media-player engine and quits once the server stands still there
// and, where sound comes first, the engine has played it.
const char stallVariable[] = "PELLARIN_TEST_STALL_AT";

int quitWhileTheNetworkStalls(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QByteArray stallAt = qgetenv(stallVariable);
    const bool soundFirst = stallAt == "sound" || stallAt == "tag-after-sound";
    std::atomic<bool> stalled{false};
    // The head and first 8 MiB of an Ogg Vorbis stream whose comment header is 40 MiB: within the
    // header's budget, so the stream is still reading its header when the quit comes.
    std::string oggStart;
    if (stallAt == "ogg-header")
        oggStart = TestSupport::responseHead("HTTP/1.0 200 OK", {{"Content-Type", "application/ogg"}}) +
                   TestSupport::sineOggVorbisWithPicture(3.0, 30 * 1024 * 1024).substr(0, 8 * 1024 * 1024);
    TestSupport::StreamServer server;
    server.route("/station",
                 [&](const TestSupport::StreamRequest &, TestSupport::StreamConnection &connection) {
                     std::string body = oggStart;
                     if (stallAt != "headers" && stallAt != "ogg-header")
                         body = TestSupport::responseHead("ICY 200 OK", {{"Content-Type", "audio/mpeg"}});
                     if (soundFirst)
                         body += TestSupport::sineMp3(3.0, 128);
                     if (stallAt == "leading-tag" || stallAt == "tag-after-sound")
                         body += TestSupport::id3Tag(0x0FFFFFFF) + std::string(1024 * 1024, '\0');
                     if (stallAt == "leading-zeros")
                         body += std::string(1024 * 1024, '\0');
                     if (connection.send(body)) {
                         stalled = true;
                         connection.stall();
                     }
                 });

    // The program's engine, never destroyed.
    FRPlayer *engine = FRPlayer::shared();
    const auto played = [engine] {
        const auto stream = engine->player()->playerItem();
        return stream && stream->outputStats().soundSeconds > 0.5;
    };
    bool failedFirst = false;
    QTimer moment;
    QObject::connect(&moment, &QTimer::timeout, &application, [&] {
        failedFirst = engine->player()->state() == FRadioPlayerState::error;
        if (failedFirst || (stalled && (!soundFirst || played())))
            QCoreApplication::quit();
    });
    moment.start(10);
    engine->setURL(QUrl(QString::fromStdString(server.url("/station"))));
    engine->play();
    const int code = QCoreApplication::exec();
    if (failedFirst) {
        std::fprintf(stderr, "the stream failed before the server stood still\n");
        return 2;
    }
    return code;
}

// A whole playlist rather than a live window, which a loaded machine may fall behind.
TestSupport::HlsScript hlsStation()
{
    TestSupport::HlsScript script;
    for (const std::string &segment : TestSupport::sineTsSegments(3, 1.0))
        script.segments.push_back({segment, ""});
    script.live = false;
    return script;
}

} // namespace

class FRQuitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quitWhileTheStreamOpensEndsCleanly_data();
    void quitWhileTheStreamOpensEndsCleanly();
    void quitWhileTheNetworkStallsEndsCleanly_data();
    void quitWhileTheNetworkStallsEndsCleanly();

private:
    TestSupport::StreamServer m_server;
};

void FRQuitTest::initTestCase()
{
    QVERIFY2(!TestSupport::sineMp3().empty(), "needs the ffmpeg tool to make its fixtures");
    TestSupport::IcyStreamScript icy = BassTestSupport::mp3Station();
    icy.metaInterval = 8192;
    m_server.serveIcy("/icy", icy);
    m_server.serveHls("/hls/", hlsStation());
}

void FRQuitTest::quitWhileTheStreamOpensEndsCleanly_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("element");

    QTest::newRow("ICY stream, its type finding") << "/icy"
                                                  << "typefind";
    QTest::newRow("ICY stream, the tag in front of its audio") << "/icy"
                                                               << "id3demux";
    QTest::newRow("ICY stream, its parser") << "/icy"
                                            << "mpegaudioparse";
    QTest::newRow("ICY stream, its decoder") << "/icy"
                                             << "avdec_mp3,mpg123audiodec";
    QTest::newRow("ICY stream, the output's conversion") << "/icy"
                                                         << "audioconvert";
    QTest::newRow("HLS, the playlist's demuxer") << "/hls/master.m3u8"
                                                 << "hlsdemux";
    QTest::newRow("HLS, a segment's demuxer") << "/hls/master.m3u8"
                                              << "tsdemux";
}

void FRQuitTest::quitWhileTheStreamOpensEndsCleanly()
{
    QFETCH(QString, stream);
    QFETCH(QString, element);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(holdVariable), element);
    environment.insert(QString::fromLatin1(streamVariable),
                       QString::fromStdString(m_server.url(stream.toStdString())));
    const QString failure = TestSupport::failureOfChildRun(environment, 60000);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void FRQuitTest::quitWhileTheNetworkStallsEndsCleanly_data()
{
    QTest::addColumn<QString>("stallAt");
    QTest::newRow("before the headers") << "headers";
    QTest::newRow("after sound") << "sound";
    QTest::newRow("in a tag at the start") << "leading-tag";
    QTest::newRow("in a tag after sound") << "tag-after-sound";
    QTest::newRow("in zeros at the start") << "leading-zeros";
    QTest::newRow("in an Ogg comment header of megabytes") << "ogg-header";
}

void FRQuitTest::quitWhileTheNetworkStallsEndsCleanly()
{
    QFETCH(QString, stallAt);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(stallVariable), stallAt);
    const QString failure = TestSupport::failureOfChildRun(environment, 60000);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(holdVariable))
        return holdTheOpenAndQuit(argc, argv);
    if (qEnvironmentVariableIsSet(stallVariable))
        return quitWhileTheNetworkStalls(argc, argv);
    QCoreApplication application(argc, argv);
    FRQuitTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fr_quit.moc"
