#include "data/buildconfig.h"
#include "data/settings/userdefaultsstore.h"
#include "data/util/crypt.h"
#include "data/util/openurl.h"
#include "platform/keychain/keychain.h"
#include "services/lastfm/lastfmmanager.h"
#include "tests/services/lastfm/fakelastfm.h"
#include "tests/services/lockablekeychain.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace LastFMTest;
using State = LastFMManager::State;
using StateKind = LastFMManager::StateKind;
using ScroblingState = TrackScrobbler::ScroblingState;

namespace {

const QString sessionKey = QStringLiteral("session-key-1");

} // namespace

class LastFMTestCase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signatureSignsSortedPlainPairsAndTheSecret_data();
    void signatureSignsSortedPlainPairsAndTheSecret();
    void startUpReadsTheSessionFromTheKeychain_data();
    void startUpReadsTheSessionFromTheKeychain();
    void replyDecoding_data();
    void replyDecoding();
    void programConfiguration_data();
    void programConfiguration();

    void linkWaitsForApprovalThenKeepsTheSession();
    void tokenFailure_data();
    void tokenFailure();
    void withoutRegistrationLinkingFailsAndSendsNothing();
    void approvalPageOnlyWhileATokenWaits();
    void unlinkDuringAPendingLink();
    void unlinkThatTheKeychainRefuses_data();
    void unlinkThatTheKeychainRefuses();
    void pollAnswerAfterUnlinkOrNewLinkLinksNothing();
    void cancelPendingLinkFromTheTabBar();

    void scrobbleFormIsEncodedAndSigned();
    void scrobbleResult_data();
    void scrobbleResult();
    void scrobbleWhileNotLinkedSendsNothing();
    void sharedClientIsThePlayersScrobbler();

private:
    std::unique_ptr<LastFMManager> makeManager(LastFMConfiguration configuration);
    std::unique_ptr<LastFMManager> makeManager() { return makeManager(configuration()); }
    LastFMConfiguration configuration() const;
    std::unique_ptr<LastFMManager> linkedManager();
    // The requests for `method` and `path` that this test function sent.
    QList<RecordedRequest> sent(const QByteArray &method, const QString &path) const;

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    TestSupport::FakeHttpServer m_server;
    std::unique_ptr<FakeLastFM> m_lastfm;
    MemoryKeychain m_keychain;
    QList<QUrl> m_opened;
    qsizetype m_requestsBefore = 0;
};

void LastFMTestCase::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_server.listen());
    setURLOpener([this](const QUrl &url) { m_opened.append(url); });
}

void LastFMTestCase::init()
{
    m_keychain = MemoryKeychain();
    m_opened.clear();
    m_requestsBefore = m_server.requests().size();
    m_lastfm = std::make_unique<FakeLastFM>(m_server);
}

void LastFMTestCase::cleanup()
{
    QCOMPARE(m_lastfm->badSignatures(), 0);
    QVERIFY2(m_server.unexpectedRequests().isEmpty(), qPrintable(m_server.unexpectedRequests().join(", ")));
    m_server.clearRoutes();
}

QList<RecordedRequest> LastFMTestCase::sent(const QByteArray &method, const QString &path) const
{
    QList<RecordedRequest> found;
    const QList<RecordedRequest> &all = m_server.requests();
    for (qsizetype index = m_requestsBefore; index < all.size(); ++index) {
        if (all.at(index).method == method && all.at(index).path == path)
            found.append(all.at(index));
    }
    return found;
}

LastFMConfiguration LastFMTestCase::configuration() const
{
    LastFMConfiguration configuration;
    configuration.apiBaseUrl = m_server.baseUrl();
    configuration.webBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/web"));
    configuration.apiKey = apiKey;
    configuration.apiSecret = apiSecret;
    configuration.pollInterval = std::chrono::milliseconds(20);
    configuration.scrobbleShownFor = std::chrono::milliseconds(20);
    return configuration;
}

std::unique_ptr<LastFMManager> LastFMTestCase::makeManager(LastFMConfiguration configuration)
{
    return std::make_unique<LastFMManager>(std::move(configuration), &m_keychain);
}

