/*
 * Rows of stations for QML. data() reads the station fields directly and asks the Lookups
 * callbacks for the badge, the star and the selection, so those three roles change only through
 * refresh(). setStations() first tries takeSameRows() for a list with the same ids in the same
 * order. Otherwise it removes duplicates by id and hands the difference to applyDifference, where
 * a content check decides which kept rows report a change.
 */
#include "stationlistmodel.h"

#include "addressrules.h"

StationListModel::StationListModel(Lookups lookups, QObject *parent)
    : DiffingListModel(parent)
    , m_lookups(std::move(lookups))
{}

int StationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_stations.size());
}

QVariant StationListModel::data(const QModelIndex &index, int role) const
{
    // checkIndex rejects invalid indexes and indexes that have a parent, so the row read below is
    // in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RadioItemPtr &station = m_stations[index.row()];
    switch (role) {
    case StationIdRole:
        return station->id();
    case Qt::DisplayRole:
    case NameRole:
        return station->name();
    case CountryNameRole:
        return station->country_name().value_or(QString());
    case LogoUrlRole:
        return logoAddress(m_lookups.imageBase, station->code());
    case FlagUrlRole:
        return flagAddress(m_lookups.imageBase, station->country_image());
    case BadgeEngineRole: {
        // A missing callback falls back to cbPlayer as the engine for all stations and to no
        // engine of the station's own, which means no badge.
        const TypePlayer forAll = m_lookups.engineForAll ? m_lookups.engineForAll() : TypePlayer::cbPlayer;
        return badgeEngine(m_lookups.stationEngine ? m_lookups.stationEngine(station->id()) : std::nullopt,
                           forAll);
    }
    case IsFavoriteRole:
        return m_lookups.isFavorite ? m_lookups.isFavorite(station) : false;
    case IsSelectedRole:
        // With no selection callback, or when sameStation differs, the row reads as not selected.
        return m_lookups.selected && sameStation(m_lookups.selected(), station);
    default:
        return {};
    }
}

QHash<int, QByteArray> StationListModel::roleNames() const
{
    return {
        {StationIdRole, "stationId"},         {NameRole, "name"},
        {CountryNameRole, "countryName"},     {LogoUrlRole, "logoUrl"},
        {FlagUrlRole, "flagUrl"},             {BadgeEngineRole, "badgeEngine"},
        {IsFavoriteRole, "isFavorite"},       {IsSelectedRole, "isSelected"},
    };
}

void StationListModel::setStations(const QList<RadioItemPtr> &stations)
{
    if (takeSameRows(stations))
        return;
    QList<RadioItemPtr> present;
    present.reserve(stations.size());
    QSet<QString> seen;
    // Null entries are dropped as well, so every row the model holds is non-null, which data(),
    // rowOf() and the lambdas below rely on.
    for (const RadioItemPtr &station : stations) {
        // One row per id: a list that holds a station twice shows it once.
        if (station && !seen.contains(station->id())) {
            seen.insert(station->id());
            present.append(station);
        }
    }
    applyDifference(
        m_stations, present, [](const RadioItemPtr &station) { return station->id(); },
        [](const RadioItemPtr &shown, const RadioItemPtr &wanted) {
            // Rows are keyed by station id. A kept row counts as unchanged when it is the same
            // pointer, or when its name, code, country name and country image all match, the four
            // fields the display roles read.
            return shown == wanted ||
                   (shown->name() == wanted->name() && shown->code() == wanted->code() &&
                    shown->country_name() == wanted->country_name() &&
                    shown->country_image() == wanted->country_image());
        });
}

bool StationListModel::takeSameRows(const QList<RadioItemPtr> &stations)
{
    // Tens of thousands of favourites published again: one pass, no hashing.
    if (stations.size() != m_stations.size())
        return false;
    for (qsizetype row = 0; row < stations.size(); ++row) {
        // A null entry or a different id at any position sends the list to the full difference in
        // setStations, which drops nulls.
        if (!stations[row] || stations[row]->id() != m_stations[row]->id())
            return false;
    }
    for (int row = 0; row < int(stations.size()); ++row) {
        const RadioItemPtr &wanted = stations[row];
        RadioItemPtr &shown = m_stations[row];
        if (shown == wanted)
            continue;
        const bool sameContent = shown->name() == wanted->name() && shown->code() == wanted->code() &&
                                 shown->country_name() == wanted->country_name() &&
                                 shown->country_image() == wanted->country_image();
        // The new station is held either way: the old one may belong to a list let go.
        shown = wanted;
        // Example: favourites published again as new objects with equal fields only swap pointers;
        // a row whose name changed emits dataChanged for that single row.
        if (!sameContent)
            emit dataChanged(index(row), index(row));
    }
    return true;
}

RadioItemPtr StationListModel::stationAt(int row) const
{
    // Out-of-range rows, including -1, give null, and callers take that as a row to ignore.
    return row >= 0 && row < m_stations.size() ? m_stations[row] : nullptr;
}

int StationListModel::rowOf(const QString &stationId) const
{
    // A linear scan by id; the first match wins, and ids are unique after setStations.
    for (int row = 0; row < m_stations.size(); ++row) {
        if (m_stations[row]->id() == stationId)
            return row;
    }
    return -1;
}

void StationListModel::refresh(const QList<int> &roles)
{
    // An empty model sends no signal, since index(0) and index(-1) would not form a valid range.
    if (!m_stations.isEmpty())
        emit dataChanged(index(0), index(int(m_stations.size()) - 1), roles);
}

QString StationListModel::logoAddress(const QUrl &base, const QString &code)
{
    return AddressRules::backendPicture(base, QStringLiteral("/radiologos/"), code, QStringLiteral(".png"));
}

QString StationListModel::flagAddress(const QUrl &base, const QString &image)
{
    return AddressRules::backendPicture(base, QStringLiteral("/country/"), image, QStringLiteral(".png"));
}

QString StationListModel::badgeEngine(std::optional<TypePlayer> stationEngine, TypePlayer engineForAll)
{
    // Example: with cbPlayer for all stations, a station's own frPlayer gives "frPlayer", while a
    // station's own cbPlayer gives an empty badge.
    if (!stationEngine || *stationEngine == engineForAll)
        return QString();
    return typePlayerString(*stationEngine);
}
