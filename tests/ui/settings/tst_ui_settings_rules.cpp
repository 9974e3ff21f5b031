// The rules of the settings screen: which panel a row tap opens, the engine menu, the switches and
// choosers, when the Last.fm tip is offered, what coming into view reloads, the update banner's
// address, the about and donation links, and the account and Last.fm rows and panels by state,
// with their failures told in the listener's language.

#include "app/views/models/mainviewmodel.h"
#include "app/views/registerviews.h"
#include "data/util/localization.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/languagetables.h"
#include "tests/support/testenvironment.h"
#include "tests/ui/settings/settingstestkit.h"
#include "ui/settings/models/aboutrowmodel.h"
#include "ui/settings/models/accountmodel.h"
#include "ui/settings/models/donationsrowmodel.h"
#include "ui/settings/models/lastfmmodel.h"
#include "ui/settings/models/settingsswitchmodel.h"
#include "ui/settings/models/settingsviewmodel.h"
#include "ui/settings/models/weblinks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace SettingsTest;
using StateKind = ProfileManager::StateKind;
using LinkKind = LastFMManager::StateKind;
using localbackend::Endpoint;
using localbackend::Fault;

namespace {

// The expected Russian wording for the three failure kinds. QCOMPARE checks these exactly, and the
// failure tables below append the reason after a newline, so a change to these translations must
// be made here too.
const QString noConnection = QStringLiteral("Нет связи с сервисом.");
const QString serviceFailed = QStringLiteral("Сервис не смог выполнить запрос.");
const QString unreadable = QStringLiteral("Не удалось прочитать ответ сервиса.");

} // namespace

// Each slot runs against a fresh Services built in init(), so settings, sign-ins and backend users
// set by one test never reach the next. Tests that must prime the backend before start build their
// own local Services instead.
class SettingsRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void rowTapsOpenOnePanel_data();
    void rowTapsOpenOnePanel();
    void pickingAnEngineAlwaysWritesAndRestarts();
    void switchesWriteTheirSettingAndFollowIt();
    void choosersWriteTheirSettingAndStyleSymbolFollows();
    void lastFmTipOfferedOnlyWhenLinkedClosedAndOff_data();
    void lastFmTipOfferedOnlyWhenLinkedClosedAndOff();
    void comingIntoViewReloadsOnlyEmptyListsAndStartsALink(); // and leaving closes the panels

    void updatePageAddress_data();
    void updatePageAddress();
    void updateBannerFollowsTheCheckAndOpensOnlyWebPages();
    void aboutRowTitlesAndOpensOnlyWebLinks();
    void donationTilesShowOnceLoadedAndOpenOnlyWebLinks();

    void accountByState_data();
    void accountByState();
    void accountFormButtons();
    void signedInCardShowsTheStoredName();
    void keyringProblemsAndMemoryOnlySignInAreShown();
    void lastFmByState_data();
    void lastFmByState();
    void lastFmRowLinksWhenItComesIntoViewUnlinked();

    void accountFailuresInRussian_data();
    void accountFailuresInRussian();
    void lastFmFailuresInRussian_data();
    void lastFmFailuresInRussian();
    void passwordFieldEmptiedAfterSignInAndSignOut();

private:
    // Created once in initTestCase and held for the whole run, so it outlives every Services
    // instance the tests create.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    // Replaced in init() before each test. make_unique builds the new Services first, and
    // assignment then destroys the previous one.
    std::unique_ptr<Services> m_services;
};

void SettingsRulesTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    // Done once, before any test compares model text against localized() lookups.
    registerPellarinViews(); // the program's texts
}

void SettingsRulesTest::init()
{
    // start() must succeed, and QTRY_VERIFY then spins the event loop until settled() holds. As a
    // result, every model built in a test sees the startup loads already finished, not half-way.
    m_services = std::make_unique<Services>();
    QVERIFY(m_services->start());
    QTRY_VERIFY(m_services->settled());
}

void SettingsRulesTest::rowTapsOpenOnePanel_data()
{
    // Flags as "profile, history, Last.fm" before and after the tap.
    QTest::addColumn<QString>("tap");
    QTest::addColumn<QList<bool>>("before");
    QTest::addColumn<QList<bool>>("after");
    // Together the rows state the rule: the account and history panels close each other, neither
    // touches Last.fm, and a Last.fm tap leaves both others open.
    QTest::newRow("account closes the history")
        << "account" << QList<bool>{false, true, false} << QList<bool>{true, false, false};
    QTest::newRow("history closes the account")
        << "history" << QList<bool>{true, false, false} << QList<bool>{false, true, false};
    QTest::newRow("account leaves Last.fm open")
        << "account" << QList<bool>{false, false, true} << QList<bool>{true, false, true};
    QTest::newRow("Last.fm leaves both")
        << "lastfm" << QList<bool>{true, true, false} << QList<bool>{true, true, true};
}

// The starting flags are forced through the setters rather than by taps, so each row checks only
// the effect of the one tap.
void SettingsRulesTest::rowTapsOpenOnePanel()
{
    QFETCH(QString, tap);
    QFETCH(QList<bool>, before);
    QFETCH(QList<bool>, after);
    SettingsViewModel model(m_services->services());
    model.setShowProfilePopover(before[0]);
    model.setShowTrackHistoryPopover(before[1]);
    model.setShowLastFmPopover(before[2]);

    // Any tap string other than "account" or "history" falls through to the Last.fm row; the data
    // table uses "lastfm" for it.
    if (tap == QLatin1String("account"))
        model.tapAccountRow();
    else if (tap == QLatin1String("history"))
        model.tapTrackHistoryRow();
    else
        model.tapLastFmRow();

    // The three flags are compared as one list, so a failure prints all of them in the profile,
    // history, Last.fm order of the table.
    QCOMPARE(
        (QList<bool>{model.showProfilePopover(), model.showTrackHistoryPopover(), model.showLastFmPopover()}),
        after);
}

