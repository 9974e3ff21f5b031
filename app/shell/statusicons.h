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

// The folder holding the status icons as "<name>.svg" and "<name>-symbolic.svg": a dark glyph in a
// light outline, which stands out on light and on dark panels. Looked for next to the program
// ("icons/status"), then in the installed data folders ("pellarin/icons/status");
// PELLARIN_ICON_DIR names the folder that holds "status" outright. Empty when none is found.
QString themeFolder();
// The file of one icon in that folder.
QString iconFile(const QString &folder, const QString &name);
// The name the panel is given for an icon: its symbolic form, which hosts that recolour symbolic
// icons paint in their own text colour.
QString panelIconName(const QString &name);

} // namespace StatusIcons
