#pragma once

#include "platform/rtc/data_channel.h"

#include <QMutex>

#include <atomic>
#include <memory>
#include <vector>

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;
typedef struct _GBytes GBytes;
typedef struct _GParamSpec GParamSpec;
typedef struct _GObject GObject;

namespace ryn::rtc {

// A data channel of webrtcbin. Its state and buffered amount follow the channel's property
// notifications; its signals come on webrtcbin's own thread (often with webrtcbin's lock held, so
// nothing here calls back into webrtcbin) and on the SCTP streaming thread (messages).
class WebrtcbinChannel final : public DataChannel, public std::enable_shared_from_this<WebrtcbinChannel> {
public:
    // Takes a reference to `channel`; the events are asked for before anything is reported, and
    // an open channel reports onOpen at once.
    static std::shared_ptr<WebrtcbinChannel> adopt(GstWebRTCDataChannel* channel,
                                                   const std::function<Events(const std::shared_ptr<DataChannel>&)>& take);
    ~WebrtcbinChannel() override;

    WebrtcbinChannel(const WebrtcbinChannel&) = delete;
    WebrtcbinChannel& operator=(const WebrtcbinChannel&) = delete;

    QString label() const override { return label_; }
    ChannelState readyState() const override { return state_.load(); }
    quint64 bufferedAmount() const override { return buffered_.load(); }
    bool send(QByteArrayView message) override;

    GstWebRTCDataChannel* channel() const { return channel_.get(); }

private:
    explicit WebrtcbinChannel(std::shared_ptr<GstWebRTCDataChannel> channel);

    static void onReadyState(GObject* channel, GParamSpec*, void* data);
    static void onBufferedAmount(GObject* channel, GParamSpec*, void* data);
    static void onMessageData(GstWebRTCDataChannel*, GBytes* bytes, void* data);
    static void onMessageString(GstWebRTCDataChannel*, const char* text, void* data);

    void connectSignals();
    void stateChanged();

    const std::shared_ptr<GstWebRTCDataChannel> channel_;
    QString label_;
    Events events_;
    std::atomic<ChannelState> state_{ChannelState::connecting};
    std::atomic<quint64> buffered_{0};
    std::atomic<bool> openReported_{false};
    std::atomic<bool> closeReported_{false};
    std::vector<unsigned long> handlers_;
};

} // namespace ryn::rtc
