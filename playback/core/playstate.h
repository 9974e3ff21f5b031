#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <optional>

namespace Playback {
Q_NAMESPACE

// What an engine is doing; screens compare the state's string ("playing", "paused", "stopped",
// "buffering"). PlayerManager::PlayState names the same type.
enum class PlayState { playing, paused, stopped, buffering };
Q_ENUM_NS(PlayState)

QString playStateString(PlayState state);

// The state whose string equals `text` exactly; none for any other text.
std::optional<PlayState> playStateFromString(QStringView text);

} // namespace Playback
