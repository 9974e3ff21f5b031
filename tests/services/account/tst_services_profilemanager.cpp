/*
 * Drives ProfileManager against a LocalBackend listening locally, through a real HTTPSession and
 * an in-memory keychain, and checks three things: the requests it sends, the states and signals it
 * goes through, and what it leaves in the keychain. init builds a fresh backend, session and
 * keychain for each test function. The backend keeps request bodies and knows the user "anna" with
 * the password "secret". cleanup checks that no request reached a path the backend does not know.
 * makeManager wires the shared session, keychain and backend URL into a new manager, and tests
 * script faults per endpoint and count requests with sent. Each new manager sends one update check
 * of its own, which several tests wait for as a sign that the event loop has run.
 */
#include "data/net/httpsession.h"
#include "data/settings/userdefaultsstore.h"
#include "localbackend/localbackend.h"
#include "platform/keychain/keychain.h"
#include "services/account/profilemanager.h"
#include "tests/services/lockablekeychain.h"
#include "tests/support/testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using localbackend::Endpoint;
using localbackend::Fault;
using localbackend::LocalBackend;
using State = ProfileManager::State;
using StateKind = ProfileManager::StateKind;

namespace {

// Builds the Authorization value the backend should have recorded: for "anna:secret" the text is
// UTF-8 encoded, then base64 encoded, then prefixed with "Basic ".
QByteArray basic(const QString &credentials)
{
    return "Basic " + credentials.toUtf8().toBase64();
}

} // namespace

// QTest runs init before and cleanup after each private slot. Each *_data slot supplies the rows
// for the slot of the same name, which runs once per row.
class ProfileManagerTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, so the IsolatedHome in m_home lasts for the whole run rather than being rebuilt
    // per test.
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
    void signOutThatTheKeychainRefuses_data();
    void signOutThatTheKeychainRefuses();

    void updateCheck_data();
    void updateCheck();
    void updateCheckSendsTheIdentifierOnce();

private:
    // The build number defaults to 100. Only the update-check rows pass another value, since the
    // manager compares it with the backend's update list.
    std::unique_ptr<ProfileManager> makeManager(qint64 buildNumber = 100);
    // Signs in as "anna" with the password "secret".
    void signIn(ProfileManager &manager);
    // Counts the requests the backend recorded for one endpoint since the current test's init,
    // because each test gets a new backend.
    qsizetype sent(Endpoint endpoint) const { return m_backend->requests(endpoint).size(); }

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<HTTPSession> m_session;
    // Managers get a pointer to this member, so it outlives every manager that tests create
    // locally.
    MemoryKeychain m_keychain;
};

void ProfileManagerTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
}

void ProfileManagerTest::init()
{
    // Assigning a fresh keychain drops items left by the previous test; stored credentials would
    // otherwise make every new manager sign in at start.
    m_keychain = MemoryKeychain();
    m_backend = std::make_unique<LocalBackend>();
    // Bodies are kept so signUpSendsLowerCasedNameAndStoresTypedName can parse the JSON that
    // signup sent.
    m_backend->setKeepsRequestBodies(true);
    QVERIFY(m_backend->listen());
    m_backend->addUser("anna", "secret");
    // The session needs the backend's base URL, which is only known once listen has succeeded.
    m_session = std::make_unique<HTTPSession>(HTTPSession::Configuration{m_backend->baseUrl()});
}

void ProfileManagerTest::cleanup()
{
    // Runs after every test, so any test that makes the manager call a path the backend does not
    // know fails here. The session is reset before the backend it talks to.
    QCOMPARE(sent(Endpoint::Unknown), 0);
    m_session.reset();
    m_backend.reset();
}

std::unique_ptr<ProfileManager> ProfileManagerTest::makeManager(qint64 buildNumber)
{
    ProfileManager::Dependencies dependencies;
    dependencies.session = m_session.get();
    dependencies.keychain = &m_keychain;
    dependencies.backendBaseUrl = m_backend->baseUrl();
    dependencies.buildNumber = buildNumber;
    return std::make_unique<ProfileManager>(dependencies);
}

