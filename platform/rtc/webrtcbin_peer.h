#pragma once

#include "platform/rtc/peer_connection.h"

namespace ryn::rtc {

// A peer connection on GStreamer's webrtcbin: one pipeline holding one webrtcbin, started once
// GStreamer is. Nothing, and a log line naming what is missing, when this machine lacks one of the
// elements it is built from or when the pipeline does not start.
std::shared_ptr<PeerConnection> makeWebrtcbinPeer(const Configuration& configuration, PeerConnection::Events events);

// webrtcbin's form of a STUN server given as host:port: "stun://host:port"; nothing for an empty
// text.
std::optional<QString> stunServerUri(const QString& stun);

} // namespace ryn::rtc
