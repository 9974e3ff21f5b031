/*
 * Keeps one process-wide set of installed services and, on each current() call, fills its empty
 * fields from the program's singletons. The installed copy itself is never filled in, so reset()
 * or a later install() takes effect for the screens made after it.
 */
#include "settingsservices.h"

#include "data/net/backendurl.h"
#include "data/settings/radiouserdefaults.h"
#include "platform/keychain/keychain.h"
#include "playback/core/playermanager.h"
#include "services/account/profilemanager.h"
#include "services/donations/donationmanager.h"
#include "services/lastfm/lastfmmanager.h"
#include "services/links/linksmanager.h"

namespace {

SettingsServices &installed()
{
    // A function-local static, created on first use and empty until install() is called.
    static SettingsServices services;
    return services;
}

} // namespace

SettingsServices SettingsServices::current()
{
    SettingsServices services = installed();
    if (!services.settings)
        services.settings = RadioUserDefaults::shared();
    if (!services.profile)
        services.profile = ProfileManager::shared();
    if (!services.lastfm)
        services.lastfm = LastFMManager::shared();
    if (!services.links)
        services.links = LinksManager::shared();
    if (!services.donations)
        services.donations = DonationManager::shared();
    if (!services.keychain)
        services.keychain = &Keychain::shared();
    if (services.backendBaseUrl.isEmpty())
        services.backendBaseUrl = ::backendBaseUrl();
    // An empty std::function counts as not installed, so the default restarts playback through the
    // player's shared instance.
    if (!services.restartPlayback)
        services.restartPlayback = [] { PlayerManager::shared()->playCurrentStation(); };
    return services;
}

void SettingsServices::install(const SettingsServices &services)
{
    installed() = services;
}

void SettingsServices::reset()
{
    installed() = SettingsServices{};
}
