// The HTTP audio-stream player on local stream servers, decoding for real into its null output.

#include "platform/audio/output/audiooutput.h"
#include "platform/streamplayer/equalizernode.h"
#include "platform/streamplayer/icymetadata.h"
#include "platform/streamplayer/streamplayer.h"
#include "tests/platform/audio/audiotestkit.h"
#include "tests/support/hostilebodies.h"
#include "tests/support/hostilestreams.h"
#include "tests/support/streamserver.h"
#include "tests/support/streamserveraudio.h"

#include <QTest>
#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

using streamplayer::EqualizerNode;
using streamplayer::PlayerError;
using streamplayer::PlayerState;
using streamplayer::StreamMetadata;
using streamplayer::StreamPlayer;

// Integration tests that run the stream player against local stream servers and decode real MP3
// audio into its null output. Each test starts a StreamPlayer with a Recorder as its delegate,
// calls play, stop, setVolume or attach, and checks the reports in order. It also reads the
// output's frame counters, and measures the captured sine at 440 Hz in dB. One shared server,
// created in initTestCase, serves the steady /sine station. Tests that count connections or
// requests start their own servers, so other players cannot disturb the counts.
Q_DECLARE_METATYPE(PlayerState)
Q_DECLARE_METATYPE(audio::ErrorCode)
Q_DECLARE_METATYPE(StreamMetadata)
Q_DECLARE_METATYPE(EqualizerNode::Band)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// The time limit in milliseconds for every wait on the player or the output, set well above the 5
// s timeouts in nullConfiguration.
constexpr int waitMs = 15000;
constexpr double sineHz = 440.0;

// Everything the player reports, in order, from the player's thread.
class Recorder : public streamplayer::StreamPlayerDelegate
{
public:
    // Keeps a reference to the player so the playing report can read the output's stats, so the
    // Recorder is always declared after its player.
    explicit Recorder(const StreamPlayer &player)
        : m_player(player)
    {}

    // Runs on the player's thread while the test thread reads copies, so every member takes the
    // mutex.
    void streamPlayerStateChanged(PlayerState state, PlayerState, std::uint64_t) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::string(streamplayer::stateName(state)));
        m_states.push_back(state);
        if (state == PlayerState::playing) {
            // Snapshots how many non-silent frames the output had taken at the moment playing was
            // reported. The first test uses this to prove that playing is reported only after
            // sound has come out.
            m_soundAtPlaying.push_back(m_player.nullOutputStats()->nonSilentFrames);
        }
    }

    void streamPlayerMetadataReceived(const StreamMetadata &metadata) override
    {
        std::lock_guard lock(m_mutex);
        m_metadata.push_back(metadata);
    }

    void streamPlayerUnexpectedError(const PlayerError &error, std::uint64_t) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back("unexpected error");
        m_errors.push_back(error);
    }

    void streamPlayerDidEnd(std::uint64_t) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back("ended");
    }

    // Each getter returns a copy made under the lock, so the caller can inspect it without racing
    // later reports.
    std::vector<PlayerState> states() const
    {
        std::lock_guard lock(m_mutex);
        return m_states;
    }
    // State names, "unexpected error" and "ended", in the order reported.
    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<StreamMetadata> metadata() const
    {
        std::lock_guard lock(m_mutex);
        return m_metadata;
    }
    std::vector<PlayerError> errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    // The null output's non-silent frame count at each playing report.
    std::vector<std::uint64_t> soundAtPlaying() const
    {
        std::lock_guard lock(m_mutex);
        return m_soundAtPlaying;
    }

    // Polls the state list until state has been reported at least count times, or waitMs passes.
    // qWaitFor keeps the event loop running while it waits. Counting matters when a state repeats:
    // after two plays, count 2 waits for the second playing report.
    bool waitForCount(PlayerState state, long count = 1) const
    {
        return QTest::qWaitFor([&] { return std::ranges::count(states(), state) >= count; }, waitMs);
    }

private:
    const StreamPlayer &m_player;
    // Mutable so the const getters can lock it.
    mutable std::mutex m_mutex;
    std::vector<PlayerState> m_states;
    std::vector<std::string> m_events;
    std::vector<StreamMetadata> m_metadata;
    std::vector<PlayerError> m_errors;
    std::vector<std::uint64_t> m_soundAtPlaying;
};

