// The media-player engine on streams made by ffmpeg at test time, as stations broadcast them,
// served on 127.0.0.1: what reaches the null output, at playback pace, is sound without gaps.

#include "tests/playback/fr/frenginetest.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"

#include <QTest>
#include <memory>

using FRTest::streamTimeout;
using PlayState = Playback::PlayState;
using Clock = gstplayer::MediaStream::Clock;

namespace {

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

class FRRealStreamsTest : public FRTest::EngineTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void liveFragmentedMp4HlsSounds();
    void steadyStreamPlaysWithoutGaps_data();
    void steadyStreamPlaysWithoutGaps();

private:
    gstplayer::OutputStats outputStats() const { return m_core->playerItem()->outputStats(); }
};

void FRRealStreamsTest::init()
{
    startEngine();
}

void FRRealStreamsTest::cleanup()
{
    stopEngine();
}

void FRRealStreamsTest::liveFragmentedMp4HlsSounds()
{
    // Joined 20 s after the stream began: its buffers carry that age.
    const TestSupport::Fmp4Hls hls = TestSupport::sineFmp4Hls(40, 1.0);
    QVERIFY(hls.segments.size() >= 30);
    TestSupport::serveLiveFmp4Hls(*m_server, "/live/", hls, 1.0, 20);

    const Clock::time_point started = Clock::now();
    play(m_server->url("/live/live.m3u8"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    const Clock::time_point reportedPlaying = Clock::now();

    // Sound follows "playing" closely: a report made while the stream still waited for its
    // buffers would come a whole buffering (seconds of the stream) early. The waits are guards that
    // a loaded machine does not reach.
    QTRY_VERIFY_WITH_TIMEOUT(m_core->playerItem()->firstSound(), streamTimeout);
    const Clock::time_point firstSound = *m_core->playerItem()->firstSound();
    QVERIFY2(secondsBetween(started, firstSound) < streamTimeout / 1000.0, "no sound");
    QVERIFY2(secondsBetween(reportedPlaying, firstSound) < 3.0, "reported playing while silent");
    QTRY_VERIFY_WITH_TIMEOUT(outputStats().soundSeconds > 3.0, 10000);
    QVERIFY(outputStats().longestGapSeconds < 0.25);
}

void FRRealStreamsTest::steadyStreamPlaysWithoutGaps_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("MP3, 128 kbit/s") << "mp3";
    QTest::newRow("FLAC in Ogg") << "oggflac";
}

void FRRealStreamsTest::steadyStreamPlaysWithoutGaps()
{
    QFETCH(QString, format);
    constexpr double listenSeconds = 20.0;

    // As an Icecast server sends: a burst of 64 KiB, then the stream at playback pace.
    TestSupport::IcyStreamScript script;
    if (format == QLatin1String("mp3")) {
        script.audio = TestSupport::sineMp3(30.0, 128);
        script.byteRate = 128 * 1000 / 8;
    } else {
        script.statusLine = "HTTP/1.0 200 OK";
        script.contentType = "application/ogg";
        script.audio = TestSupport::sineOggFlac(30.0);
        script.byteRate = script.audio.size() / 30;
    }
    QVERIFY(!script.audio.empty());
    script.loop = false;
    script.burstBytes = 64 * 1024;
    m_server->serveIcy("/steady", script);

    play(m_server->url("/steady"));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate.last(), std::optional(PlayState::playing), streamTimeout);
    const qsizetype reportsWhenPlaying = m_delegate.states.size();
    QTest::qWait(int(listenSeconds * 1000));

    const gstplayer::OutputStats stats = outputStats();
    QVERIFY2(stats.longestGapSeconds < 0.25,
             qPrintable(QStringLiteral("a gap of %1 s in the sound").arg(stats.longestGapSeconds)));
    QVERIFY2(stats.soundSeconds > listenSeconds - 1.0,
             qPrintable(QStringLiteral("%1 s of sound in %2 s").arg(stats.soundSeconds).arg(listenSeconds)));
    QCOMPARE(m_delegate.states.size(), reportsWhenPlaying); // no buffering in between
}

QTEST_GUILESS_MAIN(FRRealStreamsTest)
#include "tst_fr_realstreams.moc"
