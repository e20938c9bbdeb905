#include "platform/rtc/gst_runtime.h"

#include <gst/gst.h>

namespace ryn::rtc {

namespace {

// webrtcbin and what it builds a data channel's path from, by package: gstreamer1.0-plugins-bad
// (webrtcbin, DTLS, SRTP, SCTP), gstreamer1.0-nice (ICE), gstreamer1.0-plugins-good (the rtpbin
// inside webrtcbin and its storage) and gstreamer1.0-plugins-base (the channels' app elements).
constexpr const char* neededElements[] = {
    "webrtcbin", "dtlssrtpenc", "dtlssrtpdec", "srtpenc", "srtpdec", "sctpenc", "sctpdec",
    "nicesrc",   "nicesink",    "rtpbin",      "rtpstorage", "appsrc", "appsink",
};

QStringList findMissing()
{
    QStringList missing;
    GError* error = nullptr;
    const bool started = gst_init_check(nullptr, nullptr, &error);
    g_clear_error(&error);
    for (const char* name : neededElements) {
        GstElementFactory* factory = started ? gst_element_factory_find(name) : nullptr;
        if (!factory)
            missing.append(QString::fromLatin1(name));
        else
            gst_object_unref(factory);
    }
    return missing;
}

} // namespace

QStringList missingWebrtcElements()
{
    static const QStringList missing = findMissing();
    return missing;
}

} // namespace ryn::rtc
