#pragma once

#include "platform/net/interfaces.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace ryn {

// This machine's IPv4 interfaces as the wake-up feature sees them, and the sender of Wake-on-LAN
// magic packets. Nothing is cached: every call reads the interface list afresh, so a change of
// network is seen at once.
struct WakeOnLAN {
    struct Interface {
        QString name;
        QString ip;        // dotted IPv4; never empty or 0.0.0.0
        QString broadcast; // empty when the interface reports none
        QString mac;       // six lower-case hex pairs joined by ":"
        quint32 mask = 0;  // host order; 0 when the interface reports no IPv4 netmask

        bool operator==(const Interface&) const = default;
    };

    // Sends one datagram; true when the system took it. Tests replace it so that no packet ever
    // leaves for a broadcast address of the machine that runs them.
    using Sender = std::function<bool(const QString& target, quint16 port, const QByteArray& packet)>;

    static constexpr qsizetype packetSize = 102;

    static QList<Interface> interfaces();
    // The usable interfaces among the system's entries, sorted by name: up, not loopback, not a
    // tunnel or a container or bridge interface, with a broadcast-capable IPv4 address and a
    // 6-byte hardware address. An interface with several IPv4 addresses is listed once for each,
    // in the system's order, so that every subnet it is on counts and gets its broadcast.
    static QList<Interface> interfacesFrom(const QList<net::InterfaceEntry>& entries);
    // The interface of the default route (its first address); else the first of the list.
    static std::optional<Interface> primaryInterface();
    static std::optional<Interface> primaryAmong(const QList<Interface>& list, const QString& defaultRouteInterface);

    static bool isOnLocalSubnet(QStringView ip);
    static bool isOnSubnetOf(QStringView ip, const QList<Interface>& list);

    static std::optional<QByteArray> magicPacket(QStringView mac);
    // Sends the packet to ports 9 and 7 of "255.255.255.255", of every interface's broadcast
    // address and of every extra address, each target once; returns the number of datagrams sent.
    static int send(QStringView mac, const QStringList& extra);
    static int send(QStringView mac, const QStringList& extra, const QList<Interface>& list, const Sender& sender);

    static std::optional<quint32> parseIPv4(QStringView text);
    // The hardware address in its normal form (aa:bb:cc:dd:ee:ff); nothing unless it is 6 bytes.
    static std::optional<QString> macText(QByteArrayView hardwareAddress);

    // The real sender: a broadcast-enabled UDP socket per datagram, closed at once.
    static bool sendDatagram(const QString& target, quint16 port, const QByteArray& packet);
    // The interface that carries this thread's default IPv4 route, from the kernel's route table.
    static QString defaultRouteInterface();
};

} // namespace ryn