void ProfileManagerTest::signIn(ProfileManager &manager)
{
    manager.login("anna", "secret");
    // login answers asynchronously; QTRY_COMPARE keeps the event loop running until the state is
    // complete or the timeout ends.
    QTRY_COMPARE(manager.stateKind(), StateKind::complete);
}

void ProfileManagerTest::signInSendsLowerCasedCredentialsAndKeepsTypedName()
{
    // A dotted, non-ASCII name and a password holding a colon and a space check that neither is
    // altered or escaped in the Basic header.
    QVERIFY(m_backend->addUser("anna.äö", "Pa:ss wörd"));
    auto manager = makeManager();
    QStringList order;
    connect(manager.get(), &ProfileManager::usernameChanged, this, [&] { order << "username"; });
    connect(manager.get(), &ProfileManager::tokenChanged, this, [&] { order << "token"; });
    connect(manager.get(), &ProfileManager::stateChanged, this, [&] { order << "state"; });

    manager->login("Anna.ÄÖ", "Pa:ss wörd");
    // The switch to wait happens inside login itself, before any reply.
    QCOMPARE(manager->stateKind(), StateKind::wait);
    QTRY_COMPARE(manager->stateKind(), StateKind::complete);

    const auto requests = m_backend->requests(Endpoint::Login);
    QCOMPARE(requests.size(), 1);
    // Only the name is lower-cased: "Anna.ÄÖ" goes out as "anna.äö", while the password goes out
    // as typed.
    QCOMPARE(requests.first().header("Authorization"), basic("anna.äö:Pa:ss wörd"));
    QCOMPARE(m_backend->userForToken(manager->token()), QStringLiteral("anna.äö"));
    QCOMPARE(manager->username(), QStringLiteral("anna.äö"));
    // The keychain keeps the name as typed, while username() holds the lower-cased form.
    QCOMPARE(m_keychain.read(ProfileManager::usernameKey), std::optional<QString>("Anna.ÄÖ"));
    QCOMPARE(m_keychain.read(ProfileManager::passwordKey), std::optional<QString>("Pa:ss wörd"));
    // For sign-in, the state goes to wait first, then username and token change, and the state
    // then goes to complete.
    QCOMPARE(order, QStringList({"state", "username", "token", "state"}));
}

void ProfileManagerTest::signInFailureShowsReasonOrTransportError_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>(
        "expectedText"); // empty: the HTTP client's description, not checked word for word

    // A zero delay lets the backend answer normally, so the wrong password gets the backend's own
    // wrongCredentials text.
    const Fault none = Fault::delayed(std::chrono::milliseconds(0));
    QTest::newRow("wrong password") << none << "wrong" << LocalBackend::wrongCredentials;
    QTest::newRow("401 with a reason key") << Fault::unauthorized("user_not_found") << "secret"
                                           << "user_not_found";
    QTest::newRow("reason on a 500") << Fault::withStatus(500, "Server busy") << "secret"
                                     << "Server busy";
    // Rows with an empty expected text only require some non-empty message, because the wording
    // comes from the HTTP client.
    QTest::newRow("connection drops") << Fault::closeConnection() << "secret" << QString();
    QTest::newRow("html error page") << Fault::reply(502, "<html>bad gateway</html>") << "secret"
                                     << QString();
    // A 200 reply without a token must also end in errorLogin.
    QTest::newRow("success without token")
        << Fault::reply(200, R"({"user":{"username":"anna"}})") << "secret" << QString();
}

