/*
 * Runs the backend tool as a separate process and talks to it over raw TCP sockets. The tests
 * check the address it prints, catalogue search, its own ICY streams, seeded accounts signing in
 * and refusal of bad options. start() launches the process and takes its first stdout line as the
 * base URL. fetch() sends one HTTP/1.0 GET and bodyOf() cuts the headers off the answer. stop()
 * kills the process at the end of each test that started it.
 */
#include "data/json/flexibledate.h"
#include "data/records/radiomodel.h"
#include "tests/support/testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

// tools/pellarin-backend as a script starts it: the address on the first line, then serving.
class LocalBackendToolTest : public QObject
{
    Q_OBJECT

private:
    // Starts the tool; its address, or an empty one when it printed none in time.
    static QUrl start(QProcess &tool, const QStringList &arguments)
    {
        tool.start(QStringLiteral(PELLARIN_BACKEND_TOOL), arguments);
        // qWaitFor spins the event loop, so QProcess keeps collecting stdout while waiting up to
        // 60 s for a whole line after a 10 s start limit.
        if (!tool.waitForStarted(10000) || !QTest::qWaitFor([&] { return tool.canReadLine(); }, 60000))
            return {};
        // trimmed() drops the line ending, so only the printed address is parsed.
        return QUrl(QString::fromUtf8(tool.readLine()).trimmed());
    }

    static void stop(QProcess &tool)
    {
        // Waiting after kill() lets the process be reaped before the QProcess goes out of scope.
        tool.kill();
        tool.waitForFinished(10000);
    }

    // One plain HTTP/1.0 exchange; the whole answer, or as much as came within the wait.
    static QByteArray fetch(const QUrl &base, const QByteArray &pathAndQuery, const QByteArray &headers = {},
                            qint64 enough = -1)
    {
        QTcpSocket socket;
        socket.connectToHost(base.host(), quint16(base.port()));
        if (!socket.waitForConnected(5000))
            return {};
        // HTTP/1.0 makes the server close the connection after its answer, and that close is what
        // ends the wait below for ordinary replies.
        socket.write("GET " + pathAndQuery + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                // A stream never closes, so a positive `enough` also ends the wait once that many
                // bytes have arrived; on timeout the result is ignored and whatever arrived is
                // returned.
                return socket.state() != QAbstractSocket::ConnectedState ||
                       (enough > 0 && answer.size() >= enough);
            },
            20000);
        // A last readAll() picks up bytes that arrived after the final poll.
        return answer + socket.readAll();
    }

    // The body is everything after the first blank line that ends the headers.
    static QByteArray bodyOf(const QByteArray &answer) { return answer.mid(answer.indexOf("\r\n\r\n") + 4); }

private slots:
    void servesTheCatalogueAndItsOwnStreams()
    {
        QProcess tool;
        const QUrl base = start(tool, {"--quiet"});
        QCOMPARE(base.scheme(), QString("http"));
        QCOMPARE(base.host(), QString("127.0.0.1"));
        QVERIFY(base.port() > 0);

        // Asks for the first page of up to 100 matches across all countries.
        const QByteArray search = fetch(base, "/stations/en/search?name=Pellarin&page=0&per=100&country=all");
        const auto page = sharedJSONDecoder().decode<RadioModel>(bodyOf(search));
        QVERIFY(page);
        QVERIFY(!page->items.isEmpty());
        const QString streamUrl = page->items.first()->streams().first()->url();
        // The served streams point back at the tool's own address under /streams/.
        QVERIFY2(streamUrl.startsWith(base.toString() + "/streams/"), qPrintable(streamUrl));

        // Icy-MetaData asks for interleaved metadata; reading stops after 20000 bytes because the
        // stream does not end.
        const QByteArray stream = fetch(base, QUrl(streamUrl).path().toUtf8(), "Icy-MetaData: 1\r\n", 20000);
        QVERIFY(stream.startsWith("HTTP/1.0 200 OK"));
        QVERIFY(stream.contains("icy-metaint:"));
        // Of the roughly 20000 bytes read, more than 16000 must be audio body after the headers.
        QVERIFY(bodyOf(stream).size() > 16000);
        stop(tool);
    }

    void readsTheRepositoryCatalogueAndSeedsAccounts()
    {
        const QString catalogue = TestSupport::sourceDir() + "/../localbackend/catalogue.json";
        QProcess tool;
        // The account is seeded as "Demo", yet the sign-in below uses "demo" and the reply names
        // "demo".
        const QUrl base =
            start(tool, {"--quiet", "--no-streams", "--catalogue", catalogue, "--user", "Demo:pw"});
        QVERIFY(base.isValid());
        const QByteArray login = fetch(base, "/users/login"); // GET is no sign-in
        // Routed replies come as HTTP/1.1, unlike the stream answer above.
        QVERIFY(login.startsWith("HTTP/1.1 404"));

        QTcpSocket socket;
        socket.connectToHost(base.host(), quint16(base.port()));
        QVERIFY(socket.waitForConnected(5000));
        // fetch() only sends GET, so the POST with Basic credentials and an empty body is written
        // by hand.
        socket.write("POST /users/login HTTP/1.0\r\nAuthorization: Basic " +
                     QByteArray("demo:pw").toBase64() + "\r\nContent-Length: 0\r\n\r\n");
        QByteArray answer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                // The wait ends once a token shows up, not when the connection closes.
                return answer.contains("\"token\"");
            },
            20000));
        QCOMPARE(QJsonDocument::fromJson(bodyOf(answer)).object().value("user").toObject().value("username"),
                 QJsonValue("demo"));

        // Without its own streams those addresses answer 503.
        QVERIFY(fetch(base, "/streams/tones.mp3").startsWith("HTTP/1.1 503"));
        stop(tool);
    }

    void refusesBadOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("port out of range") << QStringList{"--port", "70000"};
        QTest::newRow("port not a number") << QStringList{"--port", "http"};
        QTest::newRow("missing catalogue") << QStringList{"--catalogue", "/nonexistent/catalogue.json"};
        QTest::newRow("account without password") << QStringList{"--user", "demo"};
    }

    // Each row must make the tool exit with code 1. Nothing may appear on stdout, so no address is
    // printed. The error on stderr must start with the tool's name.
    void refusesBadOptions()
    {
        QFETCH(QStringList, arguments);
        QProcess tool;
        // "--no-streams" is appended so only the option under test can be at fault.
        tool.start(QStringLiteral(PELLARIN_BACKEND_TOOL), arguments << "--no-streams");
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(tool.readAllStandardOutput().isEmpty());
        QVERIFY(tool.readAllStandardError().startsWith("pellarin-backend: "));
    }
};

// A core application without GUI gives qWaitFor an event loop.
QTEST_GUILESS_MAIN(LocalBackendToolTest)
#include "tst_localbackend_tool.moc"
