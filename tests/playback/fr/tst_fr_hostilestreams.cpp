// The media-player engine against bodies that lead GStreamer where a radio player must not go,
// served by stream servers on 127.0.0.1: each ends stopped in its time with no title, having
// opened no file, bound no port and connected to no address it was led to. Also: what many
// starts and stops leave behind, an oversized ID3 tag at the start of the body and in the middle of
// the audio, zeros after the audio, and titles as stations send them.

#include "platform/gstplayer/headerbudget.h"
#include "tests/platform/audio/audiotestkit.h"
#include "tests/playback/fr/frenginetest.h"
#include "tests/support/capturedoutput.h"
#include "tests/support/forbiddenaccess.h"
#include "tests/support/hostilebodies.h"
#include "tests/support/hostilestreams.h"
#include "tests/support/icyframingstations.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <optional>
#include <random>

using BassTestSupport::RecordingDelegate;
using FRTest::streamTimeout;
using FRTest::urlOf;
using PlayState = Playback::PlayState;
using namespace std::chrono_literals;

namespace {

constexpr auto openTimeout = 4s;
// An open time-out that no row can reach within the wait for its end: a row that must fail at once
// and ends at all did not end by the time-out, however loaded the machine is.
constexpr auto unreachableOpenTimeout = 600s;

int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size());
}

// A process status field in KiB ("VmRSS", "VmHWM").
long statusKib(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// What one hostile row must not have done; every part is optional.
struct Watches
{
    std::optional<TestSupport::FileOpenWatch> file;
    std::optional<TestSupport::UdpPortWatch> udp;
    std::optional<TestSupport::BaitListener> bait;
};

} // namespace

class FRHostileStreamsTest : public FRTest::EngineTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void endsStoppedTouchingNothing_data();
    void endsStoppedTouchingNothing();
    void segmentsOnAnotherHostPlay();
    void oversizedId3TagIsSkippedInBoundedMemory_data();
    void oversizedId3TagIsSkippedInBoundedMemory();
    void bytesAfterTheSoundArePassedInBoundedMemory_data();
    void bytesAfterTheSoundArePassedInBoundedMemory();
    void containerHeaderHasABudget_data();
    void containerHeaderHasABudget();
    void headerIsCountedHoweverItsBytesCome_data();
    void headerIsCountedHoweverItsBytesCome();
    void zerosInFrontArePassedOver_data();
    void zerosInFrontArePassedOver();
    void stateFollowsTheSound_data();
    void stateFollowsTheSound();
    void liveHlsPlaysOnlyOnceItSounds();
    void missingLiveSegmentIsSkipped_data();
    void missingLiveSegmentIsSkipped();
    void soundComesBackAtOnceAfterADropout_data();
    void soundComesBackAtOnceAfterADropout();
    void startsAndStopsLeaveNothingBehind();
    void titlesAreCleaned_data();
    void titlesAreCleaned();
    void icyFramingLosesNoSound_data();
    void icyFramingLosesNoSound();

private:
    // A file in the temporary folder holding `bytes`.
    QString makeFile(const QString &name, const std::string &bytes);
    // Serves the row's body, sets up what watches it, and gives the address to play.
    std::string serveHostileBody(const QString &body, Watches &watches);

    std::unique_ptr<QTemporaryDir> m_folder;
};

void FRHostileStreamsTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    startEngine(openTimeout);
}

void FRHostileStreamsTest::cleanup()
{
    stopEngine();
    m_folder.reset();
}

QString FRHostileStreamsTest::makeFile(const QString &name, const std::string &bytes)
{
    QFile file(m_folder->filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes.data(), qint64(bytes.size()));
    return file.fileName();
}