// Walks the engine menu. A fresh Services shows letter "A" with the alternate title among three
// entries. pickEngine(2) writes frPlayer, shows "S" with the system title and restarts once.
// Picking it again still writes and restarts, so both counts reach 2. pickEngine(3) is expected to
// change neither count.
void SettingsRulesTest::pickingAnEngineAlwaysWritesAndRestarts()
{
    SettingsViewModel model(m_services->services());
    // Counts type_playerChanged emissions. Reaching 2 after two picks of the same engine shows
    // that the signal fires even when the stored value does not change.
    QSignalSpy writes(&m_services->settings, &RadioUserDefaults::type_playerChanged);
    QCOMPARE(model.engineLetter(), QStringLiteral("A"));
    QCOMPARE(model.engineTitle(), localized("menu_player_alternate"));
    QCOMPARE(model.engineEntries().size(), 3);

    model.pickEngine(2);
    QCOMPARE(m_services->settings.type_player(), TypePlayer::frPlayer);
    QCOMPARE(model.engineLetter(), QStringLiteral("S"));
    QCOMPARE(model.engineTitle(), localized("menu_player_system"));
    QCOMPARE(m_services->restarts, 1);

    // The engine already chosen: written and restarted all the same.
    model.pickEngine(2);
    QCOMPARE(writes.count(), 2);
    QCOMPARE(m_services->restarts, 2);

    model.pickEngine(3);
    QCOMPARE(writes.count(), 2);
    QCOMPARE(m_services->restarts, 2);
}

// Checks the switch list. The seven rows must match the seven title keys, and the presets row sits
// at row 1. Its symbol swaps from the grid to the stacked view when switched on. An outside write
// to animated_artwork must emit exactly one dataChanged, for that row alone.
void SettingsRulesTest::switchesWriteTheirSettingAndFollowIt()
{
    SettingsSwitchModel switches(&m_services->settings);
    QCOMPARE(switches.rowCount(), 7);
    QCOMPARE(SettingsSwitchModel::titleKeys().size(), 7);
    const int eqRow = switches.rowOf(QStringLiteral("display_eq_as_row"));
    QCOMPARE(eqRow, 1);

    // The presets row's symbol follows its setting.
    QCOMPARE(switches.symbol(eqRow), QStringLiteral("grid-3x3-gap-fill"));
    switches.setOn(eqRow, true);
    QVERIFY(m_services->settings.display_eq_as_row());
    QCOMPARE(switches.symbol(eqRow), QStringLiteral("view-stacked"));

    // A change made elsewhere reaches its row at once.
    QSignalSpy changes(&switches, &QAbstractItemModel::dataChanged);
    // animated_artwork is expected to be on in a fresh Services; the outside write below turns it
    // off.
    const int artworkRow = switches.rowOf(QStringLiteral("animated_artwork"));
    QVERIFY(switches.isOn(artworkRow));
    m_services->settings.setAnimated_artwork(false);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().first().toModelIndex().row(), artworkRow);
    QCOMPARE(switches.data(switches.index(artworkRow), SettingsSwitchModel::OnRole).toBool(), false);

    // Every row writes the setting it names.
    for (int row = 0; row < switches.rowCount(); ++row) {
        const QByteArray setting =
            switches.data(switches.index(row), SettingsSwitchModel::SettingRole).toByteArray();
        const bool before = m_services->settings.property(setting).toBool();
        switches.setOn(row, !before);
        QCOMPARE(m_services->settings.property(setting).toBool(), !before);
    }
}

// Default indices are 1 for size, 2 for style and 2 for quality, with the half-circle style
// symbol. Traced mapping: style index 0 is dark with "moon", index 1 is light with "sun", and
// index 2 shows "circle-half". Quality index 1 is medium and size index 0 is small.
void SettingsRulesTest::choosersWriteTheirSettingAndStyleSymbolFollows()
{
    SettingsViewModel model(m_services->services());
    QCOMPARE(model.sizeOptions().size(), 2);
    QCOMPARE(model.styleOptions().size(), 3);
    QCOMPARE(model.qualityOptions().size(), 3);
    QCOMPARE(model.sizeIndex(), 1);
    QCOMPARE(model.styleIndex(), 2);
    QCOMPARE(model.qualityIndex(), 2);
    QCOMPARE(model.styleSymbol(), QStringLiteral("circle-half"));

    // Only styleIndexChanged is watched. Three setters run, but exactly one style emission is
    // expected.
    QSignalSpy styleChanges(&model, &SettingsViewModel::styleIndexChanged);
    model.setSizeIndex(0);
    model.setStyleIndex(0);
    model.setQualityIndex(1);
    QCOMPARE(m_services->settings.size_player(), RadioUserDefaults::SizesPlayer::small);
    QCOMPARE(m_services->settings.interface_style(), RadioUserDefaults::InterfaceStyle::dark);
    QCOMPARE(m_services->settings.album_cover_quality(), RadioUserDefaults::AlbumCoverQuality::medium);
    QCOMPARE(model.styleSymbol(), QStringLiteral("moon"));
    QCOMPARE(styleChanges.count(), 1);

    // A write made straight to the settings must reach the chooser: light maps back to index 1 and
    // the "sun" symbol.
    m_services->settings.setInterface_style(RadioUserDefaults::InterfaceStyle::light);
    QCOMPARE(model.styleIndex(), 1);
    QCOMPARE(model.styleSymbol(), QStringLiteral("sun"));

    // An index beyond the three quality options leaves the stored quality at medium, as set above.
    model.setQualityIndex(7);
    QCOMPARE(m_services->settings.album_cover_quality(), RadioUserDefaults::AlbumCoverQuality::medium);
}

