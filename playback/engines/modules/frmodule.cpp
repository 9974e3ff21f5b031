// The module of the engine in playback/engines/fr/.
#include "playback/core/enginemodule.h"
#include "playback/engines/fr/frplayer.h"

extern "C" Q_DECL_EXPORT BasePlayer *pellarinEngine()
{
    return FRPlayer::shared();
}