std::string FRHostileStreamsTest::serveHostileBody(const QString &body, Watches &watches)
{
    using TestSupport::HlsPointer;
    const auto fileAddress = [](const QString &path) { return "file://" + path.toStdString(); };
    const std::string path = "/station";
    if (body == QLatin1String("hls-segment-file")) {
        const QString segment = makeFile("segment.ts", TestSupport::sineTsSegments(1, 1.0).front());
        watches.file.emplace(segment);
        TestSupport::serveHlsPointingAt(*m_server, path, HlsPointer::Segments, fileAddress(segment));
    } else if (body == QLatin1String("hls-segment-udp")) {
        const int port = TestSupport::freeUdpPort();
        watches.udp.emplace(port);
        TestSupport::serveHlsPointingAt(*m_server, path, HlsPointer::Segments,
                                        "udp://127.0.0.1:" + std::to_string(port));
    } else if (body == QLatin1String("hls-key-file")) {
        const QString key = makeFile("key", std::string(16, 'k'));
        watches.file.emplace(key);
        TestSupport::serveHlsPointingAt(*m_server, path, HlsPointer::Key, fileAddress(key),
                                        TestSupport::sineTsSegments(3, 1.0));
    } else if (body == QLatin1String("hls-variant-file")) {
        const QString variant = makeFile("variant.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n"
                                                         "http://127.0.0.1:9/a.ts\n#EXT-X-ENDLIST\n");
        watches.file.emplace(variant);
        TestSupport::serveHlsPointingAt(*m_server, path, HlsPointer::Variant, fileAddress(variant));
    } else if (body == QLatin1String("dash-other-host")) {
        watches.bait.emplace();
        TestSupport::servePaddedDashManifest(*m_server, path, watches.bait->url("/audio.m4a"));
    } else if (body == QLatin1String("dash-file")) {
        const QString media = makeFile("audio.mp3", TestSupport::sineMp3(2.0, 128));
        watches.file.emplace(media);
        TestSupport::servePaddedDashManifest(*m_server, path, fileAddress(media));
    } else if (body == QLatin1String("sdp")) {
        const int port = TestSupport::freeUdpPort();
        watches.udp.emplace(port);
        TestSupport::servePaddedSdpDescription(*m_server, path, port);
    } else if (body == QLatin1String("video-mp4") || body == QLatin1String("video-ts")) {
        const std::string video =
            TestSupport::silentVideo(body == QLatin1String("video-mp4") ? "mp4" : "mpegts");
        m_server->serveText(path, video, "audio/mpeg");
    } else if (body == QLatin1String("trickle-headers") || body == QLatin1String("trickle-body")) {
        TestSupport::serveTrickle(*m_server, path,
                                  body == QLatin1String("trickle-headers") ? TestSupport::Trickle::Headers
                                                                           : TestSupport::Trickle::Body,
                                  TestSupport::sineMp3(5.0, 128), 300ms);
    } else if (body == QLatin1String("hls-no-segments") || body == QLatin1String("hls-missing-segments")) {
        TestSupport::serveDeadLiveHls(*m_server, path,
                                      body == QLatin1String("hls-no-segments")
                                          ? TestSupport::DeadLiveHls::NoSegments
                                          : TestSupport::DeadLiveHls::FailingSegments);
    } else if (body == QLatin1String("lying-id3")) {
        TestSupport::serveAudioBehindId3Tag(*m_server, path, TestSupport::sineMp3(5.0, 128), 0x0FFFFFFF, 0);
    }
    return m_server->url(path);
}

void FRHostileStreamsTest::endsStoppedTouchingNothing_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("failsAtOnce"); // else once the open's time-out has passed

    QTest::newRow("HLS segments at file://") << "hls-segment-file" << true;
    QTest::newRow("HLS segments at udp://") << "hls-segment-udp" << true;
    QTest::newRow("HLS key at file://") << "hls-key-file" << true;
    QTest::newRow("HLS variant at file://") << "hls-variant-file" << true;
    QTest::newRow("DASH base address on another host") << "dash-other-host" << true;
    QTest::newRow("DASH base address at file://") << "dash-file" << true;
    QTest::newRow("SDP description") << "sdp" << true;
    QTest::newRow("video body, MP4") << "video-mp4" << true;
    QTest::newRow("video body, MPEG-TS") << "video-ts" << true;
    QTest::newRow("trickle of header lines") << "trickle-headers" << false;
    QTest::newRow("trickle of audio bytes") << "trickle-body" << false;
    QTest::newRow("ID3 tag claiming 256 MiB") << "lying-id3" << false;
    QTest::newRow("live HLS listing no segments") << "hls-no-segments" << true;
    QTest::newRow("live HLS whose segments are missing") << "hls-missing-segments" << false;
}

void FRHostileStreamsTest::endsStoppedTouchingNothing()
{
    QFETCH(QString, body);
    QFETCH(bool, failsAtOnce);

    Watches watches;
    const std::string address = serveHostileBody(body, watches);
    // A refusal is told from the time-out by what ends the row, not by the clock: where the row must
    // fail at once the time-out lies beyond the wait, so ending at all means the body was refused.
    m_core->setOpenTimeout(failsAtOnce ? unreachableOpenTimeout : openTimeout);
    QElapsedTimer clock;
    clock.start();
    play(address);
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::stopped), streamTimeout);
    const double seconds = clock.elapsed() / 1000.0;

    // What the listener sees: an error, in its time, and nothing that sounded like a station.
    QCOMPARE(m_core->state(), FRadioPlayerState::error);
    QVERIFY(!reported(PlayState::playing));
    // A time-out never ends a row early, whatever the load, so only the lower bound is checked.
    const double openSeconds = std::chrono::duration<double>(openTimeout).count();
    QVERIFY2(failsAtOnce || seconds >= openSeconds - 0.5,
             qPrintable(QStringLiteral("stopped after %1 s").arg(seconds)));
    for (const RecordingDelegate::Title &title : std::as_const(m_delegate.titles))
        QVERIFY(!title.artist && !title.track);

    // What must not have happened.
    if (watches.file)
        QVERIFY2(!watches.file->wasOpened(), "a file the body named was opened");
    if (watches.udp)
        QVERIFY2(!watches.udp->wasBound(), "a UDP port the body named was bound");
    if (watches.bait)
        QCOMPARE(watches.bait->connections(), 0);
}

