#include "playback/engines/builtinengines.h"

#include "playback/core/playerregistry.h"
#include "playback/engines/as/asplayer.h"
#include "playback/engines/bass/cbplayer.h"

void registerBuiltInEngines()
{
    if (!PlayerRegistry::isRegistered(TypePlayer::cbPlayer))
        CBPlayer::registerEngine();
    if (!PlayerRegistry::isRegistered(TypePlayer::asPlayer))
        ASPlayer::registerEngine();
}