std::unique_ptr<LastFMManager> LastFMTestCase::linkedManager()
{
    m_keychain.write(LastFMManager::sessionKeychainKey, sessionKey);
    m_keychain.write(LastFMManager::userKeychainKey, "anna");
    m_lastfm->approve("earlier", "anna", sessionKey);
    return makeManager();
}

void LastFMTestCase::signatureSignsSortedPlainPairsAndTheSecret_data()
{
    QTest::addColumn<LastFMManager::Parameters>("parameters");
    QTest::addColumn<QString>("signedText");

    QTest::newRow("auth.getToken") << LastFMManager::Parameters{{"method", "auth.getToken"},
                                                                {"api_key", apiKey},
                                                                {"format", "json"}}
                                   << "api_key" + apiKey + "formatjsonmethodauth.getToken" + apiSecret;
    QTest::newRow("auth.getSession") << LastFMManager::Parameters{{"token", "T1"},
                                                                  {"method", "auth.getSession"},
                                                                  {"api_key", apiKey}}
                                     << "api_key" + apiKey + "methodauth.getSessiontokenT1" + apiSecret;
    QTest::newRow("values stay unencoded")
        << LastFMManager::Parameters{{"track[0]", "A & B = ü"}, {"artist[0]", "AC/DC"}, {"sk", "k"}}
        << "artist[0]AC/DCskktrack[0]A & B = ü" + apiSecret;
}

void LastFMTestCase::signatureSignsSortedPlainPairsAndTheSecret()
{
    QFETCH(LastFMManager::Parameters, parameters);
    QFETCH(QString, signedText);
    auto manager = makeManager();
    const QString signature = manager->signLastFmParameters(parameters);
    QCOMPARE(signature, Crypt::md5(signedText.toUtf8()));
    QCOMPARE(signature.size(), 32);
}

void LastFMTestCase::startUpReadsTheSessionFromTheKeychain_data()
{
    QTest::addColumn<bool>("hasSession");
    QTest::addColumn<bool>("hasUser");
    QTest::addColumn<State>("expected");
    QTest::newRow("both") << true << true << State::complete({"anna", sessionKey});
    QTest::newRow("session only") << true << false << State::noLogin();
    QTest::newRow("user only") << false << true << State::noLogin();
}

void LastFMTestCase::startUpReadsTheSessionFromTheKeychain()
{
    QFETCH(bool, hasSession);
    QFETCH(bool, hasUser);
    QFETCH(State, expected);
    if (hasSession)
        m_keychain.write(LastFMManager::sessionKeychainKey, sessionKey);
    if (hasUser)
        m_keychain.write(LastFMManager::userKeychainKey, "anna");

    auto manager = makeManager();
    QCOMPARE(manager->state(), expected);
    QCOMPARE(manager->stateScrobling(), ScroblingState::none);
    QCOMPARE(m_keychain.read(LastFMManager::sessionKeychainKey).has_value(), hasSession);
    QTest::qWait(20);
    QVERIFY(m_lastfm->calls().isEmpty());
}

void LastFMTestCase::replyDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<State>("expected");
    const QString unknown = QStringLiteral("Unknown error");
    const auto refused = HttpError::Kind::UnacceptableStatus;
    const auto unreadable = HttpError::Kind::Decoding;
    QTest::newRow("token and error together")
        << QByteArray(R"({"token":"T9","error":4,"message":"x"})") << State::needLogin("T9");
    QTest::newRow("error record") << QByteArray(R"({"error":26,"message":"Suspended API key"})")
                                  << State::error("Suspended API key", refused);
    QTest::newRow("message without code")
        << QByteArray(R"({"message":"Suspended"})") << State::error(unknown, unreadable);
    QTest::newRow("html page") << QByteArray("<html>busy</html>") << State::error(unknown, unreadable);
    QTest::newRow("empty body") << QByteArray() << State::error(unknown, unreadable);
}

void LastFMTestCase::replyDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(State, expected);
    m_server.on("GET", "/2.0/", FakeResponse::json(body, 503));
    auto manager = makeManager();
    manager->linkIfNeeded();
    QCOMPARE(manager->stateKind(), StateKind::waittoken);
    QTRY_COMPARE(manager->state(), expected);
    manager->cancelPendingLink();
}

