#pragma once

#include "protocol/udp/probe_responder.h"
#include "tools/pairing-server/server_options.h"

#include <memory>

namespace ryn::pairing_server {

// The server's UDP port for address probes: "RYA1" requests get their 27- or 39-byte reply, STUN
// Binding requests their XOR-MAPPED-ADDRESS, so that WebRTC's "stun:" works against it too. Each
// address gets a limited number of replies; other datagrams are ignored, counted in the log.
class ProbePort {
public:
    // Nothing when the port cannot be bound.
    static std::unique_ptr<ProbePort> open(quint16 port, const PairingLimits& limits);

    quint16 port() const { return responder_->port(); }

private:
    explicit ProbePort(std::unique_ptr<ProbeResponder> responder) : responder_(std::move(responder)) {}

    std::unique_ptr<ProbeResponder> responder_;
};

} // namespace ryn::pairing_server
