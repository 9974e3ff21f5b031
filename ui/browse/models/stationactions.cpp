/*
 * Station row actions shared by every list. Each one works through the optional services in
 * BrowseServices and returns quietly when the station or a needed service is missing. Selection
 * goes through the RadioListManager, engine choices through the settings and favourites through
 * the FavoriteManager.
 */
#include "stationactions.h"

#include "data/settings/radiouserdefaults.h"
#include "playback/core/playermanager.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiolistmanager.h"

namespace StationActions {

void choose(const BrowseServices &services, const RadioItemPtr &station)
{
    RadioListManager *search = services.search;
    if (!search || !station)
        return;
    const RadioItemPtr previous = search->selected();
    const RadioItemPtr playing = services.player ? services.player->station() : nullptr;
    const bool stopped = !services.player || services.player->playStatus() == Playback::PlayState::stopped;
    // Example: with no selection, no playing station and no player, all count as the same and
    // stopped, so the selection is cleared and then set; with a playing player it is set directly.
    if (sameStation(previous, playing) && stopped)
        search->setSelected(nullptr);
    search->setSelected(station);
}

void chooseEngine(const BrowseServices &services, const QString &stationId, std::optional<TypePlayer> engine,
                  const RadioItemPtr &station)
{
    if (!station)
        return;
    if (services.settings)
        services.settings->setStationPlayerType(stationId, engine);
    if (RadioListManager *search = services.search) {
        // Clearing before setting makes the selection change even when the same station is chosen
        // again, which is how a new engine choice takes effect on the current station.
        search->setSelected(nullptr);
        search->setSelected(station);
        search->addSearchHistory();
    }
}

void chooseEngine(const BrowseServices &services, const RadioItemPtr &station, const QString &engineName)
{
    // An unknown engine name gives whatever typePlayerFromString returns for it, and that result
    // is stored as is.
    if (station)
        chooseEngine(services, station->id(), typePlayerFromString(engineName), station);
}

bool toggleFavorite(const BrowseServices &services, const RadioItemPtr &station)
{
    if (!services.favorites || !station)
        return false;
    // The list may hold the last reference to the station; keep it alive through the toggle.
    const RadioItemPtr kept = station;
    return services.favorites->toggleFavorite(kept);
}

} // namespace StationActions
