#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class RadioUserDefaults;

// The seven switches of the settings list, in their fixed order: the images in the station lists,
// the equaliser presets as a row, the click that switches playback, starting the last station at
// launch, the equaliser per station, the artist in the panel, the animated artwork. Each row gives
// its symbol, its title and the setting's value; flipping a switch writes the setting at once, and a
// change made elsewhere reaches the row at once.
class SettingsSwitchModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings screen's model owns its switches.")

public:
    enum Role { SymbolRole = Qt::UserRole + 1, TitleRole, OnRole, SettingRole };

    explicit SettingsSwitchModel(RadioUserDefaults *settings, QObject *parent = nullptr);

    // The text keys of the titles, in row order.
    static QStringList titleKeys();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of a setting by its name ("display_eq_as_row"); -1 when it has no switch.
    Q_INVOKABLE int rowOf(const QString &setting) const;
    Q_INVOKABLE bool isOn(int row) const;
    Q_INVOKABLE void setOn(int row, bool on);
    // The symbol a row shows now (row 2 follows its setting).
    Q_INVOKABLE QString symbol(int row) const;

private:
    QPointer<RadioUserDefaults> m_settings;
};
