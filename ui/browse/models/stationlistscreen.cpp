/*
 * Wires a StationListModel and its screen to the shared services. lookups() wraps each optional
 * service in a callback that checks for null on every call. The two flags read the settings and
 * are on when there are none. followSettings() connects the settings and engine signals to the
 * screen's callbacks.
 */
#include "stationlistscreen.h"

#include "data/settings/radiouserdefaults.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiolistmanager.h"
#include "stationengines.h"

namespace StationListScreen {

StationListModel::Lookups lookups(const BrowseServices &services, const StationEngines *engines)
{
    StationListModel::Lookups lookups;
    // The lambdas capture the service pointers themselves, not the BrowseServices struct, so the
    // returned Lookups do not need `services` to outlive this call.
    lookups.stationEngine = [engines](const QString &id) {
        return engines ? engines->engineOf(id) : std::nullopt;
    };
    lookups.engineForAll = [settings = services.settings] {
        // cbPlayer here matches the fallback in StationListModel::data, so a missing settings
        // service gives the same badges either way.
        return settings ? settings->type_player() : TypePlayer::cbPlayer;
    };
    lookups.isFavorite = [favorites = services.favorites](const RadioItemPtr &station) {
        return favorites && favorites->isFavorite(station);
    };
    lookups.selected = [search = services.search] { return search ? search->selected() : nullptr; };
    lookups.imageBase = services.imageBase;
    return lookups;
}

bool showImages(const BrowseServices &services)
{
    return !services.settings || services.settings->display_images_in_station_list();
}

bool largeRows(const BrowseServices &services)
{
    return !services.settings || services.settings->size_player() == RadioUserDefaults::SizesPlayer::large;
}

void followSettings(const BrowseServices &services, const StationEngines *engines, QObject *context,
                    const std::function<void()> &refreshBadges,
                    const std::function<void()> &appearanceChanged)
{
    // Without engines, only the engine-for-all setting triggers a badge refresh.
    if (engines)
        QObject::connect(engines, &StationEngines::changed, context, refreshBadges);
    if (RadioUserDefaults *settings = services.settings) {
        QObject::connect(settings, &RadioUserDefaults::type_playerChanged, context, refreshBadges);
        QObject::connect(settings, &RadioUserDefaults::display_images_in_station_listChanged, context,
                         appearanceChanged);
        QObject::connect(settings, &RadioUserDefaults::size_playerChanged, context, appearanceChanged);
    }
}

QList<qsizetype> rows(const QVariantList &sources)
{
    QList<qsizetype> rows;
    // QVariant::toInt gives 0 for a value it cannot convert, so such an entry becomes row 0.
    for (const QVariant &source : sources)
        rows.append(source.toInt());
    return rows;
}

} // namespace StationListScreen
