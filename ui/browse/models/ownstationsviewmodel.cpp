/*
 * Turns a live query of stored own stations into the screen's rows and drives the screen around
 * them. OwnStationListModel passes the query's rows through and answers its extra roles from
 * lookups. The screen model wires those lookups to the own-station service, the engine table, the
 * settings and the search selection. OwnStationsViewModel owns the query, the list and at most one
 * form; it refreshes a single role when the selection, a sync or the engine settings change, and
 * reports a removal or move that was not kept in saveMessage.
 */
#include "ownstationsviewmodel.h"

#include "app/views/models/mainviewmodel.h"
#include "data/settings/radiouserdefaults.h"
#include "data/util/localization.h"
#include "data/store/persistentlistmodel.h"
#include "ownstationformmodel.h"
#include "screenpresence.h"
#include "services/stations/radiolistmanager.h"
#include "services/userstations/userstationmanager.h"
#include "stationactions.h"
#include "stationlistmodel.h"
#include "stationengines.h"
#include "stationlistscreen.h"

#include <QFileInfo>

OwnStationListModel::OwnStationListModel(PersistentListModel *records, Lookups lookups, QObject *parent)
    : RecordRowsModel(records, parent)
    , m_lookups(std::move(lookups))
{}

RadioUserItemModelPtr OwnStationListModel::stationAt(int row) const
{
    // Null for a row without a record; each caller here checks.
    return recordAs<RadioUserItemModel>(row);
}

QList<RadioUserItemModelPtr> OwnStationListModel::stations() const
{
    QList<RadioUserItemModelPtr> stations;
    // Each record is cast unchecked, as the query fetches RadioUserItemModel records.
    for (const PersistentModelPtr &record : records()->records())
        stations.append(std::static_pointer_cast<RadioUserItemModel>(record));
    return stations;
}

QString OwnStationListModel::rowId(const RadioUserItemModel *station)
{
    // The record's address in hex: distinct among live records and unchanged by a move.
    return QString::number(quintptr(station), 16);
}

