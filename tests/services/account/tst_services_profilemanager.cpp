#include "data/net/httpsession.h"
#include "platform/keychain/keychain.h"
#include "services/account/profilemanager.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using TestSupport::FakeResponse;
using TestSupport::RecordedRequest;
using State = ProfileManager::State;
using StateKind = ProfileManager::StateKind;

namespace {

const QString loginPath = QStringLiteral("/users/login");
const QString signupPath = QStringLiteral("/users/signup");
const QString mePath = QStringLiteral("/users/me");
const QString updatePath = QStringLiteral("/settings/get");

QByteArray accountBody(const QString &token, const QString &username)
{
    return QJsonDocument(QJsonObject{{"token", token}, {"user", QJsonObject{{"username", username}}}})
        .toJson(QJsonDocument::Compact);
}

QByteArray basic(const QString &credentials)
{
    return "Basic " + credentials.toUtf8().toBase64();
}

} // namespace

class ProfileManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signInSendsLowerCasedCredentialsAndKeepsTypedName();
    void signInFailureShowsReasonOrTransportError_data();
    void signInFailureShowsReasonOrTransportError();
    void emptyUserNameOrPasswordSendsNothing_data();
    void emptyUserNameOrPasswordSendsNothing();
    void signUpSendsLowerCasedNameAndStoresTypedName();
    void signUpFailureIsSignUpError();
    void storedCredentialsSignInAtStart();
    void tokenIsPublishedOnEveryAssignment();

    void reloginWhileSignedOutSendsNothing();
    void reloginWithRejectedToken_data();
    void reloginWithRejectedToken();
    void reloginWithGoodTokenChangesNothing();

    void logoutForgetsTheAccount();
    void signInReplyAfterLogoutIsDropped_data();
    void signInReplyAfterLogoutIsDropped();

    void updateCheck_data();
    void updateCheck();
    void updateCheckSendsTheIdentifierOnce();

private:
    std::unique_ptr<ProfileManager> makeManager(qint64 buildNumber = 100);
    // The requests for `method` and `path` that this test function sent.
    QList<RecordedRequest> sent(const QByteArray &method, const QString &path) const;
    void signIn(ProfileManager &manager, const QString &token);

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::FakeHttpServer m_backend;
    std::unique_ptr<HTTPSession> m_session;
    MemoryKeychain m_keychain;
    qsizetype m_requestsBefore = 0;
};

void ProfileManagerTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_backend.listen());
    m_session = std::make_unique<HTTPSession>(HTTPSession::Configuration{m_backend.baseUrl()});
}

void ProfileManagerTest::init()
{
    m_keychain = MemoryKeychain();
    m_requestsBefore = m_backend.requests().size();
    m_backend.on("GET", updatePath, FakeResponse::json("[]"));
}

void ProfileManagerTest::cleanup()
{
    QVERIFY2(m_backend.unexpectedRequests().isEmpty(), qPrintable(m_backend.unexpectedRequests().join(", ")));
    m_backend.clearRoutes();
}

std::unique_ptr<ProfileManager> ProfileManagerTest::makeManager(qint64 buildNumber)
{
    ProfileManager::Dependencies dependencies;
    dependencies.session = m_session.get();
    dependencies.keychain = &m_keychain;
    dependencies.backendBaseUrl = m_backend.baseUrl();
    dependencies.buildNumber = buildNumber;
    return std::make_unique<ProfileManager>(dependencies);
}

QList<RecordedRequest> ProfileManagerTest::sent(const QByteArray &method, const QString &path) const
{
    QList<RecordedRequest> found;
    const QList<RecordedRequest> &all = m_backend.requests();
    for (qsizetype index = m_requestsBefore; index < all.size(); ++index) {
        if (all.at(index).method == method && all.at(index).path == path)
            found.append(all.at(index));
    }
    return found;
}

void ProfileManagerTest::signIn(ProfileManager &manager, const QString &token)
{
    m_backend.on("POST", loginPath, FakeResponse::json(accountBody(token, "anna")));
    manager.login("anna", "secret");
    QTRY_COMPARE(manager.stateKind(), StateKind::complete);
}

