#include "platform/rtc/gst_runtime.h"

#include <gst/gst.h>

namespace ryn::rtc {

namespace {

bool gstreamerStarted()
{
    static const bool started = [] {
        GError* error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        g_clear_error(&error);
        return ok;
    }();
    return started;
}

} // namespace

QStringList missingElements(std::initializer_list<const char*> names)
{
    const bool started = gstreamerStarted();
    QStringList missing;
    for (const char* name : names) {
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
    // webrtcbin and what it builds a data channel's path from, by package: gstreamer1.0-plugins-bad
    // (webrtcbin, DTLS, SRTP, SCTP), gstreamer1.0-nice (ICE), gstreamer1.0-plugins-good (the rtpbin
    // inside webrtcbin and its storage) and gstreamer1.0-plugins-base (the channels' app elements).
    static const QStringList missing = missingElements({
        "webrtcbin", "dtlssrtpenc", "dtlssrtpdec", "srtpenc", "srtpdec", "sctpenc", "sctpdec",
        "nicesrc", "nicesink", "rtpbin", "rtpstorage", "appsrc", "appsink",
    });
    return missing;
}

} // namespace ryn::rtc
