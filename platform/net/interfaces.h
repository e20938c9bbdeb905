#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <sys/socket.h>

namespace ryn::net {

// One entry of the system's interface list, as getifaddrs reports it: an interface appears once per
// address it carries (IPv4, IPv6, and on Linux its link-layer entry with the hardware address).
// The list is unfiltered; each caller applies the rules of its own feature.
struct InterfaceEntry {
    QString name;
    unsigned flags = 0; // IFF_UP, IFF_LOOPBACK, IFF_BROADCAST, ... as the system reports them
    // AF_INET or AF_INET6 with `address` and `netmask` filled; AF_PACKET with `hardwareAddress`;
    // AF_UNSPEC when the entry carries no address.
    int family = AF_UNSPEC;
    sockaddr_storage address{};
    sockaddr_storage netmask{};
    bool hasBroadcast = false; // an IPv4 entry of a broadcast-capable interface
    sockaddr_storage broadcast{};
    QByteArray hardwareAddress;

    bool isUp() const;
    bool isLoopback() const;
};

// The interface entries in the system's order; empty when the list cannot be read.
QList<InterfaceEntry> listInterfaces();

// Whether this machine has the network interface an IPv6 address's scope names: by its whole name
// ("eth0"; never "eth0:1", which the kernel reads as eth0) or by its index number ("2").
bool hasInterface(QStringView nameOrIndex);

// Interfaces that reach no other machine of the local network, by name: peer-to-peer, sharing
// and debug links (awdl, llw, ap, bridge, vmnet, anpi, gif, stf, XHC) and the container, virtual-
// machine and bridge interfaces that only lead to this machine (docker, veth, br-, virbr, tap).
bool isSideInterface(QStringView interfaceName);
// Tunnels (utun, ipsec): they reach other machines, but carry no broadcast of a local network.
bool isTunnelInterface(QStringView interfaceName);

} // namespace ryn::net
