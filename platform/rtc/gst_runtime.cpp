/*
 * Probes and warms the GStreamer elements used for WebRTC. gst_init_check runs once through a
 * function-local static, and missingElements looks up each name's factory in the registry.
 * prepareWebrtcElements posts one task to the layer thread that loads every found factory's
 * plugin, but only when none is missing. The missing list for the WebRTC set is computed once per
 * process.
 */
#include "platform/rtc/gst_runtime.h"

#include "platform/rtc/layer_thread.h"

#include <gst/gst.h>

#include <mutex>

namespace ryn::rtc {

namespace {

bool gstreamerStarted()
{
    // The static's initialiser runs once and is thread-safe, so a failed start is never retried;
    // the error text is discarded.
    static const bool started = [] {
        GError* error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        g_clear_error(&error);
        return ok;
    }();
    return started;
}

// webrtcbin and what it builds a data channel's path from, by package: gstreamer1.0-plugins-bad
// (webrtcbin, DTLS, SRTP, SCTP), gstreamer1.0-nice (ICE), gstreamer1.0-plugins-good (the rtpbin
// inside webrtcbin and its storage) and gstreamer1.0-plugins-base (the channels' app elements).
const std::initializer_list<const char*> webrtcElements = {
    "webrtcbin", "dtlssrtpenc", "dtlssrtpdec", "srtpenc", "srtpdec", "sctpenc", "sctpdec",
    "nicesrc", "nicesink", "rtpbin", "rtpstorage", "appsrc", "appsink",
};

} // namespace

QStringList missingElements(std::initializer_list<const char*> names)
{
    const bool started = gstreamerStarted();
    QStringList missing;
    for (const char* name : names) {
        // When GStreamer did not start, the registry is never queried, so every name counts as
        // missing.
        GstElementFactory* factory = started ? gst_element_factory_find(name) : nullptr;
        if (!factory)
            missing.append(QString::fromLatin1(name));
        else
            gst_object_unref(factory);
    }
    return missing;
}

QStringList missingWebrtcElements()
{
    static const QStringList missing = missingElements(webrtcElements);
    return missing;
}

void prepareWebrtcElements()
{
    static std::once_flag prepared;
    // call_once stops later calls from posting again, and posting itself does not wait.
    std::call_once(prepared, [] {
        postToLayerThread([] {
            if (!missingWebrtcElements().isEmpty())
                return;
            for (const char* name : webrtcElements) {
                GstElementFactory* factory = gst_element_factory_find(name);
                if (!factory)
                    continue;
                if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
                    gst_object_unref(loaded);
                gst_object_unref(factory);
            }
        });
    });
}

} // namespace ryn::rtc