// Starts from the environment's configuration, then forces the null output so no sound device is
// needed. The 2 s capture is longer than the 0.5 s windows that heardSineDb reads, and the 5 s
// connect and read timeouts fit inside waitMs.
streamplayer::PlayerConfiguration nullConfiguration()
{
    auto configuration = streamplayer::PlayerConfiguration::fromEnvironment();
    configuration.output = audio::OutputKind::Null;
    configuration.nullCaptureSeconds = 2;
    configuration.input.connectTimeoutMs = 5000;
    configuration.input.readTimeoutMs = 5000;
    return configuration;
}

// A 128 kbps MP3 sine station: a burst on connect, then real-time pace.
TestSupport::IcyStreamScript sineStation()
{
    // The audio is 5 s of sine at 128 kbps, so byteRate is 128 × 1000 / 8 = 16000 bytes per
    // second. The 32 KiB burst is 32768 / 16000, about 2 s of audio delivered at once, before the
    // server falls back to real-time pace.
    TestSupport::IcyStreamScript script;
    script.audio = TestSupport::sineMp3(5.0, 128);
    script.burstBytes = 32 * 1024;
    script.byteRate = 128 * 1000 / 8;
    return script;
}

// Joins the events with ", ", for example {"buffering", "playing"} becomes "buffering, playing".
// It is used only as the failure text.
std::string joined(const std::vector<std::string> &events)
{
    std::string text;
    for (const std::string &event : events) {
        text += (text.empty() ? "" : ", ") + event;
    }
    return text;
}

// Waits until the output has taken `seconds` more of audio, so what was changed before is heard.
bool waitForAudio(const StreamPlayer &player, double seconds)
{
    // Measures from the current consumed-frame count, not from zero, so only audio taken after the
    // call counts. At 48000 Hz, 0.3 s means waiting for 14400 more frames.
    const std::uint64_t from = player.nullOutputStats()->framesConsumed;
    const auto frames = static_cast<std::uint64_t>(seconds * audio::Library::outputSampleRate);
    return QTest::qWaitFor([&] { return player.nullOutputStats()->framesConsumed >= from + frames; }, waitMs);
}

// The sine's level in the last half second the output took, in dB.
double heardSineDb(const StreamPlayer &player)
{
    // Takes the last 0.5 s the output took and turns the amplitude at 440 Hz into dB. Callers wait
    // at least 0.5 s beforehand, so the window holds only audio from after a change.
    return AudioTestKit::toDb(AudioTestKit::toneAmplitude(player.nullOutputCapture(0.5), sineHz));
}

} // namespace

class StreamPlayerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void playsBufferingThenPlayingOnlyOnceSoundIsOut();
    void stopSilencesAtOnceAndClosesTheConnection();
    void playReplacesTheStreamThatPlays();
    void streamEndAndStall_data();
    void streamEndAndStall();
    void failuresEndInTheErrorState_data();
    void failuresEndInTheErrorState();
    void hlsIsRefusedBeforeAnythingItNames_data();
    void hlsIsRefusedBeforeAnythingItNames();
    void metadataBlocksArriveAsDictionaries();
    void metadataFields_data();
    void metadataFields();
    void titleBehindLeadingTagIsTheStationsOwn();
    void endlessTagFailsInBoundedMemory();
    void playedStreamThatGivesNoAudioFails_data();
    void playedStreamThatGivesNoAudioFails();
    void stopAmidZerosEndsTheRead();
    void volumeScalesTheOutput();
    void equalizerNodeChangesItsBand_data();
    void equalizerNodeChangesItsBand();
    void effectNodesAttachOnce();

private:
    // Created in initTestCase and serving /sine. failuresEndInTheErrorState_data adds more routes
    // to it, and later tests reuse them.
    std::unique_ptr<TestSupport::StreamServer> m_server;
};

// Fails at once with a clear message if the sine fixture cannot be made, instead of every test
// timing out.
void StreamPlayerTest::initTestCase()
{
    QVERIFY2(!TestSupport::sineMp3().empty(), "needs the ffmpeg tool to make its fixtures");
    m_server = std::make_unique<TestSupport::StreamServer>();
    m_server->serveIcy("/sine", sineStation());
}

