/*
 * Drives the BASS engine directly against local stream servers and a null output. init gives each
 * test a fresh server with two sine stations and a new engine on the shared library, and cleanup
 * destroys the engine before the server. Stream creation and start report through callbacks that
 * arrive on the main loop, so the helper waits for them. inspect hands the library, current stream
 * and equalizer handle to a lambda, and waitForIdle is called before the result is read. The tests
 * cover refused opens, replacing and abandoning opens, volume clamping and equalizer bands.
 */
#include "playback/engines/bass/bassengine.h"
#include "tests/playback/bass/basstestsupport.h"
#include "tests/support/testenvironment.h"

#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

using namespace BassTestSupport;

namespace {

BassEngineConfig nullOutput()
{
    BassEngineConfig config;
    config.output = audio::OutputKind::Null;
    return config;
}

} // namespace

class BassEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startWithoutStreamFails();
    void refusedStream_data();
    void refusedStream();
    void secondRequestFreesFirst();
    void stopAbandonsStreamStillOpening();
    void volumeIsClamped_data();
    void volumeIsClamped();
    void equaliserBands();

private:
    BassStreamResult createStream(const std::string &url);
    audio::Handle currentStream();

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    // One library serves the whole case; each test's engine is built on it.
    audio::Library m_library;
    std::unique_ptr<TestSupport::StreamServer> m_server;
    std::unique_ptr<BassEngine> m_engine;
};

void BassEngineTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(!TestSupport::sineMp3().empty());
}

void BassEngineTest::init()
{
    m_server = std::make_unique<TestSupport::StreamServer>();
    m_server->serveIcy("/stream", mp3Station());
    m_server->serveIcy("/other", mp3Station());
    m_engine = std::make_unique<BassEngine>(m_library, nullOutput());
}

void BassEngineTest::cleanup()
{
    // The engine goes before the server it may still be connected to.
    m_engine.reset();
    m_server.reset();
}

BassStreamResult BassEngineTest::createStream(const std::string &url)
{
    std::optional<BassStreamResult> created;
    m_engine->createStream(QString::fromStdString(url), false, this,
                           [&](const BassStreamResult &result) { created = result; });
    // Wrapped in a lambda because QTRY_VERIFY returns from the enclosing function on failure, and
    // this function must return a value.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(created.has_value(), 40000); }();
    // On timeout, the result is a 0 handle with an empty error.
    return created.value_or(BassStreamResult{0, BassError{}});
}

audio::Handle BassEngineTest::currentStream()
{
    // Stays 0 when there is no current stream.
    audio::Handle current = 0;
    m_engine->inspect([&](audio::Library &, audio::Handle stream, audio::Handle) { current = stream; });
    m_engine->waitForIdle();
    return current;
}

void BassEngineTest::startWithoutStreamFails()
{
    // The outer optional records that the callback arrived; the inner one holds the error, which
    // must be present.
    std::optional<std::optional<BassError>> started;
    m_engine->startChannel(this, [&](const std::optional<BassError> &error) { started = error; });
    QTRY_VERIFY(started.has_value());
    QVERIFY(started->has_value());
    // A missing stream gives code -1, not a positive library code like the refused opens.
    QCOMPARE((*started)->code, -1);
    QCOMPARE((*started)->description, QStringLiteral("Stream не создан"));
    QVERIFY(!(*started)->isCancellation());
}

void BassEngineTest::refusedStream_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("not found") << "/missing";
    QTest::newRow("web page") << "/page";
    QTest::newRow("dead host") << "dead";
    QTest::newRow("not http") << "ftp";
}

void BassEngineTest::refusedStream()
{
    QFETCH(QString, path);
    // A 4096-byte HTML body served at /page. The route is added again for each row.
    m_server->serveText("/page", std::string(4096, 'x'), "text/html");
    std::string url = m_server->url(path.toStdString());
    if (path == QLatin1String("dead"))
        url = deadAddress();
    if (path == QLatin1String("ftp"))
        url = "ftp://127.0.0.1:" + std::to_string(m_server->port()) + "/stream";

    const BassStreamResult result = createStream(url);
    // Each refusal gives handle 0 and a positive, non-cancellation library code.
    QCOMPARE(result.handle, audio::Handle(0));
    QVERIFY(result.error.has_value());
    QVERIFY(!result.error->isCancellation());
    QVERIFY2(result.error->code > 0, qPrintable(QString::number(result.error->code)));
    // The description is built from that code.
    QCOMPARE(result.error->description,
             QStringLiteral("Ошибка BASS: ") + QString::number(result.error->code));
    QCOMPARE(BassError::domain(), QStringLiteral("BassEngine"));
    // A failed open leaves no current stream.
    QCOMPARE(currentStream(), audio::Handle(0));
}

void BassEngineTest::secondRequestFreesFirst()
{
    const BassStreamResult first = createStream(m_server->url("/stream"));
    QVERIFY(!first.error);
    const BassStreamResult second = createStream(m_server->url("/other"));
    QVERIFY(!second.error);
    QVERIFY(second.handle != first.handle);
    QCOMPARE(currentStream(), second.handle);

    // The first stream is gone from the library and its connection is closed.
    audio::ActiveState firstState = audio::ActiveState::Playing;
    m_engine->inspect([&](audio::Library &library, audio::Handle, audio::Handle) {
        firstState = library.channelIsActive(first.handle);
    });
    m_engine->waitForIdle();
    QCOMPARE(firstState, audio::ActiveState::Stopped);
    // Only the second stream's connection remains open.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), std::size_t(1), 10000);

    m_engine->stop();
    QCOMPARE(currentStream(), audio::Handle(0));
    // stop closes the remaining connection too.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), std::size_t(0), 10000);
}

