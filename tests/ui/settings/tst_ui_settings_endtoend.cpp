// The settings tab end to end, through its controls, on the local backend and a fake Last.fm:
// sign up, sign out, sign in again, link Last.fm through its approval page, switch automatic
// scrobbling on and see the next track arrive at Last.fm. Nothing printed on the way holds a secret.

#include "data/util/diagnostics.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "tests/services/lastfm/fakelastfm.h"
#include "tests/services/printedsecrets.h"
#include "tests/support/capturedoutput.h"
#include "tests/support/hostedmainview.h"
#include "tests/support/testenvironment.h"
#include "tests/ui/settings/settingstestkit.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"

#include <QTest>

using namespace SettingsTest;
using LastFMTest::FakeLastFM;
using SecretsTest::printedForms;
using TestSupport::HostedMainView;
using TestSupport::settle;

namespace {

const QString username = QStringLiteral("Scenario.User");
const QString password = QStringLiteral("Pa55-w0rd.SECRET");
const QString sessionKey = QStringLiteral("sk-SECRET-0a1b2c3d");
const QString tokenPrefix = QStringLiteral("lfm-token-SECRET-");

} // namespace

class SettingsEndToEndTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void accountAndLastFmThroughTheScreen();

private:
    void runScenario();
    QString textOf(HostedMainView &view, const char *name) const
    {
        QQuickItem *item = view.find(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<QQmlEngine> m_engine;
    TestSupport::FakeHttpServer m_lastfmServer;
    std::unique_ptr<FakeLastFM> m_lastfm;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<PlayerManager> m_player;
    QStringList m_backendTokens;
    QList<QUrl> m_opened;
};

void SettingsEndToEndTest::initTestCase()
{
    // What is checked is what the diagnostic lines would show, so they are on.
    setDiagnosticsEnabled(true);
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_lastfmServer.listen());
    m_lastfm = std::make_unique<FakeLastFM>(m_lastfmServer);
    m_lastfm->setTokenPrefix(tokenPrefix);

    LastFMConfiguration configuration;
    configuration.apiBaseUrl = m_lastfmServer.baseUrl();
    configuration.webBaseUrl = m_lastfmServer.baseUrl();
    configuration.apiKey = LastFMTest::apiKey;
    configuration.apiSecret = LastFMTest::apiSecret;
    configuration.pollInterval = std::chrono::milliseconds(20);
    configuration.scrobbleShownFor = std::chrono::milliseconds(20);
    m_services = std::make_unique<Services>(RadioUserDefaults::shared());
    QVERIFY(m_services->start(2, configuration));
    QTRY_VERIFY(m_services->settled());
    SettingsServices::install(m_services->services());
    TrackScrobbler::setRegistered(m_services->lastfm.get());
    setURLOpener([this](const QUrl &url) { m_opened.append(url); });

    // The player looks each new track up on the same backend, then scrobbles it.
    qputenv("PELLARIN_BACKEND_URL", m_services->backend.baseUrl().toString().toUtf8());
    m_remote = std::make_unique<MediaRemote>(QStringLiteral("settingsendtoend"));
    m_player = std::make_unique<PlayerManager>(
        PlayerManager::Dependencies{m_remote.get(), [](const RadioItemPtr &, const std::optional<QString> &) {
                                        return QList<float>(12, 0);
                                    }});

    m_engine = std::make_unique<QQmlEngine>();
    preparePellarinEngine(*m_engine);
}

void SettingsEndToEndTest::cleanupTestCase()
{
    m_engine.reset();
    m_player.reset();
    m_remote.reset();
    TrackScrobbler::setRegistered(nullptr);
    resetURLOpener();
    SettingsServices::reset();
    m_services.reset();
}

