#pragma once

#include <QByteArrayView>
#include <QHostAddress>

#include <optional>

// The PROXY protocol header (HAProxy's, versions 1 and 2) that a TCP proxy or balancer sends
// before its client's bytes, naming the client's address. Only a trusted proxy's header is read.
namespace ryn::pairing_server::ProxyHeader {

// The longest header read: a version 1 line, or version 2's 16 bytes with what follows them.
inline constexpr qsizetype longestLine = 107;
inline constexpr qsizetype longestBinary = 16 + 4096;

struct Client {
    QHostAddress address;
    quint16 port = 0;
};

struct Result {
    enum class Outcome {
        more,   // the bytes so far may begin a header: read more
        none,   // they begin no header: the client's own bytes start here
        broken, // a header that breaks the format, or too long
        read,   // a whole header of `length` bytes
    };
    Outcome outcome = Outcome::more;
    qsizetype length = 0;
    // The client it names; nothing for a proxy's own connection (version 2 LOCAL, version 1
    // UNKNOWN) or an address family other than TCP over IPv4 or IPv6.
    std::optional<Client> client;
};

// What the first bytes of a connection are.
Result parse(QByteArrayView bytes);

} // namespace ryn::pairing_server::ProxyHeader
