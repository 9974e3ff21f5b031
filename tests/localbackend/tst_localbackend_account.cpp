/*
 * Drives the local backend's account, update-check, donation and link endpoints through
 * BackendClient, so each answer passes through the program's HTTP session. Each check starts its
 * own LocalBackend and calls listen() before making the client. It then compares statuses and JSON
 * bodies with the backend's own record of users, tokens and requests. Faults are scripted per
 * endpoint with fail(), each is used up only by that endpoint's requests, and clearFaults() drops
 * any that remain.
 */
#include "localbackend/localbackend.h"
#include "tests/localbackend/backendclient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using localbackend::Endpoint;
using localbackend::Fault;
using localbackend::LocalBackend;

// Accounts, the update check and the donation list of the local backend, spoken to as the program
// speaks to them.
class LocalBackendAccountTest : public QObject
{
    Q_OBJECT

private slots:
    void signUpSignInAndProfile()
    {
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);

        const QJsonObject signedUp =
            client
                .json(client.post("/users/signup")
                          .jsonBody(
                              QJsonDocument(QJsonObject{{"username", "Listener"}, {"password", "s3cret"}})))
                .toObject();
        // The user name comes back lower-cased: 'Listener' is stored as 'listener', and it is the
        // only user.
        QCOMPARE(signedUp.value("user").toObject().value("username").toString(), QString("listener"));
        const QString firstToken = signedUp.value("token").toString();
        QVERIFY(!firstToken.isEmpty());
        QCOMPARE(backend.users(), QStringList{"listener"});

        // Signing in gives another token; both stay valid, as for two devices.
        const QJsonObject signedIn =
            client
                .json(client.post("/users/login")
                          .header("Authorization", BackendClient::basic("listener", "s3cret")))
                .toObject();
        const QString secondToken = signedIn.value("token").toString();
        QVERIFY(!secondToken.isEmpty());
        QVERIFY(secondToken != firstToken);
        QCOMPARE(signedIn.value("user").toObject().value("username").toString(), QString("listener"));