void ProfileManagerTest::signInSendsLowerCasedCredentialsAndKeepsTypedName()
{
    auto manager = makeManager();
    m_backend.on("POST", loginPath, FakeResponse::json(accountBody("tok-1", "anna.server")));
    QStringList order;
    connect(manager.get(), &ProfileManager::usernameChanged, this, [&] { order << "username"; });
    connect(manager.get(), &ProfileManager::tokenChanged, this, [&] { order << "token"; });
    connect(manager.get(), &ProfileManager::stateChanged, this, [&] { order << "state"; });

    manager->login("Anna.ÄÖ", "Pa:ss wörd");
    QCOMPARE(manager->stateKind(), StateKind::wait);
    QTRY_COMPARE(manager->stateKind(), StateKind::complete);

    const auto requests = sent("POST", loginPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().header("Authorization"), basic("anna.äö:Pa:ss wörd"));
    QCOMPARE(manager->token(), QStringLiteral("tok-1"));
    QCOMPARE(manager->username(), QStringLiteral("anna.server"));
    QCOMPARE(m_keychain.read(ProfileManager::usernameKey), std::optional<QString>("Anna.ÄÖ"));
    QCOMPARE(m_keychain.read(ProfileManager::passwordKey), std::optional<QString>("Pa:ss wörd"));
    QCOMPARE(order, QStringList({"state", "username", "token", "state"}));
}

void ProfileManagerTest::signInFailureShowsReasonOrTransportError_data()
{
    QTest::addColumn<FakeResponse>("reply");
    QTest::addColumn<QString>(
        "expectedText"); // empty: the HTTP client's description, not checked word for word

    QTest::newRow("401 with a reason")
        << FakeResponse::json(R"({"reason":"user_not_found"})", 401) << "user_not_found";
    QTest::newRow("reason on a 500") << FakeResponse::json(R"({"reason":"Server busy"})", 500)
                                     << "Server busy";
    QTest::newRow("no reply at all") << FakeResponse::closeAbruptly() << QString();
    QTest::newRow("html error page") << FakeResponse::text("<html>bad gateway</html>", 502) << QString();
    QTest::newRow("success without token") << FakeResponse::json(R"({"user":{"username":"a"}})") << QString();
}

void ProfileManagerTest::signInFailureShowsReasonOrTransportError()
{
    QFETCH(FakeResponse, reply);
    QFETCH(QString, expectedText);

    auto manager = makeManager();
    signIn(*manager, "old-token");
    m_backend.on("POST", loginPath, reply);
    manager->login("other", "pw");
    QTRY_COMPARE(manager->stateKind(), StateKind::errorLogin);

    if (!expectedText.isEmpty())
        QCOMPARE(manager->stateMessage(), expectedText);
    else
        QVERIFY(!manager->stateMessage().isEmpty());
    QCOMPARE(manager->token(), QStringLiteral("old-token"));
    QCOMPARE(manager->username(), QStringLiteral("anna"));
    QCOMPARE(m_keychain.read(ProfileManager::usernameKey), std::optional<QString>("anna"));
    QCOMPARE(m_keychain.read(ProfileManager::passwordKey), std::optional<QString>("secret"));
}

void ProfileManagerTest::emptyUserNameOrPasswordSendsNothing_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::newRow("no password") << "anna"
                                 << "";
    QTest::newRow("no user name") << ""
                                  << "secret";
}

void ProfileManagerTest::emptyUserNameOrPasswordSendsNothing()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    auto manager = makeManager();
    QSignalSpy stateSpy(manager.get(), &ProfileManager::stateChanged);

    manager->login(username, password);
    manager->signup(username, password);
    QTest::qWait(50);

    QCOMPARE(stateSpy.size(), 0);
    QCOMPARE(manager->stateKind(), StateKind::noLogin);
    QCOMPARE(sent("POST", loginPath).size() + sent("POST", signupPath).size(), 0);
}