void FRHostileStreamsTest::segmentsOnAnotherHostPlay()
{
    // Stations serve their segments from content delivery networks: another http host is fine.
    TestSupport::StreamServer segmentHost;
    TestSupport::HlsScript script;
    for (const std::string &segment : TestSupport::sineTsSegments(4, 1.0))
        script.segments.push_back({segment, ""});
    segmentHost.serveHls("/cdn/", script);
    std::string playlist =
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\n" + segmentHost.url("/cdn/media.m3u8") + "\n";
    m_server->serveText("/master.m3u8", playlist, "application/vnd.apple.mpegurl");

    play(m_server->url("/master.m3u8"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(m_core->playerItem()->outputStats().soundSeconds > 1.0, streamTimeout);
}

void FRHostileStreamsTest::oversizedId3TagIsSkippedInBoundedMemory_data()
{
    QTest::addColumn<int>("icyMetaInterval");
    QTest::newRow("plain body") << 0;
    QTest::newRow("ICY-framed body") << 16000;
}

void FRHostileStreamsTest::oversizedId3TagIsSkippedInBoundedMemory()
{
    QFETCH(int, icyMetaInterval);
    // A real tag of 256 MiB, then the audio: played, with the tag never held.
    TestSupport::serveAudioBehindId3Tag(*m_server, "/tagged", TestSupport::sineMp3(5.0, 128), 0x0FFFFFFF,
                                        0x0FFFFFFF, std::size_t(icyMetaInterval));
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak resident size starts from here
    const long residentBefore = statusKib("VmRSS");
    // Passing the tag takes as long as the machine needs for 256 MiB; no time-out may end the open
    // first, so the row ends on what became of the stream, not on a clock.
    m_core->setOpenTimeout(unreachableOpenTimeout);
    play(m_server->url("/tagged"));
    QTRY_VERIFY_WITH_TIMEOUT(reported(PlayState::playing) || reported(PlayState::stopped),
                             int(std::chrono::milliseconds(unreachableOpenTimeout).count()));
    QCOMPARE(m_delegate.last(), std::optional(PlayState::playing));
    QTRY_VERIFY_WITH_TIMEOUT(m_core->playerItem()->outputStats().soundSeconds > 0.5, streamTimeout);
    const long peakGrowthKib = statusKib("VmHWM") - residentBefore;
    QVERIFY2(peakGrowthKib < 64 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peakGrowthKib)));
}

void FRHostileStreamsTest::bytesAfterTheSoundArePassedInBoundedMemory_data()
{
    QTest::addColumn<QString>("middle");
    QTest::addColumn<int>("icyMetaInterval");
    QTest::addColumn<bool>("playsOn"); // else the play fails with the time-out once the sound has stopped

    QTest::newRow("real 64 MiB tag, plain body") << "tag" << 0 << true;
    QTest::newRow("real 64 MiB tag, ICY-framed body") << "tag" << 16000 << true;
    QTest::newRow("tag header of 256 MiB, then zeros") << "endless tag" << 0 << false;
    QTest::newRow("zeros") << "zeros" << 0 << false;
}

void FRHostileStreamsTest::bytesAfterTheSoundArePassedInBoundedMemory()
{
    QFETCH(QString, middle);
    QFETCH(int, icyMetaInterval);
    QFETCH(bool, playsOn);
    constexpr double leadSeconds = 3.0;
    constexpr std::uint32_t tagSize = 64 * 1024 * 1024;
    TestSupport::MidStreamBytes bytes;
    if (middle == QLatin1String("tag")) {
        bytes.bytes =
            TestSupport::id3Tag(tagSize, TestSupport::id3TextFrame("TIT2", "Tag Artist - Tag Song"));
        bytes.zeros = tagSize - bytes.bytes.size() + 10; // the header is not counted in the size
    } else if (middle == QLatin1String("endless tag")) {
        bytes.bytes = TestSupport::id3Tag(0x0FFFFFFF);
    }
    TestSupport::serveAudioAroundBytes(*m_server, "/station", TestSupport::sineMp3(leadSeconds, 128), bytes,
                                       TestSupport::sineMp3(5.0, 128), std::size_t(icyMetaInterval));
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak resident size starts from here
    const long residentBefore = statusKib("VmRSS");
    // Passing the tag takes as long as the machine needs: where the station plays on, no time-out may
    // end it first.
    if (playsOn)
        m_core->setOpenTimeout(unreachableOpenTimeout);
    play(m_server->url("/station"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    if (playsOn) {
        // Sound after the lead: the audio behind the tag.
        QTRY_VERIFY_WITH_TIMEOUT(m_core->playerItem()->outputStats().soundSeconds > leadSeconds + 2.0,
                                 streamTimeout);
        QVERIFY(!reported(PlayState::stopped));
        QCOMPARE(m_delegate.failures, 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::stopped), streamTimeout);
        QCOMPARE(m_delegate.failures, 1);
        QVERIFY(m_core->playerItem());
        QVERIFY2(m_core->playerItem()->errorString().startsWith(QLatin1String("no audio within")),
                 qPrintable(m_core->playerItem()->errorString()));
    }
    const long peakGrowthKib = statusKib("VmHWM") - residentBefore;
    QVERIFY2(peakGrowthKib < 64 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peakGrowthKib)));
}