void StreamPlayerTest::playsBufferingThenPlayingOnlyOnceSoundIsOut()
{
    StreamPlayer player(nullConfiguration());
    Recorder recorder(player);
    player.setDelegate(&recorder);
    // A new player is ready and has reported nothing yet.
    QCOMPARE(player.state(), PlayerState::ready);

    player.play(m_server->url("/sine"));
    // play switches to buffering synchronously, before any report arrives.
    QCOMPARE(player.state(), PlayerState::buffering);
    QCOMPARE(player.url(), m_server->url("/sine"));
    QVERIFY(recorder.waitForCount(PlayerState::playing));
    QVERIFY(waitForAudio(player, 0.3));

    // Exactly two reports: no playing before buffering, and no repeated buffering once audio has
    // started.
    QCOMPARE(recorder.states(), (std::vector{PlayerState::buffering, PlayerState::playing}));
    QCOMPARE(player.state(), PlayerState::playing);
    // The sine had already reached the output when playing was reported.
    QCOMPARE(recorder.soundAtPlaying().size(), std::size_t(1));
    QVERIFY(recorder.soundAtPlaying().front() > 0);
    // -30 dB is a loose floor. It only proves the tone itself was heard, not noise or silence.
    QVERIFY(heardSineDb(player) > -30.0);
}

void StreamPlayerTest::stopSilencesAtOnceAndClosesTheConnection()
{
    // Uses a private server, so openConnections counts only this player's connection.
    TestSupport::StreamServer server;
    server.serveIcy("/sine", sineStation());
    StreamPlayer player(nullConfiguration());
    Recorder recorder(player);
    player.setDelegate(&recorder);
    player.play(server.url("/sine"));
    QVERIFY(recorder.waitForCount(PlayerState::playing));
    QVERIFY(waitForAudio(player, 0.2));

    player.stop();
    // Read right after stop, so the following check bounds any sound that still came out after it.
    const std::uint64_t soundAtStop = player.nullOutputStats()->nonSilentFrames;
    // The state changes synchronously, before the stopped report that waitForCount waits for.
    QCOMPARE(player.state(), PlayerState::stopped); // before any report
    QCOMPARE(player.url(), std::string());
    QVERIFY(recorder.waitForCount(PlayerState::stopped));
    // Stopping must also close the HTTP connection, which the server sees shortly afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), std::size_t(0), waitMs);
    // At most the one output period that was being mixed when stop() came.
    QVERIFY(player.nullOutputStats()->nonSilentFrames <= soundAtStop + audio::AudioOutput::maxFramesPerPull);
    // The listener's stop is no end of the stream.
    QCOMPARE(recorder.events(), (std::vector<std::string>{"buffering", "playing", "stopped"}));

    // Stopping again while stopped must leave the state as it is.
    player.stop(); // already idle
    QCOMPARE(player.state(), PlayerState::stopped);
}

void StreamPlayerTest::playReplacesTheStreamThatPlays()
{
    // Two servers, so the test can see which connection is dropped and which one stays.
    TestSupport::StreamServer first;
    TestSupport::StreamServer second;
    first.serveIcy("/a", sineStation());
    second.serveIcy("/b", sineStation());
    StreamPlayer player(nullConfiguration());
    Recorder recorder(player);
    player.setDelegate(&recorder);

    player.play(first.url("/a"));
    QVERIFY(recorder.waitForCount(PlayerState::playing));
    player.play(second.url("/b"));
    // Replacing a playing stream goes straight back to buffering without a stopped state between.
    QCOMPARE(player.state(), PlayerState::buffering);
    QVERIFY(recorder.waitForCount(PlayerState::playing, 2));
    // The replaced stream's connection closes, and only the new one stays open.
    QTRY_COMPARE_WITH_TIMEOUT(first.openConnections(), std::size_t(0), waitMs);
    QCOMPARE(second.openConnections(), std::size_t(1));
    QCOMPARE(recorder.states(), (std::vector{PlayerState::buffering, PlayerState::playing,
                                             PlayerState::buffering, PlayerState::playing}));

    // A play that replaces one still connecting: only the last one is ever heard of.
    player.play(first.url("/a"));
    // The play to /a is replaced before it can connect. Its reports never appear, so playing is
    // counted a third time only by /b.
    player.play(second.url("/b"));
    QVERIFY(recorder.waitForCount(PlayerState::playing, 3));
    QTRY_COMPARE_WITH_TIMEOUT(first.openConnections(), std::size_t(0), waitMs);
    QCOMPARE(player.url(), second.url("/b"));
    // Replacing a stream is not an error, whether it was playing or still connecting.
    QVERIFY(recorder.errors().empty());
}

void StreamPlayerTest::streamEndAndStall_data()
{
    QTest::addColumn<bool>("stalls");
    QTest::addColumn<std::vector<std::string>>("expected");

    QTest::newRow("stream ends") << false
                                 << std::vector<std::string>{"buffering", "playing", "ended", "stopped"};
    QTest::newRow("stream stalls until the read time-out")
        << true << std::vector<std::string>{"buffering", "playing", "buffering", "unexpected error", "error"};
}