void ProfileManagerTest::signUpSendsLowerCasedNameAndStoresTypedName()
{
    auto manager = makeManager();
    m_backend.on("POST", signupPath, FakeResponse::json(accountBody("tok-new", "new.user")));
    QStringList order;
    connect(manager.get(), &ProfileManager::usernameChanged, this, [&] { order << "username"; });
    connect(manager.get(), &ProfileManager::tokenChanged, this, [&] { order << "token"; });

    manager->signup("New.User", "p4ss");
    QCOMPARE(manager->stateKind(), StateKind::wait);
    QTRY_COMPARE(manager->stateKind(), StateKind::complete);

    const auto requests = sent("POST", signupPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(requests.first().header("Authorization"), QByteArray());
    QCOMPARE(QJsonDocument::fromJson(requests.first().body).object(),
             QJsonObject({{"username", "new.user"}, {"password", "p4ss"}}));
    QCOMPARE(order, QStringList({"token", "username"}));
    QCOMPARE(m_keychain.read(ProfileManager::usernameKey), std::optional<QString>("New.User"));
    QCOMPARE(m_keychain.read(ProfileManager::passwordKey), std::optional<QString>("p4ss"));
}

void ProfileManagerTest::signUpFailureIsSignUpError()
{
    auto manager = makeManager();
    m_backend.on("POST", signupPath, FakeResponse::json(R"({"reason":"username_taken"})", 409));
    manager->signup("anna", "pw");
    QTRY_COMPARE(manager->state(), State::errorSignup("username_taken"));
    QCOMPARE(m_keychain.read(ProfileManager::usernameKey), std::nullopt);
    QCOMPARE(manager->token(), QString());
}

void ProfileManagerTest::storedCredentialsSignInAtStart()
{
    m_keychain.write(ProfileManager::usernameKey, "Stored");
    m_keychain.write(ProfileManager::passwordKey, "pw");
    m_backend.on("POST", loginPath, FakeResponse::json(accountBody("tok-start", "stored")));

    auto manager = makeManager();
    QCOMPARE(manager->stateKind(), StateKind::wait);
    QTRY_COMPARE(manager->stateKind(), StateKind::complete);
    QCOMPARE(sent("POST", loginPath).first().header("Authorization"), basic("stored:pw"));
    QCOMPARE(manager->token(), QStringLiteral("tok-start"));

    // Only the user name without a password: nothing is sent.
    m_keychain.remove(ProfileManager::passwordKey);
    auto second = makeManager();
    QCOMPARE(second->stateKind(), StateKind::noLogin);
    QTest::qWait(50);
    QCOMPARE(sent("POST", loginPath).size(), 1);
}

void ProfileManagerTest::tokenIsPublishedOnEveryAssignment()
{
    auto manager = makeManager();
    QSignalSpy tokens(manager.get(), &ProfileManager::tokenChanged);
    signIn(*manager, "same");
    signIn(*manager, "same");
    manager->logout();
    manager->logout();
    QCOMPARE(tokens.size(), 4);
    QCOMPARE(tokens.at(0).at(0).toString(), QStringLiteral("same"));
    QCOMPARE(tokens.at(1).at(0).toString(), QStringLiteral("same"));
    QCOMPARE(tokens.at(3).at(0).toString(), QString());
}

void ProfileManagerTest::reloginWhileSignedOutSendsNothing()
{
    auto manager = makeManager();
    QTRY_COMPARE(manager->updateStateKind(), UpdateState::Kind::noUpdate);
    const qsizetype before = m_backend.requests().size();
    manager->relogin();
    QTest::qWait(50);
    QCOMPARE(m_backend.requests().size(), before);
}

void ProfileManagerTest::reloginWithRejectedToken_data()
{
    QTest::addColumn<bool>("credentialsStored");
    QTest::addColumn<FakeResponse>("meReply");
    QTest::newRow("401, credentials stored") << true << FakeResponse::json(R"({"reason":"expired"})", 401);
    QTest::newRow("html reply, credentials stored") << true << FakeResponse::text("<html/>");
    QTest::newRow("401, no credentials") << false << FakeResponse::json(R"({"reason":"expired"})", 401);
}

void ProfileManagerTest::reloginWithRejectedToken()
{
    QFETCH(bool, credentialsStored);
    QFETCH(FakeResponse, meReply);

    auto manager = makeManager();
    signIn(*manager, "stale");
    if (!credentialsStored) {
        m_keychain.remove(ProfileManager::usernameKey);
        m_keychain.remove(ProfileManager::passwordKey);
    }
    m_backend.on("GET", mePath, meReply);
    m_backend.on("POST", loginPath, FakeResponse::json(accountBody("fresh", "anna")));
    QSignalSpy stateSpy(manager.get(), &ProfileManager::stateChanged);

    manager->relogin();
    QTRY_COMPARE(sent("GET", mePath).size(), 1);
    const RecordedRequest me = sent("GET", mePath).first();
    QCOMPARE(me.header("Authorization"), QByteArray("Bearer stale"));
    QCOMPARE(me.header("Accept"), QByteArray("application/json"));

    if (credentialsStored) {
        QTRY_COMPARE(manager->token(), QStringLiteral("fresh"));
        QCOMPARE(sent("POST", loginPath).size(), 2);
        QCOMPARE(sent("POST", loginPath).last().header("Authorization"), basic("anna:secret"));
        QCOMPARE(stateSpy.size(), 1); // straight to complete, no wait in between
        QCOMPARE(manager->stateKind(), StateKind::complete);
    } else {
        QTest::qWait(100);
        QCOMPARE(sent("POST", loginPath).size(), 1);
        QCOMPARE(manager->token(), QStringLiteral("stale"));
        QCOMPARE(stateSpy.size(), 0);
    }
}

void ProfileManagerTest::reloginWithGoodTokenChangesNothing()
{
    auto manager = makeManager();
    signIn(*manager, "good");
    m_backend.on("GET", mePath, FakeResponse::json(R"({"username":"someone.else"})"));
    QSignalSpy tokens(manager.get(), &ProfileManager::tokenChanged);
    manager->relogin();
    QTRY_COMPARE(sent("GET", mePath).size(), 1);
    QTest::qWait(50);
    QCOMPARE(tokens.size(), 0);
    QCOMPARE(manager->username(), QStringLiteral("anna"));
    QCOMPARE(sent("POST", loginPath).size(), 1);
}

void ProfileManagerTest::logoutForgetsTheAccount()
{
    auto manager = makeManager();
    signIn(*manager, "tok");
    manager->logout();
    QCOMPARE(manager->state(), State{});
    QCOMPARE(manager->token(), QString());
    QCOMPARE(manager->username(), QString());
    QVERIFY(m_keychain.keys().isEmpty());

    auto next = makeManager();
    QTest::qWait(50);
    QCOMPARE(next->stateKind(), StateKind::noLogin);
    QCOMPARE(sent("POST", loginPath).size(), 1);
}

void ProfileManagerTest::signInReplyAfterLogoutIsDropped_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("sign-in") << false;
    QTest::newRow("silent sign-in") << true;
}

