#include "protocol/udp/probe_responder.h"

#include "protocol/udp/public_address_probe.h"
#include "protocol/udp/udp_socket.h"

namespace ryn {

namespace {

// How long one wait for a request lasts; the stop request is seen between waits.
constexpr double requestWait = 0.5;

} // namespace

std::unique_ptr<ProbeResponder> ProbeResponder::start(quint16 port, Answer answer)
{
    auto socket = UDPSocket::create(port);
    if (!socket)
        return nullptr;
    if (!answer)
        answer = &P2P::probeReply;
    return std::unique_ptr<ProbeResponder>(new ProbeResponder(std::move(socket), std::move(answer)));
}

ProbeResponder::ProbeResponder(std::shared_ptr<UDPSocket> socket, Answer answer)
    : socket_(std::move(socket)), answer_(std::move(answer)), thread_([this](std::stop_token stop) { serve(stop); })
{
}

ProbeResponder::~ProbeResponder()
{
    thread_.request_stop();
    socket_->close(); // wakes the waiting receive at once
}

quint16 ProbeResponder::port() const
{
    return socket_->port();
}

void ProbeResponder::serve(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        const auto request = socket_->receive(requestWait);
        if (!request)
            continue;
        if (const auto reply = answer_(request->bytes, request->sender))
            // From the address it was asked at: a router that translated the request lets only
            // answers from there back in.
            socket_->send(*reply, request->sender, {request->receiver});
    }
}

} // namespace ryn