void StreamPlayerTest::streamEndAndStall()
{
    QFETCH(bool, stalls);
    QFETCH(std::vector<std::string>, expected);

    TestSupport::IcyStreamScript script = sineStation();
    if (stalls) {
        // stallAfter is 16000 × 2 = 32000 bytes, two seconds of audio. After that the connection
        // stays open but silent, so only the read timeout can end it.
        script.stallAfter = script.byteRate * 2; // two seconds, then nothing
    } else {
        script.audio = TestSupport::sineMp3(1.5, 128);
        // 1.5 s of audio that is not looped, so the server runs out and closes the connection.
        script.loop = false; // then the server closes
        script.byteRate = 0;
    }
    TestSupport::StreamServer server;
    server.serveIcy("/once", script);
    auto configuration = nullConfiguration();
    // Lowered from 5000 so the stall row times out within the 30 s wait.
    configuration.input.readTimeoutMs = 4000;
    StreamPlayer player(configuration);
    Recorder recorder(player);
    player.setDelegate(&recorder);

    player.play(server.url("/once"));
    // Waits until at least as many events as expected have come in, then requires an exact match.
    // This also catches extra reports, and the failure message lists the events actually seen.
    const bool enough = QTest::qWaitFor([&] { return recorder.events().size() >= expected.size(); }, 30000);
    QVERIFY2(enough && recorder.events() == expected, joined(recorder.events()).c_str());
    if (stalls) {
        QCOMPARE(recorder.errors().front().code, audio::ErrorCode::Timeout);
    }
}

void StreamPlayerTest::failuresEndInTheErrorState_data()
{
    QTest::addColumn<std::string>("url");
    QTest::addColumn<audio::ErrorCode>("code");
    QTest::addColumn<QString>("message");

    // The server is destroyed at the end of this block, so its address points at a port where
    // nothing listens any more.
    std::string deadAddress;
    {
        TestSupport::StreamServer gone;
        deadAddress = gone.url("/stream");
    }
    // These routes go on the shared server because the rows can only carry URLs, and the server
    // must outlive this data function.
    m_server->serveText("/page", "<!DOCTYPE html><html><body>Radio</body></html>", "text/html");
    m_server->serveStatus("/missing", "HTTP/1.0 404 Not Found");
    TestSupport::HlsScript hls;
    hls.segments = {{TestSupport::sineTsSegments(1).front(), "Song"}};
    m_server->serveHls("/hls/", hls);
    // The redirect leads to the HLS playlist, so the refusal must also apply after a redirect is
    // followed.
    m_server->serveRedirect("/radio", m_server->url("/hls/master.m3u8"));

    QTest::newRow("dead host") << deadAddress << audio::ErrorCode::FileOpen << "could not be opened";
    QTest::newRow("HTML page") << m_server->url("/page") << audio::ErrorCode::NotAudio << "not audio";
    QTest::newRow("404") << m_server->url("/missing") << audio::ErrorCode::FileOpen << "could not be opened";
    // Refused by its scheme alone. Nothing listens on the FTP port.
    QTest::newRow("not http") << std::string("ftp://127.0.0.1/stream") << audio::ErrorCode::Unstreamable
                              << "scheme";
    // The query string must not hide the playlist's address from the HLS check.
    QTest::newRow("HLS address") << m_server->url("/hls/master.m3u8?token=1") << audio::ErrorCode::FileFormat
                                 << "HLS streams are not supported";
    QTest::newRow("HLS behind a redirect")
        << m_server->url("/radio") << audio::ErrorCode::FileFormat << "HLS streams are not supported";
}

void StreamPlayerTest::failuresEndInTheErrorState()
{
    QFETCH(std::string, url);
    QFETCH(audio::ErrorCode, code);
    QFETCH(QString, message);

    StreamPlayer player(nullConfiguration());
    Recorder recorder(player);
    player.setDelegate(&recorder);
    player.play(url);
    QVERIFY(recorder.waitForCount(PlayerState::error));

    // Every failure produces the same three events: buffering, one unexpected error report, then
    // the error state.
    QCOMPARE(recorder.events(), (std::vector<std::string>{"buffering", "unexpected error", "error"}));
    QCOMPARE(recorder.errors().front().code, code);
    // Only a substring of the message is checked. On failure, the full message is shown.
    QVERIFY2(QString::fromStdString(recorder.errors().front().message).contains(message),
             recorder.errors().front().message.c_str());
    QCOMPARE(player.state(), PlayerState::error);
    // The URL is cleared on failure, as it is on stop.
    QCOMPARE(player.url(), std::string());

    // The player is usable again afterwards.
    player.play(m_server->url("/sine"));
    QVERIFY(recorder.waitForCount(PlayerState::playing));
}

