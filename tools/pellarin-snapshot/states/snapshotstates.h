#pragma once

#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"

// The named states of the snapshot tool, one list per area, each in its own file.
namespace SnapshotStates {

using State = MainViewSnapshot::State;

QList<State> shell();    // states/shell.cpp: the main view, the mini player, the player states
QList<State> player();   // states/player.cpp: the large player and the equaliser
QList<State> browse();   // states/browse.cpp: search, favourites, own stations, history
QList<State> settings(); // states/settings.cpp: settings, account, Last.fm

} // namespace SnapshotStates
