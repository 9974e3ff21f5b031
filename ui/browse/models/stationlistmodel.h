#pragma once

#include "data/records/radioitemmodel.h"
#include "data/settings/typeplayer.h"
#include "diffinglistmodel.h"

#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// The stations of a list screen (search results, favourites) as rows: identity, name, country,
// the logo and flag addresses, the engine badge, the favourite star and the selection mark.
// setStations() takes each new list as a difference by station id, so a page that arrives adds
// rows where it belongs and a new order moves rows.
class StationListModel : public DiffingListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen's view model owns its station list.")

public:
    enum Role {
        StationIdRole = Qt::UserRole + 1,
        NameRole,
        CountryNameRole,
        LogoUrlRole,
        FlagUrlRole,
        // The engine badge: the station's own engine when it differs from the one for all stations;
        // empty for none.
        BadgeEngineRole,
        IsFavoriteRole,
        IsSelectedRole,
    };

    // What the rows read besides the stations themselves.
    struct Lookups
    {
        std::function<std::optional<TypePlayer>(const QString &stationId)> stationEngine;
        std::function<TypePlayer()> engineForAll;
        std::function<bool(const RadioItemPtr &)> isFavorite;
        std::function<RadioItemPtr()> selected;
        QUrl imageBase;
    };

    explicit StationListModel(Lookups lookups, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setStations(const QList<RadioItemPtr> &stations);
    const QList<RadioItemPtr> &stations() const { return m_stations; }
    RadioItemPtr stationAt(int row) const;
    // The row of the station with this id; -1 when none.
    Q_INVOKABLE int rowOf(const QString &stationId) const;

    // Every row's `roles` changed (a setting, the engine choices, the favourites, the selection).
    void refresh(const QList<int> &roles);

    // "<base>/radiologos/<code>.png" and "<base>/country/<image>.png", each value percent-encoded;
    // empty when the name is empty or the base is no http or https address.
    static QString logoAddress(const QUrl &base, const QString &code);
    static QString flagAddress(const QUrl &base, const QString &image);
    // The badge engine's name ("frPlayer"), or empty for no badge.
    static QString badgeEngine(std::optional<TypePlayer> stationEngine, TypePlayer engineForAll);

private:
    // Takes a list of the same stations in the same order in one pass; false for any other list.
    bool takeSameRows(const QList<RadioItemPtr> &stations);

    Lookups m_lookups;
    QList<RadioItemPtr> m_stations;
};
