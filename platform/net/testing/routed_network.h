#pragma once

#include "platform/net/testing/network_namespaces.h"
#include "platform/process/tied_process.h"

#include <QString>
#include <QStringList>

#include <unistd.h>

namespace ryn::test {

// Five network namespaces of the test's own, in a row: the viewer's LAN, its router, the wide side
// where the pairing server lives, the host's router, the host's LAN.
//
//   viewer 10.1.0.2 -- 10.1.0.1 router 203.0.113.1 -- 203.0.113.10 wide 198.51.100.10 -- 198.51.100.1 router 10.2.0.1 -- 10.2.0.2 host
//
// Plain routing everywhere to begin with; each router can translate its side's addresses and the
// wide side can drop UDP between the two sides. Links are named eth0 and eth1, so that the address
// lists keep them. Making it needs root, iproute2 and iptables; `create` says whether it worked,
// and the destructor removes it all.
class RoutedNetwork {
public:
    enum Place { viewer, viewerRouter, wide, hostRouter, host, placeCount };

    static constexpr const char* viewerAddress = "10.1.0.2";
    static constexpr const char* hostAddress = "10.2.0.2";
    static constexpr const char* serverAddress = "203.0.113.10";

    explicit RoutedNetwork(const QString& tag)
    {
        for (int place = 0; place < placeCount; ++place)
            names_ << QStringLiteral("ryn-%1-%2-%3").arg(tag).arg(place).arg(::getpid());
    }
    ~RoutedNetwork()
    {
        for (const QString& name : names_)
            runIproute(QStringLiteral("ip"), {"netns", "del", name});
    }

    RoutedNetwork(const RoutedNetwork&) = delete;
    RoutedNetwork& operator=(const RoutedNetwork&) = delete;

    const QString& name(Place place) const { return names_[place]; }

    bool create()
    {
        for (const QString& name : names_) {
            if (!ip({"netns", "add", name}) || !ip({"-n", name, "link", "set", "lo", "up"}))
                return false;
        }
        // Each router's eth1 faces the wide side.
        return link(viewer, "eth0", "10.1.0.2/24", viewerRouter, "eth0", "10.1.0.1/24")
               && link(viewerRouter, "eth1", "203.0.113.1/24", wide, "eth0", "203.0.113.10/24")
               && link(wide, "eth1", "198.51.100.10/24", hostRouter, "eth1", "198.51.100.1/24")
               && link(hostRouter, "eth0", "10.2.0.1/24", host, "eth0", "10.2.0.2/24")
               && route(viewer, "default", "10.1.0.1") && route(host, "default", "10.2.0.1")
               && route(viewerRouter, "default", "203.0.113.10") && route(hostRouter, "default", "198.51.100.10")
               && route(wide, "10.1.0.0/24", "203.0.113.1") && route(wide, "10.2.0.0/24", "198.51.100.1")
               && forwarding(viewerRouter) && forwarding(wide) && forwarding(hostRouter);
    }

    // The router of that side translates what leaves it for the wide side; `randomPorts` gives each
    // mapping a random port. As behind a real one, that side's own addresses are then out of reach
    // from the wide side: only the mappings the router made lead in.
    bool masquerade(Place router, bool randomPorts = false)
    {
        QStringList arguments{"-t", "nat", "-A", "POSTROUTING", "-o", "eth1", "-j", "MASQUERADE"};
        if (randomPorts)
            arguments << "--random-fully";
        return iptables(router, arguments)
               && ip({"-n", name(wide), "route", "del", router == viewerRouter ? "10.1.0.0/24" : "10.2.0.0/24"});
    }

    // UDP between the two sides is dropped on the wide side; the pairing server's own ports there
    // still answer.
    bool dropForwardedUDP() { return iptables(wide, {"-I", "FORWARD", "-p", "udp", "-j", "DROP"}); }

    // Runs iptables in that namespace.
    bool iptables(Place place, const QStringList& arguments)
    {
        TiedProcess process;
        process.start(QStringLiteral("ip"), QStringList{"netns", "exec", name(place), "iptables"} + arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

private:
    static bool ip(const QStringList& arguments) { return runIproute(QStringLiteral("ip"), arguments); }

    // A veth pair between two places, each end renamed in its namespace and given its address.
    bool link(Place left, const char* leftName, const char* leftAddress, Place right, const char* rightName,
              const char* rightAddress)
    {
        const QString leftTemporary = QStringLiteral("rynl%1").arg(int(left));
        const QString rightTemporary = QStringLiteral("rynr%1").arg(int(right));
        return ip({"link", "add", leftTemporary, "netns", name(left), "type", "veth", "peer", "name", rightTemporary,
                   "netns", name(right)})
               && ip({"-n", name(left), "link", "set", leftTemporary, "name", leftName})
               && ip({"-n", name(right), "link", "set", rightTemporary, "name", rightName})
               && ip({"-n", name(left), "addr", "add", leftAddress, "dev", leftName})
               && ip({"-n", name(right), "addr", "add", rightAddress, "dev", rightName})
               && ip({"-n", name(left), "link", "set", leftName, "up"})
               && ip({"-n", name(right), "link", "set", rightName, "up"});
    }

    bool route(Place place, const char* to, const char* via)
    {
        return ip({"-n", name(place), "route", "add", to, "via", via});
    }

    bool forwarding(Place place)
    {
        TiedProcess process;
        process.start(QStringLiteral("ip"), {"netns", "exec", name(place), "sysctl", "-q", "-w", "net.ipv4.ip_forward=1"});
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }

    QStringList names_;
};

} // namespace ryn::test
