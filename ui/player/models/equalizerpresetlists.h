#pragma once

#include "playback/eq/eqpresset.h"

#include <QAbstractListModel>
#include <QIdentityProxyModel>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class PersistentListModel;

// What the preset chips and rows of the equaliser screen show of each preset, as list roles:
// "title" (the built-in title or the listener's name, "user" without one), "gains" (twelve dB values
// as doubles, for the curve), "selected" (the preset in force) and "isUser".
namespace EqualizerPresetRoles {
enum Role { Title = Qt::UserRole + 100, Gains, Selected, IsUser };
QHash<int, QByteArray> names();
QVariant value(const EQPresset &preset, bool selected, int role);
} // namespace EqualizerPresetRoles

// Tells which preset is in force.
using SelectedPreset = std::function<EQPresset()>;

// The listener's presets, newest first: a live query of the store (rows come and go as records are
// inserted and deleted) with the preset roles on top.
class EqualizerUserPresetList : public QIdentityProxyModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // Takes ownership of `records`, a live query of EQUserModel.
    EqualizerUserPresetList(PersistentListModel *records, SelectedPreset selected, QObject *parent = nullptr);

    int count() const { return rowCount(); }
    EQUserModelPtr recordAt(int row) const;
    QList<EQUserModelPtr> records() const;
    // The row of `preset`, -1 when it is not one of these.
    int rowOf(const EQPresset &preset) const;
    // The selection may have changed: the "selected" role is told again.
    void selectionChanged();

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    PersistentListModel *m_records;
    SelectedPreset m_selected;
};

// The built-in presets in their order.
class EqualizerSystemPresetList : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    EqualizerSystemPresetList(QList<EQPresets> presets, SelectedPreset selected, QObject *parent = nullptr);

    EQPresets presetAt(int row) const { return m_presets.at(row); }
    int rowOf(const EQPresset &preset) const;
    void selectionChanged();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<EQPresets> m_presets;
    SelectedPreset m_selected;
};
