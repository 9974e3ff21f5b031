#include "data/net/backendurl.h"
#include "data/net/httpdiagnostics.h"
#include "data/net/httpresponse.h"
#include "data/util/diagnostics.h"
#include "tests/support/capturedoutput.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

const QString kSecret = QStringLiteral("s3cr3tValue");

} // namespace

class HttpDiagnosticsTest : public QObject
{
    Q_OBJECT

private slots:
    // Whatever carries the secret, neither printed form may show it, and the mask must show instead.
    void masksSecretsInRequestsAndReplies_data()
    {
        QTest::addColumn<HttpRequest>("request");
        QTest::addColumn<std::optional<HttpReply>>("reply");

        const QString base = QStringLiteral("http://127.0.0.1:8080");
        QTest::newRow("bearer header")
            << HttpRequest::get(base + "/users/me").header("authorization", "Bearer " + kSecret.toUtf8())
            << std::optional<HttpReply>();
        QTest::newRow("basic header") << HttpRequest::post(base + "/users/login")
                                             .header("Authorization", "Basic " + kSecret.toUtf8().toBase64())
                                      << std::optional<HttpReply>();
        QTest::newRow("json password")
            << HttpRequest::post(base + "/users/signup")
                   .jsonBody(QJsonDocument(QJsonObject{{"username", "me"}, {"password", kSecret}}))
            << std::optional<HttpReply>();
        QTest::newRow("nested json token")
            << HttpRequest::post(base + "/x")
                   .jsonBody(
                       QJsonDocument(QJsonArray{QJsonObject{{"inner", QJsonObject{{"Token", kSecret}}}}}))
            << std::optional<HttpReply>();
        QTest::newRow("query token") << HttpRequest::get(base + "/x?a=1").query("token", kSecret)
                                     << std::optional<HttpReply>();
        QTest::newRow("query in address text")
            << HttpRequest::get(base + "/x?password=" + kSecret + "&b=2") << std::optional<HttpReply>();
        QTest::newRow("form body") << HttpRequest::post(base + "/x")
                                          .body("user=me&password=" + kSecret.toUtf8(),
                                                "application/x-www-form-urlencoded")
                                   << std::optional<HttpReply>();
        QTest::newRow("malformed json body")
            << HttpRequest::post(base + "/x")
                   .jsonBody(QByteArray("{\"password\": \"") + kSecret.toUtf8() + "\", ")
            << std::optional<HttpReply>();
        QTest::newRow("address password")
            << HttpRequest::get("http://me:" + kSecret + "@127.0.0.1/x") << std::optional<HttpReply>();
        QTest::newRow("password of an address that does not parse")
            << HttpRequest::get("http://me:" + kSecret + "@127.0.0.1:99999999/x y")
            << std::optional<HttpReply>();
        QTest::newRow("password of an address without a scheme")
            << HttpRequest::get("//me:" + kSecret + "@[::1/x") << std::optional<HttpReply>();
        QTest::newRow("cookie header")
            << HttpRequest::get(base + "/x").header("Cookie", "session=" + kSecret.toUtf8() + "; theme=dark")
            << std::optional<HttpReply>();
        QTest::newRow("set-cookie in the reply")
            << HttpRequest::get(base + "/x")
            << std::optional<HttpReply>(
                   HttpReply{QUrl(base + "/x"),
                             200,
                             {{"set-cookie", "session=" + kSecret.toUtf8() + "; HttpOnly"}},
                             "{}"});
        QTest::newRow("reply token") << HttpRequest::post(base + "/users/login")
                                     << std::optional<HttpReply>(
                                            HttpReply{QUrl(base + "/users/login"),
                                                      200,
                                                      {{"Content-Type", "application/json"}},
                                                      "{\"token\":\"" + kSecret.toUtf8() +
                                                          "\",\"user\":{\"username\":\"me\"}}"});
        const QString streamAddress = "http://listener:" + kSecret + "@127.0.0.1/live";
        QTest::newRow("address password in a text reply")
            << HttpRequest::get(base + "/x")
            << std::optional<HttpReply>(HttpReply{QUrl(base + "/x"),
                                                  200,
                                                  {{"Content-Type", "text/plain"}},
                                                  "now playing " + streamAddress.toUtf8() + " (mp3)"});
        QTest::newRow("address password in a json value")
            << HttpRequest::post(base + "/userstations/station")
                   .jsonBody(QJsonDocument(QJsonObject{{"name", "Mine"}, {"stream", streamAddress}}))
            << std::optional<HttpReply>();
        QTest::newRow("escaped address in a json text that does not parse")
            << HttpRequest::get(base + "/x")
            << std::optional<HttpReply>(HttpReply{QUrl(base + "/x"),
                                                  200,
                                                  {{"Content-Type", "application/json"}},
                                                  "[{\"stream\":\"http:\\/\\/listener:" + kSecret.toUtf8() +
                                                      "@127.0.0.1\\/live\"},"});
        QTest::newRow("session key") << HttpRequest::get(base + "/2.0/")
                                     << std::optional<HttpReply>(
                                            HttpReply{QUrl(base + "/2.0/"),
                                                      200,
                                                      {{"Content-Type", "application/json"}},
                                                      "{\"session\":{\"name\":\"me\",\"key\":\"" +
                                                          kSecret.toUtf8() + "\",\"subscriber\":0}}"});
        for (const char *field : {"access_token", "session_key", "secret"}) {
            QTest::addRow("json %s", field)
                << HttpRequest::post(base + "/x")
                       .jsonBody(QJsonDocument(QJsonObject{{QLatin1String(field), kSecret}}))
                << std::optional<HttpReply>();
        }
    }