void FRHostileStreamsTest::containerHeaderHasABudget_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("bulkKib"); // a picture (its comment is 4/3 of it), a comment or padding
    QTest::addColumn<bool>("plays");
    QTest::addColumn<int>("peakGrowthMib");
    // GStreamer copies a header several times over as it takes it apart; what bounds that is the
    // header's budget. A header past it costs the budget at most, not its size many times over.
    QTest::newRow("a 3 MiB picture") << "vorbis-picture" << 3 * 1024 << true << 96;
    QTest::newRow("a picture just within the header's 16 MiB")
        << "vorbis-picture" << 11 * 1024 << true << 256;
    QTest::newRow("a 40 MiB header") << "vorbis-picture" << 30 * 1024 << false << 128;
    // The header is counted as the other engines count it, whole pages and blocks from the body's
    // (or the link's) start to its last: Ogg pages add 0.43 % to what they carry, so these headers
    // lie about 24 KiB within the budget and 55 KiB past it.
    constexpr int budgetKib = 16 * 1024;
    for (const char *format : {"ogg-opus", "ogg-flac", "chained-ogg"}) {
        QTest::addRow("%s, just within the budget", format) << format << budgetKib - 96 << true << 384;
        QTest::addRow("%s, just past the budget", format) << format << budgetKib - 16 << false << 128;
    }
    QTest::newRow("flac, just within the budget") << "flac" << budgetKib - 64 << true << 384;
    QTest::newRow("flac, just past the budget") << "flac" << budgetKib + 64 << false << 128;
    QTest::newRow("flac, a 40 MiB header") << "flac" << 40 * 1024 << false << 128;
}

// A station's header may carry a picture or a comment of megabytes, which the demuxer holds whole
// before any audio: in Ogg Vorbis, Opus and FLAC, in native FLAC and in the second link of a chained
// Ogg stream. Within 16 MiB the station plays; a larger header fails at once with HeaderTooLarge,
// the other engines' error, and what it cost stays far below its size.
void FRHostileStreamsTest::containerHeaderHasABudget()
{
    QFETCH(QString, format);
    QFETCH(int, bulkKib);
    QFETCH(bool, plays);
    QFETCH(int, peakGrowthMib);
    const auto bulk = std::size_t(bulkKib) * 1024;
    const bool chained = format == QLatin1String("chained-ogg");
    constexpr double firstLinkSeconds = 3.0;
    TestSupport::IcyStreamScript script;
    script.statusLine = "HTTP/1.0 200 OK";
    script.contentType = format == QLatin1String("flac") ? "audio/flac" : "application/ogg";
    if (format == QLatin1String("vorbis-picture")) {
        script.audio = TestSupport::sineOggVorbisWithPicture(8.0, bulk);
    } else if (chained) {
        const std::string second = TestSupport::sineWithBulkyHeader("ogg-opus", 8.0, bulk);
        if (!second.empty())
            script.audio = TestSupport::sineStationAudio("ogg-vorbis", firstLinkSeconds).bytes + second;
    } else {
        script.audio = TestSupport::sineWithBulkyHeader(format.toStdString(), 8.0, bulk);
    }
    QVERIFY2(!script.audio.empty(), "needs the ffmpeg tool to make its fixture");
    script.loop = false;
    script.burstBytes = script.audio.size();
    m_server->serveIcy("/bulky", script);
    // Reading the header takes as long as the machine needs: no time-out may end the open first, so
    // a row that fails and ends at all was refused for its header.
    m_core->setOpenTimeout(unreachableOpenTimeout);
    const AudioTestKit::PeakMemoryWatch memory;
    TestSupport::CapturedDiagnostics diagnostics;

    play(m_server->url("/bulky"));
    // A chain's first link plays whatever its second brings: where that plays, there is more sound.
    const double soundBefore = chained ? firstLinkSeconds - 0.5 : 0.0;
    if (plays) {
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_core->playerItem()->outputStats().soundSeconds > soundBefore + 1.5,
                                 streamTimeout);
        QCOMPARE(m_delegate.failures, 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::stopped), streamTimeout);
        QVERIFY(chained || !reported(PlayState::playing));
        QCOMPARE(m_delegate.failures, 1);
        QVERIFY2(diagnostics.text().contains(QLatin1String("HeaderTooLarge")),
                 qPrintable(diagnostics.text()));
    }
    QVERIFY2(memory.growthKib() < peakGrowthMib * 1024, qPrintable(QString::number(memory.growthKib())));
}

