#include "data/net/httpsession.h"
#include "data/records/radioitemmodel.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "localbackend/localbackend.h"
#include "platform/keychain/keychain.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/scheduler/radioplayerscheduler.h"
#include "services/account/profilemanager.h"
#include "services/donations/donationmanager.h"
#include "services/lastfm/lastfmmanager.h"
#include "services/links/linksmanager.h"
#include "tools/pellarin-snapshot/states/silentserver.h"
#include "tools/pellarin-snapshot/states/snapshotstates.h"
#include "ui/settings/models/settingsservices.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace SnapshotStates {

namespace {

// A keychain standing for the desktop's keyring, which keeps what it holds across starts.
class KeptKeychain : public MemoryKeychain
{
public:
    bool isSessionOnly() const override { return false; }
};

// The services behind the settings screens in a picture: a local backend of their own with one
// account, and a Last.fm client that is linked, that fails to reach Last.fm or that waits for a
// token that never comes.
struct SettingsScene
{
    // Refused: a sign-in with a wrong password was turned down; unreachable: the backend did not
    // answer a sign-in.
    enum class Account { signedOut, signedIn, refused, unreachable };
    enum class LastFmServer { closed, silent };
    enum class Update { none, offered };
    enum class Keyring { kept, sessionOnly };

    localbackend::LocalBackend backend;
    SilentServer silentServer;
    std::unique_ptr<HTTPSession> session;
    std::unique_ptr<MemoryKeychain> keychain;
    std::unique_ptr<ProfileManager> profile;
    std::unique_ptr<LastFMManager> lastfm;
    std::unique_ptr<LinksManager> links;
    std::unique_ptr<DonationManager> donations;

    // Made on first use and kept until the process ends, like the program's own services.
    static SettingsScene &shared()
    {
        static auto *scene = new SettingsScene;
        return *scene;
    }

    static bool waitFor(const std::function<bool()> &done) { return MainViewSnapshot::waitUntil(done); }

    void prepare(Account account, Update update, Keyring keyring,
                 LastFmServer lastFmServer = LastFmServer::closed)
    {
        if (backend.port() == 0) {
            backend.listen();
            backend.addUser(QStringLiteral("listener"), QStringLiteral("snapshot-password"));
        }
        backend.setUpdateEntries(QJsonArray{QJsonObject{{"value", "2"}, {"descr", "Pellarin 0.2"}}});

        // The screens made from now on use the new services; the old ones go after them.
        SettingsServices::reset();
        profile.reset();
        lastfm.reset();
        links.reset();
        donations.reset();
        const QUrl backendUrl =
            account == Account::unreachable ? SilentServer::closedUrl() : backend.baseUrl();
        session = std::make_unique<HTTPSession>(HTTPSession::Configuration{backendUrl});
        keychain =
            keyring == Keyring::kept ? std::make_unique<KeptKeychain>() : std::make_unique<MemoryKeychain>();
        if (account == Account::signedIn) {
            keychain->write(QString::fromLatin1(LastFMManager::sessionKeychainKey),
                            QStringLiteral("snapshot-session"));
            keychain->write(QString::fromLatin1(LastFMManager::userKeychainKey),
                            QStringLiteral("radio_listener"));
        }

        ProfileManager::Dependencies dependencies;
        dependencies.session = session.get();
        dependencies.keychain = keychain.get();
        dependencies.backendBaseUrl = backendUrl;
        dependencies.buildNumber = update == Update::offered ? 1 : 2;
        profile = std::make_unique<ProfileManager>(dependencies);
        waitFor([this] { return profile->updateStateKind() != UpdateState::Kind::wait; });
        if (account == Account::signedIn) {
            profile->login(QStringLiteral("Listener"), QStringLiteral("snapshot-password"));
            waitFor([this] { return profile->stateKind() == ProfileManager::StateKind::complete; });
        } else if (account == Account::refused || account == Account::unreachable) {
            profile->login(QStringLiteral("Listener"), QStringLiteral("a wrong password"));
            waitFor([this] { return profile->stateKind() == ProfileManager::StateKind::errorLogin; });
        }

        LastFMConfiguration configuration;
        const QUrl lastFmUrl =
            lastFmServer == LastFmServer::silent ? silentServer.baseUrl() : SilentServer::closedUrl();
        configuration.apiBaseUrl = lastFmUrl;
        configuration.webBaseUrl = lastFmUrl;
        configuration.apiKey = QStringLiteral("snapshot");
        configuration.apiSecret = QStringLiteral("snapshot");
        lastfm = std::make_unique<LastFMManager>(configuration, keychain.get());

        links = std::make_unique<LinksManager>(*session);
        donations = std::make_unique<DonationManager>(session.get(), backend.baseUrl());
        waitFor([this] {
            return links->state() != LinksManager::State::loading &&
                   donations->stateKind() != DonationManager::StateKind::loading;
        });

        SettingsServices services;
        services.profile = profile.get();
        services.lastfm = lastfm.get();
        services.links = links.get();
        services.donations = donations.get();
        services.keychain = keychain.get();
        services.backendBaseUrl = backendUrl;
        services.restartPlayback = [] {};
        SettingsServices::install(services);

        // The sleep timer set in 90 minutes while signed in, no timer otherwise.
        RadioPlayerScheduler *scheduler = RadioPlayerScheduler::shared();
        scheduler->cancelStart();
        scheduler->cancelStop();
        if (account == Account::signedIn)
            scheduler->scheduleStop(QDateTime::currentDateTimeUtc().addSecs(90 * 60));
    }
};

// Whether an image below `item` is still loading.
bool imageLoading(QQuickItem *item)
{
    constexpr int loadingStatus = 2; // Image.Loading
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == loadingStatus)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), imageLoading);
}

