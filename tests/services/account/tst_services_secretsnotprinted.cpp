#include "data/json/flexibledate.h"
#include "data/net/httpsession.h"
#include "data/records/radioitemmodel.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/modelcontainer.h"
#include "data/util/diagnostics.h"
#include "data/util/openurl.h"
#include "localbackend/localbackend.h"
#include "platform/keychain/keychain.h"
#include "services/account/profilemanager.h"
#include "services/favorites/favoritemanager.h"
#include "services/lastfm/lastfmmanager.h"
#include "services/userstations/userstationmanager.h"
#include "tests/services/lastfm/fakelastfm.h"
#include "tests/services/printedsecrets.h"
#include "tests/support/capturedoutput.h"
#include "tests/support/testenvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using LastFMTest::FakeLastFM;
using SecretsTest::printedForms;

namespace {

const QString username = QStringLiteral("Scenario.User");
const QString password = QStringLiteral("Pa55 w&rd=+/é?");
const QString sessionKey = QStringLiteral("sk-SECRET-d41d8cd98f00");
// The password of an own station's stream address: the listener's own, never printed.
const QString streamPassword = QStringLiteral("STREAMSECRET-7f3a");

} // namespace

// Runs the account and Last.fm through sign-up, sign-in, relogin, a favourites pass, an own station
// whose stream address carries a password, a failed sign-in, a Last.fm link and a scrobble with
// known secrets, and checks that nothing printed holds any of them, and that no file of the home
// holds an account or Last.fm secret.
class SecretsNotPrintedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void accountAndLastFmPrintNoSecret();

private:
    void runScenario();
    // Adds a favourite and an own station and waits until both are on the backend.
    void runStationServices(QObject &account, HTTPSession &session);

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    localbackend::LocalBackend m_backend;
    TestSupport::FakeHttpServer m_lastfmServer;
    QStringList m_backendTokens;
    MemoryKeychain m_keychain;
};

void SecretsNotPrintedTest::initTestCase()
{
    // What is checked is what the diagnostic lines would show, so they are on.
    setDiagnosticsEnabled(true);
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_backend.listen());
    QVERIFY(m_lastfmServer.listen());
    setURLOpener([](const QUrl &) {});
}

void SecretsNotPrintedTest::runScenario()
{
    HTTPSession session(HTTPSession::Configuration{m_backend.baseUrl()});
    ProfileManager::Dependencies dependencies;
    dependencies.session = &session;
    dependencies.keychain = &m_keychain;
    dependencies.backendBaseUrl = m_backend.baseUrl();
    ProfileManager account(dependencies);

    account.signup(username, password);
    QTRY_COMPARE(account.stateKind(), ProfileManager::StateKind::complete);
    m_backendTokens.append(account.token());
    account.login(username, password);
    QTRY_COMPARE(account.stateKind(), ProfileManager::StateKind::complete);
    m_backendTokens.append(account.token());

    // The token is refused: a silent sign-in renews it.
    m_backend.revokeTokens(username.toLower());
    account.relogin();
    QTRY_VERIFY(!m_backendTokens.contains(account.token()));
    m_backendTokens.append(account.token());

    runStationServices(account, session);

    account.login(username, QStringLiteral("not the password"));
    QTRY_COMPARE(account.stateKind(), ProfileManager::StateKind::errorLogin);

    FakeLastFM lastfm(m_lastfmServer);
    lastfm.setTokenPrefix(QStringLiteral("lfm-token-SECRET-"));
    LastFMConfiguration configuration;
    configuration.apiBaseUrl = m_lastfmServer.baseUrl();
    configuration.webBaseUrl = m_lastfmServer.baseUrl();
    configuration.apiKey = LastFMTest::apiKey;
    configuration.apiSecret = LastFMTest::apiSecret;
    configuration.pollInterval = std::chrono::milliseconds(20);
    configuration.scrobbleShownFor = std::chrono::milliseconds(20);
    LastFMManager client(configuration, &m_keychain);

    client.linkIfNeeded();
    QTRY_COMPARE(client.stateKind(), LastFMManager::StateKind::needLogin);
    client.openLastFmAuthPage();
    QTRY_VERIFY(!lastfm.calls("auth.getSession").isEmpty());
    lastfm.approve(lastfm.lastToken(), "scenario.fm", sessionKey);
    QTRY_COMPARE(client.stateKind(), LastFMManager::StateKind::complete);

    client.scrobbleTrack("Artist", "Track");
    QTRY_COMPARE(lastfm.scrobbles().size(), 1);
    QTRY_COMPARE(client.stateScrobling(), TrackScrobbler::ScroblingState::none);
    QCOMPARE(lastfm.badSignatures(), 0);
}

