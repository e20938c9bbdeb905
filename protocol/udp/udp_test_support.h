#pragma once

#include "base/file_descriptor.h"
#include "protocol/udp/socket_address.h"
#include "protocol/udp/udp_socket.h"

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

namespace ryn::test {

// A socket address from numeric text: IPv6 when the host holds a colon, else IPv4.
inline sockaddr_storage socketAddress(const char* host, quint16 port)
{
    sockaddr_storage address{};
    if (QByteArrayView(host).contains(':')) {
        auto& in = reinterpret_cast<sockaddr_in6&>(address);
        in.sin6_family = AF_INET6;
        in.sin6_port = htons(port);
        inet_pton(AF_INET6, host, &in.sin6_addr);
    } else {
        auto& in = reinterpret_cast<sockaddr_in&>(address);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        inet_pton(AF_INET, host, &in.sin_addr);
    }
    return address;
}

// Whether this machine has the IPv6 loopback address; tests of the plain IPv6 path skip without it.
inline bool hasIPv6Loopback()
{
    const FileDescriptor socket(::socket(AF_INET6, SOCK_DGRAM, 0));
    if (!socket.isOpen())
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    return ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

inline constexpr const char* noIPv6Loopback = "this machine has no IPv6 loopback address (::1)";

// The candidate text of a loopback host ("127.0.0.1" or "::1") with a port.
inline QString loopbackText(const QString& host, quint16 port)
{
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

inline QString ipv4Loopback(quint16 port)
{
    return loopbackText(QStringLiteral("127.0.0.1"), port);
}

inline sockaddr_storage loopbackAddress(const QString& host, quint16 port)
{
    return socketAddress(host.toLatin1().constData(), port);
}

} // namespace ryn::test
