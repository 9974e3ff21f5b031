#include "data/net/httpsession.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/hostilebodies.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;
using TestSupport::FakeHttpServer;
using TestSupport::FakeResponse;

namespace {

// The smallest record the session can decode: {"text": "..."}.
struct Greeting
{
    QString text;

    static DecodeResult<Greeting> decode(const QJsonValue &value, const JSONDecoder &decoder)
    {
        return decodeCatching([&] {
            const JSONObjectReader reader(value, decoder);
            return Greeting{reader.required<QString>(QStringLiteral("text"))};
        });
    }
};

// For failure messages: QVERIFY2 builds its message even when the check passes.
template<typename T>
QString outcomeText(const HttpResponse<T> &response)
{
    return response.succeeded() ? QStringLiteral("success") : response.error().description();
}

template<typename T>
struct Outcome
{
    std::optional<HttpResponse<T>> response;
    int calls = 0;
};

} // namespace

// What the client may take in past a limit before it sees it: the margin of its read buffer.
constexpr qint64 readBufferMarginBytes = AnswerLimits::mebibyte;

Q_DECLARE_METATYPE(TestSupport::FakeResponse)
Q_DECLARE_METATYPE(HttpError::Kind)
Q_DECLARE_METATYPE(TestSupport::LengthClaim)

class HttpSessionTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<HTTPSession> m_session;

    HTTPSession &session() { return *m_session; }

    // Waits for the one completion of a request; none when it did not come, or came twice.
    template<typename T>
    static std::optional<HttpResponse<T>> awaitResponse(const std::shared_ptr<Outcome<T>> &outcome)
    {
        if (!QTest::qWaitFor([&] { return outcome->calls > 0; }, 20000))
            return std::nullopt;
        QTest::qWait(20); // a second completion would arrive here
        return outcome->calls == 1 ? outcome->response : std::nullopt;
    }

    std::optional<HttpResponse<QByteArray>> sendRaw(const HttpRequest &request,
                                                    HTTPSession *through = nullptr)
    {
        auto outcome = std::make_shared<Outcome<QByteArray>>();
        (through ? *through : session())
            .send(request, this, [outcome](const HttpResponse<QByteArray> &response) {
                outcome->response = response;
                ++outcome->calls;
            });
        return awaitResponse(outcome);
    }

    std::optional<HttpResponse<Greeting>> sendGreeting(const HttpRequest &request)
    {
        auto outcome = std::make_shared<Outcome<Greeting>>();
        session().sendDecoding<Greeting>(request, JSONDecoder(), this,
                                         [outcome](const HttpResponse<Greeting> &response) {
                                             outcome->response = response;
                                             ++outcome->calls;
                                         });
        return awaitResponse(outcome);
    }

