#include "platform/audio/audiolibrary.h"
#include "tests/platform/audio/audiotestkit.h"
#include "tests/support/privatesoundserver.h"

#include <QProcess>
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
    TestSupport::PrivateSoundServer m_server;
    QString m_tone; // 1 kHz at 0.125, FLAC

    QByteArray control(const QStringList &arguments) { return m_server.control(arguments); }

    std::vector<float> recordMonitor(int milliseconds)
    {
        QProcess parec;
        parec.setProcessEnvironment(m_server.environment());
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
        if (const QString whyNot = m_server.start(); !whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));
        QVERIFY(m_dir.isValid());

        m_tone = AudioTestKit::encode(m_dir.path(), "tone.flac",
                                      "aevalsrc=0.125*sin(2*PI*1000*t)|0.125*sin(2*PI*1000*t):s=44100:d=20",
                                      {"-c:a", "flac"});
        QVERIFY(!m_tone.isEmpty());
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