void LastFMTestCase::programConfiguration_data()
{
    QTest::addColumn<QByteArray>("apiOverride");
    QTest::addColumn<QString>("settingsKey");
    QTest::addColumn<QUrl>("expectedApi");
    QTest::addColumn<QString>("expectedKey");

    const QUrl constant(QString::fromLatin1(LastFMConfiguration::apiAddress));
    const QString buildKey = QString::fromUtf8(BuildConfig::lastFmApiKey);
    QTest::newRow("constants") << QByteArray() << QString() << constant << buildKey;
    QTest::newRow("loopback override")
        << QByteArray("http://127.0.0.1:4567/") << QString() << QUrl("http://127.0.0.1:4567") << buildKey;
    QTest::newRow("other host ignored")
        << QByteArray("http://10.1.2.3:80") << QString() << constant << buildKey;
    QTest::newRow("https loopback ignored")
        << QByteArray("https://127.0.0.1") << QString() << constant << buildKey;
    QTest::newRow("key from the settings file") << QByteArray() << apiKey << constant << apiKey;
}

void LastFMTestCase::programConfiguration()
{
    QFETCH(QByteArray, apiOverride);
    QFETCH(QString, settingsKey);
    QFETCH(QUrl, expectedApi);
    QFETCH(QString, expectedKey);

    UserDefaultsStore settings(m_home->path() + QStringLiteral("/lastfm-settings.json"));
    settings.removeObject(LastFMConfiguration::apiKeySetting);
    if (!settingsKey.isEmpty())
        settings.setObject(LastFMConfiguration::apiKeySetting, settingsKey);
    qputenv("PELLARIN_LASTFM_API_URL", apiOverride);
    const LastFMConfiguration configuration = LastFMConfiguration::program(settings);
    qunsetenv("PELLARIN_LASTFM_API_URL");

    QCOMPARE(configuration.apiBaseUrl, expectedApi);
    QCOMPARE(configuration.webBaseUrl, QUrl(QString::fromLatin1(LastFMConfiguration::webAddress)));
    QCOMPARE(configuration.apiKey, expectedKey);
    QCOMPARE(configuration.pollInterval, std::chrono::milliseconds(5000));
    QCOMPARE(configuration.scrobbleShownFor, std::chrono::milliseconds(2000));
}

void LastFMTestCase::linkWaitsForApprovalThenKeepsTheSession()
{
    auto manager = makeManager();
    QVERIFY(!manager->hasPollTimer());

    manager->linkIfNeeded();
    QTRY_COMPARE(manager->state(), State::needLogin(m_lastfm->lastToken()));
    QVERIFY(manager->isPollTimerValid());

    // Unapproved ticks are ignored and the poll goes on.
    QTRY_VERIFY(m_lastfm->calls("auth.getSession").size() >= 2);
    QCOMPARE(manager->stateKind(), StateKind::needLogin);

    m_lastfm->approve(m_lastfm->lastToken(), "anna.fm", sessionKey);
    QTRY_COMPARE(manager->state(), State::complete({"anna.fm", sessionKey}));
    QVERIFY(manager->hasPollTimer());
    QVERIFY(!manager->isPollTimerValid());
    QCOMPARE(m_keychain.read(LastFMManager::sessionKeychainKey), std::optional<QString>(sessionKey));
    QCOMPARE(m_keychain.read(LastFMManager::userKeychainKey), std::optional<QString>("anna.fm"));

    const auto tokenCall = m_lastfm->calls("auth.getToken").first();
    QCOMPARE(tokenCall.keys(), QStringList({"api_key", "api_sig", "format", "method"}));
    const auto sessionCall = m_lastfm->calls("auth.getSession").last();
    QCOMPARE(sessionCall.keys(), QStringList({"api_key", "api_sig", "format", "method", "token"}));
    QCOMPARE(sessionCall.value("format"), QStringLiteral("json"));

    // Linked: the settings row starts nothing more, and leaving the settings keeps the link.
    const qsizetype calls = m_lastfm->calls().size();
    manager->linkIfNeeded();
    manager->cancelPendingLink();
    QTest::qWait(60);
    QCOMPARE(m_lastfm->calls().size(), calls);
    QCOMPARE(manager->stateKind(), StateKind::complete);
}

void LastFMTestCase::tokenFailure_data()
{
    QTest::addColumn<FakeResponse>("reply");
    QTest::addColumn<State>("expected");
    QTest::newRow("Last.fm error") << FakeResponse::json(R"({"error":11,"message":"Service Offline"})", 503)
                                   << State::error("Service Offline", HttpError::Kind::UnacceptableStatus);
    QTest::newRow("no connection") << FakeResponse::closeAbruptly() << State::waittoken();
}

