#pragma once

#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/util/openurl.h"
#include "localbackend/localbackend.h"
#include "platform/keychain/keychain.h"
#include "services/account/profilemanager.h"
#include "services/donations/donationmanager.h"
#include "services/lastfm/lastfmmanager.h"
#include "services/links/linksmanager.h"
#include "tests/services/lockablekeychain.h"
#include "ui/settings/models/settingsservices.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

namespace SettingsTest {

// The services of the settings screens on a local backend of their own: settings in a temporary
// file (or the program's settings object), secrets in a keychain that stands for the desktop's
// keyring (it can be made to refuse removals), a Last.fm client whose API is a closed port unless
// given another (a link then waits for its token for ever), and a count of the engine restarts.
struct Services
{
    QTemporaryDir folder;
    UserDefaultsStore store{folder.filePath(QStringLiteral("settings.json"))};
    RadioUserDefaults ownSettings{store};
    RadioUserDefaults &settings;
    localbackend::LocalBackend backend;
    std::unique_ptr<HTTPSession> session;
    LockableKeychain keychain;
    std::unique_ptr<ProfileManager> profile;
    std::unique_ptr<LastFMManager> lastfm;
    std::unique_ptr<LinksManager> links;
    std::unique_ptr<DonationManager> donations;
    int restarts = 0;

    explicit Services(RadioUserDefaults *programSettings = nullptr)
        : settings(programSettings ? *programSettings : ownSettings)
    {}

    // Starts the backend and makes the services; `buildNumber` decides whether an update is offered
    // (the backend's newest build is 2).
    bool start(qint64 buildNumber = 2, std::optional<LastFMConfiguration> lastfmConfiguration = std::nullopt)
    {
        if (!backend.listen())
            return false;
        backend.setUpdateEntries(QJsonArray{QJsonObject{{"value", "2"}, {"descr", "Pellarin 0.2"}}});
        session = std::make_unique<HTTPSession>(HTTPSession::Configuration{backend.baseUrl()});
        ProfileManager::Dependencies dependencies;
        dependencies.session = session.get();
        dependencies.keychain = &keychain;
        dependencies.backendBaseUrl = backend.baseUrl();
        dependencies.buildNumber = buildNumber;
        dependencies.settings = &store;
        profile = std::make_unique<ProfileManager>(dependencies);
        LastFMConfiguration configuration;
        configuration.apiBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        configuration.webBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        configuration.apiKey = QStringLiteral("key");
        configuration.apiSecret = QStringLiteral("secret");
        lastfm =
            std::make_unique<LastFMManager>(lastfmConfiguration.value_or(configuration), &keychain, &store);
        links = std::make_unique<LinksManager>(*session);
        donations = std::make_unique<DonationManager>(session.get(), backend.baseUrl());
        return true;
    }

    // After start(): the first loads of the update check, links and donations are done.
    bool settled() const
    {
        return profile->updateStateKind() != UpdateState::Kind::wait &&
               links->state() != LinksManager::State::loading &&
               donations->stateKind() != DonationManager::StateKind::loading;
    }

    SettingsServices services()
    {
        SettingsServices services;
        services.settings = &settings;
        services.profile = profile.get();
        services.lastfm = lastfm.get();
        services.links = links.get();
        services.donations = donations.get();
        services.keychain = &keychain;
        services.backendBaseUrl = backend.baseUrl();
        services.restartPlayback = [this] { ++restarts; };
        return services;
    }
};

// Records every address handed to the browser while it lives.
struct OpenedAddresses
{
    QList<QUrl> urls;

    OpenedAddresses()
    {
        setURLOpener([this](const QUrl &url) { urls.append(url); });
    }
    ~OpenedAddresses() { resetURLOpener(); }
};

} // namespace SettingsTest
