#include "platform/rtc/webrtcbin_objects.h"

#include "platform/rtc/gobject_ref.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace ryn::rtc {

using namespace std::chrono_literals;

namespace {

// How long a teardown waits for the open channels' close to reach the far end before it stops the
// pipeline: a stopped pipeline would leave the far end waiting for its ICE checks to time out, and
// webrtcbin 1.22 calls a channel closed as soon as its reset is queued, not sent.
constexpr auto channelCloseWait = 1000ms;
// The far end answers a channel's reset with a reset of its own; the reply to that, which closes the
// channel there for good, is on its way out once webrtcbin reports the far end's reset.
constexpr auto lastReplyTime = 100ms;

int channelId(GstWebRTCDataChannel* channel)
{
    gint id = -1;
    g_object_get(channel, "id", &id, nullptr);
    return id;
}

bool isClosed(GstWebRTCDataChannel* channel)
{
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
}

} // namespace

class StreamResets {
public:
    void add(int stream)
    {
        std::lock_guard lock(mutex_);
        streams_.insert(stream);
    }
    bool contains(int stream) const
    {
        std::lock_guard lock(mutex_);
        return streams_.count(stream) > 0;
    }

    static void onStreamReset(GObject*, guint stream, gpointer data)
    {
        if (const auto self = ownerOf<StreamResets>(data))
            self->add(int(stream));
    }

private:
    mutable std::mutex mutex_;
    std::set<int> streams_;
};

std::shared_ptr<StreamResets> watchStreamResets(const std::shared_ptr<GstWebRTCSCTPTransport>& sctp,
                                                unsigned long& handler)
{
    auto resets = std::make_shared<StreamResets>();
    handler = connectWeakly(sctp.get(), "stream-reset", G_CALLBACK(StreamResets::onStreamReset),
                            std::weak_ptr<StreamResets>(resets));
    return resets;
}

void tearDown(const WebrtcbinObjects& objects)
{
    std::vector<GstWebRTCDataChannel*> closing;
    for (const auto& channel : objects.channels) {
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(channel.get(), "ready-state", &state, nullptr);
        if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
            gst_webrtc_data_channel_close(channel.get());
            closing.push_back(channel.get());
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + channelCloseWait;
    const auto told = [&] {
        for (GstWebRTCDataChannel* channel : closing)
            if (!isClosed(channel) || !objects.resets || !objects.resets->contains(channelId(channel)))
                return false;
        return true;
    };
    while (!told() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    if (!closing.empty())
        std::this_thread::sleep_for(lastReplyTime);

    gst_element_set_state(objects.pipeline.get(), GST_STATE_NULL);
    // The bus handler dropped every message until now: a message left on the bus would hold its
    // source, and the pipeline holds the bus.
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(objects.pipeline.get()));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    for (const auto& [instance, handler] : objects.handlers)
        g_signal_handler_disconnect(instance.get(), handler);
}

} // namespace ryn::rtc
