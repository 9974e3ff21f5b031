/*
 * Presents the favourite stations as a reorderable list. The favourites service's list is copied
 * into a StationListModel, in slices when it grew by more than rowsPerSlice rows, and its signals
 * become the screen's state, count, save message and import offer. Row actions go to
 * StationActions and drags go to moveFavorites. Selection, engine and setting changes refresh
 * single roles of the rows. A ScreenPresence that follows the main view tells when the screen
 * leaves, which clears the save message and uploads the whole order.
 */
#include "favoritesviewmodel.h"

#include "app/views/models/errortexts.h"
#include "app/views/models/mainviewmodel.h"
#include "data/util/localization.h"
#include "screenpresence.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiolistmanager.h"
#include "stationactions.h"
#include "stationengines.h"
#include "stationlistscreen.h"

namespace {

// Rows a list that grew a lot takes on per turn of the event loop.
constexpr int rowsPerSlice = 5000;

} // namespace

FavoritesViewModel::FavoritesViewModel(QObject *parent)
    : FavoritesViewModel(BrowseServices::current(), parent)
{}

FavoritesViewModel::FavoritesViewModel(const BrowseServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_engines(services.store ? new StationEngines(*services.store, this) : nullptr)
    , m_presence(new ScreenPresence(MainViewModel::Favorites, this))
{
    m_stations = new StationListModel(StationListScreen::lookups(m_services, m_engines), this);
    connect(m_stations, &StationListModel::countChanged, this, &FavoritesViewModel::countChanged);
    // A move keeps the count; the reorderable list still needs the new order of ids.
    connect(m_stations, &QAbstractItemModel::rowsMoved, this, &FavoritesViewModel::countChanged);

    if (FavoriteManager *favorites = m_services.favorites) {
        showFavorites();
        connect(favorites, &FavoriteManager::listChanged, this, [this] {
            // The difference signals only rows whose content changed, so IsFavoriteRole is
            // refreshed after the list is applied.
            showFavorites();
            m_stations->refresh({StationListModel::IsFavoriteRole});
        });
        connect(favorites, &FavoriteManager::stateChanged, this, &FavoritesViewModel::stateChanged);
        connect(favorites, &FavoriteManager::migrationIsAvailableChanged, this,
                &FavoritesViewModel::migrationIsAvailableChanged);
        connect(favorites, &FavoriteManager::changeNotSaved, this, [this] {
            // Which message is shown depends on changeFoundStoreInUse(); changeSaved clears it
            // again.
            setSaveMessage(localized(m_services.favorites->changeFoundStoreInUse()
                                         ? "favorites_not_saved_in_use"
                                         : "favorites_not_saved"));
        });
        connect(favorites, &FavoriteManager::changeSaved, this, [this] { setSaveMessage({}); });
        // The limit notice is not stored here. saveMessage() reads it from the service, so only
        // the notification is forwarded.
        connect(favorites, &FavoriteManager::limitNoticeChanged, this, &FavoritesViewModel::saveMessageChanged);
    }
    if (m_services.search) {
        connect(m_services.search, &RadioListManager::selectedChanged, this,
                [this] { m_stations->refresh({StationListModel::IsSelectedRole}); });
    }
    StationListScreen::followSettings(
        m_services, m_engines, this, [this] { m_stations->refresh({StationListModel::BadgeEngineRole}); },
        [this] { emit appearanceChanged(); });
    // Each time the screen leaves (another tab, the popover closed), the whole order is sent.
    connect(m_presence, &ScreenPresence::disappeared, this, [this] {
        setSaveMessage({});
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
    if (m_presence->follow(mainView))
        emit mainViewChanged();
}

QString FavoritesViewModel::state() const
{
    // With no favourites service the screen reads as failure, and failureText is empty.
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

QString FavoritesViewModel::failureText() const
{
    if (state() != QLatin1String("failure") || !m_services.favorites || !m_services.favorites->failure())
        return {};
    return ErrorTexts::text(*m_services.favorites->failure());
}

bool FavoritesViewModel::migrationIsAvailable() const
{
    return m_services.favorites && m_services.favorites->migrationIsAvailable();
}

QVariantList FavoritesViewModel::rowIds() const
{
    QVariantList ids;
    // Built fresh on each read from the rows shown; while slicing, these are only the first part
    // of the list.
    for (const RadioItemPtr &station : m_stations->stations())
        ids.append(station->id());
    return ids;
}

bool FavoritesViewModel::showImages() const
{
    return StationListScreen::showImages(m_services);
}

bool FavoritesViewModel::largeRows() const
{
    return StationListScreen::largeRows(m_services);
}

void FavoritesViewModel::activate(int row)
{
    StationActions::choose(m_services, m_stations->stationAt(row));
}

void FavoritesViewModel::move(const QVariantList &sources, int destination)
{
    if (!m_services.favorites)
        return;
    // The rows are not moved here. They follow when the favourites service emits listChanged and
    // showFavorites applies the new order.
    m_services.favorites->moveFavorites(StationListScreen::rows(sources), destination);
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
    StationActions::chooseEngine(m_services, m_stations->stationAt(row), engine);
}

QString FavoritesViewModel::saveMessage() const
{
    // A message about an unsaved change wins over the limit notice; once it is cleared, the limit
    // notice shows again.
    if (!m_saveMessage.isEmpty())
        return m_saveMessage;
    return m_services.favorites && m_services.favorites->limitNotice() ? localized("favorites_limit") : QString();
}

void FavoritesViewModel::setSaveMessage(const QString &message)
{
    // Equal messages are skipped, so clearing an already empty message emits nothing.
    if (message == m_saveMessage)
        return;
    m_saveMessage = message;
    emit saveMessageChanged();
}

void FavoritesViewModel::showFavorites()
{
    // Called only where m_services.favorites is set, because it is dereferenced here without a
    // check.
    const QList<RadioItemPtr> &list = m_services.favorites->list();
    const int shown = m_stations->rowCount();
    // Example: with 2000 rows shown, a list of 6500 is applied whole (6500 ≤ 7000). A list of
    // 20000 gives 7000 rows now, 12000 on the next turn, and so on. A shrinking list is always
    // applied whole.
    if (list.size() <= shown + rowsPerSlice) {
        m_stations->setStations(list);
        return;
    }
    // The first rows of the list now, the next slice on a later turn, from the list as it is then.
    m_stations->setStations(list.first(shown + rowsPerSlice));
    // Only one queued continuation exists at a time. A listChanged in between only applies a
    // larger first part, and the pending call goes on from there.
    if (m_showingInSlices)
        return;
    m_showingInSlices = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the call so that showFavorites can queue the next slice.
            m_showingInSlices = false;
            showFavorites();
        },
        Qt::QueuedConnection);
}