void ProfileManagerTest::signInFailureShowsReasonOrTransportError()
{
    QFETCH(Fault, fault);
    QFETCH(QString, password);
    QFETCH(QString, expectedText);

    auto manager = makeManager();
    // Signing in first shows that a failed login leaves the earlier account alone: its token,
    // username and stored credentials all survive.
    signIn(*manager);
    const QString token = manager->token();
    m_backend->fail(Endpoint::Login, fault);
    // "Other" is never written to the keychain, as the checks on the stored name show.
    manager->login("Other", password);
    QTRY_COMPARE(manager->stateKind(), StateKind::errorLogin);

    if (!expectedText.isEmpty())
        QCOMPARE(manager->stateMessage(), expectedText);
    else
        QVERIFY(!manager->stateMessage().isEmpty());
    QCOMPARE(manager->token(), token);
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
    // Waiting for the manager's own update check gives the event loop time to send anything else
    // the two calls might have queued.
    QTRY_COMPARE(sent(Endpoint::UpdateCheck), 1);

    // With an empty field, neither call changes the state, not even briefly to wait.
    QCOMPARE(stateSpy.size(), 0);
    QCOMPARE(manager->stateKind(), StateKind::noLogin);
    QCOMPARE(sent(Endpoint::Login) + sent(Endpoint::Signup), 0);
}

void ProfileManagerTest::signUpSendsLowerCasedNameAndStoresTypedName()
{
    auto manager = makeManager();
    QStringList order;
    connect(manager.get(), &ProfileManager::usernameChanged, this, [&] { order << "username"; });
    connect(manager.get(), &ProfileManager::tokenChanged, this, [&] { order << "token"; });

    manager->signup("New.User", "p4ss");
    QCOMPARE(manager->stateKind(), StateKind::wait);
    QTRY_COMPARE(manager->stateKind(), StateKind::complete);

    const auto requests = m_backend->requests(Endpoint::Signup);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().header("Content-Type"), QByteArray("application/json"));
    // Signup carries its credentials in a JSON body with no Authorization header, unlike login.
    QCOMPARE(requests.first().header("Authorization"), QByteArray());
    QCOMPARE(QJsonDocument::fromJson(requests.first().body).object(),
             QJsonObject({{"username", "new.user"}, {"password", "p4ss"}}));
    QVERIFY(m_backend->users().contains("new.user"));
    QCOMPARE(m_backend->userForToken(manager->token()), QStringLiteral("new.user"));
    QCOMPARE(manager->username(), QStringLiteral("new.user"));
    // Signup publishes the token before the username, the reverse of login's order.
    QCOMPARE(order, QStringList({"token", "username"}));
    QCOMPARE(m_keychain.read(ProfileManager::usernameKey), std::optional<QString>("New.User"));
    QCOMPARE(m_keychain.read(ProfileManager::passwordKey), std::optional<QString>("p4ss"));
}

void ProfileManagerTest::signUpFailureIsSignUpError()
{
    auto manager = makeManager();
    manager->signup("ANNA", "pw");
    // The expected state is built field by field: an errorSignup with the backend's usernameTaken
    // text, an UnacceptableStatus failure with status 409, and the same reason. "ANNA" is
    // lower-cased to the existing "anna", hence the conflict.
    State refused = State::errorSignup(LocalBackend::usernameTaken);
    refused.failure = HttpError(HttpError::Kind::UnacceptableStatus, QString(), 409);
    refused.reason = LocalBackend::usernameTaken;
    QTRY_COMPARE(manager->state(), refused);
    // A refused signup stores nothing and leaves no token.
    QCOMPARE(m_keychain.read(ProfileManager::usernameKey), std::nullopt);
    QCOMPARE(manager->token(), QString());
}

void ProfileManagerTest::storedCredentialsSignInAtStart()
{
    m_keychain.write(ProfileManager::usernameKey, "Anna");
    m_keychain.write(ProfileManager::passwordKey, "secret");

    auto manager = makeManager();
    // With both items stored, a new manager starts in wait and signs in on its own.
    QCOMPARE(manager->stateKind(), StateKind::wait);
    QTRY_COMPARE(manager->stateKind(), StateKind::complete);
    // The stored name "Anna" is sent lower-cased.
    QCOMPARE(m_backend->requests(Endpoint::Login).first().header("Authorization"), basic("anna:secret"));
    QCOMPARE(m_backend->userForToken(manager->token()), QStringLiteral("anna"));
    // The tests' keychain keeps everything in memory: the screens can tell that it ends with the program.
    QVERIFY(manager->credentialsSessionOnly());

    // Only the user name without a password: nothing is sent.
    m_keychain.remove(ProfileManager::passwordKey);
    // The second manager finds a name but no password, so it stays signed out. The login count
    // stays at the first manager's single request.
    auto second = makeManager();
    QCOMPARE(second->stateKind(), StateKind::noLogin);
    // The second update check shows the second manager has run, so a login it might have sent
    // would already be counted.
    QTRY_COMPARE(sent(Endpoint::UpdateCheck), 2);
    QCOMPARE(sent(Endpoint::Login), 1);
}

