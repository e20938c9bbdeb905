#pragma once

#include <QtGlobal>

#include <memory>
#include <thread>

namespace ryn {

class UDPSocket;

// A public-address probe endpoint: answers every "RYA1" request with the address and port it
// came from, on a port the system chooses, until destroyed. Tests use it on the loopback
// addresses; the stand-in pairing server serves its probe port with it.
class ProbeResponder {
public:
    // Nothing when no socket can be made.
    static std::unique_ptr<ProbeResponder> start();
    ~ProbeResponder();

    quint16 port() const;

private:
    explicit ProbeResponder(std::shared_ptr<UDPSocket> socket);
    void serve(std::stop_token stop);

    std::shared_ptr<UDPSocket> socket_;
    std::jthread thread_;
};

} // namespace ryn