void LastFMTestCase::tokenFailure()
{
    QFETCH(FakeResponse, reply);
    QFETCH(State, expected);
    m_server.on("GET", "/2.0/", reply);
    auto manager = makeManager();
    QSignalSpy states(manager.get(), &LastFMManager::stateChanged);
    manager->linkIfNeeded();
    QTRY_VERIFY(!sent("GET", "/2.0/").isEmpty());
    QTRY_COMPARE(manager->state(), expected);
    QTest::qWait(50);
    QCOMPARE(manager->state(), expected);
    QVERIFY(!manager->hasPollTimer());
}

void LastFMTestCase::withoutRegistrationLinkingFailsAndSendsNothing()
{
    LastFMConfiguration unregistered = configuration();
    unregistered.apiKey.clear();
    auto manager = makeManager(unregistered);
    manager->linkIfNeeded();
    QTRY_COMPARE(manager->stateKind(), StateKind::error);
    QVERIFY(!manager->errorMessage().isEmpty());
    QVERIFY(m_lastfm->calls().isEmpty());
}

void LastFMTestCase::approvalPageOnlyWhileATokenWaits()
{
    auto manager = makeManager();
    for (const State &state :
         {State::waittoken(), State::noLogin(), State::error("x"), State::complete({"anna", sessionKey})}) {
        manager->setState(state);
        manager->openLastFmAuthPage();
    }
    QVERIFY(m_opened.isEmpty());

    manager->setState(State::needLogin("tok &=+ en"));
    manager->openLastFmAuthPage();
    QCOMPARE(m_opened.size(), 1);
    const QUrl page = m_opened.first();
    QCOMPARE(page.path(), QStringLiteral("/web/api/auth/"));
    QCOMPARE(page.query(QUrl::FullyEncoded), "api_key=" + apiKey + "&token=tok%20%26%3D%2B%20en");
}

void LastFMTestCase::unlinkDuringAPendingLink()
{
    auto manager = makeManager();
    manager->linkIfNeeded();
    QTRY_COMPARE(manager->stateKind(), StateKind::needLogin);
    m_keychain.write(LastFMManager::sessionKeychainKey, "stale");
    m_keychain.write(LastFMManager::userKeychainKey, "stale");

    manager->unlinkLastFmAccount();
    QCOMPARE(manager->state(), State::noLogin());
    QVERIFY(m_keychain.keys().isEmpty());
    // The poll ticks on without asking Last.fm until the tab bar stops it.
    QTest::qWait(100); // several poll intervals
    const qsizetype sessionCalls = m_lastfm->calls("auth.getSession").size();
    QTest::qWait(100);
    QCOMPARE(m_lastfm->calls("auth.getSession").size(), sessionCalls);
    QVERIFY(manager->isPollTimerValid());
    manager->cancelPendingLink();
    QVERIFY(!manager->isPollTimerValid());
}

void LastFMTestCase::unlinkThatTheKeychainRefuses_data()
{
    QTest::addColumn<LockableKeychain::Mode>("atUnlink");
    QTest::addColumn<LockableKeychain::Mode>("atNextStart");

    using Mode = LockableKeychain::Mode;
    QTest::newRow("locked, open again at the next start") << Mode::locked << Mode::open;
    QTest::newRow("reads but does not delete") << Mode::refusesRemoval << Mode::refusesRemoval;
}

