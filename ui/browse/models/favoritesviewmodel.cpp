#include "favoritesviewmodel.h"

#include "app/views/models/mainviewmodel.h"
#include "data/settings/radiouserdefaults.h"
#include "screenpresence.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiolistmanager.h"
#include "stationactions.h"
#include "stationengines.h"

FavoritesViewModel::FavoritesViewModel(QObject *parent)
    : FavoritesViewModel(BrowseServices::current(), parent)
{}

FavoritesViewModel::FavoritesViewModel(const BrowseServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_engines(services.store ? new StationEngines(*services.store, this) : nullptr)
    , m_presence(new ScreenPresence(MainViewModel::Favorites, this))
{
    StationListModel::Lookups lookups;
    lookups.stationEngine = [engines = m_engines](const QString &id) {
        return engines ? engines->engineOf(id) : std::nullopt;
    };
    lookups.engineForAll = [settings = services.settings] {
        return settings ? settings->type_player() : TypePlayer::cbPlayer;
    };
    lookups.isFavorite = [favorites = services.favorites](const RadioItemPtr &station) {
        return favorites && favorites->isFavorite(station);
    };
    lookups.selected = [search = services.search] { return search ? search->selected() : nullptr; };
    lookups.imageBase = services.imageBase;
    m_stations = new StationListModel(std::move(lookups), this);
    connect(m_stations, &StationListModel::countChanged, this, &FavoritesViewModel::countChanged);
    // A move keeps the count; the reorderable list still needs the new order of ids.
    connect(m_stations, &QAbstractItemModel::rowsMoved, this, &FavoritesViewModel::countChanged);

    if (FavoriteManager *favorites = m_services.favorites) {
        m_stations->setStations(favorites->list());
        connect(favorites, &FavoriteManager::listChanged, this, [this] {
            m_stations->setStations(m_services.favorites->list());
            m_stations->refresh({StationListModel::IsFavoriteRole});
        });
        connect(favorites, &FavoriteManager::stateChanged, this, &FavoritesViewModel::stateChanged);
        connect(favorites, &FavoriteManager::migrationIsAvailableChanged, this,
                &FavoritesViewModel::migrationIsAvailableChanged);
    }
    if (m_services.search) {
        connect(m_services.search, &RadioListManager::selectedChanged, this,
                [this] { m_stations->refresh({StationListModel::IsSelectedRole}); });
    }
    if (m_engines) {
        connect(m_engines, &StationEngines::changed, this,
                [this] { m_stations->refresh({StationListModel::BadgeEngineRole}); });
    }
    if (RadioUserDefaults *settings = m_services.settings) {
        connect(settings, &RadioUserDefaults::type_playerChanged, this,
                [this] { m_stations->refresh({StationListModel::BadgeEngineRole}); });
        connect(settings, &RadioUserDefaults::display_images_in_station_listChanged, this,
                &FavoritesViewModel::appearanceChanged);
        connect(settings, &RadioUserDefaults::size_playerChanged, this, &FavoritesViewModel::appearanceChanged);
    }
    // Each time the screen leaves (another tab, the popover closed), the whole order is sent.
    connect(m_presence, &ScreenPresence::disappeared, this, [this] {
        if (m_services.favorites)
            m_services.favorites->uploadFavoritesOrder();
    });
}

MainViewModel *FavoritesViewModel::mainView() const
{
    return m_presence->mainView();
}

void FavoritesViewModel::setMainView(MainViewModel *mainView)
{
    if (mainView == m_presence->mainView())
        return;
    m_presence->follow(mainView);
    emit mainViewChanged();
}

QString FavoritesViewModel::state() const
{
    if (!m_services.favorites)
        return QStringLiteral("failure");
    switch (m_services.favorites->state()) {
    case FavoriteManager::StateData::loading:
        return QStringLiteral("loading");
    case FavoriteManager::StateData::success:
        return QStringLiteral("success");
    case FavoriteManager::StateData::failure:
        break;
    }
    return QStringLiteral("failure");
}

bool FavoritesViewModel::migrationIsAvailable() const
{
    return m_services.favorites && m_services.favorites->migrationIsAvailable();
}

QVariantList FavoritesViewModel::rowIds() const
{
    QVariantList ids;
    for (const RadioItemPtr &station : m_stations->stations())
        ids.append(station->id());
    return ids;
}

bool FavoritesViewModel::showImages() const
{
    return !m_services.settings || m_services.settings->display_images_in_station_list();
}

bool FavoritesViewModel::largeRows() const
{
    return !m_services.settings || m_services.settings->size_player() == RadioUserDefaults::SizesPlayer::large;
}

void FavoritesViewModel::activate(int row)
{
    StationActions::choose(m_services, m_stations->stationAt(row));
}

void FavoritesViewModel::move(const QVariantList &sources, int destination)
{
    if (!m_services.favorites)
        return;
    QList<qsizetype> rows;
    for (const QVariant &source : sources)
        rows.append(source.toInt());
    m_services.favorites->moveFavorites(rows, destination);
}

void FavoritesViewModel::repeat()
{
    if (m_services.favorites)
        m_services.favorites->reloadFavorites();
}

void FavoritesViewModel::toggleFavorite(int row)
{
    StationActions::toggleFavorite(m_services, m_stations->stationAt(row));
}

void FavoritesViewModel::chooseEngine(int row, const QString &engine)
{
    const RadioItemPtr station = m_stations->stationAt(row);
    if (station)
        StationActions::chooseEngine(m_services, station->id(), typePlayerFromString(engine), station);
}