// Only the first row offers the tip. Each other row breaks exactly one of the three conditions:
// linked, panel closed and automatic scrobbling off.
void SettingsRulesTest::lastFmTipOfferedOnlyWhenLinkedClosedAndOff_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("panelOpen");
    QTest::addColumn<bool>("autoScrobbling");
    QTest::addColumn<bool>("offered");
    QTest::newRow("linked, closed, off") << true << false << false << true;
    QTest::newRow("panel open") << true << true << false << false;
    QTest::newRow("scrobbling on") << true << false << true << false;
    QTest::newRow("not linked") << false << false << false << false;
}

void SettingsRulesTest::lastFmTipOfferedOnlyWhenLinkedClosedAndOff()
{
    QFETCH(bool, linked);
    QFETCH(bool, panelOpen);
    QFETCH(bool, autoScrobbling);
    QFETCH(bool, offered);
    SettingsViewModel model(m_services->services());
    // A fresh Services starts unlinked from Last.fm, so a new model never offers the tip before
    // the conditions are set.
    QVERIFY(!model.lastFmTipOffered());
    QSignalSpy changes(&model, &SettingsViewModel::lastFmTipOfferedChanged);
    // Linking is done by forcing the manager's state to complete, without any network exchange.
    if (linked)
        m_services->lastfm->setState(
            LastFMManager::State::complete({QStringLiteral("anna"), QStringLiteral("key")}));
    model.setShowLastFmPopover(panelOpen);
    m_services->settings.setAuto_scrobbling(autoScrobbling);
    QCOMPARE(model.lastFmTipOffered(), offered);
    if (offered) {
        // Only "at least one" change is required, since several of the three steps above may each
        // re-evaluate the offer.
        QVERIFY(changes.count() > 0);
        // Unlinking withdraws it.
        m_services->lastfm->unlinkLastFmAccount();
        QVERIFY(!model.lastFmTipOffered());
    }
}

// Needs its own Services so the Links endpoint can fail with status 500 before start. After
// settling, links are empty while donations completed. Merely showing the popover with another tab
// selected requests nothing and leaves Last.fm at noLogin. Choosing the Settings tab reloads only
// the empty links list and starts a Last.fm link. The test relies on that second Links request
// succeeding.
void SettingsRulesTest::comingIntoViewReloadsOnlyEmptyListsAndStartsALink()
{
    // The links failed at first; the donations arrived.
    Services services;
    services.backend.fail(localbackend::Endpoint::Links, localbackend::Fault::withStatus(500));
    QVERIFY(services.start());
    QTRY_VERIFY(services.settled());
    QCOMPARE(services.links->state(), LinksManager::State::empty);
    QCOMPARE(services.donations->stateKind(), DonationManager::StateKind::complete);

    // The main view drives visibility here. The settings model learns that it came into view, or
    // left it, through setMainView.
    MainViewModel mainView(&services.settings, nullptr);
    mainView.tabMenu()->setPrinter([](const QString &) {});
    SettingsViewModel model(services.services());
    model.setMainView(&mainView);
    QCOMPARE(services.lastfm->stateKind(), LinkKind::noLogin);

    // Another tab on display: nothing.
    mainView.setPopoverShown(true);
    QCOMPARE(services.backend.requests(localbackend::Endpoint::Links).size(), 1);
    QCOMPARE(services.lastfm->stateKind(), LinkKind::noLogin);

    // After this tap, Links is requested a second time and Donations is not, because donations
    // were already loaded. Last.fm moves from noLogin to waittoken.
    mainView.tabMenu()->tap(MainViewModel::Settings);
    QTRY_COMPARE(services.links->state(), LinksManager::State::complete);
    QCOMPARE(services.backend.requests(localbackend::Endpoint::Links).size(), 2);
    QCOMPARE(services.backend.requests(localbackend::Endpoint::Donations).size(), 1);
    QCOMPARE(services.lastfm->stateKind(), LinkKind::waittoken);

    // Leaving the screen closes the panels; shown again, loaded lists stay as they are.
    model.tapAccountRow();
    model.tapLastFmRow();
    mainView.setPopoverShown(false);
    QVERIFY(!model.showProfilePopover() && !model.showLastFmPopover() && !model.showTrackHistoryPopover());
    mainView.setPopoverShown(true);
    // A fixed wait, because the expected outcome is that no request happens, and QTRY cannot wait
    // for an absence. The 50 ms gives any reload started by showing again time to reach the
    // backend.
    QTest::qWait(50);
    QCOMPARE(services.backend.requests(localbackend::Endpoint::Links).size(), 2);
    QCOMPARE(services.backend.requests(localbackend::Endpoint::Donations).size(), 1);
}