void SettingsEndToEndTest::runScenario()
{
    ProfileManager &profile = *m_services->profile;
    LastFMManager &lastfm = *m_services->lastfm;
    HostedMainView view(&m_services->settings);
    QVERIFY(view.load(*m_engine, MainViewModel::Settings));
    // The Last.fm row came into view unlinked: a token is on its way.
    QTRY_COMPARE(lastfm.stateKind(), LastFMManager::StateKind::needLogin);

    // Sign up from the account panel.
    QVERIFY(view.click(QStringLiteral("accountRow")));
    QVERIFY(view.click(QStringLiteral("switchFormButton")));
    QCOMPARE(profile.stateKind(), ProfileManager::StateKind::signup);
    QVERIFY(view.click(QStringLiteral("usernameField")));
    view.type(username);
    QVERIFY(view.click(QStringLiteral("passwordField")));
    view.type(password);
    QVERIFY(view.click(QStringLiteral("submitButton")));
    QTRY_COMPARE(profile.stateKind(), ProfileManager::StateKind::complete);
    m_backendTokens.append(profile.token());
    QVERIFY(m_services->backend.users().contains(username.toLower()));
    QCOMPARE(textOf(view, "signedInName"), username);
    QCOMPARE(textOf(view, "accountName"), username.toLower());
    QVERIFY(!view.find(QStringLiteral("accountHint")));

    // Sign out: the form comes back with the user name typed but no password; the keychain forgets
    // the account.
    QVERIFY(view.click(QStringLiteral("logoutButton")));
    QCOMPARE(profile.stateKind(), ProfileManager::StateKind::noLogin);
    QVERIFY(!m_services->keychain.read(QString::fromLatin1(ProfileManager::passwordKey)));
    QVERIFY(view.find(QStringLiteral("accountHint")));
    QCOMPARE(textOf(view, "accountName"), QString());
    QCOMPARE(textOf(view, "usernameField"), username);
    QCOMPARE(textOf(view, "passwordField"), QString());

    // Sign in with the same values.
    QVERIFY(view.click(QStringLiteral("passwordField")));
    view.type(password);
    QVERIFY(view.click(QStringLiteral("submitButton")));
    QTRY_COMPARE(profile.stateKind(), ProfileManager::StateKind::complete);
    m_backendTokens.append(profile.token());
    QCOMPARE(m_services->backend.requests(localbackend::Endpoint::Login).size(), 1);
    QTest::keyClick(&view.window, Qt::Key_Escape);
    settle();

    // Link Last.fm: the approval page opens in the browser; once approved the panel shows the user.
    QVERIFY(view.click(QStringLiteral("lastFmRow")));
    QVERIFY(view.click(QStringLiteral("approveButton")));
    QTRY_COMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().scheme(), QStringLiteral("http"));
    QVERIFY(m_opened.first().query().contains(QStringLiteral("token=") + m_lastfm->lastToken()));
    m_lastfm->approve(m_lastfm->lastToken(), QStringLiteral("scenario.fm"), sessionKey);
    QTRY_COMPARE(lastfm.stateKind(), LastFMManager::StateKind::complete);
    settle();
    QCOMPARE(textOf(view, "lastFmUser"), QStringLiteral("scenario.fm"));
    QCOMPARE(textOf(view, "lastFmName"), QStringLiteral("scenario.fm"));

    // Automatic scrobbling on: the next track goes to Last.fm by itself.
    QVERIFY(!m_services->settings.auto_scrobbling());
    QVERIFY(view.click(QStringLiteral("scrobblingSwitch")));
    QVERIFY(m_services->settings.auto_scrobbling());
    QVERIFY(view.find(QStringLiteral("scrobblingCaption")));
    m_player->playerMetadataDidChange(QStringLiteral("Loopback Orchestra"),
                                      QStringLiteral("Localhost Nocturne"));
    QTRY_COMPARE(m_lastfm->scrobbles().size(), 1);
    QCOMPARE(m_lastfm->scrobbles().first().artist, QStringLiteral("Loopback Orchestra"));
    QCOMPARE(m_lastfm->scrobbles().first().track, QStringLiteral("Localhost Nocturne"));
    QCOMPARE(m_lastfm->badSignatures(), 0);

    // Unlinking from the panel leaves the logo alone.
    QVERIFY(view.click(QStringLiteral("lastFmLogoutButton")));
    QCOMPARE(lastfm.stateKind(), LastFMManager::StateKind::noLogin);
    QVERIFY(!m_services->keychain.read(QString::fromLatin1(LastFMManager::sessionKeychainKey)));
    QVERIFY(!view.find(QStringLiteral("lastFmUser")));
    QVERIFY(view.find(QStringLiteral("lastFmPanelLogo")));
    QTRY_COMPARE(lastfm.stateScrobling(), TrackScrobbler::ScroblingState::none);
}

void SettingsEndToEndTest::accountAndLastFmThroughTheScreen()
{
    const QByteArray printed = TestSupport::printedBy([this] { runScenario(); });
    if (QTest::currentTestFailed()) {
        qInfo("%s", printed.constData());
        return;
    }
    // Requests were printed, so the check means something.
    QVERIFY(printed.contains("/users/signup"));
    QVERIFY(printed.contains("/users/login"));

    QStringList secrets{password, username.toLower() + QLatin1Char(':') + password,
                        tokenPrefix + QLatin1Char('1'), sessionKey, LastFMTest::apiSecret};
    QCOMPARE(m_backendTokens.size(), 2);
    secrets += m_backendTokens;
    for (const QString &secret : std::as_const(secrets)) {
        for (const QByteArray &form : printedForms(secret))
            QVERIFY2(!printed.contains(form), qPrintable(QStringLiteral("printed: ") + secret));
    }
}

QTEST_MAIN(SettingsEndToEndTest)
#include "tst_ui_settings_endtoend.moc"
