#include "platform/audio/audiolibrary.h"
#include "tests/platform/audio/audiotestkit.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace audio;

// The PulseAudio output against a private sound server with a null sink, whose monitor source
// tells what the server received.
class TestAudioPulseOutput : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_socket;
    QString m_tone; // 1 kHz at 0.125, FLAC

    QProcessEnvironment serverEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", m_dir.filePath("home"));
        environment.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        environment.insert("PULSE_RUNTIME_PATH", m_dir.filePath("run"));
        environment.insert("PULSE_SERVER", "unix:" + m_socket);
        return environment;
    }

    // Runs a pulseaudio-utils command against the private server and returns its output.
    QByteArray control(const QStringList &arguments)
    {
        QProcess pactl;
        pactl.setProcessEnvironment(serverEnvironment());
        pactl.start("pactl", arguments);
        pactl.waitForFinished(10000);
        return pactl.exitCode() == 0 ? pactl.readAllStandardOutput() : QByteArray("failed");
    }

    std::vector<float> recordMonitor(int milliseconds)
    {
        QProcess parec;
        parec.setProcessEnvironment(serverEnvironment());
        parec.start("parec", {"-d", "testsink.monitor", "--format=float32le", "--rate=44100", "--channels=2",
                              "--raw", "--latency-msec=20"});
        if (!parec.waitForStarted(10000)) {
            return {};
        }
        QTest::qWait(milliseconds);
        const QByteArray bytes = parec.readAllStandardOutput();
        parec.kill();
        parec.waitForFinished(10000);
        std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() ||
            QStandardPaths::findExecutable("parec").isEmpty()) {
            QSKIP("pulseaudio and parec are not installed (scripts/install-deps.sh installs them)");
        }
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).mkpath("home");
        QDir(m_dir.path()).mkpath("run");
        m_socket = m_dir.filePath("pulse.sock");
        m_server.setProcessEnvironment(serverEnvironment());
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                      "--disable-shm=yes", "--log-level=error", "-L",
                                      "module-native-protocol-unix socket=" + m_socket + " auth-anonymous=1",
                                      "-L", "module-null-sink sink_name=testsink rate=44100"});
        QVERIFY(m_server.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(control({"info"}) != "failed", 15000);
        QVERIFY(control({"set-default-sink", "testsink"}) != "failed");
        qputenv("PULSE_SERVER", ("unix:" + m_socket).toUtf8());

        m_tone = AudioTestKit::encode(m_dir.path(), "tone.flac",
                                      "aevalsrc=0.125*sin(2*PI*1000*t)|0.125*sin(2*PI*1000*t):s=44100:d=20",
                                      {"-c:a", "flac"});
        QVERIFY(!m_tone.isEmpty());
    }

    void cleanupTestCase()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished(10000);
            }
        }
        qunsetenv("PULSE_SERVER");
    }

    // What the library plays reaches the server at its level; free() leaves no client behind.
    void playsThroughTheServer()
    {
        Library library;
        QVERIFY2(library.init({OutputKind::Pulse}), describe(Library::lastErrorCode()).c_str());
        QVERIFY(!library.nullOutputStats());

        const Handle stream = library.streamCreateInput(
            AudioTestKit::MemoryInput::fromFile(m_tone, "audio/flac"), StreamFlags{});
        QVERIFY(stream != 0);
        QVERIFY(library.channelPlay(stream));
        QTRY_COMPARE(library.channelIsActive(stream), ActiveState::Playing);
        QTest::qWait(300);

        const std::vector<float> recorded = recordMonitor(1500);
        QVERIFY(recorded.size() > 44100);
        // The last second: the recorder's start is not part of the measurement.
        const std::vector<float> lastSecond(recorded.end() - 88200, recorded.end());
        const double level = AudioTestKit::toneAmplitude(lastSecond, 1000.0);
        QVERIFY2(std::abs(AudioTestKit::toDb(level / 0.125)) < 1.0, qPrintable(QString::number(level)));

        QVERIFY(library.free());
        QTRY_COMPARE(control({"list", "short", "sink-inputs"}).trimmed(), QByteArray());
    }

    // With nothing to play the library keeps no stream on the server (which lets the sound card
    // suspend); a stream that plays has one again.
    void keepsNoServerStreamAtRest()
    {
        const auto serverStreams = [this] { return control({"list", "short", "sink-inputs"}).trimmed(); };
        Library library;
        InitOptions options;
        options.outputRestMs = 300;
        QVERIFY2(library.init(options), describe(Library::lastErrorCode()).c_str());
        QTRY_COMPARE_WITH_TIMEOUT(serverStreams(), QByteArray(), 5000);
        QVERIFY(!library.isOutputOpen());

        const Handle stream = library.streamCreateInput(
            AudioTestKit::MemoryInput::fromFile(m_tone, "audio/flac"), StreamFlags{});
        QVERIFY(stream != 0);
        QVERIFY(library.channelPlay(stream));
        QTRY_VERIFY_WITH_TIMEOUT(serverStreams() != QByteArray(), 5000);
        QVERIFY(library.isOutputOpen());

        QVERIFY(library.streamFree(stream));
        QTRY_COMPARE_WITH_TIMEOUT(serverStreams(), QByteArray(), 5000);
        QVERIFY(!library.isOutputOpen());
    }
};

QTEST_GUILESS_MAIN(TestAudioPulseOutput)
#include "tst_audiopulseoutput.moc"