void ProfileManagerTest::tokenIsPublishedOnEveryAssignment()
{
    auto manager = makeManager();
    QSignalSpy tokens(manager.get(), &ProfileManager::tokenChanged);
    const QByteArray sameReply = R"({"token":"same","user":{"username":"anna"}})";
    // Both sign-ins get a reply with the same token, so the test shows tokenChanged fires even
    // when the value does not change.
    m_backend->fail(Endpoint::Login, Fault::reply(200, sameReply), 2);
    signIn(*manager);
    signIn(*manager);
    manager->logout();
    manager->logout();
    // Four signals: one per sign-in and one per logout, each logout publishing an empty token.
    QCOMPARE(tokens.size(), 4);
    QCOMPARE(tokens.at(0).at(0).toString(), QStringLiteral("same"));
    QCOMPARE(tokens.at(1).at(0).toString(), QStringLiteral("same"));
    QCOMPARE(tokens.at(3).at(0).toString(), QString());
}

void ProfileManagerTest::reloginWhileSignedOutSendsNothing()
{
    auto manager = makeManager();
    // Waiting for the update check to finish makes it the only request counted before relogin.
    QTRY_COMPARE(manager->updateStateKind(), UpdateState::Kind::noUpdate);
    manager->relogin();
    QTest::qWait(50);
    // With no token, relogin sends nothing, not even a profile request.
    QCOMPARE(m_backend->requests().size(), 1); // the update check alone
}

void ProfileManagerTest::reloginWithRejectedToken_data()
{
    QTest::addColumn<bool>("credentialsStored");
    QTest::addColumn<bool>("htmlReply");
    QTest::newRow("revoked token, credentials stored") << true << false;
    QTest::newRow("html profile reply, credentials stored") << true << true;
    QTest::newRow("revoked token, no credentials") << false << false;
}

void ProfileManagerTest::reloginWithRejectedToken()
{
    QFETCH(bool, credentialsStored);
    QFETCH(bool, htmlReply);

    auto manager = makeManager();
    signIn(*manager);
    const QString staleToken = manager->token();
    if (!credentialsStored) {
        m_keychain.remove(ProfileManager::usernameKey);
        m_keychain.remove(ProfileManager::passwordKey);
    }
    // The token is rejected in one of two ways: the profile endpoint answers 200 with HTML, or the
    // backend revokes every token it gave anna.
    if (htmlReply)
        m_backend->fail(Endpoint::Me, Fault::reply(200, "<html>maintenance</html>"));
    else
        m_backend->revokeTokens("anna");
    QSignalSpy stateSpy(manager.get(), &ProfileManager::stateChanged);

    // relogin checks the current token by asking the profile endpoint with it as a Bearer token.
    manager->relogin();
    QTRY_COMPARE(sent(Endpoint::Me), 1);
    const auto me = m_backend->requests(Endpoint::Me).first();
    QCOMPARE(me.header("Authorization"), "Bearer " + staleToken.toUtf8());
    QCOMPARE(me.header("Accept"), QByteArray("application/json"));

    if (credentialsStored) {
        // With credentials stored, a rejected token triggers a second login from the keychain.
        // That login yields a new token without passing through wait, so stateChanged fires once.
        QTRY_COMPARE(sent(Endpoint::Login), 2);
        QTRY_VERIFY(manager->token() != staleToken);
        QCOMPARE(m_backend->userForToken(manager->token()), QStringLiteral("anna"));
        QCOMPARE(m_backend->requests(Endpoint::Login).last().header("Authorization"), basic("anna:secret"));
        QCOMPARE(stateSpy.size(), 1); // straight to complete, no wait in between
        QCOMPARE(manager->stateKind(), StateKind::complete);
    } else {
        // Without stored credentials nothing else is sent, and the stale token and state stay as
        // they were.
        QTest::qWait(100);
        QCOMPARE(sent(Endpoint::Login), 1);
        QCOMPARE(manager->token(), staleToken);
        QCOMPARE(stateSpy.size(), 0);
    }
}