// Scrolls the settings list to its end and lets the donation icons arrive.
void scrollToEnd(QQuickItem *root)
{
    if (QQuickItem *list = MainViewSnapshot::findItem(root, QStringLiteral("settingsList"))) {
        const qreal end = list->property("contentHeight").toReal() - list->height();
        list->setProperty("contentY", qMax<qreal>(0, end));
    }
    SettingsScene::waitFor([root] { return !imageLoading(root); });
}

// Activates a row as a click would.
void activate(QQuickItem *root, const char *rowName)
{
    if (QQuickItem *row = MainViewSnapshot::findItem(root, QString::fromLatin1(rowName)))
        QMetaObject::invokeMethod(row, "activated");
}

// Opens the Last.fm panel once its client, linking, is in `kind`.
std::function<void(QQuickItem *)> openLastFmPanelIn(LastFMManager::StateKind kind)
{
    return [kind](QQuickItem *root) {
        activate(root, "lastFmRow");
        LastFMManager *lastfm = SettingsScene::shared().lastfm.get();
        MainViewSnapshot::waitUntil([lastfm, kind] { return lastfm->stateKind() == kind; });
    };
}

// Opens the sleep tile's picker.
void openSleepPicker(QQuickItem *root)
{
    if (QQuickItem *tile = MainViewSnapshot::findItem(root, QStringLiteral("sleepTile")))
        QMetaObject::invokeMethod(tile, "openPicker");
}

void openWakePicker(QQuickItem *root)
{
    if (QQuickItem *tile = MainViewSnapshot::findItem(root, QStringLiteral("wakeTile")))
        QMetaObject::invokeMethod(tile, "openPicker");
}

// Opens the wake-up tile's picker as on a first start, with no station played yet, so it says why
// it sets nothing.
void openWakePickerWithoutAStation(QQuickItem *root)
{
    RadioUserDefaults::shared()->forgetSavedStation();
    UserDefaultsStore::standard().removeObject(QStringLiteral("forgottenStationName"));
    openWakePicker(root);
}

// "Morning FM" was the last station played and is deleted; with `wakeUpIn`, after the wake-up
// time was set that many seconds ahead (0: the time has come and started nothing).
void deleteTheLastStation(std::optional<int> wakeUpIn)
{
    RadioItemModel::Fields fields;
    fields.id = QStringLiteral("snapshot-morning");
    fields.name = QStringLiteral("Morning FM");
    fields.code = fields.id;
    fields.created_at = QDateTime::currentDateTimeUtc();
    RadioUserDefaults::shared()->setSavedStation(RadioItemModel::create(fields));
    if (wakeUpIn)
        RadioPlayerScheduler::shared()->scheduleStart(QDateTime::currentDateTimeUtc().addSecs(*wakeUpIn));
    RadioUserDefaults::shared()->forgetSavedStation();
    if (wakeUpIn == 0)
        RadioPlayerScheduler::shared()->scheduleStart(QDateTime::currentDateTimeUtc());
}

