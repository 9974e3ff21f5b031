// What a stream server may make the audio library do: hostile or broken stations on 127.0.0.1.

#include "platform/audio/audiolibrary.h"
#include "platform/audio/decode/streamdecoder.h"
#include "platform/audio/input/hlsreader.h"
#include "platform/audio/input/playlistparser.h"
#include "platform/audio/text/id3tag.h"
#include "platform/audio/text/tagtext.h"
#include "tests/platform/audio/audiotestkit.h"
#include "tests/support/hostilebodies.h"
#include "tests/support/hostilestreams.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/streamserveraudio.h"

#include <QScopeGuard>
#include <QTest>
#include <future>
#include <limits>

using namespace audio;
using namespace std::chrono_literals;
using TestSupport::StreamServer;

namespace {

struct OpenResult
{
    Handle handle = 0;
    ErrorCode error = ErrorCode::Ok;
    bool returned = false; // false: still opening after a minute, and cancelled then
};

constexpr std::uint32_t largestId3Tag = 0x0FFFFFFF;
constexpr std::uint64_t mebibyte = 1024 * 1024;
constexpr std::size_t mp3BytesPerSecond = 128 * 1000 / 8;

// The ID3v2 tag that our MP3 fixtures begin with (ffmpeg's encoder note), or nothing.
std::uint64_t leadingTagBytes(const std::string &audio)
{
    return id3TagLength(reinterpret_cast<const std::uint8_t *>(audio.data()), audio.size()).value_or(0);
}

StreamFlags streamFlags(bool hls = false)
{
    StreamFlags flags;
    flags.status = true;
    flags.block = true;
    flags.autoFree = true;
    flags.prescan = hls;
    return flags;
}

} // namespace

class AudioHostileStreamsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Library> m_library;
    std::unique_ptr<StreamServer> m_server;

    // Opens `url` on a thread of its own, so that a hanging open cannot hang the test: after a
    // minute it is cancelled and reported as not returned.
    OpenResult open(const std::string &url, int netTimeoutMs, bool hls = false)
    {
        m_library->setConfig(ConfigOption::NetTimeoutMs, netTimeoutMs);
        auto opening = std::async(std::launch::async, [this, url, hls] {
            const Handle handle = m_library->streamCreateUrl(url, streamFlags(hls));
            return OpenResult{handle, Library::lastErrorCode(), true};
        });
        if (opening.wait_for(60s) != std::future_status::ready) {
            m_library->cancelPendingCreates();
            OpenResult hung = opening.get();
            hung.returned = false;
            return hung;
        }
        return opening.get();
    }