void SecretsNotPrintedTest::runStationServices(QObject &account, HTTPSession &session)
{
    auto container = ModelContainer::open(ModelContainer::defaultFilePath());
    QVERIFY(container);
    ModelContext &context = container.value()->mainContext();
    RadioUserDefaults settings(UserDefaultsStore::standard(), &context);
    const auto now = [] { return QDateTime::currentDateTimeUtc(); };
    const std::chrono::milliseconds debounce(20);
    FavoriteManager favorites(
        {&context, &session, &account, &settings, QStringLiteral("group.test.secrets"), now, debounce});
    UserStationManager ownStations({&context, &session, &account,
                                    QFileInfo(ModelContainer::defaultFilePath()).absolutePath(), now,
                                    debounce});

    auto station = RadioItemModel::decode(m_backend.catalogue().stations().first(), sharedJSONDecoder());
    QVERIFY(station);
    QVERIFY(favorites.toggleFavorite(station.value()));
    QTRY_COMPARE_WITH_TIMEOUT(m_backend.favorites(username.toLower()).size(), 1, 10000);

    const RadioUserItemModelPtr mine = ownStations.createStation(
        QStringLiteral("Mine"),
        QStringLiteral("http://listener:") + streamPassword + QStringLiteral("@127.0.0.1:9/live"));
    ownStations.syncUserStations();
    QTRY_COMPARE_WITH_TIMEOUT(m_backend.userStations(username.toLower()).size(), 1, 10000);
    // The backend has it before this side has read the answer (and printed it): wait for the answer,
    // not for the machine to be quick.
    QTRY_VERIFY_WITH_TIMEOUT(mine->syncDate() == mine->updated_at(), 10000);
    QVERIFY(m_backend.userStations(username.toLower())
                .first()
                .value("stream")
                .toString()
                .contains(streamPassword));
}

void SecretsNotPrintedTest::accountAndLastFmPrintNoSecret()
{
    const QByteArray printed = TestSupport::printedBy([this] { runScenario(); });
    if (QTest::currentTestFailed())
        return;

    // Something was printed, so the check means something.
    QVERIFY(printed.contains("/users/login"));
    QVERIFY(printed.contains("######"));
    QVERIFY(printed.contains("/stations/favorite"));
    QVERIFY(printed.contains("http://listener:***@127.0.0.1:9/live"));

    QStringList secrets{password,
                        username.toLower() + QLatin1Char(':') + password,
                        QStringLiteral("lfm-token-SECRET-1"),
                        sessionKey,
                        LastFMTest::apiKey,
                        LastFMTest::apiSecret};
    QCOMPARE(m_backendTokens.size(), 3);
    secrets += m_backendTokens;
    for (const QString &secret : secrets) {
        for (const QByteArray &form : printedForms(secret))
            QVERIFY2(!printed.contains(form),
                     qPrintable(QStringLiteral("printed: ") + QString::fromUtf8(form)));
    }
    // Nothing of the Last.fm token is printed either, not even its distinctive part; nor the
    // password of the own station's address.
    QVERIFY(!printed.contains("SECRET"));

    // No file of the home holds an account or Last.fm secret (the keychain keeps them in memory).
    QDirIterator files(m_home->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int scanned = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        ++scanned;
        for (const QString &secret : secrets) {
            for (const QByteArray &form : printedForms(secret))
                QVERIFY2(!content.contains(form), qPrintable(file.fileName()));
        }
    }
    QVERIFY(scanned > 0);
}

QTEST_GUILESS_MAIN(SecretsNotPrintedTest)
#include "tst_services_secretsnotprinted.moc"
