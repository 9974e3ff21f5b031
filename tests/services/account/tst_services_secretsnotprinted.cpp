#include "data/net/httpsession.h"
#include "data/util/openurl.h"
#include "localbackend/localbackend.h"
#include "platform/keychain/keychain.h"
#include "services/account/profilemanager.h"
#include "services/lastfm/lastfmmanager.h"
#include "tests/services/lastfm/fakelastfm.h"
#include "tests/support/capturedoutput.h"
#include "tests/support/testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using LastFMTest::FakeLastFM;

namespace {

const QString username = QStringLiteral("Scenario.User");
const QString password = QStringLiteral("Pa55 w&rd=+/é?");
const QString sessionKey = QStringLiteral("sk-SECRET-d41d8cd98f00");

// Every form in which a secret could be printed.
QList<QByteArray> printedForms(const QString &secret)
{
    const QByteArray bytes = secret.toUtf8();
    return {bytes,
            bytes.toBase64(),
            bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
            QUrl::toPercentEncoding(secret),
            QUrl::toPercentEncoding(secret).toLower(),
            LastFMManager::formEncoded(secret),
            bytes.toHex()};
}

} // namespace

// Runs the account and Last.fm through sign-up, sign-in, relogin, a failed sign-in, a Last.fm link
// and a scrobble with known secrets, and checks that nothing printed holds any of them.
class SecretsNotPrintedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void accountAndLastFmPrintNoSecret();

private:
    void runScenario();

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    localbackend::LocalBackend m_backend;
    TestSupport::FakeHttpServer m_lastfmServer;
    QStringList m_backendTokens;
    MemoryKeychain m_keychain;
};

void SecretsNotPrintedTest::initTestCase()
{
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

void SecretsNotPrintedTest::accountAndLastFmPrintNoSecret()
{
    QByteArray printed;
    {
        TestSupport::CapturedOutput output;
        runScenario();
        printed = output.takeText();
    }
    if (QTest::currentTestFailed())
        return;

    // Something was printed, so the check means something.
    QVERIFY(printed.contains("/users/login"));
    QVERIFY(printed.contains("######"));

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
    // Nothing of the Last.fm token is printed either, not even its distinctive part.
    QVERIFY(!printed.contains("SECRET"));
}

QTEST_GUILESS_MAIN(SecretsNotPrintedTest)
#include "tst_services_secretsnotprinted.moc"
