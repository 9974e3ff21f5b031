#pragma once

#include "platform/statusitem/statusmenu.h"
#include "playback/core/playstate.h"

#include <QList>

namespace Shell {

// The status item's menu, for panels that draw a menu on the right button instead of passing the
// click on (xfce4-panel, Plasma, GNOME's AppIndicator extension): open the popover, play or pause,
// quit. The ids are those of the entries.
enum TrayMenuId : int { openPopoverEntry = 1, playPauseEntry = 2, quitEntry = 3 };

// The entries for the player's state. Play or pause reads "Pause" while a station plays or buffers
// and "Play" otherwise; it can be chosen while something plays or there is a station to start
// (`hasStation`: a current or a remembered one). Texts from the tables.
QList<StatusMenuEntry> trayMenuEntries(Playback::PlayState state, bool hasStation);

} // namespace Shell