void ProfileManagerTest::reloginWithGoodTokenChangesNothing()
{
    auto manager = makeManager();
    signIn(*manager);
    // A 200 profile reply counts as a valid token even if it names another user: no new login, no
    // token signal, and the username stays "anna".
    m_backend->fail(Endpoint::Me, Fault::reply(200, R"({"username":"someone.else"})"));
    QSignalSpy tokens(manager.get(), &ProfileManager::tokenChanged);
    manager->relogin();
    QTRY_COMPARE(sent(Endpoint::Me), 1);
    QTest::qWait(50);
    QCOMPARE(tokens.size(), 0);
    QCOMPARE(manager->username(), QStringLiteral("anna"));
    QCOMPARE(sent(Endpoint::Login), 1);
}

void ProfileManagerTest::logoutForgetsTheAccount()
{
    auto manager = makeManager();
    signIn(*manager);
    manager->logout();
    // After logout the state equals a default-built State.
    QCOMPARE(manager->state(), State{});
    QCOMPARE(manager->token(), QString());
    QCOMPARE(manager->username(), QString());
    // Logout removes every keychain item, so the next manager built on it sends no login.
    QVERIFY(m_keychain.keys().isEmpty());

    auto next = makeManager();
    QTRY_COMPARE(sent(Endpoint::UpdateCheck), 2);
    QCOMPARE(next->stateKind(), StateKind::noLogin);
    QCOMPARE(sent(Endpoint::Login), 1);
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
        signIn(*manager);
        m_backend->revokeTokens("anna");
    }
    const qsizetype sentBefore = sent(Endpoint::Login);
    // The next login reply is held back for 300 ms, which leaves room to log out while it is in
    // flight.
    m_backend->fail(Endpoint::Login, Fault::delayed(std::chrono::milliseconds(300)));
    // In the silent row, relogin finds the token revoked and signs in again from the keychain, so
    // this delayed request comes from relogin instead of login.
    if (silent)
        manager->relogin();
    else
        manager->login("anna", "secret");
    // Waiting until the backend has the request ensures logout happens after it was sent and
    // before its reply arrives.
    QTRY_COMPARE(sent(Endpoint::Login), sentBefore + 1);
    manager->logout();

    // The spy starts after logout, so it sees only what the late reply causes. The 600 ms wait is
    // twice the delay.
    QSignalSpy tokens(manager.get(), &ProfileManager::tokenChanged);
    QTest::qWait(600);
    QCOMPARE(tokens.size(), 0);
    // The late reply is ignored: no token, state still noLogin, and nothing written back to the
    // keychain.
    QCOMPARE(manager->stateKind(), StateKind::noLogin);
    QVERIFY(m_keychain.keys().isEmpty());
}

void ProfileManagerTest::signOutThatTheKeychainRefuses_data()
{
    QTest::addColumn<LockableKeychain::Mode>("atSignOut");
    QTest::addColumn<LockableKeychain::Mode>("atNextStart");

    using Mode = LockableKeychain::Mode;
    QTest::newRow("locked, open again at the next start") << Mode::locked << Mode::open;
    QTest::newRow("locked through the next start") << Mode::locked << Mode::locked;
    QTest::newRow("reads but does not delete") << Mode::refusesRemoval << Mode::refusesRemoval;
}

