/*
 * Tests the HTTP/1.1 core by writing raw request bytes to it over a QTcpSocket and reading the raw
 * answer. Each test gives HttpCore a handler that turns a parsed Request into a Response; the core
 * calls it only for requests it accepts. The tests cover pipelined requests on one kept-alive
 * connection, decoding of the path and query, when the connection closes, the size limits that
 * refuse a request before the handler runs, and a streamed Response that takes over the socket and
 * writes its own bytes.
 */
#include "localbackend/httpcore.h"

#include <QTcpSocket>
#include <QTest>

using localbackend::HttpCore;
using localbackend::Request;
using localbackend::Response;

// The HTTP/1.1 core under the local backend and the tests' fake server, at the level of bytes.
class LocalBackendHttpCoreTest : public QObject
{
    Q_OBJECT

private:
    // Sends `bytes` on a new connection and collects what comes back until the server closes the
    // connection or `enough` is seen.
    static QByteArray exchange(const HttpCore &core, const QByteArray &bytes, const QByteArray &enough = {})
    {
        // A fresh socket per call, so every exchange is a new connection.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, core.port());
        // An empty answer on a failed connect makes the caller's checks fail.
        if (!socket.waitForConnected(5000))
            return {};
        socket.write(bytes);
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                // Gathers bytes as they arrive. It stops when the server closes, when `enough`
                // appears, or when the 10 s limit runs out; a timeout is ignored, and what has
                // arrived so far is returned.
                answer += socket.readAll();
                return socket.state() != QAbstractSocket::ConnectedState ||
                       (!enough.isEmpty() && answer.contains(enough));
            },
            10000);
        // A last read picks up bytes that arrived after the final check.
        return answer + socket.readAll();
    }

private slots:
    void answersKeptAliveRequestsInTurn()
    {
        QList<Request> seen;
        // Records every request and answers with its decoded path and body, so the order of the
        // answers shows the order of handling.
        HttpCore core([&seen](const Request &request) {
            seen.append(request);
            return Response::text(request.path.toUtf8() + ' ' + request.body);
        });
        QVERIFY(core.listen());

        // Two requests go out in one write. The POST's Content-Length of 3 ends its body at "abc",
        // so the GET that follows is read as a second request. The connection stays open, so the
        // exchange stops once "/two x " is seen.
        const QByteArray answer = exchange(core,
                                           "POST /one HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"
                                           "GET /two%20x?q=a+b&q=c HTTP/1.1\r\nHost: h\r\n\r\n",
                                           "/two x ");
        QCOMPARE(answer.count("HTTP/1.1 200 OK"), 2);
        QVERIFY(answer.indexOf("/one abc") < answer.indexOf("/two x "));
        QCOMPARE(seen.size(), 2);
        // The path is percent-decoded (%20 becomes a space), while the raw query keeps its "+".
        QCOMPARE(seen[1].path, QString("/two x"));
        QCOMPARE(seen[1].query, QString("q=a+b&q=c"));
        QCOMPARE(seen[1].queryValue("q"), QString("a b")); // read as a form, first item
        QCOMPARE(seen[1].header("host"), QByteArray("h"));
        // Both requests carry the same connection value, so they were read from one kept-alive
        // connection.
        QCOMPARE(seen[0].connection, seen[1].connection);
    }

    void closesWhenTheClientAsks_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("closes");
        // HTTP/1.0 closes unless it asks for keep-alive; HTTP/1.1 stays open unless it asks to
        // close.
        QTest::newRow("HTTP/1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n") << true;
        QTest::newRow("HTTP/1.0 keep-alive")
            << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << false;
        QTest::newRow("HTTP/1.1 close") << QByteArray("GET / HTTP/1.1\r\nConnection: close\r\n\r\n") << true;
        QTest::newRow("HTTP/1.1") << QByteArray("GET / HTTP/1.1\r\n\r\n") << false;
    }

    void closesWhenTheClientAsks()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, closes);
        HttpCore core([](const Request &) { return Response::text("hello"); });
        QVERIFY(core.listen());

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, core.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(request);
        QByteArray answer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return answer.endsWith("hello");
            },
            10000));
        // When the server closes, it says so in a "Connection: close" header.
        QCOMPARE(answer.contains("Connection: close\r\n"), closes);
        // The wait for a disconnect lasts 10 s when a close is expected. When none is expected it
        // lasts only 300 ms, and a disconnect within that time makes the test fail.
        QCOMPARE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                                 closes ? 10000 : 300),
                 closes);
    }

    void refusesOversizedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        // The header line never ends and is longer than maximumHeaderBytes.
        QTest::newRow("endless header")
            << QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(HttpCore::maximumHeaderBytes + 10, 'a');
        // The Content-Length is one byte over maximumBodyBytes. No body is sent, so the refusal
        // must come from the declared length alone.
        QTest::newRow("huge body") << QByteArray("POST / HTTP/1.1\r\nContent-Length: ") +
                                          QByteArray::number(HttpCore::maximumBodyBytes + 1) + "\r\n\r\n";
        // A negative Content-Length is refused in the same way.
        QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n");
    }

    void refusesOversizedRequests()
    {
        QFETCH(QByteArray, request);
        int handled = 0;
        HttpCore core([&handled](const Request &) {
            ++handled;
            return Response::text("ok");
        });
        QVERIFY(core.listen());
        const QByteArray answer = exchange(core, request);
        // Each case gets a 413 status, and the handler is never called.
        QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.left(40).constData());
        QCOMPARE(handled, 0);
    }

    void takenOverConnectionsWriteThemselves()
    {
        HttpCore core([](const Request &) {
            // A stream Response hands over the socket. The callback writes its own HTTP/1.0 status
            // line and body and then closes.
            return Response::stream([](QTcpSocket *socket) {
                socket->write("HTTP/1.0 200 OK\r\n\r\nraw bytes");
                socket->disconnectFromHost();
            });
        });
        QVERIFY(core.listen());
        // What follows the request on the connection is not read as a second request.
        QCOMPARE(exchange(core, "GET /s HTTP/1.1\r\n\r\nGET /again HTTP/1.1\r\n\r\n"),
                 QByteArray("HTTP/1.0 200 OK\r\n\r\nraw bytes"));
    }
};

QTEST_GUILESS_MAIN(LocalBackendHttpCoreTest)
#include "tst_localbackend_httpcore.moc"