void BassEngineTest::stopAbandonsStreamStillOpening()
{
    // The server accepts and then says nothing: the library would wait for its 30 s time-out.
    m_server->route("/silent", [](const TestSupport::StreamRequest &,
                                  TestSupport::StreamConnection &connection) { connection.stall(); });
    std::optional<BassStreamResult> created;
    m_engine->createStream(QString::fromStdString(m_server->url("/silent")), false, this,
                           [&](const BassStreamResult &result) { created = result; });
    // Waits until the request reaches the server, so the stop lands while the open is pending.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/silent"), std::size_t(1), 10000);

    QElapsedTimer sinceStop;
    sinceStop.start();
    m_engine->stop();
    QTRY_VERIFY_WITH_TIMEOUT(created.has_value(), 20000);
    // The stop must bring the callback well before the library's own 30 s time-out.
    QVERIFY2(sinceStop.elapsed() < 20000, "the stop did not wait for the network time-out");
    QVERIFY(created->error.has_value());
    // An abandoned open reports a cancellation, not a failure.
    QVERIFY(created->error->isCancellation());
    QCOMPARE(currentStream(), audio::Handle(0));

    // A newer request replaces one still opening the same way, and is served.
    created.reset();
    m_engine->createStream(QString::fromStdString(m_server->url("/silent")), false, this,
                           [&](const BassStreamResult &result) { created = result; });
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/silent"), std::size_t(2), 10000);
    const BassStreamResult newer = createStream(m_server->url("/stream"));
    // createStream for /stream already ran the event loop, so the older request's callback has
    // arrived by now.
    QVERIFY(created.has_value());
    QVERIFY(created->error && created->error->isCancellation());
    QVERIFY(!newer.error);
    // The newer request's stream is the current one.
    QCOMPARE(currentStream(), newer.handle);
}

void BassEngineTest::volumeIsClamped_data()
{
    QTest::addColumn<float>("volume");
    QTest::addColumn<float>("applied");
    QTest::newRow("inside") << 0.4f << 0.4f;
    QTest::newRow("above one") << 1.7f << 1.0f;
    QTest::newRow("below zero") << -0.2f << 0.0f;
    // NaN is applied as 0, not left unchanged.
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
}

void BassEngineTest::volumeIsClamped()
{
    QFETCH(float, volume);
    QFETCH(float, applied);

    m_engine->setVolume(volume); // no stream yet: nothing happens
    QVERIFY(!createStream(m_server->url("/stream")).error);
    // Setting 0.9 first means the read-back reflects the row's value taking effect, not a value
    // left over from before.
    m_engine->setVolume(0.9f);
    m_engine->setVolume(volume);
    std::optional<float> readBack;
    m_engine->inspect([&](audio::Library &library, audio::Handle stream, audio::Handle) {
        readBack = library.channelGetAttribute(stream, audio::Attribute::Volume);
    });
    m_engine->waitForIdle();
    QVERIFY(readBack.has_value());
    // The row's expected value, read back from the stream's volume attribute.
    QCOMPARE(*readBack, applied);
}

void BassEngineTest::equaliserBands()
{
    // Collects the bands the equalizer reports. With no equalizer, none are found, so an empty
    // list means there is no equalizer.
    const auto readBands = [this] {
        std::vector<audio::PeakEqBand> bands;
        m_engine->inspect([&](audio::Library &library, audio::Handle, audio::Handle eqDSP) {
            for (int i = 0; i < BassEngine::bandCount; ++i) {
                if (const auto band = library.fxGetPeakEqBand(eqDSP, i))
                    bands.push_back(*band);
            }
        });
        m_engine->waitForIdle();
        return bands;
    };

    m_engine->applyPresset({3, 3, 3}); // kept, but there is no equaliser yet
    QVERIFY(readBands().empty());

    QVERIFY(!createStream(m_server->url("/stream")).error);
    m_engine->setupEqualizer();
    std::vector<audio::PeakEqBand> bands = readBands();
    // A freshly set up equalizer has 12 flat bands, each with bandwidth 1.0, q 0.5, its frequency
    // and channel -1.
    QCOMPARE(bands.size(), size_t(12));
    for (int i = 0; i < 12; ++i) {
        const audio::PeakEqBand &band = bands[size_t(i)];
        QCOMPARE(band.band, i);
        QCOMPARE(band.bandwidth, 1.0f);
        QCOMPARE(band.q, 0.5f);
        QCOMPARE(band.centerHz, BassEngine::frequencies()[size_t(i)]);
        QCOMPARE(band.gainDb, 0.0f);
        QCOMPARE(band.channel, -1);
    }

    // Fewer than 12 gains: the rest are flat.
    m_engine->applyPresset({-15, -6, 0, 4.5f, 15});
    bands = readBands();
    QCOMPARE(bands.size(), size_t(12));
    // The five given gains, followed by seven flat bands.
    const std::vector<float> expected = {-15, -6, 0, 4.5f, 15, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) {
        const audio::PeakEqBand &band = bands[size_t(i)];
        // After a presset, the bandwidth reads 0.3 instead of the 1.0 from setup, while q,
        // frequency and channel stay the same.
        QCOMPARE(band.bandwidth, 0.3f);
        QCOMPARE(band.q, 0.5f);
        QCOMPARE(band.centerHz, BassEngine::frequencies()[size_t(i)]);
        QCOMPARE(band.gainDb, expected[size_t(i)]);
        QCOMPARE(band.channel, -1);
    }
}

QTEST_GUILESS_MAIN(BassEngineTest)
#include "tst_bass_engine.moc"
