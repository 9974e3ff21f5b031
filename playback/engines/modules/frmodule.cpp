// The module of the engine in playback/engines/fr/.
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "playback/core/enginemodule.h"
#include "playback/engines/fr/frplayer.h"
#include "playback/metadata/metadatamanager.h"

extern "C" Q_DECL_EXPORT BasePlayer *pellarinEngine()
{
    return FRPlayer::shared();
}

extern "C" Q_DECL_EXPORT EngineModuleSharedObjects pellarinEngineSharedObjects()
{
    return {RadioUserDefaults::shared(), &sharedHTTPSession(), MetadataManager::shared()};
}