void StreamPlayerTest::hlsIsRefusedBeforeAnythingItNames_data()
{
    QTest::addColumn<QString>("body");
    // Each body is served as audio/mpeg, so only its content can show that it is a playlist.
    QTest::newRow("master playlist served as audio")
        << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\nhls/media.m3u8\n";
    QTest::newRow("media playlist served as audio")
        << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nhls/seg0.ts\n#EXTINF:1.0,\nhls/seg1.ts\n";
    // Leading CRLF blank lines must not hide the #EXTM3U marker.
    QTest::newRow("playlist after blank lines, served as audio")
        << "\r\n\r\n#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhls/media.m3u8\n";
}

// A playlist under another name ends the open as soon as it is read: none of the addresses it
// names is fetched.
void StreamPlayerTest::hlsIsRefusedBeforeAnythingItNames()
{
    QFETCH(QString, body);
    TestSupport::StreamServer server;
    // A working HLS route is in place. If the player followed the playlist, its fetches would
    // succeed and be counted.
    TestSupport::HlsScript hls;
    hls.segments = {{TestSupport::sineTsSegments(1).front(), "Song"}};
    server.serveHls("/hls/", hls);
    server.serveText("/stream", body.toStdString(), "audio/mpeg");
    StreamPlayer player(nullConfiguration());
    Recorder recorder(player);
    player.setDelegate(&recorder);

    player.play(server.url("/stream"));
    QVERIFY(recorder.waitForCount(PlayerState::error));
    QCOMPARE(recorder.errors().front().code, audio::ErrorCode::FileFormat);
    QVERIFY(
        QString::fromStdString(recorder.errors().front().message).contains("HLS streams are not supported"));
    // Gives any wrongly followed fetch time to arrive before the requests are counted.
    QTest::qWait(500);
    // The one request is the open of /stream itself.
    QCOMPARE(server.requests().size(), std::size_t(1));
}

void StreamPlayerTest::metadataBlocksArriveAsDictionaries()
{
    TestSupport::IcyStreamScript script = sineStation();
    // metaInterval is 16000 bytes, one second of audio at this rate. The scripted blocks sit at
    // slots 0 and 3.
    script.burstBytes = 8 * 1024;
    script.metaInterval = 16000;
    script.metadata = {{0, TestSupport::streamTitleBlock("Artist - Song")},
                       {3, "StreamTitle='Next';StreamUrl='http://127.0.0.1/';"}};
    TestSupport::StreamServer server;
    server.serveIcy("/meta", script);
    StreamPlayer player(nullConfiguration());
    Recorder recorder(player);
    player.setDelegate(&recorder);

    player.play(server.url("/meta"));
    // Waits for exactly two reports, one per block the script sends.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.metadata().size(), std::size_t(2), waitMs);
    QCOMPARE(recorder.metadata().at(0).at("StreamTitle"), std::string("Artist - Song"));
    QCOMPARE(recorder.metadata().at(1),
             (StreamMetadata{{"StreamTitle", "Next"}, {"StreamUrl", "http://127.0.0.1/"}}));
}

void StreamPlayerTest::metadataFields_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<StreamMetadata>("fields");

    QTest::newRow("title and url") << "StreamTitle='A - B';StreamUrl='';"
                                   << StreamMetadata{{"StreamTitle", "A - B"}, {"StreamUrl", ""}};
    QTest::newRow("quotes and semicolons inside")
        << "StreamTitle='Guns N' Roses - Don't Cry; Live';"
        << StreamMetadata{{"StreamTitle", "Guns N' Roses - Don't Cry; Live"}};
    QTest::newRow("last value without semicolon")
        << "StreamUrl='x';StreamTitle='End'" << StreamMetadata{{"StreamTitle", "End"}, {"StreamUrl", "x"}};
    QTest::newRow("unquoted value") << "StreamTitle=Plain;" << StreamMetadata{{"StreamTitle", "Plain"}};
    // When a key appears twice, the first value is kept.
    QTest::newRow("first of a key given twice")
        << "StreamTitle='One';StreamTitle='Two';" << StreamMetadata{{"StreamTitle", "One"}};
    QTest::newRow("no fields") << "garbage without an equals sign" << StreamMetadata{};
    QTest::newRow("empty") << "" << StreamMetadata{};
}