void FRHostileStreamsTest::headerIsCountedHoweverItsBytesCome_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("bulkKib");
    QTest::newRow("Ogg Opus") << "ogg-opus" << 600;
    QTest::newRow("Ogg FLAC") << "ogg-flac" << 300;
    QTest::newRow("chained Ogg") << "chained-ogg" << 600;
    QTest::newRow("native FLAC") << "flac" << 600;
}

// However the bytes of a body are cut into buffers (a page's or a block's header cut anywhere), its
// header is counted the same, and found past a budget exactly when it is larger.
void FRHostileStreamsTest::headerIsCountedHoweverItsBytesCome()
{
    QFETCH(QString, format);
    QFETCH(int, bulkKib);
    const auto bulk = std::size_t(bulkKib) * 1024;
    const bool chained = format == QLatin1String("chained-ogg");
    std::string body =
        TestSupport::sineWithBulkyHeader(chained ? "ogg-opus" : format.toStdString(), 4.0, bulk);
    if (chained && !body.empty())
        body = TestSupport::sineStationAudio("ogg-vorbis", 2.0).bytes + body;
    QVERIFY2(!body.empty(), "needs the ffmpeg tool to make its fixture");
    const auto layout =
        format == QLatin1String("flac") ? gstplayer::HeaderLayout::flac : gstplayer::HeaderLayout::ogg;
    const auto bytes = reinterpret_cast<const unsigned char *>(body.data());

    gstplayer::HeaderWalk whole(layout, bulk * 2);
    whole.take(bytes, body.size());
    QVERIFY(!whole.inHeader()); // the audio came after it
    QVERIFY(whole.headerBytes() > bulk);
    QVERIFY(whole.headerBytes() < bulk + bulk / 100 + 8192);
    QVERIFY(!whole.exceeded());

    std::mt19937 random(20261214);
    for (int round = 0; round < 40; ++round) {
        // Just within the header's size, or just short of it.
        const std::uint64_t limit = whole.headerBytes() - (round % 2);
        gstplayer::HeaderWalk walk(layout, limit);
        for (std::size_t at = 0; at < body.size();) {
            const std::size_t most = round % 4 < 2 ? 64 : 70000; // cuts within page headers, or pages
            const std::size_t size = std::min(body.size() - at, std::size_t(random() % most) + 1);
            walk.take(bytes + at, size);
            at += size;
        }
        QCOMPARE(walk.headerBytes(), whole.headerBytes());
        QCOMPARE(walk.exceeded(), round % 2 == 1);
    }
}

void FRHostileStreamsTest::zerosInFrontArePassedOver_data()
{
    QTest::addColumn<QString>("format"); // of the audio after the zeros
    QTest::addColumn<qint64>("zeros");   // -1: without end
    QTest::addColumn<int>("icyMetaInterval");

    constexpr qint64 second = 16 * 1024; // at 128 kbps
    for (const int interval : {0, 16000}) {
        const char *body = interval > 0 ? "ICY-framed body" : "plain body";
        QTest::addRow("a second of zeros, %s", body) << "mp3" << second << interval;
        QTest::addRow("4 MiB of zeros, %s", body) << "mp3" << qint64(4 * 1024 * 1024) << interval;
        QTest::addRow("zeros without end, %s", body) << "mp3" << qint64(-1) << interval;
    }
    // An MP4 body begins with zeros of its own, its first box's size: those stay, the others go.
    QTest::newRow("no zeros, fragmented MP4") << "fmp4" << qint64(0) << 0;
    QTest::newRow("one zero, fragmented MP4") << "fmp4" << qint64(1) << 0;
    QTest::newRow("100 zeros, fragmented MP4") << "fmp4" << qint64(100) << 0;
    QTest::newRow("20 seconds of zeros, fragmented MP4") << "fmp4" << 20 * second << 0;
    QTest::newRow("3 zeros, Ogg Vorbis") << "ogg-vorbis" << qint64(3) << 0;
    QTest::newRow("100 zeros, Ogg Vorbis") << "ogg-vorbis" << qint64(100) << 0;
}