    void masksSecretsInRequestsAndReplies()
    {
        QFETCH(HttpRequest, request);
        QFETCH(std::optional<HttpReply>, reply);

        const QString curl = HttpDiagnostics::curlCommand(request);
        const QString description =
            HttpDiagnostics::exchangeDescription(request, reply, QStringLiteral("done"));

        for (const QString &printed : {curl, description}) {
            QVERIFY2(!printed.contains(kSecret), qPrintable(printed));
            QVERIFY2(!printed.contains(kSecret.toUtf8().toBase64()), qPrintable(printed));
        }
        // The request rows carry the secret in the request, the reply row only in the reply.
        QVERIFY2(description.contains(QLatin1String(HttpDiagnostics::mask)), qPrintable(description));
        if (!reply)
            QVERIFY2(curl.contains(QLatin1String(HttpDiagnostics::mask)), qPrintable(curl));
    }

    // Masking takes the secret and nothing else.
    void maskedTextKeepsWhatIsNoSecret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("address in a line") << "### http://listener:pw@radio.example/live"
                                           << "### http://listener:***@radio.example/live";
        QTest::newRow("password with an at sign") << "http://u:p@ss@radio.example/x"
                                                  << "http://u:***@radio.example/x";
        QTest::newRow("a port is no password") << "http://radio.example:8000/live, mail me@example.org"
                                               << "http://radio.example:8000/live, mail me@example.org";
        QTest::newRow("json members stay whole") << R"({"stream":"http://radio.example:80","mail":"a@b.c"})"
                                                 << R"({"stream":"http://radio.example:80","mail":"a@b.c"})";
        QTest::newRow("escaped slashes") << R"({"stream":"http:\/\/u:pw@h\/x"})"
                                         << R"({"stream":"http:\/\/u:***@h\/x"})";
        QTest::newRow("a key outside a session") << R"({"key":"app.pellarin", "value": 3)"
                                                 << R"({"key":"app.pellarin", "value": 3)";
        QTest::newRow("a session's key") << R"({"session":{"name":"anna","key":"abc")"
                                         << R"({"session":{"name":"anna","key":"***")";
    }

    void maskedTextKeepsWhatIsNoSecret()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(HttpDiagnostics::maskedText(text), expected);
    }

    // Whatever prints a line with an address in it, the address's password does not get out.
    void diagnosticLinesMaskAddressPasswords()
    {
        setDiagnosticsEnabled(true);
        TestSupport::CapturedOutput output;
        printDiagnostic("### http://listener:" + kSecret + "@127.0.0.1:8000/live");
        const QByteArray printed = output.takeText();
        QVERIFY2(!printed.contains(kSecret.toUtf8()), printed.constData());
        setDiagnosticsEnabled(false);
        QVERIFY(printed.contains("### http://listener:***@127.0.0.1:8000/live"));
    }

    void curlCommandKeepsEverythingElse()
    {
        const auto request = HttpRequest::post("http://127.0.0.1:8080/stations/favorite")
                                 .header("Authorization", "Bearer abc")
                                 .header("Accept", "application/json")
                                 .jsonBody(QByteArray("{\"code\":\"it\'s\",\"order\":1}"));

        const QString expected = QStringLiteral("$ curl -v \\\n"
                                                "\t-X POST \\\n"
                                                "\t-H 'Authorization: Bearer ***' \\\n"
                                                "\t-H 'Accept: application/json' \\\n"
                                                "\t-H 'Content-Type: application/json' \\\n"
                                                "\t-d '{\"code\":\"it'\\''s\",\"order\":1}' \\\n"
                                                "\t'http://127.0.0.1:8080/stations/favorite'");
        QCOMPARE(HttpDiagnostics::curlCommand(request), expected);
    }

    void binaryBodiesAreSummarised()
    {
        const QByteArray png("\x89PNG\r\n\x1a\n\xff\xfe", 10);
        QCOMPARE(HttpDiagnostics::maskedBody(png, "image/png"), QByteArray("<10 bytes of binary data>"));
    }

    void printedBodiesAreCut_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("printedStart");
        const QByteArray longText(200000, 'a');
        QTest::newRow("JSON under the masking size")
            << QByteArray("{\"password\":\"hunter2\",\"name\":\"" + QByteArray(20000, 'n') + "\"}")
            << QByteArray("application/json") << QByteArray("{\"name\":\"nnn");
        QTest::newRow("JSON over it, a secret near the start")
            << QByteArray("{\"token\":\"abc123\",\"items\":[\"" + longText + "\"]}")
            << QByteArray("application/json") << QByteArray("{\"token\":\"***\",\"items\":[\"aaa");
        // Masked before the cut: the cut alone would leave the secret's first letters.
        QTest::newRow("a secret across the cut")
            << QByteArray("{\"pad\":\"" + QByteArray(4068, 'p') +
                          "\",\"password\":\"hunter2hunter2hunter2\"}" + longText)
            << QByteArray("application/json") << QByteArray("{\"pad\":\"ppp");
        QTest::newRow("form") << QByteArray("password=hunter2&x=" + longText)
                              << QByteArray("application/x-www-form-urlencoded")
                              << QByteArray("password=***&x=aaa");
        QTest::newRow("text with a cut character")
            << QByteArray(QString(5000, QChar(0x20AC)).toUtf8()) << QByteArray("text/plain")
            << QString(10, QChar(0x20AC)).toUtf8();
        QTest::newRow("binary") << QByteArray(300000, '\xff') << QByteArray("image/png")
                                << QByteArray("<300000 bytes of binary data>");
    }

    void printedBodiesAreCut()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, printedStart);
        const QByteArray printed = HttpDiagnostics::printedBody(body, contentType);
        QVERIFY2(printed.startsWith(printedStart), printed.left(80).constData());
        QVERIFY(printed.size() <= HttpDiagnostics::printedBodyBytes + 64);
        QVERIFY(!printed.contains("hunt"));
        // Whole characters only, and a note of the size when something was left out.
        QVERIFY(QString::fromUtf8(printed).toUtf8() == printed);
        if (printed.size() < body.size() && !printed.startsWith('<'))
            QVERIFY(printed.endsWith(QByteArray::number(body.size()) + " bytes in all)"));
    }

    void responseDescriptionNamesTheOutcome()
    {
        const HttpResponse<QByteArray> failed(
            HttpRequest::get("http://127.0.0.1/x"), std::nullopt,
            HttpError(HttpError::Kind::TimedOut, QStringLiteral("no data")));
        QVERIFY(failed.debugDescription().contains(QLatin1String("[Response]: none")));
        QVERIFY(failed.debugDescription().endsWith(
            QLatin1String("[Result]: failure: The request timed out: no data")));
    }

    void backendOverrideAcceptsOnlyLoopbackHttp_data()
    {
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("expected");
        const QString built = QStringLiteral("https://api.example.org/");
        QTest::newRow("none") << QString() << "https://api.example.org";
        QTest::newRow("loopback http") << "http://127.0.0.1:4567/"
                                       << "http://127.0.0.1:4567";
        QTest::newRow("localhost http") << "http://localhost:4567"
                                        << "http://localhost:4567";
        QTest::newRow("ipv6 loopback") << "http://[::1]:4567"
                                       << "http://[::1]:4567";
        QTest::newRow("https elsewhere") << "https://evil.example.net"
                                         << "https://api.example.org";
        QTest::newRow("http elsewhere") << "http://10.0.0.1:80"
                                        << "https://api.example.org";
        QTest::newRow("loopback look-alike") << "http://127.0.0.1.example.net"
                                             << "https://api.example.org";
        QTest::newRow("not an address") << "::::"
                                        << "https://api.example.org";
    }

    void backendOverrideAcceptsOnlyLoopbackHttp()
    {
        QFETCH(QString, override);
        QFETCH(QString, expected);
        QCOMPARE(resolveBackendBaseUrl(QStringLiteral("https://api.example.org/"), override).toString(),
                 expected);
    }
};

QTEST_GUILESS_MAIN(HttpDiagnosticsTest)
#include "tst_data_httpdiagnostics.moc"