void StreamPlayerTest::metadataFields()
{
    QFETCH(QString, block);
    QFETCH(StreamMetadata, fields);
    // Parses the block directly, without a network. These rows cover quoting, separators,
    // duplicate keys and empty input.
    QCOMPARE(streamplayer::parseIcyMetadata(block.toStdString()), fields);
}

// A tag of 512 KiB in front of the audio is passed over as it comes, and the title it holds is not
// the stream's: the only metadata reported is the station's own in-band block.
void StreamPlayerTest::titleBehindLeadingTagIsTheStationsOwn()
{
    // 512 KiB of tag body plus the 10-byte ID3 header, 524298 bytes in all.
    constexpr std::size_t tagSize = 512 * 1024 + 10;
    const std::string frames = TestSupport::id3TextFrame("TIT2", "Tagged - Song");
    TestSupport::IcyStreamScript script = sineStation();
    // The body holds the TIT2 frame and is padded with zeros to its declared size, followed by 8 s
    // of sine.
    script.audio = TestSupport::id3Tag(tagSize - 10, frames) +
                   std::string(tagSize - 10 - frames.size(), '\0') + TestSupport::sineMp3(8.0, 128);
    script.loop = false;
    // The burst covers the whole tag plus 32 KiB of audio, so the tag arrives at loopback speed.
    script.burstBytes = tagSize + 32 * 1024;
    script.metaInterval = 16000;
    // About two seconds of paced audio after the burst.
    script.metadata = {{tagSize / script.metaInterval + 5, "StreamTitle='Live - Now';"}};
    TestSupport::StreamServer server;
    server.serveIcy("/tagged", script);
    StreamPlayer player(nullConfiguration());
    Recorder recorder(player);
    player.setDelegate(&recorder);

    player.play(server.url("/tagged"));
    QVERIFY(recorder.waitForCount(PlayerState::playing));
    QVERIFY(waitForAudio(player, 0.3));
    QVERIFY(heardSineDb(player) > -30.0);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.metadata().empty(), waitMs);
    // Only the in-band title is reported. The TIT2 title in the tag never appears.
    QCOMPARE(recorder.metadata(), (std::vector<StreamMetadata>{{{"StreamTitle", "Live - Now"}}}));
}

// A tag of zeros without end, at loopback speed: the open fails by the time-out, and nothing of
// the tag is held meanwhile.
void StreamPlayerTest::endlessTagFailsInBoundedMemory()
{
    TestSupport::StreamServer server;
    TestSupport::serveAudioBehindId3Tag(server, "/endless", TestSupport::sineMp3(), 0x0FFFFFFF,
                                        std::numeric_limits<std::uint64_t>::max());
    auto configuration = nullConfiguration();
    // Shortened so the open fails by timeout quickly while the zeros keep arriving.
    configuration.input.connectTimeoutMs = 1500;
    StreamPlayer player(configuration);
    Recorder recorder(player);
    player.setDelegate(&recorder);
    // Created before play, so it measures the growth that the open causes.
    const AudioTestKit::PeakMemoryWatch memory;

    player.play(server.url("/endless"));
    QVERIFY(recorder.waitForCount(PlayerState::error));
    QCOMPARE(recorder.errors().front().code, audio::ErrorCode::Timeout);
    // growthKib is in KiB, so the limit is 32 MiB. That is far below what holding the endless tag
    // would need.
    QVERIFY2(memory.growthKib() < 32 * 1024, qPrintable(QString::number(memory.growthKib())));
    // No audio is ever found, so the player never reaches playing.
    QVERIFY(std::ranges::count(recorder.states(), PlayerState::playing) == 0);
}

void StreamPlayerTest::playedStreamThatGivesNoAudioFails_data()
{
    QTest::addColumn<QString>("turn");
    QTest::newRow("zeros without end") << "zeros";
    QTest::newRow("tag header declaring 256 MiB, zeros without end") << "tag";
    QTest::newRow("junk, zeros without end") << "junk";
}

