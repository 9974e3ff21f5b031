/*
 * Tests the side channels that give a station's now-playing text: regular-expression extraction,
 * playlist parsing, searched web pages, HLS date ranges, WebSocket channels, and the BASS engine
 * choosing the side channel over the stream's own titles. fetchNow drives one asynchronous fetch
 * to its callback by spinning the event loop. SearchThreads and TricklingPage observe where
 * searches run and how many connections are open at once. initTestCase shortens the WebSocket
 * reconnect pauses to 50 ms and 200 ms so the reconnect test finishes quickly. The TLS setting
 * made in one test is process-wide and is cleared again at that test's end.
 */
#include "platform/audio/audiolibrary.h"
#include "playback/engines/bass/bassengine.h"
#include "playback/engines/bass/cbplayer.h"
#include "playback/metadata/metadatamanager.h"
#include "playback/metadata/websocketmanager.h"
#include "tests/playback/bass/basstestsupport.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/fakewebsocketserver.h"
#include "tests/support/testenvironment.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <ctime>
#include <mutex>

using namespace std::chrono_literals;
using TestSupport::FakeHttpServer;
using TestSupport::FakeResponse;
using TestSupport::FakeWebSocketServer;
using Kind = MetadataManager::TypeMetadata;

namespace {

// Runs one fetch to its end and gives what it answered.
std::optional<QString> fetchNow(MetadataManager &manager, const MetadataManager::TypeMetadata &kind)
{
    // The callback sets done; qWaitFor spins the event loop for up to 20 s, and on timeout only a
    // warning is logged and the answer is nullopt.
    bool done = false;
    std::optional<QString> answer;
    QObject context;
    manager.fetch(kind, &context, [&](std::optional<QString> text) {
        answer = std::move(text);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        qWarning("fetch did not complete");
    return answer;
}

MetadataManager::TypeMetadata httpChannel(const QString &url, const QString &regex)
{
    // An http channel is a pair of page address and expression.
    return Kind::http({url, regex});
}

std::chrono::milliseconds processCpuTime()
{
    // CLOCK_PROCESS_CPUTIME_ID counts CPU time over all threads of the process, so a search left
    // running on another thread shows up here.
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    // Seconds and nanoseconds are summed, then truncated to whole milliseconds.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(used.tv_sec) +
                                                                 std::chrono::nanoseconds(used.tv_nsec));
}

// The threads a manager's searches ran on.
class SearchThreads
{
public:
    // A mutex guards the list because searches may start on worker threads while the test reads it
    // on the main thread.
    explicit SearchThreads(MetadataManager &manager)
    {
        // Direct: the slot runs where the search does.
        QObject::connect(&manager, &MetadataManager::searchStarted, [this] {
            const std::lock_guard lock(m_mutex);
            m_threads.append(QThread::currentThread());
        });
    }
    QList<QThread *> threads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    // Mutable so that the const threads() can lock it.
    mutable std::mutex m_mutex;
    QList<QThread *> m_threads;
};

// A page that sends its head, then one byte of its body now and then, and never ends. Counts how
// many of its connections are open at once.
struct TricklingPage
{
    // open is the number of connections currently up; mostOpen is the highest it has reached.
    int open = 0;
    int mostOpen = 0;

    FakeResponse response(std::chrono::milliseconds interval)
    {
        return FakeResponse::stream([this, interval](QTcpSocket *socket) {
            // Counted when the connection is served, before its first byte goes out.
            mostOpen = std::max(mostOpen, ++open);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { --open; });
            // A length of 1000000 at one byte per 50 ms would take 50000 s, so the body never
            // completes in a test.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000000\r\n\r\n");
            // Parented to the socket and connected with the socket as context, so the trickle
            // stops when the connection goes.
            auto *trickle = new QTimer(socket);
            QObject::connect(trickle, &QTimer::timeout, socket, [socket] { socket->write("a"); });
            trickle->start(interval);
        });
    }
};

} // namespace

class SideChannelsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        // Base 50 ms, cap 200 ms: droppedWebSocketReconnectsLaterEachTime depends on these exact
        // values.
        WebSocketManager::setReconnectPolicy({50ms, 200ms});
    }

    void extractReadsGroupOne_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("regex");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> nothing;
        QTest::newRow("label then text") << "Now: Artist - Song | Radio"
                                         << "Now: (.*)" << std::optional<QString>("Artist - Song | Radio");
        // "|||" separates patterns; the group-one texts of both are joined with "-".
        QTest::newRow("both patterns") << "a=Foo t=Bar"
                                       << "a=(\\w+)|||t=(\\w+)" << std::optional<QString>("Foo-Bar");
        QTest::newRow("one of two patterns") << "t=Bar"
                                             << "a=(\\w+)|||t=(\\w+)" << std::optional<QString>("Bar");
        // When no pattern of several matches, the answer is an empty string, not nullopt.
        QTest::newRow("neither pattern is empty text") << "x"
                                                       << "a=(\\w+)|||t=(\\w+)" << std::optional<QString>("");
        QTest::newRow("no match") << "abc"
                                  << "z(\\w)" << nothing;
        QTest::newRow("no group at all") << "abc"
                                         << "b" << nothing;
        // A match in which group 1 did not take part counts as no answer.
        QTest::newRow("group 1 not in the match") << "y"
                                                  << "(x)?y" << nothing;
        QTest::newRow("pattern that does not compile") << "abc"
                                                       << "(" << nothing;
        QTest::newRow("case matters") << "NOW: x"
                                      << "Now: (.*)" << nothing;
        // The dot does not cross a line end, so only "a" is taken.
        QTest::newRow("dot stops at a line end") << "Now: a\nb"
                                                 << "Now: (.*)" << std::optional<QString>("a");
        // Nested repeats on 30000 letters ending in "!" backtrack without end; the search is given
        // up and answers nullopt.
        QTest::newRow("catastrophic pattern ends") << QString(30000, QLatin1Char('a')) + "!"
                                                   << "^(a+)+$" << nothing;
        // The first pattern alone would find "Bar", but one given-up pattern makes the whole
        // answer nullopt.
        QTest::newRow("a pattern given up spoils the others")
            << "t=Bar" + QString(200000, QLatin1Char('a')) << "t=(\\w{3})|||(?=(a*))\\1(?:b|c)" << nothing;
        // The cap falls inside a four-byte UTF-8 character, two UTF-16 units in a QString, and the
        // search still works.
        QTest::newRow("the cap never cuts a character in two")
            << QString(MetadataManager::kMaxSearchedText - 1, QLatin1Char('x')) +
                   QString::fromUtf8("\xF0\x9F\x8E\xB5")
            << "^(x{3})" << std::optional<QString>("xxx");
    }

    void extractReadsGroupOne()
    {
        QFETCH(QString, text);
        QFETCH(QString, regex);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(MetadataManager::extract(text, regex), expected);
    }

    void playlistsAreReadAsLinesWithEitherEnding_data()
    {
        QTest::addColumn<QString>("master");
        QTest::addColumn<std::optional<QString>>("variant");
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("title");
        const QString both =
            "#EXTM3U\n#EXT-X-DATERANGE:ID=\"1\",X-ARTIST=\"Kino\",X-TITLE=\"Gruppa krovi\"\n";
        // The variant line is trimmed of its spaces; artist and title are joined with "-".
        QTest::newRow("master and media")
            << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n low/index.m3u8 \n"
            << std::optional<QString>("low/index.m3u8") << both << "Kino-Gruppa krovi";
        QTest::newRow("CRLF line ends") << "#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=1\r\nlow.m3u8\r\n"
                                        << std::optional<QString>("low.m3u8")
                                        << QString(both).replace("\n", "\r\n") << "Kino-Gruppa krovi";
        // No line after the stream line gives nullopt; a title without artist is the title alone.
        QTest::newRow("stream line is the last line")
            << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1" << std::optional<QString>()
            << "#EXT-X-DATERANGE:X-TITLE=\"Only title\""
            << "Only title";
        // An empty line after the stream line gives an empty reference; an empty artist leaves
        // just "T".
        QTest::newRow("empty line after the stream line")
            << "#EXT-X-STREAM-INF:BANDWIDTH=1\n\n"
            << std::optional<QString>("") << "#EXT-X-DATERANGE:X-ARTIST=\"\",X-TITLE=\"T\""
            << "T";
        // An empty master gives nullopt; the first date range has neither artist nor title, so the
        // title is empty.
        QTest::newRow("only the first date range counts")
            << "" << std::optional<QString>()
            << "#EXT-X-DATERANGE:ID=\"a\"\n#EXT-X-DATERANGE:X-ARTIST=\"A\",X-TITLE=\"T\""
            << "";
    }

    void playlistsAreReadAsLinesWithEitherEnding()
    {
        QFETCH(QString, master);
        QFETCH(std::optional<QString>, variant);
        QFETCH(QString, media);
        QFETCH(QString, title);
        QCOMPARE(MetadataManager::variantReference(master), variant);
        QCOMPARE(MetadataManager::dateRangeTitle(media), title);
    }

    void httpPageIsSearched_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<std::optional<QString>>("expected");
        // extract would give "Artist - Song | Radio One"; fetch drops the text from " | " on, so
        // the answer is "Artist - Song".
        const QByteArray page = "<p>Now: Artist - Song | Radio One</p>";
        QTest::newRow("page") << FakeResponse::text(page) << std::optional<QString>("Artist - Song");
        // The status code is ignored: the body of an error page is searched like any other.
        QTest::newRow("404 page is searched too")
            << FakeResponse::text(page, 404) << std::optional<QString>("Artist - Song");
        QTest::newRow("slow reply") << FakeResponse::text(page).withDelay(300ms)
                                    << std::optional<QString>("Artist - Song");
        // A body that is not valid UTF-8 gives no answer.
        QTest::newRow("body not UTF-8")
            << FakeResponse::text("Now: \xC0\xC1 - x | y") << std::optional<QString>();
        QTest::newRow("no match") << FakeResponse::text("<p>Later</p>") << std::optional<QString>();
        // A connection closed before any reply gives no answer.
        QTest::newRow("dropped connection") << FakeResponse::closeAbruptly() << std::optional<QString>();
    }

    void httpPageIsSearched()
    {
        QFETCH(FakeResponse, response);
        QFETCH(std::optional<QString>, expected);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.on("GET", "/now", response);
        MetadataManager manager;
        QCOMPARE(fetchNow(manager, httpChannel(server.url("/now"), "Now: ([^<]*)")), expected);
    }

    // An expression from the backend that compares a long back-reference at every position of a
    // large page would search for seconds: it runs beside the main thread, is given up at its
    // deadline, and leaves no core busy after that.
    void hostileExpressionNeverHoldsTheMainThread_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("regex");
        // Each start compares a capture as long as the rest of the page: about 18 s of searching.
        // The letter the pattern needs is on the page, so no shortcut tells it there is no match.
        const QString longRun(262000, QLatin1Char('a'));
        QTest::newRow("back-reference on a large page") << longRun.left(261998) + "-b"
                                                        << "(?=(a*))\\1b";
        // Without a required letter on the page, every start position must be tried.
        QTest::newRow("back-reference, no letter required") << longRun << "(?=(a*))\\1(?:b|c)";
        // The first pattern would find "Song", but the given-up hostile pattern spoils the whole
        // answer.
        QTest::newRow("hostile piece of several")
            << "Now: Song\n" + longRun << "Now: (\\w+)|||(?=(a*))\\1(?:b|c)";
        QTest::newRow("nested repeats") << QString(30000, QLatin1Char('a')) + "!"
                                        << "^(a+)+$";
    }

    void hostileExpressionNeverHoldsTheMainThread()
    {
        QFETCH(QString, page);
        QFETCH(QString, regex);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.on("GET", "/now", FakeResponse::text(page.toUtf8()));
        MetadataManager manager;
        // Connected before the fetch, so every searchStarted of this fetch is recorded.
        const SearchThreads searches(manager);

        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(fetchNow(manager, httpChannel(server.url("/now"), regex)), std::nullopt);
        const qint64 answeredAfter = elapsed.elapsed();
        // Given up at its deadline: a search left to run takes about 18 s, far beyond this bound,
        // which no load reaches.
        QVERIFY2(answeredAfter < 5000, qPrintable(QString::number(answeredAfter)));
        // A search on this thread would hold it for its whole search time: it ran on another one.
        const QList<QThread *> threads = searches.threads();
        // One fetch runs exactly one search.
        QCOMPARE(threads.size(), 1);
        QVERIFY(threads.first() != QThread::currentThread());

        const auto cpuBefore = processCpuTime();
        QTest::qWait(300);
        // A search still running would use about 300 ms of CPU during this wait, three times the
        // bound.
        QVERIFY2(processCpuTime() - cpuBefore < 100ms,
                 qPrintable(QString::number((processCpuTime() - cpuBefore).count())));
    }

    // A poll that comes while the last message is still being searched shares that search, even
    // when a newer message has arrived in the meantime; the poll after it searches the newest.
    void webSocketPollsShareOneSearch()
    {
        FakeWebSocketServer server;
        QVERIFY(server.listen());
        MetadataManager manager;
        // The part after "|" is the message sent on each poll, as the server's count of "now?"
        // shows below.
        const auto channel = Kind::wss({server.url().toString() + "/|now?", "(?=(a*))\\1(?:b|c)"});
        // The first poll opens the socket; nothing has arrived yet, so the answer is nullopt.
        QCOMPARE(fetchNow(manager, channel), std::nullopt);
        QTRY_VERIFY(manager.webSocket() && manager.webSocket()->isOpen());
        // 262000 letters "a" make the next search against this expression run until its deadline.
        server.broadcastText(QString(262000, QLatin1Char('a')));
        QTRY_VERIFY(manager.webSocket()->result().has_value());

        QObject context;
        QList<std::optional<QString>> answers;
        const auto poll = [&] {
            manager.fetch(channel, &context, [&](std::optional<QString> text) { answers.append(text); });
        };
        // This poll starts the long search on the broadcast letters.
        poll();
        QSignalSpy received(manager.webSocket(), &WebSocketManager::textReceived);
        server.broadcastText("ab"); // the same expression finds "a" in it at once
        QVERIFY(received.wait(5000));
        // No answer yet means the first search is still running when the second poll comes.
        QVERIFY2(answers.isEmpty(), "the first search ended before the second poll");
        poll();
        // Both polls get the given-up search's result, nullopt, although "ab" had already arrived.
        QTRY_COMPARE(answers.size(), 2);
        QCOMPARE(answers, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));

        // A new search on "ab": group 1 of the lookahead captures "a".
        poll();
        QTRY_COMPARE(answers.size(), 3);
        QCOMPARE(answers.last(), std::optional<QString>("a"));
        // Every poll sent its message, the ones that waited for a search too.
        QTRY_VERIFY(server.receivedMessages().count("now?") >= 3);
    }

    // A page that trickles holds one connection until the request's deadline, and polls in the
    // meantime wait for that request instead of opening more.
    void tricklingPageHoldsOneConnectionUntilItsDeadline()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        TricklingPage page;
        server.on("GET", "/now", page.response(50ms));
        MetadataManager manager;
        // Each request is given up 400 ms after it starts.
        manager.setRequestDeadline(400ms);
        const auto channel = httpChannel(server.url("/now"), "(a+)");

        QObject context;
        QElapsedTimer elapsed;
        elapsed.start();
        QList<qint64> answeredAfter;
        int polls = 0;
        // Each poll counts itself so the wait below can require one answer per poll.
        const auto pollOnce = [&] {
            ++polls;
            manager.fetch(channel, &context, [&](std::optional<QString> text) {
                // A failing QCOMPARE here only returns from the callback; the time is then not
                // appended and the count check fails.
                QCOMPARE(text, std::nullopt);
                answeredAfter.append(elapsed.elapsed());
            });
        };
        QTimer poll;
        poll.setInterval(100ms);
        connect(&poll, &QTimer::timeout, &context, pollOnce);
        pollOnce();
        poll.start();
        QTest::qWait(1000);
        poll.stop();
        QTRY_COMPARE(answeredAfter.size(), polls);

        // About ten polls, yet never more than one connection at a time.
        QCOMPARE(page.mostOpen, 1);
        // Not before the deadline, which never comes early; the wait for every answer above bounds
        // it from above without asking the machine to be quick.
        QVERIFY2(answeredAfter.first() >= 400, qPrintable(QString::number(answeredAfter.first())));
        // In about one second with a 400 ms deadline, requests start near 0, 400 and 800 ms; polls
        // in between open none.
        QVERIFY2(server.requests().size() <= 3, qPrintable(QString::number(server.requests().size())));
        // Each connection is closed once its request is given up.
        QTRY_COMPARE(page.open, 0);
    }

    void onlyWebAddressesAreFetched()
    {
        MetadataManager manager;
        // "http//" lacks the colon after the scheme, so it is no web address; a file address and a
        // missing HLS address also give nullopt.
        QCOMPARE(fetchNow(manager, httpChannel("http//127.0.0.1/x", "(.*)")), std::nullopt);
        QCOMPARE(fetchNow(manager, Kind::hls(QUrl("file:///etc/hostname"))), std::nullopt);
        QCOMPARE(fetchNow(manager, Kind::hls(std::nullopt)), std::nullopt);
    }

    void hlsDateRangeIsReadFromTheVariant()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.on("GET", "/live/master.m3u8",
                  FakeResponse::text("#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=128000\r\nmedia.m3u8\r\n"));
        server.on(
            "GET", "/live/media.m3u8",
            FakeResponse::text("#EXTM3U\r\n#EXT-X-DATERANGE:ID=\"7\",X-ARTIST=\"Kino\",X-TITLE=\"Zvezda\"\r\n"
                               "#EXTINF:10,\r\nseg1.ts\r\n"));
        MetadataManager manager;
        // The variant's relative reference is taken against the master's address, giving
        // /live/media.m3u8.
        QCOMPARE(fetchNow(manager, Kind::hls(QUrl(server.url("/live/master.m3u8")))),
                 std::optional<QString>("Kino-Zvezda"));

        // Replacing the handler makes the media playlist fail; the earlier answer is not given
        // again.
        server.on("GET", "/live/media.m3u8",
                  FakeResponse::text("", 500).withBehaviour(FakeResponse::Behaviour::CloseAbruptly));
        QCOMPARE(fetchNow(manager, Kind::hls(QUrl(server.url("/live/master.m3u8")))), std::nullopt);
    }

    void webSocketKeepsTheLastText()
    {
        FakeWebSocketServer server;
        QVERIFY(server.listen());
        WebSocketManager socket;
        QSignalSpy connected(&socket, &WebSocketManager::connected);
        socket.connect(server.url());
        QVERIFY(connected.wait(5000));

        server.broadcastText("first");
        server.broadcastText("second");
        // Only the newest text is kept: "first" is replaced by "second".
        QTRY_COMPARE(socket.result(), std::optional<QString>("second"));
        server.broadcastBinary("binary");
        server.broadcastText("third");
        QTRY_COMPARE(socket.result(), std::optional<QString>("third"));

        // A close by the server ends it for good; the last text stays readable.
        server.closeConnections();
        QTRY_VERIFY(!socket.hasSocket());
        QVERIFY(!socket.isReconnectScheduled());
        QCOMPARE(socket.result(), std::optional<QString>("third"));
    }

    void droppedWebSocketReconnectsLaterEachTime()
    {
        FakeWebSocketServer server;
        QVERIFY(server.listen());
        WebSocketManager socket;
        QSignalSpy connected(&socket, &WebSocketManager::connected);
        QSignalSpy ended(&socket, &WebSocketManager::ended);
        socket.connect(server.url());
        QVERIFY(connected.wait(5000));
        server.broadcastText("kept");
        QTRY_VERIFY(socket.result().has_value());

        // While the server is away every attempt fails, and the pause doubles up to its cap.
        server.stopListening();
        server.dropConnections();
        QList<std::chrono::milliseconds> pauses;
        while (pauses.size() < 4) {
            QVERIFY(ended.wait(5000));
            QVERIFY(socket.isReconnectScheduled());
            pauses.append(socket.nextReconnectDelay());
        }
        // The recorded pauses start at 100 ms, double to the 200 ms cap from initTestCase and stay
        // there.
        QCOMPARE(pauses, (QList<std::chrono::milliseconds>{100ms, 200ms, 200ms, 200ms}));

        QVERIFY(server.listen());
        QVERIFY(connected.wait(5000));
        QCOMPARE(socket.result(), std::optional<QString>("kept"));
        // A successful connection resets the pause to the 50 ms base.
        QCOMPARE(socket.nextReconnectDelay(), 50ms);

        // Our own close is final.
        socket.close();
        QTRY_COMPARE(server.openConnections(), 0);
        QTest::qWait(300);
        // Two connections only: the first and the one after the server came back; nothing
        // reconnects after close().
        QCOMPARE(connected.size(), 2);
    }

    void refusedHandshakeIsNotRetried()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // A plain HTTP server answering 403 refuses the WebSocket handshake.
        server.on("GET", "/", FakeResponse::text("go away", 403));
        WebSocketManager socket;
        QSignalSpy ended(&socket, &WebSocketManager::ended);
        QUrl address(server.url("/"));
        address.setScheme("ws");
        socket.connect(address);
        QVERIFY(ended.wait(5000));
        QVERIFY(!socket.isReconnectScheduled());
        QTest::qWait(200);
        // A single request proves the refused handshake was not attempted again.
        QCOMPARE(server.requests().size(), 1);
    }

    void secureChannelSendsItsMessageAndReadsTheAnswerNextTime()
    {
        // Certificates are made at run time; the client side trusts the server's.
        const TestSupport::TestCertificates certificates = TestSupport::TestCertificates::make();
        QVERIFY2(certificates.valid, qPrintable(certificates.error));
        FakeWebSocketServer server(certificates.server);
        QVERIFY(server.listen());
        // Each reply echoes the message that asked for it.
        server.setReply([](const QString &message) {
            return "{\"now\":\"A - B | Station\",\"asked\":\"" + message + "\"}";
        });

        // A process-wide setting, cleared at the end of this test so later tests use the system's
        // authorities.
        WebSocketManager::setSslConfiguration(certificates.client);
        MetadataManager manager;
        const QString regex = "\"now\":\"([^\"]+)\"";
        const auto channel = Kind::wss({server.url().toString() + "/|now?", regex});
        // Nothing has arrived yet on the first poll.
        QCOMPARE(fetchNow(manager, channel), std::nullopt);
        QTRY_VERIFY(manager.webSocket() && manager.webSocket()->isOpen());
        QCOMPARE(fetchNow(manager, channel), std::nullopt); // this one's message goes out on an open socket
        QTRY_VERIFY(manager.webSocket()->result().has_value());
        // The text from " | " on is dropped, leaving "A - B".
        QCOMPARE(fetchNow(manager, channel), std::optional<QString>("A - B"));
        QVERIFY(server.receivedMessages().contains("now?"));
        // All polls went over one connection.
        QCOMPARE(server.connectionCount(), 1);

        // A station without a side channel closes the socket normally.
        QCOMPARE(fetchNow(manager, Kind::none()), std::nullopt);
        QCOMPARE(manager.webSocket(), nullptr);
        // Close code 1000 is the WebSocket standard's normal closure.
        QTRY_COMPARE(server.clientCloseCodes(), QList<int>{1000});
        WebSocketManager::setSslConfiguration(std::nullopt);
    }

    void untrustedCertificateIsRefused()
    {
        const TestSupport::TestCertificates certificates = TestSupport::TestCertificates::make();
        QVERIFY2(certificates.valid, qPrintable(certificates.error));
        FakeWebSocketServer server(certificates.server);
        QVERIFY(server.listen());
        WebSocketManager socket; // the system's authorities only
        QSignalSpy ended(&socket, &WebSocketManager::ended);
        socket.connect(server.url());
        QVERIFY(ended.wait(5000));
        QVERIFY(!socket.isOpen());
        QVERIFY(!socket.isReconnectScheduled());
    }

    void bassEnginePrefersTheSideChannel()
    {
        FakeHttpServer page;
        QVERIFY(page.listen());
        page.on("GET", "/now", FakeResponse::text("Now: Page Artist - Page Song | Radio"));
        TestSupport::StreamServer streams;
        TestSupport::IcyStreamScript script = BassTestSupport::mp3Station();
        // ICY metadata follows every 8192 bytes of audio, and the first block carries a stream
        // title.
        script.metaInterval = 8192;
        script.metadata[0] = TestSupport::streamTitleBlock("Stream Artist - Stream Song");
        streams.serveIcy("/stream", script);

        audio::Library library;
        BassEngineConfig config;
        // The Null output plays with no audio device.
        config.output = audio::OutputKind::Null;
        CBPlayer player(std::make_unique<BassEngine>(library, config));
        BassTestSupport::RecordingDelegate delegate;
        player.setDelegate(&delegate);
        // The page and its expression are set before play, so the first title reported can come
        // from the page.
        player.setCustomMetadata(page.url("/now"), QStringLiteral("Now: ([^<]*)"));
        player.setURL(QUrl(QString::fromStdString(streams.url("/stream"))));
        player.play();

        QTRY_VERIFY_WITH_TIMEOUT(!delegate.titles.isEmpty(), 20000);
        // The page's text "Page Artist - Page Song" is split at "-" with its spaces kept, giving
        // "Page Artist " and " Page Song".
        QCOMPARE(delegate.titles.last().artist, std::optional<QString>("Page Artist "));
        QCOMPARE(delegate.titles.last().track, std::optional<QString>(" Page Song"));
        // The delegate is detached before stop is called.
        player.setDelegate(nullptr);
        player.stop();
    }

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

QTEST_GUILESS_MAIN(SideChannelsTest)
#include "tst_playback_sidechannels.moc"
