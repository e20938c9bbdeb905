/*
 * Builds, reads and answers the probe datagrams, and runs the two loops that use one socket.
 * probePublicAddress sends one request with a fresh nonce to every resolved target and reads until
 * a reply with that nonce parses or its limit passes. probeReply answers by echoing the magic and
 * nonce behind the sender's address. keepAlive then reads the same socket, sending a fresh request
 * each interval.
 */
#include "protocol/udp/public_address_probe.h"

#include "platform/crypto/random.h"
#include "protocol/udp/socket_address.h"
#include "protocol/udp/udp_socket.h"

#include <QStringList>
#include <QtEndian>

#include <netinet/in.h>

#include <cstring>

namespace ryn::P2P {

namespace {

using Clock = std::chrono::steady_clock;

// The family byte sits at 4 + 16 = 20 and the address starts at 21, so the shortest IPv4 reply is
// 21 + 4 + 2 = 27 bytes and an IPv6 one 21 + 16 + 2 = 39.
constexpr qsizetype familyOffset = probeMagic.size() + nonceSize;
constexpr qsizetype addressOffset = familyOffset + 1;
constexpr qsizetype shortestReply = addressOffset + 4 + 2;
constexpr qsizetype ipv6Reply = addressOffset + 16 + 2;

// Prints all eight 16-bit groups in lowercase hex, without leading zeros and without collapsing
// zero runs, inside brackets so a port can follow.
QString ipv6Text(QByteArrayView address)
{
    QStringList groups;
    for (qsizetype i = 0; i < 16; i += 2)
        groups.append(QString::number(qFromBigEndian<quint16>(address.data() + i), 16));
    return u'[' + groups.join(u':') + u']';
}

} // namespace

QByteArray probeRequest(QByteArrayView nonce)
{
    QByteArray request(probeRequestSize, '\0');
    std::memcpy(request.data(), probeMagic.data(), size_t(probeMagic.size()));
    // A nonce shorter than 16 bytes leaves zeros behind it and a longer one is cut, so the request
    // stays 64 bytes.
    std::memcpy(request.data() + probeMagic.size(), nonce.data(), size_t(std::min(nonce.size(), nonceSize)));
    return request;
}

std::optional<QString> parseProbeReply(QByteArrayView datagram, QByteArrayView nonce)
{
    // The 27-byte check keeps the nonce slice and the four IPv4 bytes in range; a nonce argument
    // of any size but 16 never matches.
    if (datagram.size() < shortestReply || !datagram.startsWith(probeMagic)
        || datagram.sliced(probeMagic.size(), nonceSize) != nonce)
        return std::nullopt;
    // The port is the last two bytes, whatever lies between the address and them.
    const quint16 port = qFromBigEndian<quint16>(datagram.data() + datagram.size() - 2);
    const QByteArrayView address = datagram.sliced(addressOffset);
    QString host;
    if (datagram[familyOffset] == 4) {
        host = QStringLiteral("%1.%2.%3.%4")
                   .arg(quint8(address[0]))
                   .arg(quint8(address[1]))
                   .arg(quint8(address[2]))
                   .arg(quint8(address[3]));
    } else if (datagram[familyOffset] == 6 && datagram.size() >= ipv6Reply) {
        host = ipv6Text(address);
    } else {
        return std::nullopt;
    }
    return host + u':' + QString::number(port);
}

std::optional<QByteArray> probeReply(QByteArrayView request, const sockaddr_storage& sender)
{
    if (request.size() != probeRequestSize || !request.startsWith(probeMagic))
        return std::nullopt;
    const auto seen = endpointBytes(sender);
    if (!seen)
        return std::nullopt;
    const char family = seen->address.size() == 4 ? '\x04' : '\x06';
    // Only the request's magic and nonce are echoed, not its zero padding.
    QByteArray reply = request.first(probeMagic.size() + nonceSize).toByteArray() + family + seen->address;
    reply.resize(reply.size() + 2);
    qToBigEndian(seen->port, reply.data() + reply.size() - 2);
    return reply;
}

std::optional<Probe> probePublicAddress(const QString& endpoint, double limitSeconds)
{
    auto socket = UDPSocket::create();
    if (!socket)
        return std::nullopt;
    Probe probe{socket, std::nullopt};
    const auto targets = resolve(endpoint);
    if (targets.isEmpty())
        return probe;
    const QByteArray nonce = crypto::randomBytes(nonceSize);
    const QByteArray request = probeRequest(nonce);
    for (const auto& target : targets)
        socket->send(request, target);
    const auto deadline = Clock::now() + std::chrono::duration<double>(limitSeconds);
    while (Clock::now() < deadline) {
        // Each wait gets only what is left before the deadline, so stray datagrams cannot stretch
        // the total past the limit; a receive that returns nothing ends the loop.
        const auto left = std::chrono::duration<double>(deadline - Clock::now()).count();
        const auto datagram = socket->receive(left);
        if (!datagram)
            break;
        if ((probe.publicAddress = parseProbeReply(datagram->bytes, nonce)))
            break;
    }
    return probe;
}

void keepAlive(const QString& endpoint, std::shared_ptr<UDPSocket> socket, std::stop_token stop, KeepAliveTimes times)
{
    const auto targets = resolve(endpoint);
    auto due = Clock::now() + times.interval;
    while (!stop.stop_requested() && !socket->isClosed()) {
        const auto left = std::chrono::duration<double>(due - Clock::now()).count();
        if (left > 0) {
            (void)socket->receive(left, stop);
            continue;
        }
        if (!targets.isEmpty())
            socket->send(probeRequest(crypto::randomBytes(nonceSize)), targets.first());
        // Timed from the send, so a late wake-up shifts the schedule rather than sending twice.
        due = Clock::now() + times.interval;
    }
}

} // namespace ryn::P2P