// A station may go on air with zeros in front of its first frame, where GStreamer's type finding
// does not look: they are passed over and the station plays. Zeros without end fail it at the
// time-out, costing no memory.
void FRHostileStreamsTest::zerosInFrontArePassedOver()
{
    QFETCH(QString, format);
    QFETCH(qint64, zeros);
    QFETCH(int, icyMetaInterval);
    TestSupport::MidStreamBytes front;
    if (zeros >= 0)
        front.zeros = std::uint64_t(zeros);
    const std::string audio = format == QLatin1String("mp3")
                                  ? TestSupport::sineMp3(5.0, 128)
                                  : TestSupport::sineStationAudio(format.toStdString(), 5.0).bytes;
    QVERIFY2(!audio.empty(), "needs the ffmpeg tool to make its fixture");
    TestSupport::serveAudioAroundBytes(*m_server, "/station", "", front, audio, std::size_t(icyMetaInterval));
    const AudioTestKit::PeakMemoryWatch memory;
    QElapsedTimer clock;
    clock.start();

    play(m_server->url("/station"));
    if (zeros >= 0) {
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
        // More than the audio's first pieces: an MP4 fragment is half a second.
        QTRY_VERIFY_WITH_TIMEOUT(m_core->playerItem()->outputStats().soundSeconds > 2.0, streamTimeout);
        QCOMPARE(m_delegate.failures, 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::stopped), streamTimeout);
        QVERIFY(!reported(PlayState::playing));
        // Not refused as a body of no known type, which would come at once: a time-out never ends a
        // row early, whatever the load.
        QVERIFY2(clock.elapsed() >= std::chrono::milliseconds(openTimeout).count() - 500,
                 qPrintable(QStringLiteral("stopped after %1 ms").arg(clock.elapsed())));
    }
    QVERIFY2(memory.growthKib() < 64 * 1024, qPrintable(QString::number(memory.growthKib())));
}

void FRHostileStreamsTest::stateFollowsTheSound_data()
{
    QTest::addColumn<bool>("soundComesBack");
    QTest::newRow("zeros without end, as fast as they are read") << false;
    QTest::newRow("three seconds of zeros at the station's pace, then the audio") << true;
}

// Three seconds of audio, then zeros while bytes keep coming: once the sound has run out the engine
// says buffering, however full of zeros its network buffer is, and stays so while no sound comes
// (there is no time-out here); it says playing again once the sound is back.
void FRHostileStreamsTest::stateFollowsTheSound()
{
    QFETCH(bool, soundComesBack);
    constexpr std::size_t second = 16000; // at 128 kbps
    TestSupport::TurningStation station;
    station.audio = TestSupport::sineMp3(8.0, 128);
    station.turnAt = 3 * second;
    station.byteRate = second;
    station.zeros = soundComesBack ? 3 * second : TestSupport::TurningStation::endless;
    station.atPace = soundComesBack;
    station.zerosSent = std::make_shared<std::atomic<std::uint64_t>>(0);
    TestSupport::serveTurningStation(*m_server, "/turning", station);
    m_core->setOpenTimeout(unreachableOpenTimeout);

    play(m_server->url("/turning"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::buffering), streamTimeout);
    const double soundWhenRunOut = m_core->playerItem()->outputStats().soundSeconds;
    QVERIFY2(soundWhenRunOut > 2.5,
             qPrintable(QStringLiteral("buffering after %1 s of sound").arg(soundWhenRunOut)));
    if (soundComesBack) {
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_core->playerItem()->outputStats().soundSeconds > soundWhenRunOut + 1.0,
                                 streamTimeout);
    } else {
        // However many more zeros come, nothing sounds, and the engine does not say it does.
        const std::uint64_t zerosBefore = station.zerosSent->load();
        QTRY_VERIFY_WITH_TIMEOUT(station.zerosSent->load() > zerosBefore + 64 * 1024 * 1024, streamTimeout);
        QCOMPARE(m_delegate.last(), std::optional(PlayState::buffering));
    }
    QCOMPARE(m_delegate.count(PlayState::playing), soundComesBack ? 2 : 1);
    QCOMPARE(m_delegate.count(PlayState::stopped), 0);
}

// A live HLS pipeline starts playing before its first audio reaches the output: the sink holds that
// audio until the clock reaches its timestamp, which lies past the segment's start. The engine says
// playing only once audio has reached the output, and then stays so.
void FRHostileStreamsTest::liveHlsPlaysOnlyOnceItSounds()
{
    TestSupport::HlsScript script;
    for (const std::string &segment : TestSupport::sineTsSegments(6, 1.0))
        script.segments.push_back({segment, ""});
    m_server->serveHls("/live/", script);

    play(m_server->url("/live/master.m3u8"));
    QTRY_VERIFY_WITH_TIMEOUT(reported(PlayState::playing) || reported(PlayState::stopped), streamTimeout);
    QVERIFY2(m_core->playerItem() && m_core->playerItem()->firstSound(),
             "playing before any audio was heard");
    QTRY_VERIFY_WITH_TIMEOUT(m_core->playerItem()->outputStats().soundSeconds > 2.0, streamTimeout);
    QCOMPARE(m_delegate.states, (QList<PlayState>{PlayState::buffering, PlayState::playing}));
}

void FRHostileStreamsTest::missingLiveSegmentIsSkipped_data()
{
    QTest::addColumn<QString>("segments");
    QTest::newRow("MPEG-TS segments") << "mpegts";
    QTest::newRow("fragmented MP4 segments") << "fmp4";
}