void SettingsRulesTest::updatePageAddress_data()
{
    QTest::addColumn<std::optional<QString>>("announced");
    QTest::addColumn<QString>("expected");
    const QString projectPage = QStringLiteral("https://backend.example/projects?lang=ru");
    QTest::newRow("none") << std::optional<QString>() << projectPage;
    QTest::newRow("an address") << std::optional<QString>(QStringLiteral("https://example.org/get?v=2"))
                                << QStringLiteral("https://example.org/get?v=2");
    QTest::newRow("plain http") << std::optional<QString>(QStringLiteral("http://example.org/get"))
                                << QStringLiteral("http://example.org/get");
    QTest::newRow("a description") << std::optional<QString>(QStringLiteral("Pellarin 0.2 brings timers"))
                                   << projectPage;
    QTest::newRow("empty") << std::optional<QString>(QString()) << projectPage;
    QTest::newRow("a file") << std::optional<QString>(QStringLiteral("file:///etc/passwd")) << projectPage;
    QTest::newRow("a script") << std::optional<QString>(QStringLiteral("javascript:alert(1)")) << projectPage;
    QTest::newRow("mail") << std::optional<QString>(QStringLiteral("mailto:someone@example.org"))
                          << projectPage;
    QTest::newRow("no host") << std::optional<QString>(QStringLiteral("https:///path")) << projectPage;
}

void SettingsRulesTest::updatePageAddress()
{
    QFETCH(std::optional<QString>, announced);
    QFETCH(QString, expected);
    const QUrl address = WebLinks::updatePageAddress(
        announced, QUrl(QStringLiteral("https://backend.example/")), QStringLiteral("ru"));
    QCOMPARE(address.toString(QUrl::FullyEncoded), expected);
}

// Without an update, the banner stays hidden and openUpdatePage records nothing. A second Services
// started with start(1) is expected to end its check with an update offered and
// updateOfferedChanged emitted exactly once.
void SettingsRulesTest::updateBannerFollowsTheCheckAndOpensOnlyWebPages()
{
    // Created before any model tries to open a page; the tests then read the addresses it
    // recorded.
    OpenedAddresses opened;
    SettingsViewModel current(m_services->services());
    QCOMPARE(m_services->profile->updateStateKind(), UpdateState::Kind::noUpdate);
    QVERIFY(!current.updateOffered());
    current.openUpdatePage();
    QVERIFY(opened.urls.isEmpty());

    Services older;
    QVERIFY(older.start(1));
    SettingsViewModel model(older.services());
    QSignalSpy offered(&model, &SettingsViewModel::updateOfferedChanged);
    QTRY_VERIFY(model.updateOffered());
    QCOMPARE(offered.count(), 1);
    // The backend's text describes the build; it is no address, so the project page opens.
    model.openUpdatePage();
    QCOMPARE(opened.urls.size(), 1);
    // The language in the expected address comes from localized("locale"), so it follows the
    // loaded text tables, not a fixed code.
    QCOMPARE(opened.urls.first().toString(),
             older.backend.url(QStringLiteral("/projects?lang=") + localized("locale")));
}

// The about row's title is "Pellarin", the version and the build number in parentheses. An empty
// version leaves two spaces, as the last check shows. A link with an empty name is titled by its
// address. The mailto and file entries are listed but marked not openable.
void SettingsRulesTest::aboutRowTitlesAndOpensOnlyWebLinks()
{
    Services services;
    services.backend.setLinks(QJsonArray{
        QJsonObject{{"name", "Project page"}, {"link", "https://example.org/project"}},
        QJsonObject{{"name", ""}, {"link", "https://example.org/untitled"}},
        QJsonObject{{"name", "Write to us"}, {"link", "mailto:team@example.org?attach=/etc/passwd"}},
        QJsonObject{{"name", "Local file"}, {"link", "file:///etc/passwd"}},
    });
    QVERIFY(services.start());
    AboutRowModel about(services.links.get(), AppVersion{QStringLiteral("2.1"), 57});
    QCOMPARE(about.title(), QStringLiteral("Pellarin 2.1 (57)"));
    // Checked right after start(), before the links reply has been processed: the row reports
    // loading and lists nothing.
    QVERIFY(about.loading());
    QVERIFY(about.links().isEmpty());
    QTRY_VERIFY(!about.loading());

    const QVariantList links = about.links();
    QCOMPARE(links.size(), 4);
    QCOMPARE(links[0].toMap().value("title").toString(), QStringLiteral("Project page"));
    QCOMPARE(links[1].toMap().value("title").toString(), QStringLiteral("https://example.org/untitled"));
    QCOMPARE(links[2].toMap().value("title").toString(), QStringLiteral("Write to us"));
    QCOMPARE(links[0].toMap().value("openable").toBool(), true);
    QCOMPARE(links[1].toMap().value("openable").toBool(), true);
    QCOMPARE(links[2].toMap().value("openable").toBool(), false);
    QCOMPARE(links[3].toMap().value("openable").toBool(), false);

    OpenedAddresses opened;
    // Indices -1 and 4 fall outside the four links, and 2 and 3 are not openable. Only the first
    // two addresses may be recorded, in order.
    for (int index = -1; index <= 4; ++index)
        about.openLink(index);
    QCOMPARE(opened.urls, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/project")),
                                       QUrl(QStringLiteral("https://example.org/untitled"))}));

    AboutRowModel unnumbered(services.links.get(), AppVersion{QString(), 0});
    QCOMPARE(unnumbered.title(), QStringLiteral("Pellarin  (0)"));
}