QVariant OwnStationListModel::data(const QModelIndex &index, int role) const
{
    // Roles below StationIdsRole pass through from the records unchanged.
    if (role < StationIdsRole)
        return QIdentityProxyModel::data(index, role);
    const RadioUserItemModelPtr station = stationAt(index.row());
    if (!station)
        return {};
    const QString ids = station->ids().value_or(QString());
    switch (role) {
    case StationIdsRole:
        return ids;
    case StationNameRole:
        return station->name().value_or(QString());
    case LogoUrlRole:
        // A missing lookup, path or file all give an empty address.
        return logoAddress(m_lookups.logoFile ? m_lookups.logoFile(*station) : std::nullopt);
    case HasIdsRole:
        return station->ids().has_value();
    case BadgeEngineRole: {
        // With no settings lookup the engine for all is cbPlayer.
        const TypePlayer forAll = m_lookups.engineForAll ? m_lookups.engineForAll() : TypePlayer::cbPlayer;
        return StationListModel::badgeEngine(m_lookups.stationEngine ? m_lookups.stationEngine(ids) : std::nullopt,
                                             forAll);
    }
    case RowIdRole:
        return rowId(station.get());
    case IsSelectedRole: {
        // An own station's id is its `ids`; with neither a selection nor an `ids` both are "absent".
        const bool selection = m_lookups.hasSelection && m_lookups.hasSelection();
        // With no selection, every row without ids is marked: a station that has no ids shows as
        // selected whenever nothing is selected.
        if (!selection)
            return !station->ids().has_value();
        // With a selection, only rows whose ids equal its id are marked; rows without ids never
        // are.
        return station->ids().has_value() && m_lookups.selectedId && m_lookups.selectedId() == ids;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> OwnStationListModel::roleNames() const
{
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(StationIdsRole, "stationIds");
    names.insert(StationNameRole, "stationName");
    names.insert(LogoUrlRole, "logoUrl");
    names.insert(HasIdsRole, "hasIds");
    names.insert(BadgeEngineRole, "badgeEngine");
    names.insert(IsSelectedRole, "isSelected");
    names.insert(RowIdRole, "rowId");
    return names;
}

void OwnStationListModel::refresh(const QList<int> &roles)
{
    // An empty list has no index range to report.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), roles);
}

QString OwnStationListModel::logoAddress(const std::optional<QString> &filePath)
{
    if (!filePath)
        return QString();
    const QFileInfo file(*filePath);
    // A missing file or a directory gives an empty address.
    if (!file.isFile())
        return QString();
    QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
    // A file last changed at 5000 ms with 2048 bytes gets ?v=5000-2048; a new time or size gives a
    // new address.
    url.setQuery(QStringLiteral("v=%1-%2").arg(file.lastModified().toMSecsSinceEpoch()).arg(file.size()));
    return url.toString(QUrl::FullyEncoded);
}

OwnStationsViewModel::OwnStationsViewModel(QObject *parent)
    : OwnStationsViewModel(BrowseServices::current(), parent)
{}

OwnStationsViewModel::OwnStationsViewModel(const BrowseServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_presence(new ScreenPresence(MainViewModel::OwnStations, this))
{
    // The query and the engine table are both built on the store.
    Q_ASSERT(m_services.store);
    FetchDescriptor<RadioUserItemModel> shown;
    // Records flagged removed are left out; a record without the flag is shown.
    shown.predicate = [](const RadioUserItemModel &station) { return !station.isRemoved().value_or(false); };
    shown.sortBy = {SortDescriptor<RadioUserItemModel>(&RadioUserItemModel::order)};
    m_records = PersistentListModel::create(*m_services.store, shown, this);
    m_engines = new StationEngines(*m_services.store, this);

    OwnStationListModel::Lookups lookups;
    // The lookups hold the service pointers and the engine table, not this screen model.
    lookups.logoFile = [stations = services.ownStations](const RadioUserItemModel &station) {
        return stations ? stations->logoFileURL(&station) : std::nullopt;
    };
    lookups.stationEngine = [engines = m_engines](const QString &ids) { return engines->engineOf(ids); };
    lookups.engineForAll = [settings = services.settings] {
        return settings ? settings->type_player() : TypePlayer::cbPlayer;
    };
    // hasSelection and selectedId both treat a missing search service as no selection.
    lookups.hasSelection = [search = services.search] { return search && search->selected(); };
    lookups.selectedId = [search = services.search] {
        return search && search->selected() ? search->selected()->id() : QString();
    };
    m_stations = new OwnStationListModel(m_records, std::move(lookups), this);

    // Inserts, removals and moves all run listChanged, even though a move keeps the count.
    connect(m_stations, &QAbstractItemModel::rowsInserted, this, &OwnStationsViewModel::listChanged);
    connect(m_stations, &QAbstractItemModel::rowsRemoved, this, &OwnStationsViewModel::listChanged);
    connect(m_stations, &QAbstractItemModel::rowsMoved, this, &OwnStationsViewModel::listChanged);
    if (m_services.search) {
        // A new selection refreshes only IsSelectedRole over all rows.
        connect(m_services.search, &RadioListManager::selectedChanged, this,
                [this] { m_stations->refresh({OwnStationListModel::IsSelectedRole}); });
    }
    if (m_services.ownStations) {
        // A synchronisation may write logo files without changing a record.
        connect(m_services.ownStations, &UserStationManager::syncFinished, this,
                [this] { m_stations->refresh({OwnStationListModel::LogoUrlRole}); });
    }
    StationListScreen::followSettings(
        m_services, m_engines, this, [this] { m_stations->refresh({OwnStationListModel::BadgeEngineRole}); },
        [this] { emit appearanceChanged(); });

    // Returning to the screen with a form still open holds the popover open again.
    connect(m_presence, &ScreenPresence::appeared, this, [this] {
        if (showingForm())
            setKeepPopoverOpen(true);
    });
    connect(m_presence, &ScreenPresence::disappeared, this, [this] {
        setSaveMessage({});
        setKeepPopoverOpen(false);
        if (m_services.ownStations)
            m_services.ownStations->syncUserStations();
    });
}

OwnStationsViewModel::~OwnStationsViewModel() = default;

MainViewModel *OwnStationsViewModel::mainView() const
{
    return m_presence->mainView();
}

void OwnStationsViewModel::setMainView(MainViewModel *mainView)
{
    // mainViewChanged fires only when follow reports a change.
    if (m_presence->follow(mainView))
        emit mainViewChanged();
}

bool OwnStationsViewModel::showImages() const
{
    return StationListScreen::showImages(m_services);
}

bool OwnStationsViewModel::largeRows() const
{
    return StationListScreen::largeRows(m_services);
}

void OwnStationsViewModel::activate(int row)
{
    // The chosen station is handed on as a general radio item built from its record.
    if (const RadioUserItemModelPtr station = m_stations->stationAt(row))
        StationActions::choose(m_services, RadioItemModel::fromUserStation(*station));
}

void OwnStationsViewModel::addStation()
{
    // Clicking add while a form is shown keeps that form and what was typed.
    if (!showingForm())
        showForm(nullptr);
}

void OwnStationsViewModel::edit(int row)
{
    if (const RadioUserItemModelPtr station = m_stations->stationAt(row))
        showForm(station);
}

void OwnStationsViewModel::remove(int row)
{
    // Needs both a record and the service; a kept removal clears an earlier message.
    if (const RadioUserItemModelPtr station = m_stations->stationAt(row); station && m_services.ownStations) {
        const bool stored = m_services.ownStations->removeStation(station);
        setSaveMessage(stored ? QString() : notSavedMessage());
    }
}

void OwnStationsViewModel::move(const QVariantList &sources, int destination)
{
    if (!m_services.ownStations)
        return;
    // The view's source rows are converted to row numbers and moved within the full list.
    const bool stored = m_services.ownStations->moveStations(StationListScreen::rows(sources), destination,
                                                             m_stations->stations());
    setSaveMessage(stored ? QString() : notSavedMessage());
}

QString OwnStationsViewModel::notSavedMessage() const
{
    // Called only from remove and move, after each has checked the service.
    return localized(m_services.ownStations->changeFoundStoreInUse() ? "own_stations_not_saved_in_use"
                                                                     : "own_stations_not_saved");
}

void OwnStationsViewModel::setSaveMessage(const QString &message)
{
    if (message == m_saveMessage)
        return;
    m_saveMessage = message;
    emit saveMessageChanged();
}

void OwnStationsViewModel::chooseEngine(int row, const QString &engine)
{
    const RadioUserItemModelPtr station = m_stations->stationAt(row);
    if (!station)
        return;
    // A station without ids passes an empty string.
    StationActions::chooseEngine(m_services, station->ids().value_or(QString()), typePlayerFromString(engine),
                                 RadioItemModel::fromUserStation(*station));
}

void OwnStationsViewModel::showForm(const RadioUserItemModelPtr &station)
{
    // A form already shown is replaced, and the old one is deleted later.
    if (m_form)
        m_form->deleteLater();
    m_form = new OwnStationFormModel(m_services, station, this);
    connect(m_form, &OwnStationFormModel::finished, this, &OwnStationsViewModel::closeForm);
    emit showingFormChanged();
    setKeepPopoverOpen(true);
}

void OwnStationsViewModel::closeForm()
{
    if (!m_form)
        return;
    // Runs from the form's own finished signal, so deleteLater keeps the form alive until that
    // emission returns.
    m_form->deleteLater();
    m_form = nullptr;
    emit showingFormChanged();
    setKeepPopoverOpen(false);
}

void OwnStationsViewModel::setKeepPopoverOpen(bool keep)
{
    if (m_services.setKeepPopoverOpen)
        m_services.setKeepPopoverOpen(keep);
}

void OwnStationsViewModel::listChanged()
{
    // Also emitted on moves, where the count is the same.
    emit countChanged();
    // Every change of the list is announced (after the service's own delay).
    if (m_services.ownStations)
        m_services.ownStations->setNeedReload(m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc());
}
