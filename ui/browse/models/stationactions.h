#pragma once

#include "browseservices.h"
#include "data/records/radioitemmodel.h"
#include "data/settings/typeplayer.h"

#include <optional>

// What a click or a menu entry on a station row does, the same on every list.
namespace StationActions {

// Makes `station` the selection, which starts it. When the selection and the player's station are
// the same (or both none) and the player is stopped, the selection is cleared first, so that a
// click on the stopped current station starts it again.
void choose(const BrowseServices &services, const RadioItemPtr &station);

// Stores `engine` (none: removes the choice) as the station's own engine under `stationId`, then
// makes the station the selection anew, so it restarts on that engine, and keeps the search text
// in the search history.
void chooseEngine(const BrowseServices &services, const QString &stationId, std::optional<TypePlayer> engine,
                  const RadioItemPtr &station);

// The row menu's engine entry: as above for `station` under its own id, `engineName` naming the
// engine ("cbPlayer", "asPlayer", "frPlayer"; any other text removes the choice). No station: nothing.
void chooseEngine(const BrowseServices &services, const RadioItemPtr &station, const QString &engineName);

// Adds the station to the favourites or removes it; returns whether it is one afterwards.
bool toggleFavorite(const BrowseServices &services, const RadioItemPtr &station);

} // namespace StationActions