// Four seconds of audio, then bytes that never form an audio frame, at loopback speed: the player
// holds a bounded amount of them and fails with Timeout once no audio has come for its open
// time-out, the connection closed; what it had decoded plays out first.
void StreamPlayerTest::playedStreamThatGivesNoAudioFails()
{
    QFETCH(QString, turn);
    TestSupport::TurningStation station;
    station.audio = TestSupport::sineMp3(5.0, 128);
    // 4 × 16000 = 64000 bytes, four seconds of audio at 128 kbps before the turn.
    station.turnAt = 4 * 16000;
    if (turn == "tag")
        station.turn = TestSupport::id3Tag(0x0FFFFFFF);
    else if (turn == "junk")
        station.turn = TestSupport::junk(16 * 1024 * 1024, 5);
    station.zeros = TestSupport::TurningStation::endless;
    // Past these the zeros trickle, so that a player that holds them all still fails in time.
    station.fastZeros = 256 * 1024 * 1024;
    TestSupport::StreamServer server;
    TestSupport::serveTurningStation(server, "/turning", station);
    auto configuration = nullConfiguration();
    // This timeout bounds how long the player waits without audio before failing with Timeout.
    configuration.input.connectTimeoutMs = 1500;
    StreamPlayer player(configuration);
    Recorder recorder(player);
    player.setDelegate(&recorder);
    const AudioTestKit::PeakMemoryWatch memory;

    player.play(server.url("/turning"));
    QVERIFY(recorder.waitForCount(PlayerState::playing));
    QVERIFY(recorder.waitForCount(PlayerState::error));
    // Exactly one error report: the turn does not produce a separate failure per chunk of bad
    // bytes.
    QCOMPARE(recorder.errors().size(), std::size_t(1));
    QCOMPARE(recorder.errors().front().code, audio::ErrorCode::Timeout);
    // The failure comes once the audio before the turn has played out.
    QVERIFY2(player.nullOutputStats()->nonSilentFrames >= 3.5 * audio::Library::outputSampleRate,
             qPrintable(QString::number(player.nullOutputStats()->nonSilentFrames)));
    // A single playing report: the player does not go back to playing before it fails.
    QCOMPARE(std::ranges::count(recorder.states(), PlayerState::playing), 1);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), std::size_t(0), waitMs);
    QVERIFY2(memory.growthKib() < 32 * 1024, qPrintable(QString::number(memory.growthKib())));
}

// A stop while zeros pour in ends the read at once, whatever the decoder holds: the connection
// closes, and no more zeros go out.
void StreamPlayerTest::stopAmidZerosEndsTheRead()
{
    TestSupport::TurningStation station;
    station.audio = TestSupport::sineMp3(5.0, 128);
    // The turn comes after 2 s of audio, 32000 bytes.
    station.turnAt = 2 * 16000;
    station.zeros = TestSupport::TurningStation::endless;
    station.fastZeros = 256 * 1024 * 1024;
    // Shared with the server, which counts every zero byte it sends, so the test can see when
    // sending stops.
    station.zerosSent = std::make_shared<std::atomic<std::uint64_t>>(0);
    TestSupport::StreamServer server;
    TestSupport::serveTurningStation(server, "/turning", station);
    auto configuration = nullConfiguration();
    // Both timeouts are set to 60 s, so nothing but stop can end the read within this test.
    configuration.input.connectTimeoutMs = 60000;
    configuration.input.readTimeoutMs = 60000;
    StreamPlayer player(configuration);
    Recorder recorder(player);
    player.setDelegate(&recorder);
    const AudioTestKit::PeakMemoryWatch memory;

    player.play(server.url("/turning"));
    QVERIFY(recorder.waitForCount(PlayerState::playing));
    // Waits until 64 MiB of zeros have been sent, so the stop arrives in the middle of the flood.
    QTRY_VERIFY_WITH_TIMEOUT(station.zerosSent->load() >= 64 * 1024 * 1024, waitMs);
    player.stop();
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), std::size_t(0), waitMs);
    const std::uint64_t sent = station.zerosSent->load();
    // If the counter has not moved 200 ms after the connection closed, no more zeros are going
    // out.
    QTest::qWait(200);
    QCOMPARE(station.zerosSent->load(), sent);
    // A stop the listener asked for is not reported as an error.
    QVERIFY(recorder.errors().empty());
    QVERIFY2(memory.growthKib() < 32 * 1024, qPrintable(QString::number(memory.growthKib())));
}

