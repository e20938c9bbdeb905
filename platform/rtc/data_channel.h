#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace ryn::rtc {

// A WebRTC data channel's ready state, numbered as browsers and webrtcbin number it.
enum class ChannelState { connecting = 0, open = 1, closing = 2, closed = 3 };

// One data channel of a peer connection. Its state and buffered amount are kept from the
// channel's own notifications, so reading them never calls into GStreamer.
class DataChannel {
public:
    struct Events {
        std::function<void()> onOpen;  // once, when the channel is open (also when it came open)
        std::function<void()> onClose; // once, when the channel has closed
        std::function<void(const QByteArray& bytes)> onMessage; // binary and text messages alike
    };

    virtual ~DataChannel() = default;

    virtual QString label() const = 0;
    virtual ChannelState readyState() const = 0;
    // Bytes handed to the channel and not yet passed on to the transport.
    virtual quint64 bufferedAmount() const = 0;
    // One binary message; false when the channel refused it (not open, larger than the peer takes).
    virtual bool send(QByteArrayView message) = 0;
};

} // namespace ryn::rtc
