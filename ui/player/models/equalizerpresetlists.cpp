/*
 * Presents equaliser presets as two list models with the same roles: the user's stored presets,
 * proxied from a live query, and a fixed list of built-in presets. Each row is wrapped as an
 * EQPresset and compared with the selection callback's result on every data call, so after a
 * change of selection selectionChanged only has to refresh the Selected role of all rows. rowOf
 * finds a preset's row in its own list and gives -1 for a preset of the other kind.
 */
#include "ui/player/models/equalizerpresetlists.h"

#include "data/store/equsermodel.h"
#include "data/store/persistentlistmodel.h"

namespace EqualizerPresetRoles {

QHash<int, QByteArray> names()
{
    return {{Title, "title"}, {Gains, "gains"}, {Selected, "selected"}, {IsUser, "isUser"}};
}

QVariant value(const EQPresset &preset, bool selected, int role)
{
    switch (role) {
    case Title:
    case Qt::DisplayRole:
        return preset.title();
    case Gains: {
        QList<double> gains;
        // Each float gain is widened so the role holds a QList<double>.
        for (const float gain : preset.gains())
            gains.append(gain);
        return QVariant::fromValue(gains);
    }
    case Selected:
        return selected;
    case IsUser:
        return preset.isUser();
    default:
        return {};
    }
}

} // namespace EqualizerPresetRoles

EqualizerUserPresetList::EqualizerUserPresetList(PersistentListModel *records, SelectedPreset selected,
                                                 QObject *parent)
    : QIdentityProxyModel(parent)
    , m_records(records)
    , m_selected(std::move(selected))
{
    // The list takes ownership of the query, which is deleted with it.
    m_records->setParent(this);
    setSourceModel(m_records);
    connect(m_records, &PersistentListModel::countChanged, this, &EqualizerUserPresetList::countChanged);
}

EQUserModelPtr EqualizerUserPresetList::recordAt(int row) const
{
    return std::static_pointer_cast<EQUserModel>(m_records->recordAt(row));
}

QList<EQUserModelPtr> EqualizerUserPresetList::records() const
{
    QList<EQUserModelPtr> result;
    for (const PersistentModelPtr &record : m_records->records())
        result.append(std::static_pointer_cast<EQUserModel>(record));
    return result;
}

int EqualizerUserPresetList::rowOf(const EQPresset &preset) const
{
    const EQUserModelPtr record = preset.userRecord();
    if (!record)
        return -1;
    // Compares record pointers, so a user preset whose record is not in the current query gives
    // -1.
    return int(records().indexOf(record));
}

void EqualizerUserPresetList::selectionChanged()
{
    // An empty list emits nothing, since index(0, 0) would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {EqualizerPresetRoles::Selected});
}

QVariant EqualizerUserPresetList::data(const QModelIndex &index, int role) const
{
    // Invalid or out-of-range indexes and roles below Title are answered by the source model.
    if (!index.isValid() || index.row() >= rowCount() || role < EqualizerPresetRoles::Title)
        return QIdentityProxyModel::data(index, role);
    const EQPresset preset = EQPresset::user(recordAt(index.row()));
    return EqualizerPresetRoles::value(preset, preset == m_selected(), role);
}

QHash<int, QByteArray> EqualizerUserPresetList::roleNames() const
{
    return EqualizerPresetRoles::names();
}

EqualizerSystemPresetList::EqualizerSystemPresetList(QList<EQPresets> presets, SelectedPreset selected,
                                                     QObject *parent)
    : QAbstractListModel(parent)
    , m_presets(std::move(presets))
    , m_selected(std::move(selected))
{}

int EqualizerSystemPresetList::rowOf(const EQPresset &preset) const
{
    const std::optional<EQPresets> builtIn = preset.systemPreset();
    // A user preset has no built-in value and gives -1.
    return builtIn ? int(m_presets.indexOf(*builtIn)) : -1;
}

void EqualizerSystemPresetList::selectionChanged()
{
    if (!m_presets.isEmpty())
        emit dataChanged(index(0), index(int(m_presets.size()) - 1), {EqualizerPresetRoles::Selected});
}

int EqualizerSystemPresetList::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_presets.size());
}

QVariant EqualizerSystemPresetList::data(const QModelIndex &index, int role) const
{
    // Invalid or out-of-range indexes give an empty value before m_presets is touched.
    if (!index.isValid() || index.row() >= m_presets.size())
        return {};
    const EQPresset preset = EQPresset::system(m_presets.at(index.row()));
    return EqualizerPresetRoles::value(preset, preset == m_selected(), role);
}

QHash<int, QByteArray> EqualizerSystemPresetList::roleNames() const
{
    return EqualizerPresetRoles::names();
}
