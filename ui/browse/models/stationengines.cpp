/*
 * Keeps a hash from station id to engine text, built from a live list of stored engine-choice
 * records. Every insert, removal, move, data change or reset of that list rebuilds the whole hash
 * and then emits changed. engineOf reads only the hash and turns the text into an engine on each
 * call.
 */
#include "stationengines.h"

#include "data/store/persistentlistmodel.h"
#include "data/store/typeplayermodel.h"

StationEngines::StationEngines(ModelContext &store, QObject *parent)
    : QObject(parent)
    , m_records(PersistentListModel::create(store, FetchDescriptor<TypePlayerModel>{}, this))
{
    // Built once here so that engineOf answers before any model signal arrives.
    rebuild();
    const auto update = [this] {
        rebuild();
        emit changed();
    };
    connect(m_records, &QAbstractItemModel::rowsInserted, this, update);
    connect(m_records, &QAbstractItemModel::rowsRemoved, this, update);
    connect(m_records, &QAbstractItemModel::rowsMoved, this, update);
    connect(m_records, &QAbstractItemModel::dataChanged, this, update);
    connect(m_records, &QAbstractItemModel::modelReset, this, update);
}

std::optional<TypePlayer> StationEngines::engineOf(const QString &stationId) const
{
    const auto found = m_firstText.constFind(stationId);
    if (found == m_firstText.constEnd())
        return std::nullopt;
    return typePlayerFromString(*found);
}

void StationEngines::rebuild()
{
    m_firstText.clear();
    for (const PersistentModelPtr &record : m_records->records()) {
        const auto *choice = static_cast<const TypePlayerModel *>(record.get());
        const std::optional<QString> id = choice->idStation();
        // A record without an id is skipped, and when two records share an id the earlier one in
        // the list wins. A record with no type text stores an empty string.
        if (id && !m_firstText.contains(*id))
            m_firstText.insert(*id, choice->typePlayer().value_or(QString()));
    }
}