        // Each token opens the profile on its own, and the profile holds exactly the user name and
        // nothing more.
        for (const QString &token : {firstToken, secondToken}) {
            const QJsonObject me = client
                                       .json(client.get("/users/me")
                                                 .header("Authorization", BackendClient::bearer(token))
                                                 .header("Accept", "application/json"))
                                       .toObject();
            QCOMPARE(me, QJsonObject({{"username", "listener"}}));
        }
        QCOMPARE(backend.userForToken(secondToken), QString("listener"));
    }

    void refusesWithAReason_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");

        // An empty value means the request is sent without that header or body, since the check
        // below skips empty fields.
        const QByteArray none;
        QTest::newRow("wrong password") << "/users/login" << BackendClient::basic("known", "wrong") << none
                                        << 401 << LocalBackend::wrongCredentials;
        QTest::newRow("unknown user") << "/users/login" << BackendClient::basic("nobody", "pw") << none << 401
                                      << LocalBackend::wrongCredentials;
        QTest::newRow("no credentials")
            << "/users/login" << none << none << 401 << LocalBackend::wrongCredentials;
        QTest::newRow("credentials not Base64")
            << "/users/login" << QByteArray("Basic ***") << none << 401 << LocalBackend::wrongCredentials;
        // 'KNOWN' clashes with the stored 'known', so names are compared without regard to case.
        QTest::newRow("name taken, in any case")
            << "/users/signup" << none << QByteArray(R"({"username":"KNOWN","password":"x"})") << 409
            << LocalBackend::usernameTaken;
        QTest::newRow("sign-up without password")
            << "/users/signup" << none << QByteArray(R"({"username":"new"})") << 400
            << LocalBackend::missingCredentials;
        QTest::newRow("sign-up with a colon in the name") // Basic credentials could never carry it
            << "/users/signup" << none << QByteArray(R"({"username":"new:name","password":"x"})") << 400
            << LocalBackend::colonInUsername;
        // A body that is not JSON is refused as missing credentials, with the same 400 as a
        // missing password.
        QTest::newRow("sign-up body not JSON") << "/users/signup" << none << QByteArray("username=new") << 400
                                               << LocalBackend::missingCredentials;
    }

    void refusesWithAReason()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, reason);

        LocalBackend backend;
        QVERIFY(backend.listen());
        QVERIFY(backend.addUser("known", "right"));
        BackendClient client(backend);

        HttpRequest request = client.post(path);
        if (!authorization.isEmpty())
            request.header("Authorization", authorization);
        if (!body.isEmpty())
            request.jsonBody(body);
        const HttpResponse<QByteArray> response = client.send(request);
        QCOMPARE(response.statusCode(), status);
        QCOMPARE(QJsonDocument::fromJson(response.reply()->body).object().value("reason").toString(), reason);
        // No refused request adds a user, whatever its status.
        QCOMPARE(backend.users(), QStringList{"known"});
    }

    void profileRefusesTokensItDoesNotKnow()
    {
        LocalBackend backend;
        QVERIFY(backend.listen());
        QVERIFY(backend.addUser("known", "right"));
        // issueToken() gives a token without a sign-in request, and tokens() lists it for that
        // user.
        const QString token = backend.issueToken("known");
        QCOMPARE(backend.tokens("known"), QStringList{token});
        BackendClient client(backend);
        const auto profile = [&](const QByteArray &authorization) {
            return client.send(client.get("/users/me").header("Authorization", authorization));
        };

        QCOMPARE(profile(BackendClient::bearer(token)).statusCode(), 200);
        QCOMPARE(profile(BackendClient::bearer("made-up")).statusCode(), 401);
        // Only bearer tokens open the profile: even the user's correct Basic credentials get 401
        // here.
        QCOMPARE(profile(BackendClient::basic("known", "right")).statusCode(), 401);

        backend.revokeTokens("known");
        const HttpResponse<QByteArray> revoked = profile(BackendClient::bearer(token));
        QCOMPARE(revoked.statusCode(), 401);
        // After revokeTokens(), the same token is refused with a body that holds only the
        // unauthorized reason.
        QCOMPARE(QJsonDocument::fromJson(revoked.reply()->body).object(),
                 QJsonObject({{"reason", LocalBackend::unauthorized}}));
        // No token is issued for a user that does not exist.
        QVERIFY(backend.issueToken("nobody").isEmpty());
    }

    void scriptedFaults_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("status");      // 0: no complete reply
        QTest::addColumn<QByteArray>("body"); // expected body; empty: not compared
        // True for malformed JSON, the delay and the closed connection, where a token is still
        // stored before the reply is spoilt or lost; false where the fault takes the place of the
        // sign-in.
        QTest::addColumn<bool>("signedIn");   // the sign-in itself took place

        QTest::newRow("500") << Fault::withStatus(500) << 500
                             << QByteArray(R"({"reason":"Internal Server Error"})") << false;
        QTest::newRow("401 with a reason") << Fault::unauthorized("account_locked") << 401
                                           << QByteArray(R"({"reason":"account_locked"})") << false;
        QTest::newRow("304") << Fault::notModified() << 304 << QByteArray() << false;
        QTest::newRow("own reply") << Fault::reply(200, R"({"token":7})") << 200
                                   << QByteArray(R"({"token":7})") << false;
        QTest::newRow("malformed JSON") << Fault::malformedJson() << 200 << QByteArray() << true;
        QTest::newRow("delay") << Fault::delayed(std::chrono::milliseconds(300)) << 200 << QByteArray()
                               << true;
        QTest::newRow("time-out") << Fault::timeOut() << 0 << QByteArray() << false;
        QTest::newRow("connection closed") << Fault::closeConnection() << 0 << QByteArray() << true;
    }

    void scriptedFaults()
    {
        QFETCH(Fault, fault);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);

        LocalBackend backend;
        QVERIFY(backend.listen());
        QVERIFY(backend.addUser("known", "right"));
        // A 1.5 s transfer time-out ends the time-out fault's exchange well within the 30 s wait
        // in send(), while the 300 ms delay still fits.
        BackendClient client(backend, std::chrono::milliseconds(1500));
        backend.fail(Endpoint::Login, fault);
        const auto signIn = [&] {
            return client.send(
                client.post("/users/login").header("Authorization", BackendClient::basic("known", "right")));
        };

        const HttpResponse<QByteArray> faulty = signIn();
        // Only rows expecting 200 may count as success; every fault with another status, or with
        // no reply, must fail.
        QVERIFY(!faulty.succeeded() || status == 200);
        if (status == 0) {
            QVERIFY(!faulty.succeeded());
        } else {
            QCOMPARE(faulty.statusCode(), status);
            if (!body.isEmpty())
                QCOMPARE(faulty.reply()->body, body);
            // This reply is 200, but its body must not parse as JSON.
            if (fault.kind == Fault::Kind::MalformedJson)
                QVERIFY(QJsonDocument::fromJson(faulty.reply()->body).isNull());
        }
        // One token where the sign-in took place, none where the fault stopped it.
        QCOMPARE(backend.tokens("known").size(), signedIn ? 1 : 0);

        // A fault scripted once is used once: the next sign-in works.
        const HttpResponse<QByteArray> next = signIn();
        QCOMPARE(next.statusCode(), 200);
        QVERIFY(QJsonDocument::fromJson(next.value()).object().contains("token"));
        // Both sign-ins are recorded on the endpoint, the faulty one included, and each only once.
        QCOMPARE(backend.requests(Endpoint::Login).size(), 2);
    }

    void faultsCountAndStayPerEndpoint()
    {
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);
        // Donations fail twice and then answer normally; a count of -1 keeps Links failing until
        // faults are cleared.
        backend.fail(Endpoint::Donations, Fault::withStatus(503), 2);
        backend.fail(Endpoint::Links, Fault::withStatus(500), -1);

        // Calls to the two endpoints interleave to show that each endpoint's faults are used up
        // only by its own requests: links 500, then donations 503, 503 and 200, then links still
        // 500.
        QCOMPARE(client.send(client.get("/settings/links?type=quenby_macos_en")).statusCode(), 500);
        QCOMPARE(client.send(client.get("/settings/donations")).statusCode(), 503);
        QCOMPARE(client.send(client.get("/settings/donations")).statusCode(), 503);
        QCOMPARE(client.send(client.get("/settings/donations")).statusCode(), 200);
        QCOMPARE(client.send(client.get("/settings/links?type=quenby_macos_en")).statusCode(), 500);
        backend.clearFaults();
        // clearFaults() removes the unlimited fault, so links answer 200 again.
        QCOMPARE(client.send(client.get("/settings/links?type=quenby_macos_en")).statusCode(), 200);
    }

    void updateDonationsAndLinks()
    {
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);

        // Any key is answered; the built-in entry names the build this tree makes.
        const QJsonArray update =
            client.json(client.get("/settings/get?key=app.pellarin.Pellarin")).toArray();
        // One entry by default, with a string value, for any key.
        QCOMPARE(update.size(), 1);
        QVERIFY(update.first().toObject().value("value").isString());
        // These entries replace the default and come back for any key, in the given order, with
        // '120' first.
        backend.setUpdateEntries(
            QJsonArray{QJsonObject{{"value", "120"}, {"descr", "New"}}, QJsonObject{{"value", "5"}}});
        QCOMPARE(client.json(client.get("/settings/get?key=x")).toArray().size(), 2);
        QCOMPARE(client.json(client.get("/settings/get?key=x")).toArray().first().toObject().value("value"),
                 QJsonValue("120"));

        const QJsonArray donations = client.json(client.get("/settings/donations")).toArray();
        QVERIFY(!donations.isEmpty());
        for (const QJsonValue &donation : donations) {
            for (const char *key : {"link", "name", "imagename"})
                QVERIFY2(donation.toObject().value(key).isString(), key);
            // Links into the backend name its real address, and its icons are pictures.
            QVERIFY(donation.toObject().value("link").toString().startsWith(backend.baseUrl().toString()));
            // Each icon a donation names is served under /icons/ as a PNG.
            const HttpResponse<QByteArray> icon =
                client.send(client.get("/icons/" + donation.toObject().value("imagename").toString()));
            QCOMPARE(icon.reply()->mimeType(), QByteArray("image/png"));
        }
        // An empty donation list is answered with an empty JSON array, not an error.
        backend.setDonations({});
        QCOMPARE(client.json(client.get("/settings/donations")), QJsonValue(QJsonArray()));

        const QJsonArray links = client.json(client.get("/settings/links?type=quenby_macos_de")).toArray();
        QVERIFY(!links.isEmpty());
        QVERIFY(links.first().toObject().value("name").isString());
        // The first link's text must not contain a literal {self}.
        QVERIFY(!links.first().toObject().value("link").toString().contains("{self}"));
    }
};

QTEST_GUILESS_MAIN(LocalBackendAccountTest)
#include "tst_localbackend_account.moc"