private slots:
    void initTestCase() { QVERIFY(!TestSupport::sineMp3().empty()); }

    void init()
    {
        m_library = std::make_unique<Library>();
        QVERIFY(m_library->init({OutputKind::Null, 44100, "Pellarin", 0}));
        m_server = std::make_unique<StreamServer>();
    }

    void cleanup()
    {
        m_library.reset();
        m_server.reset();
    }

    void serverBytesReachOnlyRadioDemuxers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("dash manifest leading to another address") << "dash-http";
        QTest::newRow("sdp description binding udp ports") << "sdp";
        QTest::newRow("gzip bytes posing as mp3") << "gzip";
    }

    // Each is refused as an unsupported format at once, and nothing but the address asked for is
    // fetched.
    void serverBytesReachOnlyRadioDemuxers()
    {
        QFETCH(QString, kind);
        const std::string audio = TestSupport::sineMp3(3.0);
        m_server->serveText("/elsewhere/audio.m4a", audio, "audio/mpeg");
        if (kind == "dash-http") {
            TestSupport::serveDashManifest(*m_server, "/stream", m_server->url("/elsewhere/audio.m4a"));
        } else if (kind == "sdp") {
            TestSupport::serveSdpDescription(*m_server, "/stream", m_server->port() + 2);
        } else {
            TestSupport::serveGzippedAudio(*m_server, "/stream", audio, false);
        }

        const OpenResult result = open(m_server->url("/stream"), 20000);
        QVERIFY(result.returned);
        QCOMPARE(result.handle, Handle{0});
        QCOMPARE(result.error, ErrorCode::FileFormat);
        QCOMPARE(m_server->requestCount("/elsewhere/audio.m4a"), std::size_t(0));
        QCOMPARE(m_server->requests().size(), std::size_t(1));
    }

    // We ask for the bytes themselves; a body sent compressed all the same is not guessed at.
    void encodedBodyIsRefusedAtOnce()
    {
        TestSupport::serveGzippedAudio(*m_server, "/stream", TestSupport::sineMp3(3.0), true);
        const OpenResult result = open(m_server->url("/stream"), 20000);
        QVERIFY(result.returned);
        QCOMPARE(result.handle, Handle{0});
        QCOMPARE(result.error, ErrorCode::FileFormat);
        QCOMPARE(m_server->requestCount("/stream"), std::size_t(1));
        QCOMPARE(m_server->requests().front().header("Accept-Encoding"), std::string("identity"));
    }

    void openWithoutAudioTimesOut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("headers trickle") << "headers";
        QTest::newRow("body trickles") << "body";
        QTest::newRow("live playlist without segments") << "hls";
    }

    // Each keeps the connection busy without giving enough to play: the open ends after the
    // network time-out, as a time-out, and leaves no thread behind.
    void openWithoutAudioTimesOut()
    {
        QFETCH(QString, kind);
        const std::string audio = TestSupport::sineMp3(3.0);
        std::string address = m_server->url("/stream");
        if (kind == "headers") {
            TestSupport::serveTrickle(*m_server, "/stream", TestSupport::Trickle::Headers, audio, 100ms);
        } else if (kind == "body") {
            TestSupport::serveTrickle(*m_server, "/stream", TestSupport::Trickle::Body, audio, 100ms);
        } else {
            TestSupport::serveDeadLiveHls(*m_server, "/live.m3u8", TestSupport::DeadLiveHls::NoSegments);
            address = m_server->url("/live.m3u8");
        }
        const QStringList threadsBefore = AudioTestKit::threadIds();

        const OpenResult result = open(address, 1500, kind == "hls");
        QVERIFY(result.returned);
        QCOMPARE(result.handle, Handle{0});
        QCOMPARE(result.error, ErrorCode::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(AudioTestKit::threadsStartedSince(threadsBefore), QStringList(), 10000);
    }

    // A playlist that reloads fine does not keep a stream alive whose new segments all fail.
    void failingSegmentsEndALiveStream()
    {
        TestSupport::serveDeadLiveHls(*m_server, "/live.m3u8", TestSupport::DeadLiveHls::FailingSegments);
        InputConfig config;
        config.connectTimeoutMs = 5000;
        config.readTimeoutMs = 5000;
        HlsReader reader(m_server->url("/live.m3u8"), config, std::string());
        auto opening = std::async(std::launch::async, [&reader] { return reader.open(); });
        const bool returned = opening.wait_for(60s) == std::future_status::ready;
        if (!returned) {
            reader.abort();
        }
        QVERIFY(returned);
        QCOMPARE(opening.get(), ErrorCode::FileOpen);
    }

    void hlsNumbersAreClamped_data()
    {
        QTest::addColumn<QString>("targetDuration");
        QTest::addColumn<QString>("mediaSequence");
        QTest::addColumn<double>("expectedTarget");
        QTest::addColumn<qint64>("expectedSequence");
        QTest::addColumn<int>("reloadMs");           // after a reload with new segments
        QTest::addColumn<int>("reloadWithoutNewMs"); // after one without

        constexpr qint64 largest = maximumHlsMediaSequence;
        QTest::newRow("ordinary") << "6"
                                  << "42" << 6.0 << qint64(42) << 6000 << 3000;
        QTest::newRow("target 1e10") << "10000000000"
                                     << "0" << maximumHlsDurationSeconds << qint64(0) << 60000 << 60000;
        QTest::newRow("target 1e300") << "1e300"
                                      << "0" << maximumHlsDurationSeconds << qint64(0) << 60000 << 60000;
        QTest::newRow("target inf") << "inf"
                                    << "0" << maximumHlsDurationSeconds << qint64(0) << 60000 << 60000;
        QTest::newRow("target nan") << "nan"
                                    << "0" << 0.0 << qint64(0) << 2000 << 1000;
        QTest::newRow("target negative") << "-5"
                                         << "0" << 0.0 << qint64(0) << 2000 << 1000;
        QTest::newRow("target tiny") << "0.001"
                                     << "0" << 0.001 << qint64(0) << 1000 << 1000;
        QTest::newRow("sequence 2^63-1") << "2"
                                         << "9223372036854775807" << 2.0 << largest << 2000 << 1000;
        QTest::newRow("sequence beyond 64 bits") << "2"
                                                 << "99999999999999999999" << 2.0 << largest << 2000 << 1000;
        QTest::newRow("sequence negative") << "2"
                                           << "-3" << 2.0 << qint64(0) << 2000 << 1000;
    }

    // Every number is in range before any arithmetic: durations, the reload interval (1 s to a
    // minute) and the sequence numbers of the segments, which count up without overflowing.
    void hlsNumbersAreClamped()
    {
        QFETCH(QString, targetDuration);
        QFETCH(QString, mediaSequence);
        QFETCH(double, expectedTarget);
        QFETCH(qint64, expectedSequence);
        QFETCH(int, reloadMs);
        QFETCH(int, reloadWithoutNewMs);

        const std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:" + targetDuration.toStdString() +
                                 "\n#EXT-X-MEDIA-SEQUENCE:" + mediaSequence.toStdString() +
                                 "\n#EXTINF:1e300,A\na.ts\n#EXTINF:inf,B\nb.ts\n#EXTINF:1,C\nc.ts\n";
        const HlsPlaylist playlist = parseHlsPlaylist(text, "http://127.0.0.1/live/media.m3u8");
        QVERIFY(playlist.valid);
        QCOMPARE(playlist.targetDuration, expectedTarget);
        QCOMPARE(qint64(playlist.mediaSequence), expectedSequence);
        QCOMPARE(playlist.segments.size(), std::size_t(3));
        for (std::size_t i = 0; i < playlist.segments.size(); ++i) {
            QCOMPARE(qint64(playlist.segments[i].sequence), expectedSequence + qint64(i));
            QVERIFY(playlist.segments[i].duration >= 0 &&
                    playlist.segments[i].duration <= maximumHlsDurationSeconds);
        }
        QCOMPARE(int(hlsReloadInterval(playlist.targetDuration, true).count()), reloadMs);
        QCOMPARE(int(hlsReloadInterval(playlist.targetDuration, false).count()), reloadWithoutNewMs);
    }

    void hostileHlsNumbersStillPlayCalmly_data()
    {
        QTest::addColumn<QString>("targetDuration");
        QTest::addColumn<QString>("mediaSequence");
        QTest::newRow("target 1e300") << "1e300"
                                      << "1";
        QTest::newRow("target inf") << "inf"
                                    << "1";
        QTest::newRow("sequence near 2^63") << "1"
                                            << "9223372036854775806";
    }

    // The stream plays, and its playlist is reloaded no more than once a second.
    void hostileHlsNumbersStillPlayCalmly()
    {
        QFETCH(QString, targetDuration);
        QFETCH(QString, mediaSequence);
        const std::vector<std::string> segments = TestSupport::sineTsSegments(3, 1.0);
        QVERIFY(segments.size() >= 3);
        TestSupport::serveHlsWithNumbers(*m_server, "/live/media.m3u8", targetDuration.toStdString(),
                                         mediaSequence.toStdString(), segments);

        const OpenResult result = open(m_server->url("/live/media.m3u8"), 10000, true);
        QVERIFY(result.returned);
        QVERIFY2(result.handle != 0, nameOf(result.error).c_str());
        QVERIFY(m_library->channelPlay(result.handle));
        QTRY_VERIFY_WITH_TIMEOUT(m_library->nullOutputStats()->nonSilentFrames > 44100, 20000);
        const std::size_t loadsBefore = m_server->requestCount("/live/media.m3u8");
        const auto watched = std::chrono::steady_clock::now();
        QTest::qWait(2000);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - watched).count();
        const std::size_t reloads = m_server->requestCount("/live/media.m3u8") - loadsBefore;
        QVERIFY2(double(reloads) <= 1.0 + seconds, qPrintable(QString::number(reloads)));
        m_library->streamFree(result.handle);
    }

    void leadingTagIsDroppedAsItComes_data()
    {
        QTest::addColumn<quint32>("declared");
        QTest::addColumn<quint64>("sent"); // the bytes after the header: the frames, then zeros
        QTest::addColumn<QByteArray>("frames");
        QTest::addColumn<int>("icyMetaInterval");

        const QByteArray titled = QByteArray::fromStdString(TestSupport::id3TextFrame("TPE1", "Band") +
                                                            TestSupport::id3TextFrame("TIT2", "Song"));
        QTest::newRow("real tag of the largest size, holding a title")
            << largestId3Tag << quint64(largestId3Tag) << titled << 0;
        QTest::newRow("real 16 MiB tag, ICY-framed body")
            << quint32(16 * mebibyte) << quint64(16 * mebibyte) << titled << 16000;
        QTest::newRow("real 1 MiB tag, then 16 MiB of zeros")
            << quint32(mebibyte) << quint64(17 * mebibyte) << titled << 0;
        QTest::newRow("tag claiming the largest size: 16 MiB of zeros, then the audio")
            << largestId3Tag << quint64(16 * mebibyte) << QByteArray() << 0;
        QTest::newRow("tag claiming the largest size: a title, then the audio at once")
            << largestId3Tag << quint64(titled.size()) << titled << 0;
        QTest::newRow("small tag") << quint32(4096) << quint64(4096) << titled << 0;
    }

    // Everything in front of the audio is dropped as it comes: the decoder never holds more than a
    // chunk of it, and FFmpeg is handed none of it.
    void leadingTagIsDroppedAsItComes()
    {
        QFETCH(quint32, declared);
        QFETCH(quint64, sent);
        QFETCH(QByteArray, frames);
        QFETCH(int, icyMetaInterval);
        const std::string audio = TestSupport::sineMp3(5.0, 128);
        TestSupport::serveAudioBehindId3Tag(*m_server, "/tagged", audio, declared, sent,
                                            std::size_t(icyMetaInterval), frames.toStdString());
        InputConfig config;
        config.connectTimeoutMs = 20000;
        config.readTimeoutMs = 20000;
        const std::unique_ptr<InputStream> input = openInput(m_server->url("/tagged"), config, false);
        QCOMPARE(input->open(), ErrorCode::Ok);

        ErrorCode error = ErrorCode::Unknown;
        const auto decoder =
            StreamDecoder::open(*input, std::make_shared<std::atomic<bool>>(false), {}, error);
        QCOMPARE(error, ErrorCode::Ok);
        std::vector<float> firstAudio;
        QCOMPARE(decoder->decodeFirstAudio(firstAudio), ErrorCode::Ok);

        const StreamDecoder::LeadIn &leadIn = decoder->leadIn();
        // The big tag, then the small one our encoder puts in front of its audio.
        QCOMPARE(leadIn.skipped, id3HeaderSize + sent + leadingTagBytes(audio));
        QVERIFY2(leadIn.largestHeld <= 32 * 1024, qPrintable(QString::number(leadIn.largestHeld)));
        QVERIFY2(leadIn.demuxedBeforeAudio <= 64 * 1024,
                 qPrintable(QString::number(leadIn.demuxedBeforeAudio)));
    }

    // A tag of zeros without end: the stream is read on and on, holding nothing, until it is
    // given up; freeing the library then ends the open at once.
    void endlessTagIsReadInBoundedMemory()
    {
        TestSupport::serveAudioBehindId3Tag(*m_server, "/endless", TestSupport::sineMp3(), largestId3Tag,
                                            std::numeric_limits<std::uint64_t>::max());
        const auto bytesRead = std::make_shared<std::atomic<std::uint64_t>>(0);
        m_library->setInputFactory([bytesRead](const std::string &url, const InputConfig &config, bool hls) {
            return std::make_unique<AudioTestKit::CountingInput>(openInput(url, config, hls), bytesRead);
        });
        m_library->setConfig(ConfigOption::NetTimeoutMs, 10 * 60 * 1000);
        const int threadsBefore = AudioTestKit::threadCount();
        const AudioTestKit::PeakMemoryWatch memory;

        auto opening = std::async(std::launch::async, [this] {
            const Handle handle = m_library->streamCreateUrl(m_server->url("/endless"), streamFlags());
            return OpenResult{handle, Library::lastErrorCode(), true};
        });
        const auto giveUp = qScopeGuard([this] { m_library->cancelPendingCreates(); }); // on a failed check
        // Past the tag's 256 MiB and as many zeros again behind it.
        QTRY_VERIFY_WITH_TIMEOUT(bytesRead->load() >= 512 * mebibyte, 60000);
        QVERIFY2(memory.growthKib() < 32 * 1024, qPrintable(QString::number(memory.growthKib())));

        m_library->free();
        QCOMPARE(opening.wait_for(10s), std::future_status::ready);
        const OpenResult result = opening.get();
        QCOMPARE(result.handle, Handle{0});
        QCOMPARE(result.error, ErrorCode::Aborted);
        QTRY_VERIFY_WITH_TIMEOUT(AudioTestKit::threadCount() <= threadsBefore, 10000);
    }

    void inputWithoutAudioIsHeldToItsBudget_data()
    {
        QTest::addColumn<QString>("turn");
        QTest::addColumn<int>("turnAt"); // bytes of audio before the turn
        QTest::addColumn<bool>("audioAfter");

        const QStringList turns{"zeros", "tag header, zeros", "real tag", "junk"};
        // Seeded places within the second and third seconds of audio, mostly inside a frame, and
        // the stream's first byte.
        QList<int> places{0};
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            places.append(int(mp3BytesPerSecond + (seed * 2654435761u) % (2 * mp3BytesPerSecond)));
        }
        for (const QString &turn : turns) {
            for (const int place : places) {
                for (const bool audioAfter : {false, true}) {
                    QTest::addRow("%s at byte %d, %s", qPrintable(turn), place,
                                  audioAfter ? "then the audio" : "without end")
                        << turn << place << audioAfter;
                }
            }
        }
    }

    // Whatever comes where no audio is, wherever it starts: the decoder holds no more of it than
    // its budget, drops a tag without handing a byte of it on, plays the audio that follows, and
    // ends with Timeout once the time limit has passed without audio, although bytes still come.
    void inputWithoutAudioIsHeldToItsBudget()
    {
        QFETCH(QString, turn);
        QFETCH(int, turnAt);
        QFETCH(bool, audioAfter);
        constexpr std::size_t budget = 512 * 1024;
        constexpr std::uint64_t turnBytes = 16 * mebibyte;
        const std::string audio = TestSupport::sineMp3(6.0, 128);
        const auto at = std::size_t(turnAt);

        std::vector<AudioTestKit::ScriptedInput::Part> parts{{audio.substr(0, at)}};
        std::uint64_t tagBytes = 0;
        if (turn == "zeros") {
            parts.back().zeros = turnBytes;
        } else if (turn == "tag header, zeros") {
            parts.push_back({TestSupport::id3Tag(largestId3Tag), turnBytes});
            tagBytes = id3HeaderSize + turnBytes;
        } else if (turn == "real tag") {
            // A picture of junk, then padding up to the declared end.
            const std::string frames = TestSupport::id3TextFrame("TIT2", "Next - Song") +
                                       TestSupport::id3TextFrame("TXXX", TestSupport::junk(mebibyte, 7));
            parts.push_back({TestSupport::id3Tag(turnBytes, frames), turnBytes - frames.size()});
            tagBytes = id3HeaderSize + turnBytes;
        } else {
            parts.push_back({TestSupport::junk(turnBytes, std::uint32_t(turnAt))});
        }
        if (audioAfter) {
            parts.push_back({audio.substr(at)});
        }
        AudioTestKit::ScriptedInput input(std::move(parts));
        constexpr double audioSeconds = 6.0;
        const double before = audioSeconds * double(at) / double(audio.size());
        // A frame or two is lost where the audio was cut; all of it plays when it comes back.
        const double expected = audioAfter ? audioSeconds : before;
        StreamDecoder::Settings settings;
        // Zeros trickle in after the last part, so the time limit ends a row without audio after
        // the turn; one with audio after it ends once that has played.
        settings.limits = {budget, audioAfter ? 30000ms : 3000ms};
        const AudioTestKit::PeakMemoryWatch memory;

        ErrorCode end = ErrorCode::Unknown;
        const auto decoder =
            StreamDecoder::open(input, std::make_shared<std::atomic<bool>>(false), settings, end);
        double seconds = 0.0; // decoded
        if (decoder) {
            std::vector<float> samples;
            while (seconds < expected - 0.15 || !audioAfter) {
                if (!decoder->decode(samples)) {
                    break;
                }
                seconds += double(samples.size()) / Library::outputChannels / Library::outputSampleRate;
                samples.clear();
            }
            end = decoder->endReason();
            const DemuxerFeed::Counts &counts = decoder->inputCounts();
            QVERIFY2(counts.largestWithoutAudio <= budget,
                     qPrintable(QString::number(counts.largestWithoutAudio)));
            QVERIFY2(counts.skipped >= tagBytes, qPrintable(QString::number(counts.skipped)));
            if (tagBytes > 0) {
                // Of the tag, nothing reached FFmpeg.
                QVERIFY2(counts.demuxed < audio.size() + 64 * 1024,
                         qPrintable(QString::number(counts.demuxed)));
            }
        }
        QCOMPARE(end, audioAfter ? ErrorCode::Ok : ErrorCode::Timeout);
        QVERIFY2(input.bytesRead() >= at + turnBytes, qPrintable(QString::number(input.bytesRead())));
        QVERIFY2(seconds > expected - 0.2 && seconds < expected + 0.2,
                 qPrintable(QStringLiteral("%1 s decoded, %2 s expected").arg(seconds).arg(expected)));
        QVERIFY2(memory.growthKib() < 16 * 1024, qPrintable(QString::number(memory.growthKib())));
    }

    void containerHeaderHasABudgetOfItsOwn_data()
    {
        QTest::addColumn<int>("pictureKib");
        QTest::addColumn<bool>("plays");
        // With a budget of 256 KiB without audio and 1 MiB for a header; the comment packet is
        // 4/3 of the picture.
        QTest::newRow("header over the budget, within the header's") << 512 << true;
        QTest::newRow("header over the header's budget") << 1024 << false;
    }

    // An Ogg stream's comment header may carry a picture of megabytes, which the demuxer reads
    // whole before any audio. A header within the header's budget plays; one past it fails at once
    // with HeaderTooLarge, not at the time limit, having read no more than that budget.
    void containerHeaderHasABudgetOfItsOwn()
    {
        QFETCH(int, pictureKib);
        QFETCH(bool, plays);
        constexpr std::size_t headerBudget = mebibyte;
        constexpr double audioSeconds = 3.0;
        const std::string ogg =
            TestSupport::sineOggVorbisWithPicture(audioSeconds, std::size_t(pictureKib) * 1024);
        QVERIFY2(!ogg.empty(), "needs the ffmpeg tool to make its fixture");
        AudioTestKit::ScriptedInput input({{ogg}}, "application/ogg");
        StreamDecoder::Settings settings;
        settings.limits = {256 * 1024, 10s, headerBudget};
        const AudioTestKit::PeakMemoryWatch memory;

        ErrorCode error = ErrorCode::Unknown;
        const auto decoder =
            StreamDecoder::open(input, std::make_shared<std::atomic<bool>>(false), settings, error);
        if (!plays) {
            QCOMPARE(error, ErrorCode::HeaderTooLarge);
            QVERIFY2(input.bytesRead() <= headerBudget + 64 * 1024,
                     qPrintable(QString::number(input.bytesRead())));
        } else {
            QCOMPARE(error, ErrorCode::Ok);
            double seconds = 0.0;
            std::vector<float> samples;
            while (seconds < audioSeconds - 0.1 && decoder->decode(samples)) {
                seconds += double(samples.size()) / Library::outputChannels / Library::outputSampleRate;
                samples.clear();
            }
            QVERIFY2(seconds >= audioSeconds - 0.1, qPrintable(QString::number(seconds)));
        }
        QVERIFY2(memory.growthKib() < 16 * 1024, qPrintable(QString::number(memory.growthKib())));
    }

    void streamThatTurnsEndsItsRead_data()
    {
        QTest::addColumn<QString>("turn");
        QTest::addColumn<QString>("end");
        for (const char *end :
             {"freed amid them", "played until the time-out", "never played, until the time-out"}) {
            QTest::addRow("zeros without end, %s", end) << "zeros" << end;
            QTest::addRow("tag header declaring 256 MiB, zeros without end, %s", end) << "tag" << end;
        }
    }

    // Four seconds of audio, then bytes that never form an audio frame, at loopback speed. The
    // stream holds a bounded amount of them; it fails with Timeout once no audio has come for the
    // network time-out, or is freed at once whatever it holds, and nothing is read after either:
    // a stream that was never played keeps what it decoded, but its connection closes as it fails.
    void streamThatTurnsEndsItsRead()
    {
        QFETCH(QString, turn);
        QFETCH(QString, end);
        const bool freed = end.startsWith("freed");
        const bool played = !end.startsWith("never");
        const std::string audio = TestSupport::sineMp3(5.0, 128);
        TestSupport::TurningStation station;
        station.audio = audio;
        station.turnAt = 4 * mp3BytesPerSecond;
        if (turn == "tag") {
            station.turn = TestSupport::id3Tag(largestId3Tag);
        }
        station.zeros = TestSupport::TurningStation::endless;
        // Past these the zeros trickle, so that a library that holds them all still ends in time.
        station.fastZeros = 256 * mebibyte;
        TestSupport::serveTurningStation(*m_server, "/turning", station);
        const auto bytesRead = std::make_shared<std::atomic<std::uint64_t>>(0);
        m_library->setInputFactory([bytesRead](const std::string &url, const InputConfig &config, bool hls) {
            return std::make_unique<AudioTestKit::CountingInput>(openInput(url, config, hls), bytesRead);
        });
        const AudioTestKit::PeakMemoryWatch memory;

        const OpenResult opened = open(m_server->url("/turning"), freed ? 10 * 60 * 1000 : 1500);
        QCOMPARE(opened.error, ErrorCode::Ok);
        if (played) {
            QVERIFY(m_library->channelPlay(opened.handle));
        }
        if (freed) {
            QTRY_VERIFY_WITH_TIMEOUT(bytesRead->load() >= audio.size() + 64 * mebibyte, 30000);
            QVERIFY(m_library->streamFree(opened.handle));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_library->channelEndReason(opened.handle), ErrorCode::Timeout, 30000);
        }
        const std::uint64_t read = bytesRead->load();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), std::size_t(0), 10000);
        QTest::qWait(200);
        QCOMPARE(bytesRead->load(), read);
        QVERIFY2(memory.growthKib() < 32 * 1024, qPrintable(QString::number(memory.growthKib())));
        if (freed) {
            return;
        }
        if (played) {
            // What was decoded before the turn plays out, and the stream frees itself, its end
            // reason kept.
            QTRY_COMPARE_WITH_TIMEOUT(m_library->channelIsActive(opened.handle), ActiveState::Stopped, 20000);
            QVERIFY(m_library->nullOutputStats()->nonSilentFrames >= 3.5 * Library::outputSampleRate);
            QCOMPARE(m_library->channelEndReason(opened.handle), ErrorCode::Timeout);
        } else {
            QVERIFY(m_library->streamFree(opened.handle)); // it was there all along
        }
    }

    // A title in a tag in front of the audio is not the stream's: the stream plays, and its title
    // is the station's own in-band one alone, none before that block comes.
    void titleBehindLeadingTagIsTheStationsOwn()
    {
        constexpr std::size_t tagSize = 512 * 1024 + id3HeaderSize;
        const std::string tag =
            TestSupport::id3Tag(tagSize - id3HeaderSize, TestSupport::id3TextFrame("TIT2", "Tagged - Song"));
        TestSupport::IcyStreamScript script;
        script.audio = tag + std::string(tagSize - tag.size(), '\0') + TestSupport::sineMp3(8.0, 128);
        script.loop = false;
        script.metaInterval = 16000;
        script.burstBytes = tagSize + 32 * 1024;
        script.byteRate = 128 * 1000 / 8;
        // About two seconds of paced audio after the burst.
        script.metadata = {{tagSize / script.metaInterval + 5, "StreamTitle='Live - Now';"}};
        m_server->serveIcy("/stream", script);

        const OpenResult result = open(m_server->url("/stream"), 20000);
        QCOMPARE(result.error, ErrorCode::Ok);
        std::vector<std::string> seen; // each Meta tag looked at, when it differs from the last
        const auto meta = [&] {
            const auto tags = m_library->channelGetTags(result.handle, TagType::Meta);
            const std::string block = tags && !tags->empty() ? tags->front() : std::string("<none>");
            if (seen.empty() || seen.back() != block) {
                seen.push_back(block);
            }
            return block;
        };
        meta();
        QVERIFY(m_library->channelPlay(result.handle));
        QTRY_VERIFY_WITH_TIMEOUT(m_library->nullOutputStats()->nonSilentFrames > 44100, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(meta(), std::string("StreamTitle='Live - Now';"), 20000);
        const std::vector<std::string> firstNoneThenLive{"<none>", "StreamTitle='Live - Now';"};
        QString looks;
        for (const std::string &block : seen) {
            looks += (looks.isEmpty() ? "" : " | ") + QString::fromStdString(block);
        }
        QVERIFY2(seen == firstNoneThenLive || seen == std::vector<std::string>{firstNoneThenLive.back()},
                 qPrintable(looks));
        m_library->streamFree(result.handle);
    }

    void legacyTitlesAreDecoded_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("expected");

        QTest::newRow("windows-1251")
            << QByteArray("\xCA\xE8\xED\xEE - \xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8")
            << "Кино - Группа крови";
        QTest::newRow("windows-1251, short")
            << QByteArray("\xC4\xC4\xD2 - \xCE\xF1\xE5\xED\xFC") << "ДДТ - Осень";
        QTest::newRow("windows-1251, one word") << QByteArray("\xCA\xE8\xED\xEE") << "Кино";
        QTest::newRow("koi8-r")
            << QByteArray("\xEE\xC1\xD5\xD4\xC9\xCC\xD5\xD3 \xF0\xCF\xCD\xD0\xC9\xCC\xC9\xD5\xD3 - "
                          "\xF0\xD2\xCF\xC7\xD5\xCC\xCB\xC9 \xD0\xCF \xD7\xCF\xC4\xC5")
            << "Наутилус Помпилиус - Прогулки по воде";
        QTest::newRow("latin-1") << QByteArray("Caf\xE9 - Beyonc\xE9") << "Café - Beyoncé";
        QTest::newRow("latin-1, letters side by side") << QByteArray("Gr\xFC\xDF"
                                                                     "e aus M\xFC"
                                                                     "nchen")
                                                       << "Grüße aus München";
        QTest::newRow("latin-1, one accent")
            << QByteArray("Mot\xF6rhead - Ace of Spades") << "Motörhead - Ace of Spades";
        QTest::newRow("shift_jis") << QByteArray("\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD - \x90\xA2\x8A"
                                                 "E\x82\xCC\x89\xCC")
                                   << "こんにちは - 世界の歌";
        QTest::newRow("utf-8 kept") << QString("Кино - Группа крови").toUtf8() << "Кино - Группа крови";
        QTest::newRow("escape sequence")
            << QByteArray("Band\x1B[2J\x1B]0;owned\x07 - Song") << "Band[2J]0;owned - Song";
        QTest::newRow("line breaks and tab") << QByteArray("Band\r\n-\tSong") << "Band  - Song";
        QTest::newRow("nul and delete") << QByteArray("Ba\x7Fnd - So", 10) + QByteArray(1, '\0') + "ng"
                                        << "Band - Song";
        QTest::newRow("controls in windows-1251")
            << QByteArray("\xCA\xE8\xED\xEE\x1B - \xC3\xF0\xF3\xEF\xEF\xE0\r\n") << "Кино - Группа  ";
    }

    // What the stations of our listeners send becomes readable text; no control character
    // reaches a tag.
    void legacyTitlesAreDecoded()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(tagText(raw.toStdString())), expected);
    }
};

QTEST_GUILESS_MAIN(AudioHostileStreamsTest)
#include "tst_audiohostilestreams.moc"