// A keyring that keeps the items at sign-out: the listener is told, the items are never used to
// sign in again (not in this run, not at the next start), and they go as soon as the keyring lets them.
void ProfileManagerTest::signOutThatTheKeychainRefuses()
{
    using Mode = LockableKeychain::Mode;
    QFETCH(Mode, atSignOut);
    QFETCH(Mode, atNextStart);

    // Unlike makeManager, these managers also get a settings store in a temporary file and a
    // LockableKeychain whose mode each step sets.
    QTemporaryDir folder;
    UserDefaultsStore settings(folder.filePath(QStringLiteral("settings.json")));
    LockableKeychain keychain;
    ProfileManager::Dependencies dependencies;
    dependencies.session = m_session.get();
    dependencies.keychain = &keychain;
    dependencies.backendBaseUrl = m_backend->baseUrl();
    dependencies.settings = &settings;

    auto manager = std::make_unique<ProfileManager>(dependencies);
    // This keychain is not in memory only, unlike MemoryKeychain in
    // storedCredentialsSignInAtStart.
    QVERIFY(!manager->credentialsSessionOnly());
    signIn(*manager);
    // The mode changes only after sign-in, so the credentials were stored normally.
    keychain.mode = atSignOut;
    QSignalSpy problems(manager.get(), &ProfileManager::signOutProblemChanged);
    manager->logout();
    QCOMPARE(manager->stateKind(), StateKind::noLogin);
    QCOMPARE(manager->token(), QString());
    // Logout still clears the state and token, but reports the failed removal once through
    // signOutProblem.
    QCOMPARE(manager->signOutProblem(), QStringLiteral("keychain_remove_failed"));
    QCOMPARE(problems.size(), 1);
    QVERIFY(keychain.holds(ProfileManager::passwordKey));
    // Even with the password still held, this call sends no login, as the count of 1 below shows.
    manager->loginWithStoredCredentials();

    keychain.mode = atNextStart;
    auto next = std::make_unique<ProfileManager>(dependencies);
    QTRY_COMPARE(sent(Endpoint::UpdateCheck), 2);
    QTest::qWait(50);
    QCOMPARE(sent(Endpoint::Login), 1);
    QCOMPARE(next->stateKind(), StateKind::noLogin);
    // Only a keychain that is open again at the next start lets that start delete the leftovers
    // and clear the problem. Otherwise both the items and the problem remain.
    const bool removedAtStart = atNextStart == Mode::open;
    QCOMPARE(keychain.holds(ProfileManager::passwordKey), !removedAtStart);
    QCOMPARE(next->signOutProblem(), removedAtStart ? QString() : QStringLiteral("keychain_remove_failed"));

    // Signing in again replaces what stayed behind, and then the start signs in as before.
    keychain.mode = Mode::open;
    // A new sign-in with an open keychain clears the problem. The third manager then signs in at
    // start from the stored items: three logins in all.
    next->login("anna", "secret");
    QTRY_COMPARE(next->stateKind(), StateKind::complete);
    QCOMPARE(next->signOutProblem(), QString());
    auto third = std::make_unique<ProfileManager>(dependencies);
    QTRY_COMPARE(third->stateKind(), StateKind::complete);
    QCOMPARE(sent(Endpoint::Login), 3);
}