private slots:
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        m_session = std::make_unique<HTTPSession>(HTTPSession::Configuration{m_server->baseUrl(), 60s});
    }

    void cleanup()
    {
        QVERIFY2(m_server->unexpectedRequests().isEmpty(),
                 qPrintable(m_server->unexpectedRequests().join(QLatin1String(", "))));
        m_session.reset();
        m_server.reset();
    }

    void decodesBodyAndSendsRequestAsBuilt()
    {
        m_server->on("POST", "/greet", FakeResponse::json(R"({"text":"привет"})"));

        const auto response = sendGreeting(HttpRequest::post(m_server->url("/greet?fixed=1"))
                                               .header("Accept", "application/json")
                                               .header("Authorization", "Bearer abc")
                                               .query("q", "a&b=c +ü")
                                               .jsonBody(QJsonDocument(QJsonObject{{"name", "x"}}))
                                               .validate());
        QVERIFY(response);

        QVERIFY2(response->succeeded(), qPrintable(outcomeText(*response)));
        QCOMPARE(response->value().text, QStringLiteral("привет"));
        QCOMPARE(response->statusCode(), 200);

        QCOMPARE(m_server->requests().size(), 1);
        const auto &request = m_server->requests().first();
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer abc"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.body, QByteArray(R"({"name":"x"})"));
        const QUrlQuery query = request.queryItems();
        QCOMPARE(query.queryItemValue("fixed"), QStringLiteral("1"));
        QCOMPARE(query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a&b=c +ü"));
    }

    void validatesStatusAndContentType_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<bool>("validate");
        QTest::addColumn<int>("expectedKind"); // -1: success

        const int success = -1;
        const auto status = int(HttpError::Kind::UnacceptableStatus);
        const auto contentType = int(HttpError::Kind::UnacceptableContentType);
        QTest::newRow("404 validated") << FakeResponse::json("{}", 404) << QByteArray() << true << status;
        QTest::newRow("500 validated") << FakeResponse::json("{}", 500) << QByteArray() << true << status;
        QTest::newRow("304 validated") << FakeResponse::empty(304) << QByteArray() << true << status;
        QTest::newRow("404 not validated")
            << FakeResponse::json("{}", 404) << QByteArray() << false << success;
        QTest::newRow("201 validated") << FakeResponse::json("{}", 201) << QByteArray() << true << success;
        QTest::newRow("html for json")
            << FakeResponse::text("<html/>").withHeader("Content-Type", "text/html")
            << QByteArray("application/json") << true << contentType;
        QTest::newRow("text without accept") << FakeResponse::text("hi") << QByteArray() << true << success;
        QTest::newRow("json, accept with parameters")
            << FakeResponse::json("{}") << QByteArray("text/html;q=0.9, application/json;q=0.8") << true
            << success;
        QTest::newRow("wildcard subtype")
            << FakeResponse::json("{}") << QByteArray("application/*") << true << success;
        FakeResponse untyped;
        untyped.body = "{}";
        QTest::newRow("body without type")
            << untyped << QByteArray("application/json") << true << contentType;
        QTest::newRow("body without type, anything accepted")
            << untyped << QByteArray("*/*") << true << success;
        QTest::newRow("empty body without type")
            << FakeResponse::empty(200) << QByteArray("application/json") << true << success;
    }

    void validatesStatusAndContentType()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(QByteArray, accept);
        QFETCH(bool, validate);
        QFETCH(int, expectedKind);
        m_server->on("GET", "/thing", reply);

        HttpRequest request = HttpRequest::get(m_server->url("/thing"));
        if (!accept.isEmpty())
            request.header("Accept", accept);
        if (validate)
            request.validate();
        const auto response = sendRaw(request);
        QVERIFY(response);

        QVERIFY(response->reply().has_value());
        QCOMPARE(response->statusCode(), reply.status);
        if (expectedKind < 0) {
            QVERIFY2(response->succeeded(), qPrintable(outcomeText(*response)));
            QCOMPARE(response->value(), reply.body);
        } else {
            QVERIFY(!response->succeeded());
            QCOMPARE(int(response->error().kind()), expectedKind);
            QCOMPARE(response->error().statusCode(), reply.status);
            QVERIFY(!response->error().description().isEmpty());
        }
    }

    void undecodableBodyIsADecodingError_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("malformed") << QByteArray("{\"text\": \"unterminated");
        QTest::newRow("missing key") << QByteArray(R"({"other": 1})");
        QTest::newRow("empty") << QByteArray();
    }

    void undecodableBodyIsADecodingError()
    {
        QFETCH(QByteArray, body);
        m_server->on("GET", "/greet", FakeResponse::json(body));

        const auto response = sendGreeting(HttpRequest::get(m_server->url("/greet")).validate());
        QVERIFY(response);

        QVERIFY(!response->succeeded());
        QCOMPARE(response->error().kind(), HttpError::Kind::Decoding);
        QCOMPARE(response->statusCode(), 200);
        QVERIFY(response->error().description().startsWith(QLatin1String("Response could not be decoded: ")));
    }

    void silentServerHitsTheTransferTimeout_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::newRow("never answers") << FakeResponse::neverAnswer();
        QTest::newRow("answers too late") << FakeResponse::json("{}").withDelay(5s);
    }

    void silentServerHitsTheTransferTimeout()
    {
        QFETCH(FakeResponse, reply);
        m_server->on("GET", "/slow", reply);
        HTTPSession impatient(HTTPSession::Configuration{m_server->baseUrl(), 300ms});

        const auto response = sendRaw(HttpRequest::get(m_server->url("/slow")), &impatient);
        QVERIFY(response);

        QVERIFY(!response->succeeded());
        QCOMPARE(response->error().kind(), HttpError::Kind::TimedOut);
        QVERIFY(!response->reply().has_value());
    }

    void droppedConnectionIsATransportError_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<bool>("hasStatus");
        QTest::newRow("closed before answering") << FakeResponse::closeAbruptly() << false;
        QTest::newRow("closed in the body")
            << FakeResponse::json(QByteArray(4000, 'x')).withBehaviour(FakeResponse::Behaviour::CloseMidBody)
            << true;
    }

    void droppedConnectionIsATransportError()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(bool, hasStatus);
        m_server->on("GET", "/drop", reply);

        const auto response = sendRaw(HttpRequest::get(m_server->url("/drop")).validate());
        QVERIFY(response);

        QVERIFY(!response->succeeded());
        QCOMPARE(response->error().kind(), HttpError::Kind::Transport);
        QCOMPARE(response->reply().has_value(), hasStatus);
    }

    void answerPastItsLimitEndsThere_data()
    {
        QTest::addColumn<TestSupport::LengthClaim>("claim");
        QTest::addColumn<qint64>("ownLimit"); // the request's own limit; 0: the session's
        QTest::newRow("announced") << TestSupport::LengthClaim::Truthful << qint64(0);
        QTest::newRow("unannounced") << TestSupport::LengthClaim::Absent << qint64(0);
        QTest::newRow("understated length") << TestSupport::LengthClaim::Understated << qint64(0);
        QTest::newRow("the request's own limit")
            << TestSupport::LengthClaim::Absent << qint64(AnswerLimits::mebibyte);
    }

    void answerPastItsLimitEndsThere()
    {
        QFETCH(TestSupport::LengthClaim, claim);
        QFETCH(qint64, ownLimit);
        // 64 MiB of JSON that, had it come whole, would decode: its size is all that is wrong.
        constexpr qint64 size = 64 * AnswerLimits::mebibyte;
        m_server->on("GET", "/flood", TestSupport::floodingSearchPage(size, claim));
        HttpRequest request = HttpRequest::get(m_server->url("/flood")).validate();
        if (ownLimit > 0)
            request.limitAnswerSize(ownLimit);

        const auto response = sendRaw(request);
        QVERIFY(response);

        QVERIFY2(!response->succeeded(), qPrintable(outcomeText(*response)));
        QCOMPARE(response->error().kind(), HttpError::Kind::TooLarge);
        // The client stopped taking it once past the limit: what it had counted by then is the limit
        // and at most the margin of its read buffer, far from the whole flood.
        const qint64 limit = ownLimit > 0 ? ownLimit : session().configuration().answerSizeLimit;
        const std::optional<qint64> received = response->error().receivedBytes();
        QVERIFY(received.has_value());
        QVERIFY2(*received <= limit + readBufferMarginBytes, qPrintable(QString::number(*received)));
        if (claim == TestSupport::LengthClaim::Truthful && ownLimit == 0)
            QVERIFY2(*received < limit, "an announced length past the limit ends it before the body");
        // It kept none of it, and prints little of it.
        QVERIFY(!response->reply() || response->reply()->body.isEmpty());
        QVERIFY(response->debugDescription().size() < 16 * 1024);
    }

    void slowAnswerFailsAtTheDeadline_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<bool>("answerBegan");
        QTest::addColumn<bool>("bodyBegan");
        const QByteArray greeting = "{\"text\":\"" + QByteArray(1000, 'a') + "\"}";
        QTest::newRow("trickle") << TestSupport::tricklingAnswer("application/json", greeting, 50ms) << true
                                 << true;
        QTest::newRow("headers then silence") << TestSupport::headersThenSilence() << true << false;
        QTest::newRow("never answers") << FakeResponse::neverAnswer() << false << false;
    }

    void slowAnswerFailsAtTheDeadline()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(bool, answerBegan);
        QFETCH(bool, bodyBegan);
        m_server->on("GET", "/slow", reply);
        // Data keeps coming, or the silence is shorter than the transfer time-out: only the
        // deadline ends these.
        HTTPSession patient(HTTPSession::Configuration{m_server->baseUrl(), 60s, 500ms});

        const auto response = sendRaw(HttpRequest::get(m_server->url("/slow")), &patient);
        QVERIFY(response);

        QVERIFY2(!response->succeeded(), qPrintable(outcomeText(*response)));
        QCOMPARE(response->error().kind(), HttpError::Kind::DeadlinePassed);
        // Whether anything came tells a dead connection from a slow answer.
        QCOMPARE(response->error().answerBegan(), answerBegan);
        QCOMPARE(response->error().statusCode().has_value(), answerBegan);
        QVERIFY(response->error().receivedBytes().has_value());
        QCOMPARE(*response->error().receivedBytes() > 0, bodyBegan);
    }

    void refusesAddressesBeforeConnecting_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<HttpError::Kind>("kind");
        // The session's backend is http://127.0.0.1:<port>; "localhost" names the same machine but
        // is another host, so https to it has no trust entry.
        QTest::newRow("https to another host")
            << QStringLiteral("https://localhost:%1/x") << HttpError::Kind::HostNotAllowed;
        QTest::newRow("http off loopback")
            << QStringLiteral("http://not-loopback.invalid:%1/x") << HttpError::Kind::HostNotAllowed;
        QTest::newRow("http to a public name")
            << QStringLiteral("http://example.com:%1/x") << HttpError::Kind::HostNotAllowed;
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1/x") << HttpError::Kind::InvalidAddress;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd#%1") << HttpError::Kind::InvalidAddress;
        QTest::newRow("relative") << QStringLiteral("/x?port=%1") << HttpError::Kind::InvalidAddress;
        QTest::newRow("not an address")
            << QStringLiteral("http://[::1:%1") << HttpError::Kind::InvalidAddress;
    }

    void refusesAddressesBeforeConnecting()
    {
        QFETCH(QString, address);
        QFETCH(HttpError::Kind, kind);

        bool called = false;
        std::optional<HttpResponse<QByteArray>> result;
        session().send(HttpRequest::get(address.arg(m_server->port())), this,
                       [&](const HttpResponse<QByteArray> &response) {
                           called = true;
                           result = response;
                       });
        QVERIFY2(!called, "the completion must come on a later turn of the event loop");
        QTRY_VERIFY(called);

        QVERIFY(!result->succeeded());
        QCOMPARE(result->error().kind(), kind);
        QVERIFY(!result->reply().has_value());
        QTest::qWait(50);
        QCOMPARE(m_server->connectionCount(), 0);
    }

    void followsRedirectsOnlyWithinTheHost_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("followed");
        QTest::newRow("same host") << QStringLiteral("http://127.0.0.1:%1/target") << true;
        QTest::newRow("relative") << QStringLiteral("/target?port=%1") << true;
        QTest::newRow("other loopback host") << QStringLiteral("http://localhost:%1/target") << false;
        QTest::newRow("other host") << QStringLiteral("http://not-loopback.invalid:%1/target") << false;
        QTest::newRow("https elsewhere") << QStringLiteral("https://example.com:%1/target") << false;
    }

    void followsRedirectsOnlyWithinTheHost()
    {
        QFETCH(QString, location);
        QFETCH(bool, followed);
        m_server->on("GET", "/start", FakeResponse::redirect(location.arg(m_server->port())));
        if (followed)
            m_server->on("GET", "/target", FakeResponse::json(R"({"text":"here"})"));

        const auto response = sendRaw(HttpRequest::get(m_server->url("/start")).validate());
        QVERIFY(response);

        if (followed) {
            QVERIFY2(response->succeeded(), qPrintable(outcomeText(*response)));
            QCOMPARE(response->reply()->url.path(), QStringLiteral("/target"));
            QCOMPARE(m_server->requests().size(), 2);
        } else {
            QVERIFY(!response->succeeded());
            QCOMPARE(response->error().kind(), HttpError::Kind::RedirectRefused);
            QCOMPARE(m_server->requests().size(), 1);
        }
    }

    void completionIsDroppedWithItsContext()
    {
        m_server->on("GET", "/late", FakeResponse::json("{}").withDelay(200ms));
        auto context = std::make_unique<QObject>();
        bool called = false;
        session().send(HttpRequest::get(m_server->url("/late")), context.get(),
                       [&](const HttpResponse<QByteArray> &) { called = true; });
        QTRY_COMPARE(m_server->requests().size(), 1);
        context.reset();

        QTest::qWait(600);
        QVERIFY(!called);
    }

    void reusesConnectionsForSequentialRequests()
    {
        m_server->on("GET", "/a", FakeResponse::json("{}"));
        for (int round = 0; round < 3; ++round)
            QVERIFY(sendRaw(HttpRequest::get(m_server->url("/a")))->succeeded());
        QCOMPARE(m_server->connectionCount(), 1);
    }
};

QTEST_GUILESS_MAIN(HttpSessionTest)
#include "tst_data_httpsession.moc"