void ProfileManagerTest::signInReplyAfterLogoutIsDropped()
{
    QFETCH(bool, silent);
    auto manager = makeManager();
    if (silent) {
        signIn(*manager, "stale");
        m_backend.on("GET", mePath, FakeResponse::empty(401));
    }
    m_backend.on("POST", loginPath,
                 FakeResponse::json(accountBody("late", "anna")).withDelay(std::chrono::milliseconds(300)));
    const qsizetype sentBefore = sent("POST", loginPath).size();
    if (silent)
        manager->relogin();
    else
        manager->login("anna", "secret");
    QTRY_COMPARE(sent("POST", loginPath).size(), sentBefore + 1);
    manager->logout();

    QSignalSpy tokens(manager.get(), &ProfileManager::tokenChanged);
    QTest::qWait(600);
    QCOMPARE(tokens.size(), 0);
    QCOMPARE(manager->stateKind(), StateKind::noLogin);
    QVERIFY(m_keychain.keys().isEmpty());
}

void ProfileManagerTest::updateCheck_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("build");
    QTest::addColumn<UpdateState>("expected");

    const auto need = [](const char *text) { return UpdateState::needUpdate(QString::fromUtf8(text)); };
    const QByteArray described = R"([{"value":"120","descr":"New things"}])";
    QTest::newRow("older build") << described << 200 << qint64(119) << need("New things");
    QTest::newRow("same build") << described << 200 << qint64(120) << UpdateState::noUpdate();
    QTest::newRow("newer build") << described << 200 << qint64(121) << UpdateState::noUpdate();
    QTest::newRow("no descr") << QByteArray(R"([{"value":"120"}])") << 200 << qint64(100)
                              << UpdateState::needUpdate(std::nullopt);
    QTest::newRow("null descr") << QByteArray(R"([{"value":"120","descr":null}])") << 200 << qint64(100)
                                << UpdateState::needUpdate(std::nullopt);
    QTest::newRow("plus sign") << QByteArray(R"([{"value":"+120"}])") << 200 << qint64(119)
                               << UpdateState::needUpdate(std::nullopt);
    QTest::newRow("dotted value") << QByteArray(R"([{"value":"1.2.0"}])") << 200 << qint64(0)
                                  << UpdateState::noUpdate();
    QTest::newRow("leading space") << QByteArray(R"([{"value":" 120"}])") << 200 << qint64(0)
                                   << UpdateState::noUpdate();
    QTest::newRow("empty value") << QByteArray(R"([{"value":""}])") << 200 << qint64(0)
                                 << UpdateState::noUpdate();
    QTest::newRow("first element only")
        << QByteArray(R"([{"value":"5"},{"value":"500"}])") << 200 << qint64(100) << UpdateState::noUpdate();
    QTest::newRow("build 0") << QByteArray(R"([{"value":"1"}])") << 200 << qint64(0)
                             << UpdateState::needUpdate(std::nullopt);
    QTest::newRow("empty array") << QByteArray("[]") << 200 << qint64(0) << UpdateState::noUpdate();
    QTest::newRow("object") << QByteArray(R"({"value":"120"})") << 200 << qint64(0)
                            << UpdateState::noUpdate();
    QTest::newRow("no value") << QByteArray(R"([{"descr":"x"}])") << 200 << qint64(0)
                              << UpdateState::noUpdate();
    QTest::newRow("number value") << QByteArray(R"([{"value":120}])") << 200 << qint64(0)
                                  << UpdateState::noUpdate();
    QTest::newRow("number descr") << QByteArray(R"([{"value":"120","descr":5}])") << 200 << qint64(0)
                                  << UpdateState::noUpdate();
    QTest::newRow("server error") << described << 500 << qint64(0) << UpdateState::noUpdate();
}

void ProfileManagerTest::updateCheck()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(qint64, build);
    QFETCH(UpdateState, expected);

    m_backend.on("GET", updatePath,
                 FakeResponse::json(body, status).withDelay(std::chrono::milliseconds(50)));
    auto manager = makeManager(build);
    QCOMPARE(manager->updateState(), UpdateState::wait());
    QSignalSpy spy(manager.get(), &ProfileManager::updateStateChanged);
    QVERIFY(spy.wait(5000));
    QCOMPARE(manager->updateState(), expected);
    QCOMPARE(spy.size(), 1);
}

void ProfileManagerTest::updateCheckSendsTheIdentifierOnce()
{
    const qsizetype before = sent("GET", updatePath).size();
    auto manager = makeManager();
    QTRY_COMPARE(manager->updateStateKind(), UpdateState::Kind::noUpdate);
    manager->relogin();
    QTest::qWait(50);
    const auto requests = sent("GET", updatePath);
    QCOMPARE(requests.size(), before + 1);
    QCOMPARE(requests.last().query, QStringLiteral("key=app.pellarin.Pellarin"));
}

QTEST_GUILESS_MAIN(ProfileManagerTest)
#include "tst_services_profilemanager.moc"