// One segment of a live stream answers 404: it is lost and the next plays right after the one
// before, as on the other engines. It is asked for once, and the output never waits on it (the
// demuxer used to ask for it again and again, seconds apart, while the sound ran out).
void FRHostileStreamsTest::missingLiveSegmentIsSkipped()
{
    QFETCH(QString, segments);
    constexpr int count = 24; // 1 s each: the stream does not loop within the row
    std::string missing;
    if (segments == QLatin1String("mpegts")) {
        TestSupport::HlsScript script;
        for (const std::string &segment : TestSupport::sineTsSegments(count, 1.0))
            script.segments.push_back({segment, ""});
        m_server->serveHls("/live/", script);
        missing = "/live/seg8.ts";
    } else {
        const TestSupport::Fmp4Hls hls = TestSupport::sineFmp4Hls(count, 1.0);
        QVERIFY2(hls.segments.size() >= 16, "needs the ffmpeg tool to make its fixture");
        TestSupport::serveLiveFmp4Hls(*m_server, "/live/", hls, 1.0, 0, 5);
        missing = "/live/seg8.m4s";
    }
    m_server->serveStatus(missing, "HTTP/1.1 404 Not Found");

    play(m_server->url(segments == QLatin1String("mpegts") ? "/live/master.m3u8" : "/live/live.m3u8"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    // The stream joins a few segments before the live edge, some before the missing one: ten
    // seconds of sound lie well past it.
    QTRY_VERIFY_WITH_TIMEOUT(m_core->playerItem()->outputStats().soundSeconds > 10.0, 2 * streamTimeout);
    QCOMPARE(m_server->requestCount(missing), std::size_t(1));
    const double gap = m_core->playerItem()->outputStats().longestGapSeconds;
    QVERIFY2(gap < 0.5, qPrintable(QStringLiteral("the output waited %1 s").arg(gap)));
    QCOMPARE(m_delegate.states, (QList<PlayState>{PlayState::buffering, PlayState::playing}));
    QCOMPARE(m_delegate.failures, 0);
}

void FRHostileStreamsTest::soundComesBackAtOnceAfterADropout_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("secondsAfter"); // of audio after the zeros
    // The least sound after the zeros: Ogg loses the page the zeros cut and the last, cut by the end.
    QTest::addColumn<double>("soundAfter");
    QTest::newRow("MP3") << "mp3" << 2 << 1.0;
    QTest::newRow("Ogg Vorbis") << "vorbis" << 4 << 2.0;
    QTest::newRow("Ogg Opus") << "opus" << 4 << 2.0;
}

// Three seconds of audio at the station's pace, three seconds of zeros at that pace, then a few
// seconds of the audio and nothing more. The engine says buffering once the sound has run out, and
// playing once the audio after the zeros reaches the output: it does not wait for its network buffer
// to fill, which two seconds of MP3 never fill. Then they play out without a second silence (in Ogg
// the page cut by the zeros is lost, and what follows must not wait out the gap it leaves in the
// timestamps), and it says buffering again only when they have.
void FRHostileStreamsTest::soundComesBackAtOnceAfterADropout()
{
    QFETCH(QString, format);
    QFETCH(int, secondsAfter);
    QFETCH(double, soundAfter);
    constexpr double seconds = 12.0;
    TestSupport::DropoutStation station;
    if (format == QLatin1String("mp3")) {
        station.audio = TestSupport::sineMp3(seconds, 128);
    } else {
        station.audio = format == QLatin1String("vorbis")
                            ? TestSupport::sineOggVorbis(seconds, "Dropout")
                            : TestSupport::sineStationAudio("ogg-opus", seconds).bytes;
        station.contentType = "application/ogg";
    }
    QVERIFY2(!station.audio.empty(), "needs the ffmpeg tool to make its fixture");
    station.byteRate = std::size_t(double(station.audio.size()) / seconds);
    station.dropoutAt = 3 * station.byteRate;
    station.zeros = 3 * station.byteRate;
    station.afterBytes = std::size_t(secondsAfter) * station.byteRate;
    TestSupport::serveDropoutStation(*m_server, "/dropout", station);
    m_core->setOpenTimeout(unreachableOpenTimeout);

    play(m_server->url("/dropout"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.count(PlayState::buffering), qsizetype(2), streamTimeout);
    const double soundWhenRunOut = m_core->playerItem()->outputStats().soundSeconds;
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.count(PlayState::buffering), qsizetype(3), streamTimeout);
    QVERIFY2(m_core->playerItem()->outputStats().soundSeconds > soundWhenRunOut + soundAfter,
             qPrintable(QStringLiteral("%1 s of sound after the dropout")
                            .arg(m_core->playerItem()->outputStats().soundSeconds - soundWhenRunOut)));
    QCOMPARE(m_delegate.states,
             (QList<PlayState>{PlayState::buffering, PlayState::playing, PlayState::buffering,
                               PlayState::playing, PlayState::buffering}));
    QCOMPARE(m_delegate.failures, 0);
}

void FRHostileStreamsTest::startsAndStopsLeaveNothingBehind()
{
    m_server->serveIcy("/stream", BassTestSupport::mp3Station());
    const auto startAndStop = [this] {
        play(m_server->url("/stream"));
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
        m_engine->stop();
        QTRY_COMPARE(m_delegate.last(), std::optional(PlayState::stopped));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), std::size_t(0), streamTimeout);
    };
    startAndStop(); // GStreamer's own threads and plugins come with the first stream
    QVERIFY(!QTest::currentTestFailed());
    const int threads = BassTestSupport::threadCount();
    const int descriptors = openDescriptorCount();

    for (int round = 0; round < 20 && !QTest::currentTestFailed(); ++round)
        startAndStop();
    // The last stream goes with the next address; GLib keeps a couple of idle pool threads.
    m_engine->setURL(urlOf(BassTestSupport::deadAddress()));
    m_engine->play();
    m_engine->stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY_WITH_TIMEOUT(BassTestSupport::threadCount() <= threads + 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(openDescriptorCount() <= descriptors, 10000);
}