// A keyring that keeps the session at unlink: the listener is told, the next start does not link
// with it, and it goes as soon as the keyring lets it; a new link replaces it.
void LastFMTestCase::unlinkThatTheKeychainRefuses()
{
    using Mode = LockableKeychain::Mode;
    QFETCH(Mode, atUnlink);
    QFETCH(Mode, atNextStart);

    QTemporaryDir folder;
    UserDefaultsStore settings(folder.filePath(QStringLiteral("settings.json")));
    LockableKeychain keychain;
    keychain.write(LastFMManager::sessionKeychainKey, sessionKey);
    keychain.write(LastFMManager::userKeychainKey, "anna");
    auto manager = std::make_unique<LastFMManager>(configuration(), &keychain, &settings);
    QCOMPARE(manager->stateKind(), StateKind::complete);

    keychain.mode = atUnlink;
    QSignalSpy problems(manager.get(), &LastFMManager::unlinkProblemChanged);
    manager->unlinkLastFmAccount();
    QCOMPARE(manager->state(), State::noLogin());
    QCOMPARE(manager->unlinkProblem(), QStringLiteral("keychain_remove_failed"));
    QCOMPARE(problems.size(), 1);
    QVERIFY(keychain.holds(LastFMManager::sessionKeychainKey));

    keychain.mode = atNextStart;
    auto next = std::make_unique<LastFMManager>(configuration(), &keychain, &settings);
    QCOMPARE(next->state(), State::noLogin());
    const bool removedAtStart = atNextStart == Mode::open;
    QCOMPARE(keychain.holds(LastFMManager::sessionKeychainKey), !removedAtStart);
    QCOMPARE(next->unlinkProblem(), removedAtStart ? QString() : QStringLiteral("keychain_remove_failed"));

    // A new link stores its session over what stayed, and the start after it is linked again.
    keychain.mode = Mode::open;
    next->linkIfNeeded();
    QTRY_COMPARE(next->stateKind(), StateKind::needLogin);
    m_lastfm->approve(m_lastfm->lastToken(), "anna", "new-session");
    QTRY_COMPARE(next->stateKind(), StateKind::complete);
    QCOMPARE(next->unlinkProblem(), QString());
    auto third = std::make_unique<LastFMManager>(configuration(), &keychain, &settings);
    QCOMPARE(third->state(), State::complete({"anna", "new-session"}));
}

void LastFMTestCase::pollAnswerAfterUnlinkOrNewLinkLinksNothing()
{
    auto manager = makeManager();
    manager->linkIfNeeded();
    QTRY_COMPARE(manager->stateKind(), StateKind::needLogin);
    const QString firstToken = m_lastfm->lastToken();
    m_lastfm->approve(firstToken, "anna", sessionKey);

    // The session answer for the first token is late; meanwhile a new link starts with a new token.
    m_server.on("GET", "/2.0/", [this](const RecordedRequest &request) {
        FakeResponse response = FakeResponse::json(QByteArray());
        const auto call = FakeLastFM::parameters(request);
        if (call.value("method") == QLatin1String("auth.getSession"))
            response = FakeResponse::json(R"({"session":{"name":"anna","key":"late"}})")
                           .withDelay(std::chrono::milliseconds(150));
        else
            response = FakeResponse::json(R"({"token":"second"})");
        return response;
    });
    QTRY_VERIFY(!sent("GET", "/2.0/").isEmpty() &&
                FakeLastFM::parameters(sent("GET", "/2.0/").last()).value("method") == "auth.getSession");
    manager->linkIfNeeded();
    QTRY_COMPARE(manager->state(), State::needLogin("second"));
    manager->unlinkLastFmAccount();
    QTest::qWait(300);
    QCOMPARE(manager->state(), State::noLogin());
    QVERIFY(m_keychain.keys().isEmpty());
    manager->cancelPendingLink();
}

void LastFMTestCase::cancelPendingLinkFromTheTabBar()
{
    auto manager = makeManager();
    manager->cancelPendingLink(); // no poll yet: nothing happens
    QCOMPARE(manager->state(), State::noLogin());
    manager->linkIfNeeded();
    QTRY_COMPARE(manager->stateKind(), StateKind::needLogin);
    QSignalSpy timerSpy(manager.get(), &LastFMManager::pollTimerChanged);
    manager->cancelPendingLink();
    QCOMPARE(manager->state(), State::noLogin());
    QVERIFY(manager->hasPollTimer());
    QVERIFY(!manager->isPollTimerValid());
    QCOMPARE(timerSpy.size(), 1);
}

