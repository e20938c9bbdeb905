#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <sys/socket.h>

namespace ryn {

class UDPSocket;

// A public-address probe endpoint: answers every "RYA1" request with the address and port it
// came from, until destroyed. Tests use it on the loopback addresses; the pairing server serves
// its probe port with it.
class ProbeResponder {
public:
    // What to send back to a datagram from `sender`; nothing to stay silent. Runs on the
    // responder's own thread, one datagram at a time.
    using Answer = std::function<std::optional<QByteArray>(QByteArrayView datagram, const sockaddr_storage& sender)>;

    // On `port` of every address, or on one the system chooses for 0; each datagram answered by
    // `answer` (by default the "RYA1" reply alone). Nothing when no socket can be made or the port
    // is taken.
    static std::unique_ptr<ProbeResponder> start(quint16 port = 0, Answer answer = {});
    ~ProbeResponder();

    quint16 port() const;

private:
    ProbeResponder(std::shared_ptr<UDPSocket> socket, Answer answer);
    void serve(std::stop_token stop);

    std::shared_ptr<UDPSocket> socket_;
    const Answer answer_;
    std::jthread thread_;
};

} // namespace ryn
