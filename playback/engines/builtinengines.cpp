#include "playback/engines/builtinengines.h"

#include "playback/core/playerregistry.h"
#include "playback/engines/as/asplayer.h"
#include "playback/engines/bass/cbplayer.h"
#include "playback/engines/fr/frplayer.h"

void registerBuiltInEngines()
{
    if (!PlayerRegistry::isRegistered(TypePlayer::cbPlayer))
        CBPlayer::registerEngine();
    if (!PlayerRegistry::isRegistered(TypePlayer::asPlayer))
        ASPlayer::registerEngine();
    if (!PlayerRegistry::isRegistered(TypePlayer::frPlayer))
        FRPlayer::registerEngine();
}
