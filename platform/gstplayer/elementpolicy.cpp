#include "platform/gstplayer/elementpolicy.h"

#include <algorithm>
#include <array>
#include <gst/gst.h>
#include <mutex>

namespace gstplayer {

namespace {

constexpr auto radioElements = std::to_array<std::string_view>({
    // playbin and the parts it builds itself
    "playbin",
    "playsink",
    "uridecodebin",
    "decodebin",
    "streamsynchronizer",
    "input-selector",
    "bin",
    "tee",
    "identity",
    "queue",
    "queue2",
    "multiqueue",
    "typefind",
    "capsfilter",
    "audioconvert",
    "audioresample",
    "volume",
    // where the sound goes
    "pulsesink",
    "alsasink",
    "autoaudiosink",
    "fakesink",
    // the only source: http and https
    "souphttpsrc",
    // containers of radio streams and of HLS segments. The classic HLS demuxer only: the newer
    // adaptive demuxers need a streams-aware parent, which playbin's decoder is not; plugged
    // there they fail now and then and leave the stream stuck while it loads. (ICY framing is
    // taken off at the http source, see icytitles.h.)
    "id3demux",
    "oggdemux",
    "tsdemux",
    "qtdemux",
    "hlsdemux",
    // MP3, AAC, Vorbis, Opus, FLAC
    "mpegaudioparse",
    "aacparse",
    "vorbisparse",
    "opusparse",
    "flacparse",
    "avdec_mp3",
    "mpg123audiodec",
    "avdec_aac",
    "avdec_aac_latm",
    "vorbisdec",
    "opusdec",
    "flacdec",
});

// Removes an element factory from the registry. The factory object itself is kept alive: once
// its plugin is loaded, the element type refers to it.
void removeFactory(GstRegistry *registry, GstPluginFeature *feature)
{
    gst_object_ref(feature);
    gst_registry_remove_feature(registry, feature);
}

void onFeatureAdded(GstRegistry *registry, GstPluginFeature *feature, gpointer)
{
    if (GST_IS_ELEMENT_FACTORY(feature) && !isRadioElement(GST_OBJECT_NAME(feature)))
        removeFactory(registry, feature);
}

// Loads the plugins of the radio elements now: a plugin loaded later, when one of its elements
// is first made, would register all of its elements again.
void loadRadioPlugins(GstRegistry *registry)
{
    for (const std::string_view name : radioElements) {
        GstPluginFeature *feature = gst_registry_lookup_feature(registry, std::string(name).c_str());
        if (!feature)
            continue; // not installed: streams that need it fail as with any missing element
        if (GstPluginFeature *loaded = gst_plugin_feature_load(feature))
            gst_object_unref(loaded);
        gst_object_unref(feature);
    }
}

} // namespace

bool isRadioElement(std::string_view factoryName)
{
    return std::find(radioElements.begin(), radioElements.end(), factoryName) != radioElements.end();
}

void restrictElementsToRadio()
{
    static std::once_flag once;
    std::call_once(once, [] {
        GstRegistry *registry = gst_registry_get();
        loadRadioPlugins(registry);
        g_signal_connect(registry, "feature-added", G_CALLBACK(onFeatureAdded), nullptr);
        GList *factories = gst_registry_get_feature_list(registry, GST_TYPE_ELEMENT_FACTORY);
        for (GList *item = factories; item; item = item->next) {
            auto *feature = static_cast<GstPluginFeature *>(item->data);
            if (!isRadioElement(GST_OBJECT_NAME(feature)))
                removeFactory(registry, feature);
        }
        gst_plugin_feature_list_free(factories);
    });
}

} // namespace gstplayer