void LastFMTestCase::scrobbleFormIsEncodedAndSigned()
{
    LastFMConfiguration fixedClock = configuration();
    fixedClock.clock = [] { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'900, Qt::UTC); };
    m_keychain.write(LastFMManager::sessionKeychainKey, sessionKey);
    m_keychain.write(LastFMManager::userKeychainKey, "anna");
    m_lastfm->approve("earlier", "anna", sessionKey);
    auto manager = makeManager(fixedClock);

    const QString artist = QStringLiteral("AC/DC & Friends");
    const QString track = QStringLiteral("Back +1 = 2? *Ünö_-.~");
    manager->scrobbleTrack(artist, track);
    QTRY_COMPARE(m_lastfm->scrobbles().size(), 1);
    QCOMPARE(m_lastfm->scrobbles().first().artist, artist);
    QCOMPARE(m_lastfm->scrobbles().first().track, track);
    QCOMPARE(m_lastfm->scrobbles().first().timestamp, QStringLiteral("1700000000"));

    const RecordedRequest request = sent("POST", "/2.0").first();
    QCOMPARE(request.query, QStringLiteral("format=json"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const QByteArrayList pairs = request.body.split('&');
    QCOMPARE(pairs.size(), 7);
    QVERIFY(pairs.contains("artist%5B0%5D=AC%2FDC%20%26%20Friends"));
    QVERIFY(pairs.contains("track%5B0%5D=Back%20%2B1%20%3D%202%3F%20%2A%C3%9Cn%C3%B6_-.~"));
    QVERIFY(!request.body.contains("format"));
}

void LastFMTestCase::scrobbleResult_data()
{
    QTest::addColumn<FakeResponse>("reply");
    QTest::addColumn<ScroblingState>("expected");
    QTest::newRow("accepted") << FakeResponse::json(R"({"scrobbles":{"scrobble":{"x":1}}})")
                              << ScroblingState::complete;
    QTest::newRow("no scrobble") << FakeResponse::json(R"({"scrobbles":{}})") << ScroblingState::error;
    QTest::newRow("scrobble array") << FakeResponse::json(R"({"scrobbles":{"scrobble":[{}]}})")
                                    << ScroblingState::error;
    QTest::newRow("status 403") << FakeResponse::json(R"({"scrobbles":{"scrobble":{}}})", 403)
                                << ScroblingState::error;
    QTest::newRow("status 201") << FakeResponse::json(R"({"scrobbles":{"scrobble":{}}})", 201)
                                << ScroblingState::error;
    QTest::newRow("not JSON") << FakeResponse::text("OK") << ScroblingState::error;
    QTest::newRow("no connection") << FakeResponse::closeAbruptly() << ScroblingState::error;
}

void LastFMTestCase::scrobbleResult()
{
    QFETCH(FakeResponse, reply);
    QFETCH(ScroblingState, expected);
    auto manager = linkedManager();
    m_server.on("POST", "/2.0", reply);
    QList<ScroblingState> states;
    connect(manager.get(), &LastFMManager::stateScroblingChanged, this,
            [&] { states.append(manager->stateScrobling()); });

    manager->scrobbleTrack("Artist", "Track");
    QCOMPARE(manager->stateScrobling(), ScroblingState::wait);
    QTRY_COMPARE(manager->stateScrobling(), ScroblingState::none);
    QCOMPARE(states, QList<ScroblingState>({ScroblingState::wait, expected, ScroblingState::none}));
}

void LastFMTestCase::scrobbleWhileNotLinkedSendsNothing()
{
    auto manager = makeManager();
    QList<ScroblingState> states;
    connect(manager.get(), &LastFMManager::stateScroblingChanged, this,
            [&] { states.append(manager->stateScrobling()); });
    manager->scrobbleTrack("Artist", "Track");
    QTRY_COMPARE(manager->stateScrobling(), ScroblingState::none);
    QCOMPARE(states,
             QList<ScroblingState>({ScroblingState::wait, ScroblingState::error, ScroblingState::none}));
    QVERIFY(sent("POST", "/2.0").isEmpty());
}

void LastFMTestCase::sharedClientIsThePlayersScrobbler()
{
    QCOMPARE(TrackScrobbler::registered(), nullptr);
    LastFMManager *shared = LastFMManager::shared();
    QCOMPARE(LastFMManager::shared(), shared);
    QCOMPARE(TrackScrobbler::registered(), shared);
    QCOMPARE(shared->state(), State::noLogin());
    QCOMPARE(shared->stateScrobling(), ScroblingState::none);
    QCOMPARE(shared->pollInterval(), std::chrono::milliseconds(5000));
}

QTEST_GUILESS_MAIN(LastFMTestCase)
#include "tst_services_lastfm.moc"
