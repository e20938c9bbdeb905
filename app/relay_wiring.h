#pragma once

#include <memory>

namespace ryn {

class RelayLink;
class StreamServer;

// At most this many viewers are served at once.
inline constexpr int maxViewers = 1;

// Joins the stream server and the pairing link, replacing what an earlier call installed: what
// the server asks of the link (the direct pipe's health, pacing and parity, the STUN endpoint, the
// hole punch's time, the end-of-session report), what the link tells the server (the relay's
// bit-rate ceiling, the peer whose direct pipe opened or closed), and the WebRTC links that browser
// viewers' sessions move to. Every handler holds `owner` weakly and answers neutrally once it is
// gone; the server's handlers are installed on its queue, where it reads them. Any thread.
void wireRelay(StreamServer& server, RelayLink& link, const std::weak_ptr<const void>& owner);

} // namespace ryn