void StreamPlayerTest::volumeScalesTheOutput()
{
    StreamPlayer player(nullConfiguration());
    Recorder recorder(player);
    player.setDelegate(&recorder);
    player.play(m_server->url("/sine"));
    QVERIFY(recorder.waitForCount(PlayerState::playing));
    QVERIFY(waitForAudio(player, 0.6));
    // The reference level, measured at the player's starting volume.
    const double fullDb = heardSineDb(player);

    // 0.5 and 0.1 should lower the tone by toDb(volume), about -6.0 and -20.0 dB, within 0.5 dB.
    for (const float volume : {0.5f, 0.1f}) {
        player.setVolume(volume);
        QCOMPARE(player.volume(), volume);
        // Waits longer than the 0.5 s capture, so the measurement covers only audio played after
        // the change.
        QVERIFY(waitForAudio(player, 0.6));
        QVERIFY2(std::abs(heardSineDb(player) - fullDb - AudioTestKit::toDb(volume)) < 0.5,
                 qPrintable(QString::number(heardSineDb(player) - fullDb)));
    }

    // NaN is ignored and the previous 0.1 stays.
    player.setVolume(std::nanf(""));
    QCOMPARE(player.volume(), 0.1f);
    player.setVolume(0.0f);
    QVERIFY(waitForAudio(player, 0.6));
    // Zero volume must give exact digital silence across the whole window.
    QCOMPARE(AudioTestKit::rms(player.nullOutputCapture(0.5)), 0.0);
    // Values above the range are clamped to 1.
    player.setVolume(7.0f);
    QCOMPARE(player.volume(), 1.0f);
}

void StreamPlayerTest::equalizerNodeChangesItsBand_data()
{
    QTest::addColumn<EqualizerNode::Band>("band");
    QTest::addColumn<double>("changeDb");

    // Each row sets band 3 and gives the level change expected at 440 Hz. A bypassed band, or one
    // at 8000 Hz, should leave the tone unchanged.
    QTest::newRow("boost at the sine") << EqualizerNode::Band{440.0f, 0.5f, 12.0f, false} << 12.0;
    QTest::newRow("cut at the sine") << EqualizerNode::Band{440.0f, 0.5f, -12.0f, false} << -12.0;
    QTest::newRow("bypassed") << EqualizerNode::Band{440.0f, 0.5f, 12.0f, true} << 0.0;
    QTest::newRow("band far from the sine") << EqualizerNode::Band{8000.0f, 0.5f, 12.0f, false} << 0.0;
}

void StreamPlayerTest::equalizerNodeChangesItsBand()
{
    QFETCH(EqualizerNode::Band, band);
    QFETCH(double, changeDb);

    StreamPlayer player(nullConfiguration());
    Recorder recorder(player);
    player.setDelegate(&recorder);
    const auto equalizer = std::make_shared<EqualizerNode>();
    // Attached before play, so the flat level is measured through the equalizer with its default
    // bands.
    player.attach(equalizer);
    player.play(m_server->url("/sine"));
    QVERIFY(recorder.waitForCount(PlayerState::playing));
    QVERIFY(waitForAudio(player, 0.6));
    const double flatDb = heardSineDb(player);

    // The change takes effect while the stream is playing, without restarting it.
    QVERIFY(equalizer->setBand(3, band));
    QVERIFY(equalizer->band(3) == band);
    QVERIFY(waitForAudio(player, 0.6));
    // The tolerance is 1 dB, because a band's gain at its centre is measured on a real filtered
    // signal.
    QVERIFY2(std::abs(heardSineDb(player) - flatDb - changeDb) < 1.0,
             qPrintable(QString::number(heardSineDb(player) - flatDb)));

    // After detaching, the level returns to the flat reference.
    player.detach(equalizer);
    QVERIFY(waitForAudio(player, 0.6));
    QVERIFY(std::abs(heardSineDb(player) - flatDb) < 1.0);
}

void StreamPlayerTest::effectNodesAttachOnce()
{
    StreamPlayer player(nullConfiguration());
    const auto first = std::make_shared<EqualizerNode>();
    const auto second = std::make_shared<EqualizerNode>();
    player.attach(first);
    player.attach(second);
    // Attaching the same node again adds nothing, so two nodes stay attached.
    player.attach(first);
    QCOMPARE(player.attachedNodes().size(), std::size_t(2));
    player.detach(first);
    // Detaching a node that is not attached is harmless. The other node stays attached.
    player.detach(first);
    QCOMPARE(player.attachedNodes(), (std::vector<std::shared_ptr<streamplayer::EffectNode>>{second}));

    // bandCount is one past the last valid index, so setBand refuses it and returns false.
    QVERIFY(!first->setBand(EqualizerNode::bandCount, {}));
    QVERIFY(!first->band(-1));
    // An untouched band equals the default-constructed Band.
    QVERIFY(first->band(0) == EqualizerNode::Band{});
}

QTEST_GUILESS_MAIN(StreamPlayerTest)
#include "tst_streamplayer.moc"
