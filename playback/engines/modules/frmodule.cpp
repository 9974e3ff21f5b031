// The module of the engine in playback/engines/fr/.
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "platform/gstplayer/gstreamerstart.h"
#include "playback/core/enginemodule.h"
#include "playback/core/modulelibrary.h"
#include "playback/engines/fr/frplayer.h"
#include "playback/metadata/metadatamanager.h"

#include <type_traits>

// GStreamer starts on the loading thread, with the module: on a first run it builds its registry of
// plugins, which takes seconds, and its plugins are libraries to map. The first play then finds it
// ready on the main thread.
extern "C" Q_DECL_EXPORT bool pellarinModuleSetUp(QString *failure)
{
    *failure = gstplayer::startGStreamer();
    return failure->isEmpty();
}
static_assert(std::is_same_v<decltype(&pellarinModuleSetUp), ModuleLibrary::ModuleSetUp>);

extern "C" Q_DECL_EXPORT BasePlayer *pellarinEngine()
{
    return FRPlayer::shared();
}

extern "C" Q_DECL_EXPORT EngineModuleSharedObjects pellarinEngineSharedObjects()
{
    return {RadioUserDefaults::shared(), &sharedHTTPSession(), MetadataManager::shared()};
}