// "Morning FM", of one mp3 stream at `url`, made the last station played.
void rememberMorningStation(const QString &url)
{
    RadioItemModel::Fields fields;
    fields.id = QStringLiteral("snapshot-morning");
    fields.name = QStringLiteral("Morning FM");
    fields.code = fields.id;
    fields.created_at = QDateTime::currentDateTimeUtc();
    RadioStreamModel::Fields stream;
    stream.id = fields.id + QStringLiteral("-s0");
    stream.stationId = fields.id;
    stream.url = url;
    stream.type = QStringLiteral("mp3");
    stream.created_at = stream.updated_at = fields.created_at;
    fields.streams.append(RadioStreamModel::create(stream));
    RadioUserDefaults::shared()->setSavedStation(RadioItemModel::create(fields));
}

// "Morning FM", the last station played, is started by a wake-up time that comes now and cannot
// be played (its address is one no engine may open), on a controller of its own.
void failTheWakeUpStation()
{
    rememberMorningStation(QStringLiteral("ftp://127.0.0.1/morning"));

    MediaRemote remote(QStringLiteral("snapshot_wakeup"));
    PlayerManager player(
        PlayerManager::Dependencies{&remote, [](auto &&...) { return QList<float>(12, 0); }});
    RadioPlayerScheduler *scheduler = RadioPlayerScheduler::shared();
    scheduler->setActions(RadioPlayerScheduler::playerActions(&player, RadioUserDefaults::shared()));
    scheduler->scheduleStart(QDateTime::currentDateTimeUtc());
    MainViewSnapshot::waitUntil([scheduler] { return scheduler->missedStartFailedStation().has_value(); });
    scheduler->setActions(RadioPlayerScheduler::playerManagerActions());
}

// "Morning FM", the last station played, is started by a wake-up time that comes now, on a
// controller of its own, and is being tried: its address is a silent server's, which never answers.
// The controller and the server stay for the rest of the run, so the try never ends.
void tryTheWakeUpStation()
{
    struct Trial
    {
        SilentServer server;
        MediaRemote remote{QStringLiteral("snapshot_wakeup_tried")};
        PlayerManager player{
            PlayerManager::Dependencies{&remote, [](auto &&...) { return QList<float>(12, 0); }}};
    };
    // Made once, for every size and style, and left to the end of the process.
    static Trial *trial = [] {
        auto *made = new Trial;
        QCoreApplication::sendPostedEvents(); // the controller's first start, of no station
        return made;
    }();
    rememberMorningStation(trial->server.baseUrl().toString() + QStringLiteral("/morning"));

    RadioPlayerScheduler *scheduler = RadioPlayerScheduler::shared();
    scheduler->setActions(RadioPlayerScheduler::playerActions(&trial->player, RadioUserDefaults::shared()));
    scheduler->scheduleStart(QDateTime::currentDateTimeUtc());
    MainViewSnapshot::waitUntil([] { return trial->player.playStatus() == Playback::PlayState::buffering; },
                                2000);
    scheduler->setActions(RadioPlayerScheduler::playerManagerActions());
}

State settingsState(SettingsScene::Account account, SettingsScene::Update update,
                    SettingsScene::Keyring keyring, std::function<void(QQuickItem *)> arrange = {},
                    SettingsScene::LastFmServer lastFmServer = SettingsScene::LastFmServer::closed)
{
    State state;
    state.screen = 4;
    state.prepare = [account, update, keyring, lastFmServer] {
        SettingsScene::shared().prepare(account, update, keyring, lastFmServer);
    };
    state.arrange = std::move(arrange);
    return state;
}

} // namespace

