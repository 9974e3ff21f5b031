#pragma once

#include "data/settings/typeplayer.h"

#include <functional>

class BasePlayer;

// Looks the engine of a TypePlayer up. Each engine registers its shared instance (as a function
// that creates it on first use) before the player controller first starts a station, e.g.
//   PlayerRegistry::registerEngine(TypePlayer::cbPlayer, [] { return CBPlayer::shared(); });
// The program's engines are registered by registerBuiltInEngines() (playback/engines/), which
// PlayerManager::shared() calls; each is a ModuleEngine that loads the engine's module on the
// first play through it. A type without an engine gets a stand-in that plays nothing and
// reports stopped on every play and stop.
namespace PlayerRegistry {

using EngineProvider = std::function<BasePlayer *()>;

// Replaces any earlier registration for the same type. Main thread only.
void registerEngine(TypePlayer type, EngineProvider provider);
// Forgets a registration (tests); the stand-in answers again.
void unregisterEngine(TypePlayer type);

// The registered engine, or the stand-in for that type. Never null.
BasePlayer *engine(TypePlayer type);

// Whether a real engine is registered for `type`.
bool isRegistered(TypePlayer type);

} // namespace PlayerRegistry
