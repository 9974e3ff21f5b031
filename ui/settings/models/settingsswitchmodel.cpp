/*
 * Serves a fixed table of boolean settings as a list model. Each row of the table holds the
 * setting's name, its title key, two symbols, and member pointers to the setting's getter, setter
 * and change signal, so data(), isOn() and setOn() reach the setting through the table alone. The
 * constructor connects each row's change signal, so a change from anywhere updates that row's
 * symbol and on state. Rows are addressed by their index in the table, and each row accessor
 * rejects an index outside it.
 */
#include "settingsswitchmodel.h"

#include "data/settings/radiouserdefaults.h"
#include "data/util/localization.h"

#include <iterator>

namespace {

// One switch. The names are plain Latin-1 text, and the three member pointers must all belong to
// the same setting.
struct SwitchRow
{
    const char *setting;
    const char *titleKey;
    const char *symbolOn;
    const char *symbolOff;
    bool (RadioUserDefaults::*get)() const;
    void (RadioUserDefaults::*set)(bool);
    // Pointer to the setting's notify signal; the constructor connects to it, and the signal's
    // bool argument is ignored.
    void (RadioUserDefaults::*changed)(bool);
};

using S = RadioUserDefaults;

// The order here is the display order and gives the row numbers used by rowOf(), isOn() and
// setOn(). Only display_eq_as_row has different on and off symbols.
const SwitchRow switchRows[] = {
    {"display_images_in_station_list", "Display Images in Station List", "image", "image",
     &S::display_images_in_station_list, &S::setDisplay_images_in_station_list,
     &S::display_images_in_station_listChanged},
    {"display_eq_as_row", "Show EQ presets as a row", "view-stacked", "grid-3x3-gap-fill",
     &S::display_eq_as_row, &S::setDisplay_eq_as_row, &S::display_eq_as_rowChanged},
    // Swaps what the left and the middle click on the panel icon do.
    {"option_key_for_open_player", "Use the options key to switch playback by clicking on the icon",
     "arrow-left-right", "arrow-left-right", &S::option_key_for_open_player,
     &S::setOption_key_for_open_player, &S::option_key_for_open_playerChanged},
    {"auto_play_last_station", "Automatically start playing the last radio station when launching the app.",
     "clock-history", "clock-history", &S::auto_play_last_station, &S::setAuto_play_last_station,
     &S::auto_play_last_stationChanged},
    {"save_eq_station", "Remember the equalizer settings for each radio station.", "soundwave", "soundwave",
     &S::save_eq_station, &S::setSave_eq_station, &S::save_eq_stationChanged},
    {"track_in_status_bar", "Show artist in Status Bar", "fonts", "fonts", &S::track_in_status_bar,
     &S::setTrack_in_status_bar, &S::track_in_status_barChanged},
    {"animated_artwork", "animated_track_art", "play-btn", "play-btn", &S::animated_artwork,
     &S::setAnimated_artwork, &S::animated_artworkChanged},
};

// Seven, with the table above; every range check uses this count.
constexpr int switchCount = static_cast<int>(std::size(switchRows));

} // namespace

SettingsSwitchModel::SettingsSwitchModel(RadioUserDefaults *settings, QObject *parent)
    : QAbstractListModel(parent)
    , m_settings(settings)
{
    if (!m_settings)
        return;
    for (int row = 0; row < switchCount; ++row) {
        // row is captured by value, so each lambda refreshes its own index. The title and setting
        // roles never change and are not listed.
        connect(m_settings, switchRows[row].changed, this, [this, row] {
            const QModelIndex changed = index(row);
            emit dataChanged(changed, changed, {SymbolRole, OnRole});
        });
    }
}

QStringList SettingsSwitchModel::titleKeys()
{
    QStringList keys;
    for (const SwitchRow &row : switchRows)
        keys.append(QString::fromLatin1(row.titleKey));
    return keys;
}

int SettingsSwitchModel::rowCount(const QModelIndex &parent) const
{
    // The model is a flat list, so any valid parent has no children.
    return parent.isValid() ? 0 : switchCount;
}

QVariant SettingsSwitchModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= switchCount)
        return {};
    const SwitchRow &row = switchRows[index.row()];
    switch (role) {
    case SymbolRole:
        return symbol(index.row());
    case TitleRole:
        return localized(row.titleKey);
    case OnRole:
        return isOn(index.row());
    case SettingRole:
        return QString::fromLatin1(row.setting);
    }
    return {};
}

QHash<int, QByteArray> SettingsSwitchModel::roleNames() const
{
    return {{SymbolRole, "symbol"}, {TitleRole, "title"}, {OnRole, "on"}, {SettingRole, "setting"}};
}

int SettingsSwitchModel::rowOf(const QString &setting) const
{
    for (int row = 0; row < switchCount; ++row) {
        if (setting == QLatin1String(switchRows[row].setting))
            return row;
    }
    return -1;
}

bool SettingsSwitchModel::isOn(int row) const
{
    if (!m_settings || row < 0 || row >= switchCount)
        return false;
    return ((*m_settings).*switchRows[row].get)();
}

void SettingsSwitchModel::setOn(int row, bool on)
{
    if (!m_settings || row < 0 || row >= switchCount)
        return;
    ((*m_settings).*switchRows[row].set)(on);
}

QString SettingsSwitchModel::symbol(int row) const
{
    if (row < 0 || row >= switchCount)
        return {};
    // The symbol is recomputed from the setting on each call, so it follows a change once
    // dataChanged has reached the view.
    return QString::fromLatin1(isOn(row) ? switchRows[row].symbolOn : switchRows[row].symbolOff);
}
