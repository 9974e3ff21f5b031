#pragma once

#include "playback/core/baseplayer.h"

#include <QtGlobal>

// What an engine module (playback/engines/CMakeLists.txt) exports: a C function named
// engineModuleEntryName that returns the module's engine, made on the first call and never
// destroyed. Called on the main thread.
extern "C" {
using EngineModuleEntry = BasePlayer *(*)();
Q_DECL_EXPORT BasePlayer *pellarinEngine();
}

inline constexpr char engineModuleEntryName[] = "pellarinEngine";
