/*
 * Gives each player type in the built-in table that has no engine yet one ModuleEngine, made from
 * the entry's module name and equalizer flag, and registers a factory for it.
 */
#include "playback/engines/builtinengines.h"

#include "playback/core/moduleengine.h"
#include "playback/core/playerregistry.h"

namespace {

struct BuiltInEngine
{
    TypePlayer type;
    const char *module;
    // Tells the ModuleEngine whether the type offers an equalizer, along with the module name.
    bool equalizerAvailable;
};

// Each engine's module is built from playback/engines/<folder>/ (playback/engines/CMakeLists.txt).
constexpr BuiltInEngine builtInEngines[] = {
    {TypePlayer::cbPlayer, "pellarin-engine-bass", true},
    {TypePlayer::asPlayer, "pellarin-engine-as", true},
    {TypePlayer::frPlayer, "pellarin-engine-fr", false},
};

} // namespace

void registerBuiltInEngines()
{
    for (const BuiltInEngine &builtIn : builtInEngines) {
        if (PlayerRegistry::isRegistered(builtIn.type))
            continue;
        // Never destroyed, like the engines themselves.
        auto *engine = new ModuleEngine({QString::fromLatin1(builtIn.module), builtIn.equalizerAvailable});
        // The lambda captures the one engine, so every call of the factory hands back the same
        // object instead of creating one.
        PlayerRegistry::registerEngine(builtIn.type, [engine] { return static_cast<BasePlayer *>(engine); });
    }
}
