#include "data/net/httpsession.h"
#include "tests/support/fakehttpserver.h"

#include <QTest>

using TestSupport::FakeHttpServer;
using TestSupport::FakeResponse;

// The fake server is what every backend test stands on, so its routing is checked on its own.
class FakeHttpServerTest : public QObject
{
    Q_OBJECT

private:
    // The response, or a failed one when no completion came in time.
    static std::optional<HttpResponse<QByteArray>> fetch(HTTPSession &session, const HttpRequest &request)
    {
        std::optional<HttpResponse<QByteArray>> result;
        QObject context;
        session.send(request, &context, [&](const HttpResponse<QByteArray> &response) { result = response; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000))
            result.emplace(request, std::nullopt, HttpError(HttpError::Kind::Transport, "no completion"));
        return result;
    }

private slots:
    void routesByMethodPathAndQuery()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        HTTPSession session({server.baseUrl()});
        server.on("GET", "/settings/get", FakeResponse::json("\"any\""));
        server.on("GET", "/settings/get", QUrlQuery("key=app one"), FakeResponse::json("\"one\""));
        server.on("POST", "/settings/get", FakeResponse::empty(201));

        QCOMPARE(fetch(session, HttpRequest::get(server.url("/settings/get?key=app%20one")))->value(),
                 QByteArray("\"one\""));
        QCOMPARE(fetch(session, HttpRequest::get(server.url("/settings/get?key=other")))->value(),
                 QByteArray("\"any\""));
        QCOMPARE(fetch(session, HttpRequest::post(server.url("/settings/get")).jsonBody(QByteArray("{}")))
                     ->statusCode(),
                 201);

        // The route added last wins.
        server.on("GET", "/settings/get", FakeResponse::json("\"newer\""));
        QCOMPARE(fetch(session, HttpRequest::get(server.url("/settings/get?key=other")))->value(),
                 QByteArray("\"newer\""));

        QCOMPARE(server.requests("POST", "/settings/get").size(), 1);
        QCOMPARE(server.requests("POST", "/settings/get").first().body, QByteArray("{}"));
        QCOMPARE(server.requests().size(), 4);
        QCOMPARE(server.connectionCount(), 1);
        QVERIFY(server.unexpectedRequests().isEmpty());
    }

    void listsRequestsNoRouteExpects()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        HTTPSession session({server.baseUrl()});
        server.on("GET", "/known", FakeResponse::json("{}"));

        const auto response = fetch(session, HttpRequest::get(server.url("/unknown?x=1")));
        QCOMPARE(response->statusCode(), 404);
        QCOMPARE(fetch(session, HttpRequest::post(server.url("/known")))->statusCode(), 404);
        QCOMPARE(server.unexpectedRequests(), QStringList({"GET /unknown?x=1", "POST /known"}));
    }

    void connectionsCanBeDropped()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        HTTPSession session({server.baseUrl()});
        server.on("GET", "/a", FakeResponse::json("{}"));

        QVERIFY(fetch(session, HttpRequest::get(server.url("/a")))->succeeded());
        server.closeConnections();
        QVERIFY(fetch(session, HttpRequest::get(server.url("/a")))->succeeded());
        QCOMPARE(server.connectionCount(), 2);
        QCOMPARE(server.requests().last().connection, 2);
    }
};

QTEST_GUILESS_MAIN(FakeHttpServerTest)
#include "tst_data_fakehttpserver.moc"
