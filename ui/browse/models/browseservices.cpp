/*
 * Builds the set of services the browsing screens use. program() fills every pointer from the
 * program's shared singletons and the main model context. install() keeps an optional replacement
 * in one function-local static, and current() hands out a copy of that replacement when one is
 * installed, else a fresh program() set.
 */
#include "browseservices.h"

#include "app/views/models/keeppopoveropen.h"
#include "data/net/backendurl.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/modelcontainer.h"
#include "playback/core/playermanager.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiocountrylistmanager.h"
#include "services/stations/radiolistmanager.h"
#include "services/userstations/userstationmanager.h"

namespace {

std::optional<BrowseServices> &installed()
{
    // A function-local static is created on first use, so install() and current() share one slot
    // that exists before either is called.
    static std::optional<BrowseServices> services;
    return services;
}

} // namespace

BrowseServices BrowseServices::program()
{
    BrowseServices services;
    services.settings = RadioUserDefaults::shared();
    services.player = PlayerManager::shared();
    services.search = RadioListManager::shared();
    services.countries = RadioCountryListManager::shared();
    services.favorites = FavoriteManager::shared();
    services.ownStations = UserStationManager::shared();
    services.store = &sharedModelContainer().mainContext();
    services.imageBase = backendBaseUrl();
    services.setKeepPopoverOpen = ::setKeepPopoverOpen;
    return services;
}

BrowseServices BrowseServices::current()
{
    // Returns a copy, so a view model that was given a set keeps it after a later install().
    return installed() ? *installed() : program();
}

void BrowseServices::install(std::optional<BrowseServices> services)
{
    installed() = std::move(services);
}
