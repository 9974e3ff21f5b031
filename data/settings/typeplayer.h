#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <optional>

namespace PlayerEngine {
Q_NAMESPACE

// The playback engine: the BASS-style engine, the audio-stream engine or the media-player engine.
// Each case is stored and compared as its own name ("cbPlayer", "asPlayer", "frPlayer").
enum class TypePlayer { cbPlayer, asPlayer, frPlayer };
Q_ENUM_NS(TypePlayer)

} // namespace PlayerEngine

using TypePlayer = PlayerEngine::TypePlayer;

// The stored string of an engine.
QString typePlayerString(TypePlayer type);

// The engine whose stored string equals `text` exactly (letter case included); none otherwise.
std::optional<TypePlayer> typePlayerFromString(QStringView text);

// Every engine, in declaration order.
QList<TypePlayer> allTypePlayers();
