// Quitting the program while the audio-stream engine opens a stream ends it cleanly: the thread
// that opens the stream has ended before main returns, so none is still in the network or in
// FFmpeg while the libraries' destructors run. The test runs itself as the child that plays and
// quits. The child's own stream server is the gate: it holds the open at a chosen moment (before
// the response, or within the first bytes the decoder probes) and quits right then, so every run
// meets the open there. The engine's network time-outs are far longer than the run, so only the
// quit can end the open; the child fails when the held connection is still open after main's loop.

#include "platform/streamplayer/streamplayer.h"
#include "playback/engines/as/asplayer.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

// The child: plays its held stream through the audio-stream engine and quits while the open waits
// at $PELLARIN_TEST_HOLD_AT: "response" (nothing sent) or "probe" (the response and a little audio).
const char holdVariable[] = "PELLARIN_TEST_HOLD_AT";

int holdTheOpenAndQuit(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QByteArray moment = qgetenv(holdVariable);
    const std::string audio = TestSupport::sineMp3(1.0, 128);
    std::atomic<bool> held{false};
    std::atomic<bool> clientGone{false};
    TestSupport::StreamServer server;
    server.route("/held", [&](const TestSupport::StreamRequest &, TestSupport::StreamConnection &connection) {
        if (moment == "probe" &&
            !connection.send(TestSupport::responseHead("ICY 200 OK", {{"Content-Type", "audio/mpeg"}}) +
                             audio.substr(0, 1000)))
            return;
        held = true;
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
        connection.stall();
        clientGone = connection.clientGone();
    });

    auto configuration = streamplayer::PlayerConfiguration::fromEnvironment();
    configuration.input.connectTimeoutMs = 600000;
    configuration.input.readTimeoutMs = 600000;
    // Never destroyed, as the program's engine.
    auto *engine = new ASPlayer(std::make_unique<streamplayer::StreamPlayer>(configuration));
    engine->setURL(QUrl(QString::fromStdString(server.url("/held"))));
    engine->play();
    const int code = QCoreApplication::exec();
    if (!held) {
        std::fprintf(stderr, "the open never reached the server\n");
        return 2;
    }
    // The engine's threads ended with the quit, so its connection is closed; the server's thread
    // only needs the time to notice.
    if (!QTest::qWaitFor([&clientGone] { return clientGone.load(); }, 10000)) {
        // The open goes on as the program ends: its end cannot be waited for here.
        std::fprintf(stderr, "the open was still under way when main returned\n");
        std::fflush(stderr);
        _exit(3);
    }
    return code;
}

} // namespace

class ASQuitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quitWhileTheStreamOpensEndsCleanly_data();
    void quitWhileTheStreamOpensEndsCleanly();
};

void ASQuitTest::initTestCase()
{
    QVERIFY2(!TestSupport::sineMp3().empty(), "needs the ffmpeg tool to make its fixtures");
}

void ASQuitTest::quitWhileTheStreamOpensEndsCleanly_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("waiting for the response") << "response";
    QTest::newRow("probing the first bytes") << "probe";
}

void ASQuitTest::quitWhileTheStreamOpensEndsCleanly()
{
    QFETCH(QString, moment);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(holdVariable), moment);
    const QString failure = TestSupport::failureOfChildRun(environment, 60000);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(holdVariable))
        return holdTheOpenAndQuit(argc, argv);
    QCoreApplication application(argc, argv);
    ASQuitTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_as_quit.moc"
