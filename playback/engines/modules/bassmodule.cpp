// The module of the engine in playback/engines/bass/.
#include "playback/core/enginemodule.h"
#include "playback/engines/bass/cbplayer.h"

extern "C" Q_DECL_EXPORT BasePlayer *pellarinEngine()
{
    return CBPlayer::shared();
}
