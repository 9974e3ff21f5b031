/*
 * Builds the three tray menu entries; buffering counts as playing, so the middle entry offers
 * pause and stays enabled even without a station.
 */
#include "app/shell/traymenu.h"

#include "data/util/localization.h"

namespace Shell {

QList<StatusMenuEntry> trayMenuEntries(Playback::PlayState state, bool hasStation)
{
    const bool playing = state == Playback::PlayState::playing || state == Playback::PlayState::buffering;
    return {
        {openPopoverEntry, localized("tray_menu_open"), true},
        {playPauseEntry, playing ? localized("tray_menu_pause") : localized("tray_menu_play"),
         playing || hasStation},
        {quitEntry, localized("quit_pellarin"), true},
    };
}

} // namespace Shell
