/*
 * View model of the station search screen. It mirrors the RadioListManager's list into a
 * StationListModel, keeps a newest-first list of the stored search history, and passes on the
 * signals of the manager, the favourites and the settings as its own property signals. Paging
 * follows what QML shows: rowShown() asks for the next page when the last row comes into view and
 * waits while a page is loading. A ScreenPresence for the search screen emits appeared and clears
 * the save message when the screen is left.
 */
#include "stationsearchviewmodel.h"

#include "app/views/models/errortexts.h"
#include "app/views/models/mainviewmodel.h"
#include "countrypickerviewmodel.h"
#include "data/store/modelcontext.h"
#include "data/store/persistentlistmodel.h"
#include "data/store/searchhistorymodel.h"
#include "data/util/localization.h"
#include "heaprelease.h"
#include "screenpresence.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiolistmanager.h"
#include "stationactions.h"
#include "stationengines.h"
#include "stationlistscreen.h"

#include <QQmlEngine>
#include <utility>

// Takes the shared services from BrowseServices::current() when QML makes the object without
// arguments.
StationSearchViewModel::StationSearchViewModel(QObject *parent)
    : StationSearchViewModel(BrowseServices::current(), parent)
{}

StationSearchViewModel::StationSearchViewModel(const BrowseServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_engines(services.store ? new StationEngines(*services.store, this) : nullptr)
    , m_history(nullptr)
    , m_countryPicker(new CountryPickerViewModel(services, this))
    , m_presence(new ScreenPresence(MainViewModel::StationSearch, this))
{
    m_stations = new StationListModel(StationListScreen::lookups(m_services, m_engines), this);
    if (m_services.store) {
        FetchDescriptor<SearchHistoryModel> newestFirst;
        // Sorted by modification date in reverse, newest first, so the row numbers given to
        // chooseHistory and deleteHistory follow this order.
        newestFirst.sortBy = {
            SortDescriptor<SearchHistoryModel>(&SearchHistoryModel::modificationDate, SortOrder::Reverse)};
        m_history = PersistentListModel::create(*m_services.store, newestFirst, this);
    }

    if (RadioListManager *search = m_services.search) {
        // Fills the rows at once, so a screen opened on an existing search shows its list before
        // any signal.
        m_stations->setStations(search->list());
        connect(search, &RadioListManager::listChanged, this, [this] {
            m_stations->setStations(m_services.search->list());
            // selectedRow depends on row positions, so a new list can move it even when the
            // selection stays the same.
            emit selectedRowChanged();
        });
        // std::exchange clears the remembered id before asking again, so a request that has to
        // wait once more stores a fresh one.
        connect(search, &RadioListManager::stateChanged, this, [this] {
            emit stateChanged();
            // A last row that came into view while a page was still on its way asks again now that
            // the page is in the list (the state changes last when an answer is taken in).
            if (!m_services.search->isLoadingPage() && !m_lastRowSeenWhileLoading.isEmpty())
                requestNextPageIfLast(std::exchange(m_lastRowSeenWhileLoading, QString()));
        });
        connect(search, &RadioListManager::loadingPageChanged, this,
                &StationSearchViewModel::pageLoadingChanged);
        // pageLoading() also depends on the list being non-empty, so list changes announce it
        // again.
        connect(search, &RadioListManager::listChanged, this, &StationSearchViewModel::pageLoadingChanged);
        connect(search, &RadioListManager::searchTextChanged, this,
                &StationSearchViewModel::searchTextChanged);
        connect(search, &RadioListManager::countryChanged, this, &StationSearchViewModel::countryChanged);
        connect(search, &RadioListManager::selectedChanged, this, [this] {
            // Only the selection role of every row is refreshed; the order and content of the rows
            // stay.
            m_stations->refresh({StationListModel::IsSelectedRole});
            emit selectedRowChanged();
        });
    }
    if (m_services.favorites) {
        connect(m_services.favorites, &FavoriteManager::listChanged, this,
                [this] { m_stations->refresh({StationListModel::IsFavoriteRole}); });
        connect(m_services.favorites, &FavoriteManager::changeNotSaved, this, [this] {
            setSaveMessage(localized(m_services.favorites->changeFoundStoreInUse()
                                         ? "favorites_not_saved_in_use"
                                         : "favorites_not_saved"));
        });
        connect(m_services.favorites, &FavoriteManager::changeSaved, this, [this] { setSaveMessage({}); });
        // saveMessage() falls back to the limit notice, so its change is announced as a change of
        // the save message.
        connect(m_services.favorites, &FavoriteManager::limitNoticeChanged, this,
                &StationSearchViewModel::saveMessageChanged);
    }
    StationListScreen::followSettings(
        m_services, m_engines, this, [this] { m_stations->refresh({StationListModel::BadgeEngineRole}); },
        [this] { emit appearanceChanged(); });
    connect(m_presence, &ScreenPresence::appeared, this, &StationSearchViewModel::appeared);
    // Leaving the screen clears any explicit save warning; the limit notice still shows through
    // saveMessage().
    connect(m_presence, &ScreenPresence::disappeared, this, [this] { setSaveMessage({}); });
}

StationSearchViewModel::~StationSearchViewModel()
{
    // The screen is going: the pages it scrolled through past the selected station, and what its
    // list and logos went through, are free memory now. The pages up to the selection stay (station
    // records are small), so the list that comes back can show the selection in its middle.
    if (m_services.search)
        m_services.search->keepPagesThroughSelected();
    HeapRelease::soon(qmlEngine(this));
}

MainViewModel *StationSearchViewModel::mainView() const
{
    return m_presence->mainView();
}

void StationSearchViewModel::setMainView(MainViewModel *mainView)
{
    // follow() returns false for the view it already follows, so the signal fires only on a real
    // change.
    if (m_presence->follow(mainView))
        emit mainViewChanged();
}

QString StationSearchViewModel::searchText() const
{
    return m_services.search ? m_services.search->searchText() : QString();
}

void StationSearchViewModel::setSearchText(const QString &text)
{
    // Equal text is not passed on, so the manager is not set again to what it holds.
    if (m_services.search && text != m_services.search->searchText())
        m_services.search->setSearchText(text);
}

QString StationSearchViewModel::state() const
{
    // No search service reads as failure, and failureText then stays empty.
    if (!m_services.search)
        return QStringLiteral("failure");
    switch (m_services.search->state()) {
    case RadioListManager::StateData::loading:
        return QStringLiteral("loading");
    case RadioListManager::StateData::pageLoading:
        return QStringLiteral("pageLoading");
    case RadioListManager::StateData::success:
        return QStringLiteral("success");
    case RadioListManager::StateData::empty:
        return QStringLiteral("empty");
    case RadioListManager::StateData::failure:
        // failure, and any value not listed, fall through to the same text below.
        break;
    }
    return QStringLiteral("failure");
}

QString StationSearchViewModel::failureText() const
{
    // Example: a loading state with an old failure still stored gives an empty text.
    if (state() != QLatin1String("failure") || !m_services.search || !m_services.search->failure())
        return {};
    return ErrorTexts::text(*m_services.search->failure());
}

bool StationSearchViewModel::showsList() const
{
    const QString current = state();
    // Only these two states expose the rows; loading, empty and failure do not.
    return current == QLatin1String("pageLoading") || current == QLatin1String("success");
}

bool StationSearchViewModel::pageLoading() const
{
    // A first page loading into an empty list reports false, so this is true only while more rows
    // are coming for a list that already has some.
    return m_services.search && m_services.search->isLoadingPage() && !m_services.search->list().isEmpty();
}

QAbstractItemModel *StationSearchViewModel::history() const
{
    return m_history;
}

QString StationSearchViewModel::countryFlagUrl() const
{
    const std::optional<CountryItemModel> country =
        m_services.search ? m_services.search->country() : std::nullopt;
    // No chosen country maps to the flag image "all", next to the name that countryName() takes
    // from CountryItemModel::all().
    return StationListModel::flagAddress(m_services.imageBase,
                                         country ? country->image : QStringLiteral("all"));
}

QString StationSearchViewModel::countryName() const
{
    const std::optional<CountryItemModel> country =
        m_services.search ? m_services.search->country() : std::nullopt;
    return country ? country->name : CountryItemModel::all().name;
}

int StationSearchViewModel::selectedRow() const
{
    const RadioItemPtr selected = m_services.search ? m_services.search->selected() : nullptr;
    // -1 when nothing is selected or when the selected station is not among the loaded rows.
    return selected ? m_stations->rowOf(selected->id()) : -1;
}

bool StationSearchViewModel::showImages() const
{
    return StationListScreen::showImages(m_services);
}

bool StationSearchViewModel::largeRows() const
{
    return StationListScreen::largeRows(m_services);
}

void StationSearchViewModel::activate(int row)
{
    const RadioItemPtr station = m_stations->stationAt(row);
    if (!station)
        return;
    StationActions::choose(m_services, station);
    // Rows come only from the search service's list, so a non-null station means the search
    // service is set.
    m_services.search->addSearchHistory();
}

void StationSearchViewModel::rowShown(int row)
{
    // A stale row gives no station and asks for nothing.
    if (const RadioItemPtr station = m_stations->stationAt(row))
        requestNextPageIfLast(station->id());
}

void StationSearchViewModel::requestNextPageIfLast(const QString &stationId)
{
    RadioListManager *search = m_services.search;
    // Only the last station of the whole list asks for a page, and only while the manager reports
    // the results as not complete.
    if (!search || search->list().isEmpty() || !search->list().last() ||
        search->list().last()->id() != stationId || search->pageComplete())
        return;
    // Example: rows from page 2 are still arriving when the last row of page 1 is shown; its id is
    // kept and checked again on the next state change.
    if (search->isLoadingPage()) {
        // The search asks one page at a time: look again once this one has arrived.
        m_lastRowSeenWhileLoading = stationId;
        return;
    }
    // After a failure only "Repeat" asks again, for the page that failed.
    if (search->pageFailed())
        return;
    // Moves to the next page number, then fetches; repeat() fetches without moving the number.
    search->setCurrentPage(search->currentPage() + 1);
    search->fetchStations();
}

void StationSearchViewModel::repeat()
{
    if (m_services.search)
        m_services.search->fetchStations();
}

void StationSearchViewModel::chooseHistory(int row)
{
    if (!m_history || !m_services.search)
        return;
    // The cast keeps a null record null, so the check below covers a row that has no record.
    const auto *record = static_cast<const SearchHistoryModel *>(m_history->recordAt(row).get());
    if (!record)
        return;
    // A record without text searches for the empty text.
    m_services.search->setSearchText(record->text().value_or(QString()));
    m_services.search->addSearchHistory();
}

void StationSearchViewModel::deleteHistory(int row)
{
    if (!m_history || !m_services.store)
        return;
    // Holds a strong reference across remove() and save().
    const PersistentModelPtr record = m_history->recordAt(row);
    if (!record)
        return;
    m_services.store->remove(record);
    // A failed save leaves the record deleted in the context; nothing is reported.
    (void)m_services.store->save();
}

void StationSearchViewModel::toggleFavorite(int row)
{
    // A stale row gives a null station, which toggleFavorite ignores.
    StationActions::toggleFavorite(m_services, m_stations->stationAt(row));
}

void StationSearchViewModel::chooseEngine(int row, const QString &engine)
{
    StationActions::chooseEngine(m_services, m_stations->stationAt(row), engine);
}

QString StationSearchViewModel::saveMessage() const
{
    if (!m_saveMessage.isEmpty())
        return m_saveMessage;
    // An explicit message wins over the limit notice; the notice shows only while no save warning
    // is set.
    return m_services.favorites && m_services.favorites->limitNotice() ? localized("favorites_limit") : QString();
}

void StationSearchViewModel::setSaveMessage(const QString &message)
{
    // An equal message sends no signal, so clearing an already empty message on each departure
    // changes nothing.
    if (message == m_saveMessage)
        return;
    m_saveMessage = message;
    emit saveMessageChanged();
}
