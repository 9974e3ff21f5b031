// The module of the engine in playback/engines/as/.
#include "playback/core/enginemodule.h"
#include "playback/engines/as/asplayer.h"

extern "C" Q_DECL_EXPORT BasePlayer *pellarinEngine()
{
    return ASPlayer::shared();
}