// The donation row stays hidden with no tiles until the donations load. A tile's iconUrl is the
// backend base plus "/icons/" and the image name. An empty image name gives an empty iconUrl
// rather than a bare "/icons/" address. The javascript tile is listed but not openable.
void SettingsRulesTest::donationTilesShowOnceLoadedAndOpenOnlyWebLinks()
{
    Services services;
    services.backend.setDonations(QJsonArray{
        QJsonObject{{"name", "Coffee"}, {"link", "https://example.org/coffee"}, {"imagename", "coffee.png"}},
        QJsonObject{{"name", "No icon"}, {"link", "https://example.org/plain"}, {"imagename", ""}},
        QJsonObject{{"name", "Script"}, {"link", "javascript:alert(1)"}, {"imagename", "x.png"}},
    });
    QVERIFY(services.start());
    DonationsRowModel row(services.donations.get(), services.backend.baseUrl());
    QVERIFY(!row.shown());
    QVERIFY(row.tiles().isEmpty());
    QTRY_VERIFY(row.shown());

    const QVariantList tiles = row.tiles();
    QCOMPARE(tiles.size(), 3);
    QCOMPARE(tiles[0].toMap().value("name").toString(), QStringLiteral("Coffee"));
    QCOMPARE(tiles[0].toMap().value("iconUrl").toString(),
             services.backend.url(QStringLiteral("/icons/coffee.png")));
    QCOMPARE(tiles[1].toMap().value("iconUrl").toString(), QString());
    QCOMPARE(tiles[2].toMap().value("openable").toBool(), false);

    OpenedAddresses opened;
    // Opening all three tiles records only the two https addresses, in tile order.
    for (int index = 0; index < 3; ++index)
        row.open(index);
    QCOMPARE(opened.urls, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/coffee")),
                                       QUrl(QStringLiteral("https://example.org/plain"))}));
}

// Per profile state, the expected content, row symbol and flags. Only wait shows loading, only
// complete hides the hint, and the two error states alone raise the alert, both with the same
// symbol.
void SettingsRulesTest::accountByState_data()
{
    QTest::addColumn<StateKind>("state");
    QTest::addColumn<AccountModel::Content>("content");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("hint");
    using C = AccountModel::Content;
    QTest::newRow("wait") << StateKind::wait << C::Wait << "person-circle" << false << true << true;
    QTest::newRow("noLogin") << StateKind::noLogin << C::Form << "person-fill-exclamation" << false << false
                             << true;
    QTest::newRow("signup") << StateKind::signup << C::Form << "person-fill-exclamation" << false << false
                            << true;
    QTest::newRow("complete") << StateKind::complete << C::SignedIn << "person-fill-check" << false << false
                              << false;
    QTest::newRow("errorLogin") << StateKind::errorLogin << C::LoginFailed << "person-fill-x" << true << false
                                << true;
    QTest::newRow("errorSignup") << StateKind::errorSignup << C::SignupFailed << "person-fill-x" << true
                                 << false << true;
}

// setState carries a message with markup, and exactly one changed emission must follow. The final
// check requires that the message passes through untouched only for errorSignup; every other state
// gives an empty error.
void SettingsRulesTest::accountByState()
{
    QFETCH(StateKind, state);
    QFETCH(AccountModel::Content, content);
    QFETCH(QString, symbol);
    QFETCH(bool, alert);
    QFETCH(bool, loading);
    QFETCH(bool, hint);
    AccountModel account(m_services->profile.get(), &m_services->keychain);
    QSignalSpy changes(&account, &AccountModel::changed);
    m_services->profile->setState({state, QStringLiteral("Username is <b>taken</b>")});
    QCOMPARE(changes.count(), 1);
    QCOMPARE(account.content(), content);
    QCOMPARE(account.rowSymbol(), symbol);
    QCOMPARE(account.rowAlert(), alert);
    QCOMPARE(account.rowLoading(), loading);
    QCOMPARE(account.rowShowsHint(), hint);
    // Only a failed sign-up shows the backend's message, as it came.
    QCOMPARE(account.errorMessage(),
             state == StateKind::errorSignup ? QStringLiteral("Username is <b>taken</b>") : QString());
}

