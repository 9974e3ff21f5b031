/*
 * A Qt test suite for the audio Library. It encodes a few FLAC sine tones once into a temporary
 * directory. It gives every test a fresh Library initialised with the null output, and destroys
 * that Library after the test. Tests create streams from in-memory inputs, play them, and judge
 * the result through the null output's frame counters and captured samples: tone amplitude, RMS
 * level and per-channel balance. After each call that is meant to fail, the test reads the static
 * Library::lastErrorCode. Where a test must leave no worker behind, it compares thread counts
 * taken before and after.
 */
#include "platform/audio/audiolibrary.h"
#include "tests/platform/audio/audiotestkit.h"

#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <thread>

using namespace audio;
using AudioTestKit::MemoryInput;
using namespace std::chrono_literals;

namespace {

// Also serves as the reference level in decodesCommonFormats: a decoded 1 kHz amplitude equal to
// this value is a 0 dB change.
constexpr double sourceAmplitude = 0.125;

// An ffmpeg source of a sine at `sourceAmplitude` on every channel.
QString tone(int frequency, int seconds, int channels = 2)
{
    // For example, tone(1000, ...) builds the expression "0.125*sin(2*PI*1000*t)".
    const QString sine = QString("%1*sin(2*PI*%2*t)").arg(sourceAmplitude).arg(frequency);
    // Stereo joins two copies of the expression with "|", one per channel, while any other channel
    // count gets the single expression. The sample rate is fixed at 44100 and d is the length in
    // seconds.
    return QString("aevalsrc=%1:s=44100:d=%2").arg(channels == 2 ? sine + "|" + sine : sine).arg(seconds);
}

// These flags are the default for createFromFile and for the direct streamCreateInput calls.
// autoFreeAtTheEnd clears autoFree to compare both endings.
StreamFlags autoFreeFlags()
{
    StreamFlags flags;
    flags.status = true;
    flags.block = true;
    flags.autoFree = true;
    return flags;
}

// A WAV header announcing a codec nobody decodes (format tag 0x1234), then some bytes.
QByteArray wavWithUnknownCodec()
{
    QByteArray bytes;
    // Appends least significant byte first, so 44100 (0x0000AC44) becomes 0x44, 0xAC, 0x00, 0x00.
    auto le32 = [&bytes](quint32 v) {
        for (int i = 0; i < 4; ++i) {
            bytes.append(char((v >> (8 * i)) & 0xff));
        }
    };
    auto le16 = [&bytes](quint16 v) {
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    };
    const QByteArray payload(8192, '\x55');
    bytes.append("RIFF");
    // The RIFF size counts everything after this field: "WAVE" (4) + fmt header and body (8 + 16)
    // + data header (8) = 36, plus 8192 payload bytes, giving 8228.
    le32(36 + payload.size());
    bytes.append("WAVEfmt ");
    le32(16);
    le16(0x1234); // format tag
    le16(2);      // channels
    le32(44100);  // sample rate
    // Byte rate is 44100 frames a second times the 4-byte block: 2 channels × 16 bits.
    le32(44100 * 4);
    le16(4);
    le16(16);
    bytes.append("data");
    le32(payload.size());
    bytes.append(payload);
    return bytes;
}

} // namespace

class TestAudioLibrary : public QObject
{
    Q_OBJECT

private:
    // Holds the encoded fixtures for the whole run. The Pulse test also takes a socket path inside
    // it that is never created.
    QTemporaryDir m_fixtures;
    QString m_sine1k;  // 1 kHz, 10 s, FLAC
    QString m_sine100; // 100 Hz, 10 s, FLAC
    QString m_sine440; // 440 Hz, 10 s, FLAC
    QString m_short;   // 1 kHz, 1 s, FLAC
    // Replaced in init and reset in cleanup, so every test starts with an initialised library that
    // owns no streams.
    std::unique_ptr<Library> m_library;

