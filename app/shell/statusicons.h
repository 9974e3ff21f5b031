#pragma once

#include "playback/core/playstate.h"

#include <QString>
#include <optional>

namespace StatusIcons {

inline const QString play = QStringLiteral("ic_play");
inline const QString pause = QStringLiteral("ic_pause");
inline const QString clear = QStringLiteral("ic_clear_status");

// "ic_wait_<frame>".
QString waitFrame(int frame);
// The picture for a play state: pause while playing, the first wait frame while buffering, else play.
QString forState(Playback::PlayState state);

// The folder holding the status icons as "<name>.svg" for panels of the given kind (dark panels get
// light glyphs). Looked for next to the program ("icons/"), then in the installed data folders
// ("pellarin/icons/"); PELLARIN_ICON_DIR names it outright. Empty when none is found.
QString themeFolder(bool darkPanel);
// The file of one icon in that folder.
QString iconFile(const QString &folder, const QString &name);

} // namespace StatusIcons