// A field counts as filled if non-empty, so whitespace is enough for canSubmit. switchForm moves
// the profile to signup and swaps the two button titles. Signing up goes to wait at once, then to
// complete. The backend stores the name lowercased while the card keeps "Anna" as typed. A taken
// name from the sign-up form yields the localized failure text, a newline and the localized
// usernameTaken reason.
void SettingsRulesTest::accountFormButtons()
{
    ProfileManager &profile = *m_services->profile;
    AccountModel account(&profile, &m_services->keychain);
    QVERIFY(!account.canSubmit(QString(), QStringLiteral("p")));
    QVERIFY(!account.canSubmit(QStringLiteral("u"), QString()));
    QVERIFY(account.canSubmit(QStringLiteral(" "), QStringLiteral(" ")));

    QCOMPARE(account.submitTitle(), localized("Log in"));
    QCOMPARE(account.switchFormTitle(), localized("Sign up"));
    account.switchForm();
    QCOMPARE(profile.stateKind(), StateKind::signup);
    QVERIFY(account.signupForm());
    QCOMPARE(account.submitTitle(), localized("Sign up"));
    QCOMPARE(account.switchFormTitle(), localized("Log in"));

    // An empty field sends nothing.
    account.submit(QStringLiteral("anna"), QString());
    QCOMPARE(profile.stateKind(), StateKind::signup);

    // Signing up from the sign-up form, as typed.
    account.submit(QStringLiteral("Anna"), QStringLiteral("pass word"));
    QCOMPARE(profile.stateKind(), StateKind::wait);
    QTRY_COMPARE(profile.stateKind(), StateKind::complete);
    QVERIFY(m_services->backend.users().contains(QStringLiteral("anna")));
    QCOMPARE(account.signedInName(), QStringLiteral("Anna"));

    // Signing out must also remove the stored username from the keychain and empty the model's
    // username.
    account.logout();
    QCOMPARE(profile.stateKind(), StateKind::noLogin);
    QVERIFY(!m_services->keychain.read(QString::fromLatin1(ProfileManager::usernameKey)));
    QCOMPARE(account.username(), QString());

    // A wrong password from the sign-in form, then back to the same form.
    account.submit(QStringLiteral("anna"), QStringLiteral("wrong"));
    QTRY_COMPARE(profile.stateKind(), StateKind::errorLogin);
    QCOMPARE(account.errorMessage(), QString());
    account.repeat();
    QCOMPARE(profile.stateKind(), StateKind::noLogin);

    // From noLogin this switches to the sign-up form, and signing up "anna" again meets the taken
    // name.
    account.switchForm();
    account.submit(QStringLiteral("anna"), QStringLiteral("again"));
    QTRY_COMPARE(profile.stateKind(), StateKind::errorSignup);
    QCOMPARE(account.errorMessage(), localized("error_service_failed") + QLatin1Char('\n') +
                                         localized(localbackend::LocalBackend::usernameTaken));
    account.repeat();
    QCOMPARE(profile.stateKind(), StateKind::signup);
}

// The card's name is read from the keychain's username entry, and only while signed in. It is
// empty when signed in with nothing stored, and empty again in noLogin even though the entry is
// still there.
void SettingsRulesTest::signedInCardShowsTheStoredName()
{
    AccountModel account(m_services->profile.get(), &m_services->keychain);
    m_services->profile->setStateKind(StateKind::complete);
    QCOMPARE(account.signedInName(), QString());
    m_services->keychain.write(QString::fromLatin1(ProfileManager::usernameKey),
                               QStringLiteral("Typed.Name"));
    QCOMPARE(account.signedInName(), QStringLiteral("Typed.Name"));
    m_services->profile->setStateKind(StateKind::noLogin);
    QCOMPARE(account.signedInName(), QString());
}

// With a keychain set to refuse removal, signing out still reaches noLogin, but signOutProblem
// shows the translated keychainRemoveFailed text. Comparing against the raw key checks that the
// text was translated, not passed through. Unlinking Last.fm behaves the same way. A
// ProfileManager built by hand over a MemoryKeychain must show the account_session_only notice.
void SettingsRulesTest::keyringProblemsAndMemoryOnlySignInAreShown()
{
    ProfileManager &profile = *m_services->profile;
    AccountModel account(&profile, &m_services->keychain);
    LastFmModel lastFm(m_services->lastfm.get(), &m_services->settings);
    QCOMPARE(account.sessionOnlyNotice(), QString());
    QCOMPARE(account.signOutProblem(), QString());

    // A keyring that will not let go of the sign-in: the panel says so.
    QVERIFY(m_services->backend.addUser(QStringLiteral("anna"), QStringLiteral("pw")));
    profile.login(QStringLiteral("anna"), QStringLiteral("pw"));
    QTRY_COMPARE(profile.stateKind(), StateKind::complete);
    m_services->keychain.mode = LockableKeychain::Mode::refusesRemoval;
    QSignalSpy changes(&account, &AccountModel::changed);
    account.logout();
    QVERIFY(changes.count() > 0);
    QCOMPARE(profile.stateKind(), StateKind::noLogin);
    QCOMPARE(account.signOutProblem(), localized(ProfileManager::keychainRemoveFailed));
    QVERIFY(account.signOutProblem() != QLatin1String(ProfileManager::keychainRemoveFailed));

    // The same for a Last.fm session.
    m_services->keychain.write(QString::fromLatin1(LastFMManager::sessionKeychainKey), QStringLiteral("sk"));
    m_services->lastfm->setState(
        LastFMManager::State::complete({QStringLiteral("anna"), QStringLiteral("sk")}));
    QCOMPARE(lastFm.unlinkProblem(), QString());
    lastFm.logout();
    QCOMPARE(lastFm.content(), LastFmModel::Content::NotLinked);
    QCOMPARE(lastFm.unlinkProblem(), localized(LastFMManager::keychainRemoveFailed));

    // A keychain that keeps the sign-in in memory only: the panel says it will not survive a restart.
    MemoryKeychain memory;
    // Every dependency except the keychain is taken from the running Services, so the keychain
    // alone decides whether the notice appears.
    ProfileManager::Dependencies dependencies;
    dependencies.session = m_services->session.get();
    dependencies.keychain = &memory;
    dependencies.backendBaseUrl = m_services->backend.baseUrl();
    dependencies.settings = &m_services->store;
    ProfileManager memoryProfile(dependencies);
    AccountModel memoryAccount(&memoryProfile, &memory);
    QCOMPARE(memoryAccount.sessionOnlyNotice(), localized("account_session_only"));
}

