/*
 * Wraps a webrtcbin data channel as a DataChannel. adopt builds the wrapper, asks the taker for
 * its Events, connects the channel's signals weakly, and then reads the state once. From then on,
 * property notifications keep the atomic state and buffered amount current, and message signals go
 * to onMessage. The destructor posts the signal disconnection to the layer thread, carrying its
 * own copies of the channel reference and the handler ids.
 */
#include "platform/rtc/webrtcbin_channel.h"

#include "platform/rtc/gobject_ref.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace ryn::rtc {

namespace {

ChannelState readState(GstWebRTCDataChannel* channel)
{
    // The initial value is also the result if the property is not read, and it maps to closed
    // below.
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    // webrtcbin 1.22 numbers them from 1 ("connecting"), browsers from 0.
    switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING:
        return ChannelState::connecting;
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
        return ChannelState::open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
        return ChannelState::closing;
    // Closed and any unlisted value both fall here.
    default:
        return ChannelState::closed;
    }
}

} // namespace

WebrtcbinChannel::WebrtcbinChannel(std::shared_ptr<GstWebRTCDataChannel> channel) : channel_(std::move(channel))
{
    // g_object_get hands back an owned copy of the string, which is freed once converted.
    gchar* label = nullptr;
    g_object_get(channel_.get(), "label", &label, nullptr);
    label_ = QString::fromUtf8(label);
    g_free(label);
}

std::shared_ptr<WebrtcbinChannel> WebrtcbinChannel::adopt(
    GstWebRTCDataChannel* channel, const std::function<Events(const std::shared_ptr<DataChannel>&)>& take)
{
    // The constructor is private, so make_shared cannot be used. The extra reference taken by
    // g_object_ref goes to the wrapper and leaves the caller's reference with the caller.
    std::shared_ptr<WebrtcbinChannel> adopted(
        new WebrtcbinChannel(adoptObject(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)))));
    // Events are set before any signal is connected, so no report can reach an events_ that is not
    // yet filled in.
    if (take)
        adopted->events_ = take(adopted);
    adopted->connectSignals();
    // Connected first, read then: a change in between is reported by its notification too, and
    // the flags let each report go out once.
    adopted->stateChanged();
    return adopted;
}

WebrtcbinChannel::~WebrtcbinChannel()
{
    // The object is going away, so the lambda captures copies of the channel pointer and the
    // handler ids. This keeps the channel alive until the disconnection runs.
    postToLayerThread([channel = channel_, handlers = handlers_] {
        for (const gulong handler : handlers)
            g_signal_handler_disconnect(channel.get(), handler);
    });
}

void WebrtcbinChannel::connectSignals()
{
    // weak_from_this only works once a shared_ptr owns the object, which adopt ensures before
    // calling this.
    const std::weak_ptr<WebrtcbinChannel> self = weak_from_this();
    GstWebRTCDataChannel* channel = channel_.get();
    handlers_ = {
        connectWeakly(channel, "notify::ready-state", G_CALLBACK(onReadyState), self),
        connectWeakly(channel, "notify::buffered-amount", G_CALLBACK(onBufferedAmount), self),
        connectWeakly(channel, "on-message-data", G_CALLBACK(onMessageData), self),
        connectWeakly(channel, "on-message-string", G_CALLBACK(onMessageString), self),
    };
}

void WebrtcbinChannel::stateChanged()
{
    const ChannelState state = readState(channel_.get());
    state_ = state;
    // exchange makes onOpen fire at most once, even when adopt and a notification both run this
    // method.
    if (state == ChannelState::open && !openReported_.exchange(true) && events_.onOpen)
        events_.onOpen();
    // Likewise, onClose fires at most once. A channel that goes straight to closed reports onClose
    // without onOpen.
    if (state == ChannelState::closed && !closeReported_.exchange(true) && events_.onClose)
        events_.onClose();
}

bool WebrtcbinChannel::send(QByteArrayView message)
{
    // g_bytes_new copies the data, so message need not outlive the call. The unref afterwards
    // drops only this function's reference.
    GBytes* bytes = g_bytes_new(message.data(), gsize(message.size()));
    const bool sent = gst_webrtc_data_channel_send_data_full(channel_.get(), bytes, nullptr);
    g_bytes_unref(bytes);
    return sent;
}

void WebrtcbinChannel::onReadyState(GObject*, GParamSpec*, void* data)
{
    // ownerOf gives null once the wrapper is gone, so late notifications are dropped.
    if (const auto self = ownerOf<WebrtcbinChannel>(data))
        self->stateChanged();
}

void WebrtcbinChannel::onBufferedAmount(GObject* channel, GParamSpec*, void* data)
{
    if (const auto self = ownerOf<WebrtcbinChannel>(data)) {
        guint64 buffered = 0;
        // The value is read fresh from the property, since the notification carries no value.
        g_object_get(channel, "buffered-amount", &buffered, nullptr);
        self->buffered_ = buffered;
    }
}

void WebrtcbinChannel::onMessageData(GstWebRTCDataChannel*, GBytes* bytes, void* data)
{
    const auto self = ownerOf<WebrtcbinChannel>(data);
    if (!self || !self->events_.onMessage)
        return;
    gsize size = 0;
    // Null bytes leave size at 0, which produces an empty message.
    const auto* bytesData = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    self->events_.onMessage(QByteArray(bytesData, qsizetype(size)));
}

void WebrtcbinChannel::onMessageString(GstWebRTCDataChannel*, const char* text, void* data)
{
    const auto self = ownerOf<WebrtcbinChannel>(data);
    // QByteArray copies up to the terminating NUL, so text messages reach onMessage as bytes, just
    // like binary ones.
    if (self && self->events_.onMessage)
        self->events_.onMessage(QByteArray(text));
}

} // namespace ryn::rtc