    // The default type matches the FLAC fixtures. decodesCommonFormats passes each row's own type,
    // including an empty one.
    Handle createFromFile(const QString &path, StreamFlags flags = autoFreeFlags(),
                          std::string type = "audio/flac")
    {
        return m_library->streamCreateInput(MemoryInput::fromFile(path, std::move(type)), flags);
    }

    // Waits until the output has had `seconds` of sound since the last reset.
    bool waitForSound(double seconds)
    {
        // Converts seconds to frames at 44100, so 0.2 s means 8820 frames. It returns false after
        // 20 s without enough sound, so callers wrap it in QVERIFY.
        const auto frames = static_cast<std::uint64_t>(seconds * 44100);
        return QTest::qWaitFor([&] { return m_library->nullOutputStats()->nonSilentFrames >= frames; },
                               20000);
    }

    // The last `seconds` of output, once that much has been played since now.
    std::vector<float> captureNext(double seconds)
    {
        // The reset comes first so framesConsumed counts only frames played after this call. The
        // capture is then taken from fresh output, not from before a volume or effect change.
        m_library->resetNullOutput();
        if (!QTest::qWaitFor(
                [&] {
                    return m_library->nullOutputStats()->framesConsumed >= std::uint64_t(seconds * 44100);
                },
                20000)) {
            // On timeout it returns an empty vector, which decodesCommonFormats checks explicitly.
            return {};
        }
        return m_library->nullOutputCapture(seconds);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixtures.isValid());
        const QString dir = m_fixtures.path();
        const QStringList flac{"-c:a", "flac"};
        m_sine1k = AudioTestKit::encode(dir, "sine1k.flac", tone(1000, 10), flac);
        m_sine100 = AudioTestKit::encode(dir, "sine100.flac", tone(100, 10), flac);
        m_sine440 = AudioTestKit::encode(dir, "sine440.flac", tone(440, 10), flac);
        m_short = AudioTestKit::encode(dir, "short.flac", tone(1000, 1), flac);
        // A failing QVERIFY in initTestCase stops the run, so no test uses an empty fixture path.
        QVERIFY(!m_sine1k.isEmpty() && !m_sine100.isEmpty() && !m_sine440.isEmpty() && !m_short.isEmpty());
    }

    void init()
    {
        m_library = std::make_unique<Library>();
        InitOptions options;
        options.output = OutputKind::Null;
        QVERIFY(m_library->init(options));
    }

    void cleanup() { m_library.reset(); }

    void initialisationAndAddOns()
    {
        // A second init on a live library must fail with Already.
        QVERIFY(!m_library->init({OutputKind::Null}));
        QCOMPARE(Library::lastErrorCode(), ErrorCode::Already);

        // Each named add-on must load and leave the error at Ok, while "bassape" must fail with
        // Plugin.
        for (const char *name : {"basshls", "bass_fx", "bass_aac", "bassflac", "bassalac", "tags"}) {
            QVERIFY2(m_library->pluginLoad(name), name);
            QCOMPARE(Library::lastErrorCode(), ErrorCode::Ok);
        }
        QVERIFY(!m_library->pluginLoad("bassape"));
        QCOMPARE(Library::lastErrorCode(), ErrorCode::Plugin);

        // After free, creating a stream fails with Init. The final init checks that the same
        // object can be initialised again.
        QVERIFY(m_library->free());
        QVERIFY(!m_library->isInitialized());
        QCOMPARE(createFromFile(m_short), Handle{0});
        QCOMPARE(Library::lastErrorCode(), ErrorCode::Init);
        QVERIFY(m_library->init({OutputKind::Null}));
    }

    // Without a sound server the Pulse output fails; the library never falls back to silence.
    void pulseWithoutAServerFailsWithDriver()
    {
        // isNull tells an unset variable from one set to an empty value, so the restore below
        // brings back exactly the earlier state.
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", QByteArray("unix:") + m_fixtures.filePath("no-such-socket").toUtf8());
        // A second Library, separate from m_library, so the Pulse attempt does not disturb the
        // per-test null-output instance.
        Library library;
        const bool initialised = library.init({OutputKind::Pulse});
        // The error is read straight after init, and the environment is restored before any
        // QVERIFY. A failing check returns early and would otherwise leave PULSE_SERVER pointing
        // at the dead socket.
        const ErrorCode error = Library::lastErrorCode();
        saved.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", saved);

        QVERIFY(!initialised);
        QCOMPARE(error, ErrorCode::Driver);
        QVERIFY(!library.isInitialized());
        // With the init failed, there are no null-output stats to read.
        QVERIFY(!library.nullOutputStats());
    }

    void decodesCommonFormats_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("codec");
        QTest::addColumn<QString>("contentType");

        // Feeds tone(), so the mono row gets a one-channel source.
        QTest::addColumn<int>("channels");

        QTest::newRow("mp3") << "t.mp3" << QStringList{"-c:a", "libmp3lame", "-b:a", "128k"} << "audio/mpeg"
                             << 2;
        QTest::newRow("mp3 mono 22.05 kHz")
            << "m.mp3" << QStringList{"-ar", "22050", "-c:a", "libmp3lame"} << "audio/mpeg" << 1;
        QTest::newRow("aac adts") << "t.aac" << QStringList{"-c:a", "aac", "-b:a", "128k"} << "audio/aac"
                                  << 2;
        QTest::newRow("flac") << "t.flac" << QStringList{"-c:a", "flac"} << "audio/flac" << 2;
        QTest::newRow("alac in mp4") << "t.m4a" << QStringList{"-c:a", "alac", "-movflags", "+faststart"}
                                     << "audio/mp4" << 2;
        QTest::newRow("opus 48 kHz in ogg") << "t.opus" << QStringList{"-c:a", "libopus"} << "audio/ogg" << 2;
        // These last two rows give no type or a wrong type. The stream must still decode as MP3.
        QTest::newRow("mp3 served without a type") << "u.mp3" << QStringList{"-c:a", "libmp3lame"} << "" << 2;
        QTest::newRow("mp3 served as aac")
            << "w.mp3" << QStringList{"-c:a", "libmp3lame"} << "audio/aac" << 2;
    }

    // Each decodes to a clean 1 kHz tone at the source's level, whatever its rate and channels.
    void decodesCommonFormats()
    {
        QFETCH(QString, fileName);
        QFETCH(QStringList, codec);
        QFETCH(QString, contentType);
        QFETCH(int, channels);

        const QString path =
            AudioTestKit::encode(m_fixtures.path(), fileName, tone(1000, 4, channels), codec);
        QVERIFY(!path.isEmpty());

        // The create-to-first-sound delay is only logged, never asserted.
        const auto created = std::chrono::steady_clock::now();
        const Handle stream = createFromFile(path, autoFreeFlags(), contentType.toStdString());
        QVERIFY2(stream != 0, describe(Library::lastErrorCode()).c_str());
        QVERIFY(m_library->channelPlay(stream, false));
        QVERIFY(waitForSound(0.2));
        // Dereferenced only after waitForSound succeeded, which needs frames of sound to have been
        // counted.
        const auto firstSound = *m_library->nullOutputStats()->firstSound;
        qInfo("time from create to first sound: %lld ms",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(firstSound - created).count()));

        const std::vector<float> output = captureNext(1.0);
        QVERIFY(!output.empty());
        const double level = AudioTestKit::toneAmplitude(output, 1000.0);
        // A 1 dB window around 0.125 accepts levels from about 0.111 to 0.140.
        QVERIFY2(std::abs(AudioTestKit::toDb(level / sourceAmplitude)) < 1.0,
                 qPrintable(QString::number(level)));
        // Energy at 1500 Hz must stay below 1% of the 1 kHz level. Equal channel RMS also requires
        // the mono source to come out on both channels.
        QVERIFY(AudioTestKit::toneAmplitude(output, 1500.0) < level / 100.0);
        QVERIFY(std::abs(AudioTestKit::rms(output, 0) - AudioTestKit::rms(output, 1)) < 0.01);
    }

    void creationFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<int>("expected");

        // Text bodies fail with NotAudio even when the type claims audio. Filler bytes and an
        // empty body fail with FileFormat. A valid WAV header with an unknown codec fails with
        // Codec.
        QTest::newRow("html page") << QByteArray("<!DOCTYPE html><html><head><title>Not found</title></head>"
                                                 "<body>The station has moved.</body></html>")
                                   << "text/html" << int(ErrorCode::NotAudio);
        QTest::newRow("json served as audio")
            << QByteArray(R"({"error":"unauthorised","code":401,"detail":"x"})") << "audio/mpeg"
            << int(ErrorCode::NotAudio);
        QTest::newRow("random bytes")
            << QByteArray(32768, '\x01') << "application/octet-stream" << int(ErrorCode::FileFormat);
        QTest::newRow("empty body") << QByteArray() << "audio/mpeg" << int(ErrorCode::FileFormat);
        QTest::newRow("unknown codec") << wavWithUnknownCodec() << "audio/wav" << int(ErrorCode::Codec);
    }

    void creationFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QFETCH(int, expected);

        // The count is compared after the failed create, so a rejected input must not leave any
        // worker thread running.
        const int threadsBefore = AudioTestKit::threadCount();
        const Handle stream = m_library->streamCreateInput(
            std::make_unique<MemoryInput>(body, contentType.toStdString()), autoFreeFlags());
        QCOMPARE(stream, Handle{0});
        QCOMPARE(int(Library::lastErrorCode()), expected);
        QCOMPARE(AudioTestKit::threadCount(), threadsBefore);
    }

    void volumeScalesTheOutput()
    {
        const Handle stream = createFromFile(m_sine1k);
        QVERIFY(stream != 0);
        QVERIFY(m_library->channelPlay(stream));
        QVERIFY(waitForSound(0.3));
        // The 0.5 s capture at full volume is the reference for the later ratio.
        const double full = AudioTestKit::rms(captureNext(0.5));

        QVERIFY(m_library->channelSetVolume(stream, 0.5f));
        QCOMPARE(*m_library->channelGetAttribute(stream, Attribute::Volume), 0.5f);
        const double half = AudioTestKit::rms(captureNext(0.5));
        // A half volume must give an RMS ratio between 0.47 and 0.53.
        QVERIFY2(std::abs(half / full - 0.5) < 0.03, qPrintable(QString::number(half / full)));

        // An out-of-range 7.0 is accepted and reads back as 1.0, but NaN is rejected with
        // Parameter.
        QVERIFY(m_library->channelSetVolume(stream, 7.0f)); // clamped to full
        QCOMPARE(*m_library->channelGetAttribute(stream, Attribute::Volume), 1.0f);
        QVERIFY(!m_library->channelSetVolume(stream, std::nanf("")));
        QCOMPARE(Library::lastErrorCode(), ErrorCode::Parameter);
    }

    // A volume set before play holds from the very first frame.
    void mutedBeforePlayStaysSilent()
    {
        const Handle stream = createFromFile(m_sine1k);
        QVERIFY(stream != 0);
        QVERIFY(m_library->channelSetVolume(stream, 0.0f));
        // Resetting before play makes the silence check cover every frame since playback began.
        m_library->resetNullOutput();
        QVERIFY(m_library->channelPlay(stream));
        QTRY_COMPARE(m_library->channelIsActive(stream), ActiveState::Playing);
        // A 300 ms wait after reaching Playing gives the output time to consume frames, so a zero
        // count is meaningful.
        QTest::qWait(300);
        QCOMPARE(m_library->nullOutputStats()->nonSilentFrames, std::uint64_t{0});
    }

    void equaliserShapesTheOutput_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<float>("gain");
        QTest::addColumn<double>("expectedDb");
        QTest::addColumn<double>("toleranceDb");

        QTest::newRow("1 kHz boosted") << 1000 << 12.0f << 12.0 << 1.5;
        QTest::newRow("100 Hz untouched by the 1 kHz band") << 100 << 12.0f << 0.0 << 1.0;
        QTest::newRow("flat bands are transparent") << 1000 << 0.0f << 0.0 << 0.05;
    }

    // The engine's set-up: 12 bands of 0.3 octave at its centres, one of them changed.
    void equaliserShapesTheOutput()
    {
        QFETCH(int, tone);
        QFETCH(float, gain);
        QFETCH(double, expectedDb);
        QFETCH(double, toleranceDb);

        // The 100 Hz row uses its own fixture to see whether the 1 kHz band leaks to lower
        // frequencies.
        const Handle stream = createFromFile(tone == 1000 ? m_sine1k : m_sine100);
        QVERIFY(stream != 0);
        QVERIFY(m_library->channelPlay(stream));
        QVERIFY(waitForSound(0.3));
        const double before = AudioTestKit::rms(captureNext(0.5));

        const Handle fx = m_library->channelSetPeakEq(stream, 0);
        QVERIFY(fx != 0);
        const float centres[] = {20, 32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 20000};
        // Every band is set with width 0.3 at its centre. Only index 6, centred at 1000 Hz, gets
        // the row's gain.
        for (int band = 0; band < 12; ++band) {
            QVERIFY(m_library->fxSetPeakEqBand(
                fx, {band, 0.3f, 0.0f, centres[band], band == 6 ? gain : 0.0f, -1}));
        }
        QCOMPARE(m_library->fxGetPeakEqBand(fx, 6)->gainDb, gain);
        QCOMPARE(m_library->fxGetPeakEqBand(fx, 11)->centerHz, 20000.0f);
        // Index 12 is one past the last band, so the read fails with Parameter.
        QVERIFY(!m_library->fxGetPeakEqBand(fx, 12));
        QCOMPARE(Library::lastErrorCode(), ErrorCode::Parameter);

        QTest::qWait(200); // let the filter settle
        const double after = AudioTestKit::rms(captureNext(0.5));
        const double changeDb = AudioTestKit::toDb(after / before);
        // For the boosted row, any change from 10.5 to 13.5 dB passes.
        QVERIFY2(std::abs(changeDb - expectedDb) <= toleranceDb, qPrintable(QString::number(changeDb)));

        // Removing the effect restores the plain signal.
        QVERIFY(m_library->channelRemoveFx(stream, fx));
        // Once the effect is removed, its handle is dead and setting a band fails with Handle.
        QVERIFY(!m_library->fxSetPeakEqBand(fx, {6, 0.3f, 0.0f, 1000.0f, 3.0f, -1}));
        QCOMPARE(Library::lastErrorCode(), ErrorCode::Handle);
        const double removed = AudioTestKit::rms(captureNext(0.5));
        // The level after removal must return to within 0.05 dB of the level before the effect.
        QVERIFY(std::abs(AudioTestKit::toDb(removed / before)) < 0.05);
    }

    void playPauseStopAndActivity()
    {
        const Handle stream = createFromFile(m_sine1k);
        QVERIFY(stream != 0);
        // A stream that was created but never played reports Stopped.
        QCOMPARE(m_library->channelIsActive(stream), ActiveState::Stopped);
        QVERIFY(m_library->channelPlay(stream));
        QTRY_COMPARE(m_library->channelIsActive(stream), ActiveState::Playing);
        QVERIFY(waitForSound(0.2));

        QVERIFY(m_library->channelPause(stream));
        QCOMPARE(m_library->channelIsActive(stream), ActiveState::Paused);
        // The 50 ms gap before the reset keeps frames output around the moment of pausing out of
        // the count.
        QTest::qWait(50);
        m_library->resetNullOutput();
        QTest::qWait(300);
        QCOMPARE(m_library->nullOutputStats()->nonSilentFrames, std::uint64_t{0});

        QVERIFY(m_library->channelPlay(stream));
        QVERIFY(waitForSound(0.2));
        QVERIFY(m_library->channelStop(stream));
        QCOMPARE(m_library->channelIsActive(stream), ActiveState::Stopped);

        // Only the first free succeeds. Later calls on the same handle fail with Handle.
        QVERIFY(m_library->streamFree(stream));
        QVERIFY(!m_library->streamFree(stream));
        QCOMPARE(Library::lastErrorCode(), ErrorCode::Handle);
        QVERIFY(!m_library->channelPlay(stream));
        QCOMPARE(Library::lastErrorCode(), ErrorCode::Handle);
    }

    // A stream that waits for data reports itself stalled, and plays once data comes.
    void slowInputStallsThenPlays()
    {
        QFile file(m_sine1k);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A quarter of the real-time byte rate: the stream keeps running dry.
        const long rate = static_cast<long>(bytes.size() / 10 / 4);
        const Handle stream = m_library->streamCreateInput(
            std::make_unique<MemoryInput>(bytes, "audio/flac", MemoryInput::Hang::Never, rate),
            autoFreeFlags());
        QVERIFY(stream != 0);
        QVERIFY(m_library->channelPlay(stream));
        // The stream may take up to 10 s to report Stalled. It must still produce 0.2 s of sound
        // after that.
        QTRY_COMPARE_WITH_TIMEOUT(m_library->channelIsActive(stream), ActiveState::Stalled, 10000);
        QVERIFY(waitForSound(0.2));
    }

    void autoFreeAtTheEnd_data()
    {
        QTest::addColumn<bool>("autoFree");
        QTest::newRow("auto-free") << true;
        QTest::newRow("kept") << false;
    }

    void autoFreeAtTheEnd()
    {
        QFETCH(bool, autoFree);
        const int threadsBefore = AudioTestKit::threadCount();
        StreamFlags flags = autoFreeFlags();
        flags.autoFree = autoFree;
        const Handle stream = createFromFile(m_short, flags);
        QVERIFY(stream != 0);
        QVERIFY(m_library->channelPlay(stream));
        // The fixture lasts 1 s, so after 0.5 s of sound the stream should reach Stopped by
        // itself.
        QVERIFY(waitForSound(0.5));
        QTRY_COMPARE_WITH_TIMEOUT(m_library->channelIsActive(stream), ActiveState::Stopped, 10000);

        if (autoFree) {
            // QTRY because the library may free the stream a little after reporting Stopped. Once
            // the stream is gone, freeing it again fails with Handle.
            QTRY_VERIFY(!m_library->streamFree(stream));
            QCOMPARE(Library::lastErrorCode(), ErrorCode::Handle);
            QTRY_COMPARE(AudioTestKit::threadCount(), threadsBefore);
        } else {
            // A kept stream stays valid after its end, but playing it again fails with Ended.
            QVERIFY(!m_library->channelPlay(stream));
            QCOMPARE(Library::lastErrorCode(), ErrorCode::Ended);
            QVERIFY(m_library->streamFree(stream));
        }
        const Handle next = createFromFile(m_short, flags);
        // A new handle must be larger than the freed one, even after that handle was released.
        QVERIFY(next > stream); // never reused
        QVERIFY(m_library->streamFree(next));
        QTRY_COMPARE(AudioTestKit::threadCount(), threadsBefore);
    }

    void cancellingAnOpeningStream_data()
    {
        QTest::addColumn<int>("hang");
        QTest::addColumn<bool>("freeLibrary");

        QTest::newRow("connecting, cancelled") << int(MemoryInput::Hang::InOpen) << false;
        QTest::newRow("probing, cancelled") << int(MemoryInput::Hang::InRead) << false;
        QTest::newRow("connecting, library freed") << int(MemoryInput::Hang::InOpen) << true;
        QTest::newRow("probing, library freed") << int(MemoryInput::Hang::InRead) << true;
    }

    // A stream still opening on another thread gives up at once, and leaves no thread behind.
    void cancellingAnOpeningStream()
    {
        QFETCH(int, hang);
        QFETCH(bool, freeLibrary);

        const int threadsBefore = AudioTestKit::threadCount();
        // The create blocks inside the hanging input, so it runs on another thread. Its error is
        // read in the same lambda, right after the call.
        auto result = std::async(std::launch::async, [this, hang] {
            const Handle h = m_library->streamCreateInput(
                std::make_unique<MemoryInput>(QByteArray(4096, '\0'), "audio/mpeg", MemoryInput::Hang(hang)),
                autoFreeFlags());
            return std::make_pair(h, Library::lastErrorCode());
        });
        // A 300 ms timeout shows that the create is really waiting in the input, not failing
        // early.
        QCOMPARE(result.wait_for(300ms), std::future_status::timeout); // really blocked

        if (freeLibrary) {
            QVERIFY(m_library->free());
        } else {
            m_library->cancelPendingCreates();
        }
        // The hanging input never returns by itself: the create ends only through the cancel, and
        // says so by its error. The wait is only a guard, far beyond any load.
        QCOMPARE(result.wait_for(60s), std::future_status::ready);
        const auto [handle, error] = result.get();
        QCOMPARE(handle, Handle{0});
        QCOMPARE(error, ErrorCode::Aborted);
        // Freeing the library also ends its output thread, so that case ends one thread below the
        // starting count.
        QTRY_COMPARE(AudioTestKit::threadCount(),
                     threadsBefore - (freeLibrary ? 1 : 0)); // the output's thread
    }

    // The first stream, freed, is never heard together with the second.
    void consecutiveStreamsNeverOverlap()
    {
        const Handle first = createFromFile(m_sine440);
        QVERIFY(first != 0);
        QVERIFY(m_library->channelPlay(first));
        QVERIFY(waitForSound(0.3));
        // The first stream is freed after it has been heard and before the second is created.
        QVERIFY(m_library->streamFree(first));

        const Handle second = createFromFile(m_sine1k);
        QVERIFY(second != 0);
        // Resetting before the second play limits the counters and the capture to output after the
        // first stream was freed.
        m_library->resetNullOutput();
        QVERIFY(m_library->channelPlay(second));
        QVERIFY(waitForSound(1.0));
        const std::vector<float> output = m_library->nullOutputCapture(10.0);
        QVERIFY(AudioTestKit::toneAmplitude(output, 1000.0) > 0.05);
        // Any 440 Hz energy above 0.001 would mean the freed stream was still mixed in.
        QVERIFY(AudioTestKit::toneAmplitude(output, 440.0) < 0.001);

        // Created but not played: silent.
        const Handle third = createFromFile(m_sine440);
        QVERIFY(third != 0);
        const std::vector<float> later = captureNext(0.5);
        QVERIFY(AudioTestKit::toneAmplitude(later, 440.0) < 0.001);
    }

    void tagsAreCopiesOfTheInputs()
    {
        auto input = MemoryInput::fromFile(m_sine1k, "audio/flac");
        // The tags are set on the input before it is moved into the library. The checks below read
        // them back through the stream.
        input->m_tags.icyHeaders = {"ICY 200 OK", "icy-name:Jazz", "icy-metaint:16000"};
        input->m_tags.meta = "StreamTitle='Artist - Song';StreamUrl='';";
        const Handle stream = m_library->streamCreateInput(std::move(input), autoFreeFlags());
        QVERIFY(stream != 0);

        QCOMPARE(m_library->channelGetTags(stream, TagType::Icy)->at(1), std::string("icy-name:Jazz"));
        QCOMPARE(*m_library->channelGetTags(stream, TagType::Meta),
                 std::vector<std::string>{"StreamTitle='Artist - Song';StreamUrl='';"});
        // A tag type that the input never set fails with NotAvailable rather than returning an
        // empty list.
        QVERIFY(!m_library->channelGetTags(stream, TagType::HlsExtinf));
        QCOMPARE(Library::lastErrorCode(), ErrorCode::NotAvailable);
        // An offset of 1000 from a live handle gives one the library does not know, which fails
        // with Handle.
        QVERIFY(!m_library->channelGetTags(stream + 1000, TagType::Icy));
        QCOMPARE(Library::lastErrorCode(), ErrorCode::Handle);
    }
};

// Runs the suite without a GUI application object, since only the audio library and the event loop
// are needed.
QTEST_GUILESS_MAIN(TestAudioLibrary)
#include "tst_audiolibrary.moc"