// Per Last.fm state, the expected content, symbol and flags. The user name and the error message
// are shown exactly as given, markup included. Only waittoken shows loading, and only error raises
// the alert.
void SettingsRulesTest::lastFmByState_data()
{
    QTest::addColumn<LastFMManager::State>("state");
    QTest::addColumn<LastFmModel::Content>("content");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    using C = LastFmModel::Content;
    using S = LastFMManager::State;
    QTest::newRow("waittoken") << S::waittoken() << C::WaitToken << "person-circle" << false << true << ""
                               << "";
    QTest::newRow("needLogin") << S::needLogin("token") << C::NeedLogin << "person-fill-lock" << false
                               << false << ""
                               << "";
    QTest::newRow("error") << S::error("Invalid <i>key</i>") << C::Error << "person-fill-x" << true << false
                           << ""
                           << "Invalid <i>key</i>";
    QTest::newRow("complete") << S::complete({"<b>anna</b>", "key"}) << C::Linked << "person-fill-check"
                              << false << false << "<b>anna</b>"
                              << "";
    QTest::newRow("noLogin") << S::noLogin() << C::NotLinked << "person-fill-exclamation" << false << false
                             << ""
                             << "";
}

// After the table checks, automatic scrobbling is toggled both ways. setAutoScrobbling writes the
// setting, and an outside write is reflected back. Each of the two changes must emit
// autoScrobblingChanged, giving a count of 2.
void SettingsRulesTest::lastFmByState()
{
    QFETCH(LastFMManager::State, state);
    QFETCH(LastFmModel::Content, content);
    QFETCH(QString, symbol);
    QFETCH(bool, alert);
    QFETCH(bool, loading);
    QFETCH(QString, name);
    QFETCH(QString, error);
    LastFmModel lastFm(m_services->lastfm.get(), &m_services->settings);
    m_services->lastfm->setState(state);
    QCOMPARE(lastFm.content(), content);
    QCOMPARE(lastFm.rowSymbol(), symbol);
    QCOMPARE(lastFm.rowAlert(), alert);
    QCOMPARE(lastFm.rowLoading(), loading);
    QCOMPARE(lastFm.userName(), name);
    QCOMPARE(lastFm.errorMessage(), error);

    // The caption follows automatic scrobbling, whatever the state.
    QSignalSpy captions(&lastFm, &LastFmModel::autoScrobblingChanged);
    lastFm.setAutoScrobbling(true);
    QVERIFY(m_services->settings.auto_scrobbling());
    m_services->settings.setAuto_scrobbling(false);
    QVERIFY(!lastFm.autoScrobbling());
    QCOMPARE(captions.count(), 2);
}

// When the row appears while linked, nothing happens: no stateChanged within 20 ms, and the state
// is unchanged. From needLogin, error or noLogin, the client is already in waittoken when
// rowAppeared returns, without any wait.
void SettingsRulesTest::lastFmRowLinksWhenItComesIntoViewUnlinked()
{
    LastFMManager &client = *m_services->lastfm;
    LastFmModel lastFm(&client, &m_services->settings);
    const LastFMManager::State linked =
        LastFMManager::State::complete({QStringLiteral("anna"), QStringLiteral("k")});
    client.setState(linked);
    QSignalSpy changes(&client, &LastFMManager::stateChanged);
    lastFm.rowAppeared();
    QTest::qWait(20);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(client.state(), linked);

    for (const LastFMManager::State &state :
         {LastFMManager::State::needLogin(QStringLiteral("old")),
          LastFMManager::State::error(QStringLiteral("x")), LastFMManager::State::noLogin()}) {
        client.setState(state);
        lastFm.rowAppeared();
        QCOMPARE(client.stateKind(), LinkKind::waittoken);
        QCOMPARE(lastFm.rowSymbol(), QStringLiteral("person-circle"));
    }

    // The approval page opens only while a token waits.
    OpenedAddresses opened;
    // A token with a space checks the encoding: the approval address must end in
    // "&token=tok%20en". QTRY is used because the page may be opened after openApprovalPage
    // returns.
    client.setState(LastFMManager::State::needLogin(QStringLiteral("tok en")));
    lastFm.openApprovalPage();
    QTRY_COMPARE(opened.urls.size(), 1);
    QVERIFY(opened.urls.first().toString(QUrl::FullyEncoded).endsWith(QStringLiteral("&token=tok%20en")));
    // In waittoken there is no token yet, so a second call must record nothing within 20 ms.
    client.setState(LastFMManager::State::waittoken());
    lastFm.openApprovalPage();
    QTest::qWait(20);
    QCOMPARE(opened.urls.size(), 1);

    // Logging out from the linked state returns the client to noLogin.
    client.setState(linked);
    lastFm.logout();
    QCOMPARE(client.stateKind(), LinkKind::noLogin);
}

