#pragma once

#include <memory>
#include <utility>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstWebRTCICE GstWebRTCICE;
typedef struct _GstWebRTCICEStream GstWebRTCICEStream;
typedef struct _GstWebRTCICETransport GstWebRTCICETransport;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;
typedef struct _GstWebRTCSCTPTransport GstWebRTCSCTPTransport;

namespace ryn::rtc {

class StreamResets;

// What one webrtcbin peer connection holds of GStreamer; the layer's thread tears it down.
struct WebrtcbinObjects {
    std::shared_ptr<GstElement> pipeline;
    std::shared_ptr<GstElement> webrtc;
    // Known once the answer is set, from the data channels' transports.
    std::shared_ptr<GstWebRTCSCTPTransport> sctp;
    std::shared_ptr<GstWebRTCICE> agent;
    std::shared_ptr<GstWebRTCICEStream> stream;
    std::shared_ptr<GstWebRTCICETransport> transport;
    std::shared_ptr<StreamResets> resets;
    std::vector<std::shared_ptr<GstWebRTCDataChannel>> channels;
    // Signal connections on the objects above, undone at teardown.
    std::vector<std::pair<std::shared_ptr<void>, unsigned long>> handlers;
};

// Follows the SCTP streams the far end resets, which it does for a channel once it has seen the
// channel's close: only then is a closed channel known to have told the far end.
std::shared_ptr<StreamResets> watchStreamResets(const std::shared_ptr<GstWebRTCSCTPTransport>& sctp,
                                                unsigned long& handler);

// On the layer's thread: closes the open channels and gives the far end a moment to learn of it,
// then stops the pipeline and undoes the signal connections. The references go with the objects.
void tearDown(const WebrtcbinObjects& objects);

} // namespace ryn::rtc
