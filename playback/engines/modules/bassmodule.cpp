// The module of the engine in playback/engines/bass/.
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "platform/audio/audiolibrary.h"
#include "playback/core/enginemodule.h"
#include "playback/engines/bass/cbplayer.h"
#include "playback/metadata/metadatamanager.h"

// Hands the loader this module's engine, the object CBPlayer::shared() returns.
extern "C" Q_DECL_EXPORT BasePlayer *pellarinEngine()
{
    return CBPlayer::shared();
}

extern "C" Q_DECL_EXPORT EngineModuleSharedObjects pellarinEngineSharedObjects()
{
    // The same shared objects as the fr module, plus the audio library and the engine itself.
    return {RadioUserDefaults::shared(), &sharedHTTPSession(), MetadataManager::shared(),
            &audio::Library::shared(), CBPlayer::shared()};
}
