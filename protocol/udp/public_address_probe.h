#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include <sys/socket.h>

namespace ryn {
class UDPSocket;
}

// Asking the pairing server's probe endpoint which public address and port it sees for a freshly
// bound socket, and keeping that router mapping alive (and the socket read) while the socket waits
// for a call.
//
// Request, 64 bytes: "RYA1", a fresh 16-byte nonce, 44 zero bytes. Reply: "RYA1", the nonce, the
// family byte (4 or 6), the address the server saw (4 or 16 bytes), then the port, big-endian, in
// the datagram's last two bytes.
namespace ryn::P2P {

inline constexpr QByteArrayView probeMagic = "RYA1";
inline constexpr qsizetype nonceSize = 16;
inline constexpr qsizetype probeRequestSize = 64;

struct Probe {
    // The socket the probe went out on; the punch and the pipe use this same socket, so that the
    // mapping the server saw stays valid. It stays open; the caller owns it.
    std::shared_ptr<UDPSocket> socket;
    std::optional<QString> publicAddress;
};

struct KeepAliveTimes {
    std::chrono::milliseconds interval{20000};
};

// Blocks for up to `limitSeconds` after sending. Nothing only when no socket could be made.
std::optional<Probe> probePublicAddress(const QString& endpoint, double limitSeconds);

QByteArray probeRequest(QByteArrayView nonce);

// The address the reply names, as candidate text; nothing unless it answers this nonce.
std::optional<QString> parseProbeReply(QByteArrayView datagram, QByteArrayView nonce);

// What a probe endpoint answers a request that came from `sender`; nothing for anything else.
std::optional<QByteArray> probeReply(QByteArrayView request, const sockaddr_storage& sender);

// Sends a fresh request to the endpoint every interval, the first one interval after the start,
// until `stop` is requested or the socket closes (a stop cuts the wait short and sends nothing
// more). Meanwhile it is the socket's reader: the replies, and whatever else comes, are read and
// dropped, so that nothing waits in the socket and its queue never fills. Without an endpoint it
// only reads. Whoever reads the socket next (a punch) stops it first.
void keepAlive(const QString& endpoint, std::shared_ptr<UDPSocket> socket, std::stop_token stop,
               KeepAliveTimes times = {});

} // namespace ryn::P2P
