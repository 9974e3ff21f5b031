#pragma once

#include "browseservices.h"
#include "stationlistmodel.h"

#include <QList>
#include <QVariantList>
#include <functional>

class QObject;
class StationEngines;

// What the station list screens (search results, favourites, own stations, the country picker) read
// and follow alike.
namespace StationListScreen {

// The rows' lookups for a list of stations: each station's own engine from `engines` (none without
// them), the engine for all stations, the favourite star and the selection from `services`.
StationListModel::Lookups lookups(const BrowseServices &services, const StationEngines *engines);

// Whether the rows show the stations' logos, and whether they take the large player's size; both
// are on without settings.
bool showImages(const BrowseServices &services);
bool largeRows(const BrowseServices &services);

// Calls `refreshBadges` whenever a station's own engine or the engine for all stations changes, and
// `appearanceChanged` whenever the logos setting or the player's size does. The connections end
// with `context`.
void followSettings(const BrowseServices &services, const StationEngines *engines, QObject *context,
                    const std::function<void()> &refreshBadges,
                    const std::function<void()> &appearanceChanged);

// The reorderable list's dragged rows as row numbers.
QList<qsizetype> rows(const QVariantList &sources);

} // namespace StationListScreen