void ProfileManagerTest::updateCheck_data()
{
    QTest::addColumn<QByteArray>("reply"); // the backend's update list, or the body of a scripted reply
    QTest::addColumn<int>("status");       // 0: the backend's own answer from the list
    QTest::addColumn<qint64>("build");
    QTest::addColumn<UpdateState>("expected");

    // Shorthand for a needUpdate state that carries a description.
    const auto need = [](const char *text) { return UpdateState::needUpdate(QString::fromUtf8(text)); };
    const QByteArray described = R"([{"value":"120","descr":"New things"}])";
    // An update is needed only when the listed value is above the build: 120 against 119 needs
    // one, while 120 or 121 does not.
    QTest::newRow("older build") << described << 0 << qint64(119) << need("New things");
    QTest::newRow("same build") << described << 0 << qint64(120) << UpdateState::noUpdate();
    QTest::newRow("newer build") << described << 0 << qint64(121) << UpdateState::noUpdate();
    QTest::newRow("no descr") << QByteArray(R"([{"value":"120"}])") << 0 << qint64(100)
                              << UpdateState::needUpdate(std::nullopt);
    QTest::newRow("null descr") << QByteArray(R"([{"value":"120","descr":null}])") << 0 << qint64(100)
                                << UpdateState::needUpdate(std::nullopt);
    // "+120" is read as 120, which is above 119.
    QTest::newRow("plus sign") << QByteArray(R"([{"value":"+120"}])") << 0 << qint64(119)
                               << UpdateState::needUpdate(std::nullopt);
    // Values that are dotted, have a leading space, or are empty never trigger an update, even
    // with build 0.
    QTest::newRow("dotted value") << QByteArray(R"([{"value":"1.2.0"}])") << 0 << qint64(0)
                                  << UpdateState::noUpdate();
    QTest::newRow("leading space") << QByteArray(R"([{"value":" 120"}])") << 0 << qint64(0)
                                   << UpdateState::noUpdate();
    QTest::newRow("empty value") << QByteArray(R"([{"value":""}])") << 0 << qint64(0)
                                 << UpdateState::noUpdate();
    // Only the first entry counts: 5 is below 100, so the later 500 is ignored.
    QTest::newRow("first element only")
        << QByteArray(R"([{"value":"5"},{"value":"500"}])") << 0 << qint64(100) << UpdateState::noUpdate();
    QTest::newRow("build 0") << QByteArray(R"([{"value":"1"}])") << 0 << qint64(0)
                             << UpdateState::needUpdate(std::nullopt);
    QTest::newRow("empty array") << QByteArray("[]") << 0 << qint64(0) << UpdateState::noUpdate();
    QTest::newRow("no value") << QByteArray(R"([{"descr":"x"}])") << 0 << qint64(0)
                              << UpdateState::noUpdate();
    // A numeric value, or a numeric descr alongside a valid value, yields noUpdate.
    QTest::newRow("number value") << QByteArray(R"([{"value":120}])") << 0 << qint64(0)
                                  << UpdateState::noUpdate();
    QTest::newRow("number descr") << QByteArray(R"([{"value":"120","descr":5}])") << 0 << qint64(0)
                                  << UpdateState::noUpdate();
    // A lone object instead of an array, or a 500 status, also yields noUpdate.
    QTest::newRow("object") << QByteArray(R"({"value":"120"})") << 200 << qint64(0)
                            << UpdateState::noUpdate();
    QTest::newRow("server error") << described << 500 << qint64(0) << UpdateState::noUpdate();
}

void ProfileManagerTest::updateCheck()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(qint64, build);
    QFETCH(UpdateState, expected);

    // Rows with status 0 load the list into the backend, which answers on its own. The other rows
    // script the raw reply and status.
    if (status == 0)
        m_backend->setUpdateEntries(QJsonDocument::fromJson(reply).array());
    else
        m_backend->fail(Endpoint::UpdateCheck, Fault::reply(status, reply));
    auto manager = makeManager(build);
    // The state is wait as soon as the manager is built, and then changes exactly once.
    QCOMPARE(manager->updateState(), UpdateState::wait());
    QSignalSpy spy(manager.get(), &ProfileManager::updateStateChanged);
    QVERIFY(spy.wait(5000));
    QCOMPARE(manager->updateState(), expected);
    QCOMPARE(spy.size(), 1);
}

void ProfileManagerTest::updateCheckSendsTheIdentifierOnce()
{
    auto manager = makeManager();
    // The update check completes before sign-in, and neither sign-in nor relogin sends a second
    // one.
    QTRY_COMPARE(manager->updateStateKind(), UpdateState::Kind::noUpdate);
    signIn(*manager);
    manager->relogin();
    QTRY_COMPARE(sent(Endpoint::Me), 1);
    const auto requests = m_backend->requests(Endpoint::UpdateCheck);
    QCOMPARE(requests.size(), 1);
    // The request carries a single key parameter with the fixed application identifier.
    QCOMPARE(requests.first().query, QStringLiteral("key=app.pellarin.Pellarin"));
}

QTEST_GUILESS_MAIN(ProfileManagerTest)
#include "tst_services_profilemanager.moc"