// The settings screen signed out and signed in, with and without an update offered, its lower
// half, the account panel (with a keyring, with the sign-in in memory only, after a refused and an
// unanswered sign-in), the Last.fm panel linked, waiting and failed, the tips, the timer's picker
// (the wake-up one without a station to start, too: none played yet, or the last one deleted),
// a wake-up time whose station was deleted, before and after its time, one whose station could
// not be played, and one whose station is being tried.
QList<State> settings()
{
    using Account = SettingsScene::Account;
    using Update = SettingsScene::Update;
    using Keyring = SettingsScene::Keyring;
    using LastFmServer = SettingsScene::LastFmServer;
    QList<State> states;
    states +=
        MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("settings-signed-out"),
                                              settingsState(Account::signedOut, Update::none, Keyring::kept));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("settings-signed-in"), settingsState(Account::signedIn, Update::none, Keyring::kept));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("settings-update-signed-out"),
        settingsState(Account::signedOut, Update::offered, Keyring::kept));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("settings-update-signed-in"),
        settingsState(Account::signedIn, Update::offered, Keyring::kept));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("settings-end"),
        settingsState(Account::signedIn, Update::none, Keyring::kept, scrollToEnd));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("account-panel-signed-out"),
        settingsState(Account::signedOut, Update::none, Keyring::kept,
                      [](QQuickItem *root) { activate(root, "accountRow"); }));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("account-panel-memory-keychain"),
        settingsState(Account::signedOut, Update::none, Keyring::sessionOnly,
                      [](QQuickItem *root) { activate(root, "accountRow"); }));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("account-panel-signed-in"),
        settingsState(Account::signedIn, Update::none, Keyring::kept,
                      [](QQuickItem *root) { activate(root, "accountRow"); }));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("lastfm-panel-linked"),
        settingsState(Account::signedIn, Update::none, Keyring::kept,
                      [](QQuickItem *root) { activate(root, "lastFmRow"); }));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("account-panel-refused"),
        settingsState(Account::refused, Update::none, Keyring::kept,
                      [](QQuickItem *root) { activate(root, "accountRow"); }));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("account-panel-unreachable"),
        settingsState(Account::unreachable, Update::none, Keyring::kept,
                      [](QQuickItem *root) { activate(root, "accountRow"); }));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("lastfm-panel-waiting"),
        settingsState(Account::signedOut, Update::none, Keyring::kept,
                      openLastFmPanelIn(LastFMManager::StateKind::waittoken), LastFmServer::silent));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("lastfm-panel-error"),
        settingsState(Account::signedOut, Update::none, Keyring::kept,
                      openLastFmPanelIn(LastFMManager::StateKind::error), LastFmServer::closed));
    // Last.fm linked and scrobbling off: the settings offer to scrobble by themselves.
    State tips = settingsState(Account::signedIn, Update::none, Keyring::kept);
    tips.tips = true;
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("tips-settings"), tips);
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("timer-picker"),
        settingsState(Account::signedIn, Update::none, Keyring::kept, openSleepPicker));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("timer-picker-no-station"),
        settingsState(Account::signedOut, Update::none, Keyring::kept, openWakePickerWithoutAStation));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("timer-picker-station-deleted"),
        settingsState(Account::signedOut, Update::none, Keyring::kept, [](QQuickItem *root) {
            deleteTheLastStation(std::nullopt);
            openWakePicker(root);
        }));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("timer-wake-up-station-deleted"),
        settingsState(Account::signedOut, Update::none, Keyring::kept,
                      [](QQuickItem *) { deleteTheLastStation(7 * 3600); }));
    states += MainViewSnapshot::inEverySizeAndStyle(
        QStringLiteral("timer-wake-up-missed"), settingsState(Account::signedOut, Update::none, Keyring::kept,
                                                              [](QQuickItem *) { deleteTheLastStation(0); }));
    states +=
        MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("timer-wake-up-station-failed"),
                                              settingsState(Account::signedOut, Update::none, Keyring::kept,
                                                            [](QQuickItem *) { failTheWakeUpStation(); }));
    states +=
        MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("timer-wake-up-station-tried"),
                                              settingsState(Account::signedOut, Update::none, Keyring::kept,
                                                            [](QQuickItem *) { tryTheWakeUpStation(); }));
    return states;
}

} // namespace SnapshotStates