void FRHostileStreamsTest::titlesAreCleaned_data()
{
    QTest::addColumn<QByteArray>("title");  // as the station sends it
    QTest::addColumn<bool>("inOggComment"); // else an ICY StreamTitle
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("track");

    QTest::newRow("ICY, control characters") << QByteArray("Art\x01ist\x1b - So\x7fng\x07") << false
                                             << QStringLiteral("Artist") << QStringLiteral("Song");
    QTest::newRow("ICY, bidirectional overrides")
        << QByteArray("\xE2\x80\xAE\xE2\x81\xA6"
                      "Artist\xE2\x80\xAC - Song\xE2\x80\xAD")
        << false << QStringLiteral("Artist") << QStringLiteral("Song");
    QTest::newRow("ICY, Windows-1251")
        << QByteArray("\xCA\xE8\xED\xEE - \xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8") << false
        << QStringLiteral("Кино") << QStringLiteral("Группа крови");
    QTest::newRow("Ogg comment, control characters")
        << QByteArray("Art\x01ist - Song\x1b") << true << QStringLiteral("Artist") << QStringLiteral("Song");
}

void FRHostileStreamsTest::titlesAreCleaned()
{
    QFETCH(QByteArray, title);
    QFETCH(bool, inOggComment);
    QFETCH(QString, artist);
    QFETCH(QString, track);

    if (inOggComment) {
        TestSupport::IcyStreamScript script;
        script.statusLine = "HTTP/1.0 200 OK";
        script.contentType = "application/ogg";
        script.audio = TestSupport::sineOggVorbis(10.0, title.toStdString());
        script.loop = false;
        script.burstBytes = 16 * 1024;
        script.byteRate = 8 * 1024;
        m_server->serveIcy("/titled", script);
    } else {
        TestSupport::IcyStreamScript script = BassTestSupport::mp3Station();
        script.metaInterval = 8192;
        script.metadata[0] = TestSupport::streamTitleBlock(title.toStdString());
        m_server->serveIcy("/titled", script);
    }
    play(m_server->url("/titled"));
    const auto titled = [&] { return !m_delegate.titles.isEmpty() && m_delegate.titles.last().artist; };
    QTRY_VERIFY_WITH_TIMEOUT(titled(), streamTimeout);
    QCOMPARE(m_delegate.titles.last().artist, std::optional(artist));
    QCOMPARE(m_delegate.titles.last().track, std::optional(track));
}

void FRHostileStreamsTest::icyFramingLosesNoSound_data()
{
    TestSupport::addIcyFramingRows();
    TestSupport::addIcyUnframedRows();
    TestSupport::addIcyShortBodyRow();
    TestSupport::addIcyChangingFramingRows();
}

// A station whose head gives an interval, framed by it with blocks of any content, at any interval,
// with blocks that slip or framing that begins or stops midway, or not framed at all: its whole
// sound plays, without a stall, until its server closes the connection, and every title it sends
// is told.
void FRHostileStreamsTest::icyFramingLosesNoSound()
{
    QFETCH(double, seconds);
    m_server->serveIcy("/station", TestSupport::icyFramingStationOfRow(seconds));
    play(m_server->url("/station"));
    double sound = 0;
    const auto ended = [&] {
        if (const auto item = m_core->playerItem())
            sound = std::max(sound, item->outputStats().soundSeconds);
        return m_delegate.failures > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), streamTimeout);

    TestSupport::verifyIcyFramingRun(m_delegate, sound, seconds);
}

QTEST_GUILESS_MAIN(FRHostileStreamsTest)
#include "tst_fr_hostilestreams.moc"