void SettingsRulesTest::accountFailuresInRussian_data()
{
    // With fails false no fault is injected. The backend's own refusal of a taken name supplies
    // the reason, which must arrive translated.
    QTest::addColumn<bool>("fails"); // false: the real backend's own refusal
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("expected");
    // A closed connection, a 502 with an HTML body, a 500 with a reason that is no text key, and a
    // malformed JSON reply. The reason that is no text key is appended as given after a newline.
    QTest::newRow("no connection") << true << Fault::closeConnection() << noConnection;
    QTest::newRow("service failed, no reason")
        << true << Fault::reply(502, "<html>bad gateway</html>") << serviceFailed;
    QTest::newRow("service failed with its reason")
        << false << Fault() << serviceFailed + QStringLiteral("\nЭто имя пользователя уже занято");
    QTest::newRow("reason that is no text key")
        << true << Fault::withStatus(500, QStringLiteral("Server busy"))
        << serviceFailed + QStringLiteral("\nServer busy");
    QTest::newRow("answer that cannot be read") << true << Fault::malformedJson() << unreadable;
}

void SettingsRulesTest::accountFailuresInRussian()
{
    QFETCH(bool, fails);
    QFETCH(Fault, fault);
    QFETCH(QString, expected);
    // The Russian tables stay loaded while this object lives, so it must outlast every message
    // read below.
    const TestSupport::LanguageTables russian(QStringLiteral("ru"));
    QVERIFY(russian.loaded());
    // "anna" must exist so that the no-fault row can hit the taken-name refusal.
    QVERIFY(m_services->backend.addUser(QStringLiteral("anna"), QStringLiteral("secret")));
    if (fails)
        m_services->backend.fail(Endpoint::Signup, fault);
    ProfileManager &profile = *m_services->profile;
    AccountModel account(&profile, &m_services->keychain);
    profile.setStateKind(StateKind::signup);
    // A new name, but for the backend's refusal of a name that is taken.
    account.submit(fails ? QStringLiteral("bert") : QStringLiteral("anna"), QStringLiteral("other"));
    QTRY_COMPARE(profile.stateKind(), StateKind::errorSignup);
    QCOMPARE(account.errorMessage(), expected);
    // The developer's words stay in the diagnostics.
    QVERIFY(!account.errorMessage().contains(QStringLiteral("Response")));
    QVERIFY(!account.errorMessage().contains(QStringLiteral("request")));
}

void SettingsRulesTest::lastFmFailuresInRussian_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // A 403 with a JSON body gives the service failure plus Last.fm's message. A 200 with an HTML
    // body still counts as unreadable, so a success status alone is not enough.
    QTest::newRow("refused with Last.fm's reason")
        << 403 << QByteArray(R"({"error": 10, "message": "Invalid API key"})")
        << serviceFailed + QStringLiteral("\nInvalid API key");
    QTest::newRow("answer that cannot be read")
        << 200 << QByteArray("<html>maintenance</html>") << unreadable;
}

void SettingsRulesTest::lastFmFailuresInRussian()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const TestSupport::LanguageTables russian(QStringLiteral("ru"));
    QVERIFY(russian.loaded());
    // A local HTTP server answers every GET on "/2.0/" with the canned reply. Both the API and web
    // bases point at it, so no request leaves the machine.
    TestSupport::FakeHttpServer api;
    QVERIFY(api.listen());
    TestSupport::FakeResponse answer;
    answer.status = status;
    answer.body = body;
    api.on("GET", QStringLiteral("/2.0/"), answer);
    LastFMConfiguration configuration;
    configuration.apiBaseUrl = api.baseUrl();
    configuration.webBaseUrl = api.baseUrl();
    configuration.apiKey = QStringLiteral("key");
    configuration.apiSecret = QStringLiteral("secret");
    // A separate client built from this configuration, not the one in m_services. rowAppeared on
    // this unlinked client starts a link, and its request receives the canned reply and ends in
    // error.
    LastFMManager client(configuration, &m_services->keychain, &m_services->store);
    LastFmModel lastFm(&client, &m_services->settings);
    lastFm.rowAppeared();
    QTRY_COMPARE(client.stateKind(), LinkKind::error);
    QCOMPARE(lastFm.errorMessage(), expected);
}

// passwordCleared follows the profile reaching complete and leaving it, not only the model's own
// actions. A failed sign-in followed by repeat keeps the typed password. Signing in and out
// through the model gives counts 1 and 2. Signing in and out through the profile directly gives 3
// and 4.
void SettingsRulesTest::passwordFieldEmptiedAfterSignInAndSignOut()
{
    ProfileManager &profile = *m_services->profile;
    QVERIFY(m_services->backend.addUser(QStringLiteral("anna"), QStringLiteral("secret")));
    AccountModel account(&profile, &m_services->keychain);
    QSignalSpy cleared(&account, &AccountModel::passwordCleared);

    // A failed sign-in keeps what was typed, to be mended.
    account.submit(QStringLiteral("anna"), QStringLiteral("wrong"));
    QTRY_COMPARE(profile.stateKind(), StateKind::errorLogin);
    account.repeat();
    QCOMPARE(cleared.count(), 0);

    account.submit(QStringLiteral("anna"), QStringLiteral("secret"));
    QTRY_COMPARE(profile.stateKind(), StateKind::complete);
    QCOMPARE(cleared.count(), 1);
    account.logout();
    QCOMPARE(cleared.count(), 2);

    // A silent sign-in at start and a sign-out by the service count alike.
    profile.login(QStringLiteral("anna"), QStringLiteral("secret"));
    QTRY_COMPARE(profile.stateKind(), StateKind::complete);
    QCOMPARE(cleared.count(), 3);
    profile.logout();
    QCOMPARE(cleared.count(), 4);
}

// Runs the tests under a QCoreApplication without a GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(SettingsRulesTest)
#include "tst_ui_settings_rules.moc"
