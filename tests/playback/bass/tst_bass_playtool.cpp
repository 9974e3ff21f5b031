// The play tool as a script sees it: its exit code and what it prints.

#include "tests/playback/bass/basstestsupport.h"
#include "tests/support/hostilestreams.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace BassTestSupport;

class BassPlayToolTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The path comes from PELLARIN_PLAY_TOOL, and the message shows which path was tried.
        QVERIFY2(QFile::exists(toolPath()), qPrintable(toolPath()));
        QVERIFY(!TestSupport::sineMp3().empty());
    }

    void exitCodeTellsWhetherTheStreamPlayed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        // The expected text is searched for anywhere in stderr, not compared whole.
        QTest::addColumn<QString>("error"); // in what the tool writes to stderr

        QTest::newRow("playing station") << "station" << 0 << "";
        QTest::newRow("dead host") << "dead" << 1 << "stream failed: FileOpen (2)";
        QTest::newRow("web page") << "page" << 1 << "stream failed: NotAudio (17)";
        QTest::newRow("gzip-encoded body") << "gzip" << 1 << "stream failed: FileFormat (41)";
        QTest::newRow("station that ends early")
            << "short" << 1 << "the stream stopped before the time was up";
    }

    void exitCodeTellsWhetherTheStreamPlayed()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, error);

        TestSupport::StreamServer server;
        server.serveIcy("/station", mp3Station());
        // Every route is served in every row, and the row's kind only picks which address the tool
        // gets.
        server.serveText("/page", "<html><body>" + std::string(8192, 'x') + "</body></html>", "text/html");
        TestSupport::serveGzippedAudio(server, "/gzip", TestSupport::sineMp3(), true);
        TestSupport::IcyStreamScript shortStation = mp3Station();
        // One second of audio, not looped, so this station ends well inside the six seconds the
        // tool plays.
        shortStation.audio = TestSupport::sineMp3(1.0);
        shortStation.loop = false;
        server.serveIcy("/short", shortStation);
        const std::string address =
            kind == QLatin1String("dead") ? deadAddress() : server.url("/" + kind.toStdString());

        QProcess tool;
        tool.start(toolPath(),
                   {"--output", "null", "--no-debounce", "--seconds", "6", QString::fromStdString(address)});
        // Allows 60 s for a six-second play, leaving room for a slow failure to be reported.
        QVERIFY(tool.waitForFinished(60000));
        const QString output = QString::fromUtf8(tool.readAllStandardOutput());
        const QString errors = QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        // On a mismatch both stdout and stderr are shown.
        QVERIFY2(tool.exitCode() == exitCode, qPrintable(output + errors));
        QVERIFY2(errors.contains(error), qPrintable(errors));
        // The tool must print done whether the stream played or failed.
        QVERIFY(output.contains(QLatin1String("done")));
    }

    void audioSecondsCountTheSoundHeard_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("stalls");
        QTest::addColumn<double>("least");
        QTest::addColumn<double>("most");

        // Six seconds of play; the stalling station sends three seconds of audio, then nothing.
        for (const char *engine : {"cbPlayer", "asPlayer"}) {
            // A steady station must give 5 to 6.1 s of sound over six seconds, and the stalling
            // one 2.5 to 3.5 s; each engine runs both rows.
            QTest::addRow("%s, steady station", engine) << engine << false << 5.0 << 6.1;
            QTest::addRow("%s, station stalling after 3 s", engine) << engine << true << 2.5 << 3.5;
        }
    }

    // audio_seconds is the sound that reached the output, not the time since the first sound.
    void audioSecondsCountTheSoundHeard()
    {
        QFETCH(QString, engine);
        QFETCH(bool, stalls);
        QFETCH(double, least);
        QFETCH(double, most);

        TestSupport::IcyStreamScript station = mp3Station();
        if (stalls)
            station.stallAfter = 3 * 128 * 1000 / 8;
        TestSupport::StreamServer server;
        server.serveIcy("/station", station);

        QProcess tool;
        tool.start(toolPath(), {"--engine", engine, "--output", "null", "--no-debounce", "--seconds", "6",
                                QString::fromStdString(server.url("/station"))});
        QVERIFY(tool.waitForFinished(60000));
        const QString output = QString::fromUtf8(tool.readAllStandardOutput());
        // MultilineOption makes ^ and $ match at each line, so the figure may sit on any line of
        // the output.
        const QRegularExpressionMatch figure = QRegularExpression(QStringLiteral("^audio_seconds=([0-9.]+)$"),
                                                                  QRegularExpression::MultilineOption)
                                                   .match(output);
        QVERIFY2(figure.hasMatch(), qPrintable(output));
        const double seconds = figure.captured(1).toDouble();
        // The output is shown when the figure falls outside the row's range.
        QVERIFY2(seconds >= least && seconds <= most, qPrintable(output));
    }

private:
    static QString toolPath() { return qEnvironmentVariable("PELLARIN_PLAY_TOOL"); }
};

QTEST_GUILESS_MAIN(BassPlayToolTest)
#include "tst_bass_playtool.moc"
