/*
 * Starts GStreamer once per process, then restricts its registry to radio elements; every call
 * returns the first call's failure text, empty on success.
 */
#include "platform/gstplayer/gstreamerstart.h"

#include "platform/gstplayer/elementpolicy.h"

#include <gst/gst.h>
#include <mutex>

namespace gstplayer {

QString startGStreamer()
{
    static std::once_flag once;
    static QString failure;
    std::call_once(once, [] {
        GError *error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            failure = QStringLiteral("GStreamer cannot start: ") +
                      (error ? QString::fromUtf8(error->message) : QStringLiteral("no reason given"));
            g_clear_error(&error);
            return;
        }
        // Reached only after a successful init, as the restriction needs gst_init() done first.
        restrictElementsToRadio();
    });
    return failure;
}

} // namespace gstplayer
