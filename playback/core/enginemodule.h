#pragma once

#include "playback/core/baseplayer.h"

#include <QtGlobal>

// The objects of the layers below an engine that its code reaches. They are the program's own (the
// layers are shared libraries); a module tells which it reaches through its function named
// engineModuleSharedObjectsName, so a test can see that it is so. Null where the engine has none.
struct EngineModuleSharedObjects
{
    const void *settings = nullptr;     // RadioUserDefaults::shared()
    const void *httpSession = nullptr;  // &sharedHTTPSession()
    const void *metadata = nullptr;     // MetadataManager::shared()
    const void *audioLibrary = nullptr; // &audio::Library::shared()
    const void *bassPlayer = nullptr;   // CBPlayer::shared()
};

// What an engine module (playback/engines/CMakeLists.txt) exports: a C function named
// engineModuleEntryName that returns the module's engine, made on the first call and never
// destroyed. Called on the main thread.
extern "C" {
using EngineModuleEntry = BasePlayer *(*)();
Q_DECL_EXPORT BasePlayer *pellarinEngine();
using EngineModuleSharedObjectsEntry = EngineModuleSharedObjects (*)();
Q_DECL_EXPORT EngineModuleSharedObjects pellarinEngineSharedObjects();
}

inline constexpr char engineModuleEntryName[] = "pellarinEngine";
inline constexpr char engineModuleSharedObjectsName[] = "pellarinEngineSharedObjects";
