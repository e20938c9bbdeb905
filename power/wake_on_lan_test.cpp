/*
 * Tests WakeOnLAN with QtTest: MAC spellings turned into magic packets, subnet matching, interface
 * filtering over hand-built system entries, the choice of primary interface, and the targets and
 * counts of send. The send tests use recording senders so that no packet leaves the machine.
 * theSenderReadsTheWholeAddress sends one real datagram to a localhost socket.
 * realPacketsCrossAVethPairBetweenTwoNamespaces checks real packets between two network namespaces
 * and is skipped where those cannot be created. The helpers at the top build net::InterfaceEntry
 * values in the shape the system list gives IPv4 and link entries.
 */
#include "power/wake_on_lan.h"

#include "base/stream_log.h"
#include "platform/net/testing/network_namespaces.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ryn;

namespace {

// Builds an IPv4 entry, up and broadcast-capable unless flags say otherwise. A null mask leaves
// netmask unset and a null broadcast leaves hasBroadcast false, which the expectations read as
// mask 0 and an empty broadcast.
net::InterfaceEntry ipv4Entry(const QString& name, const char* ip, const char* broadcast, const char* mask,
                              unsigned flags = IFF_UP | IFF_BROADCAST)
{
    net::InterfaceEntry entry;
    entry.name = name;
    entry.flags = flags;
    entry.family = AF_INET;
    // Parses dotted text into the sockaddr_in view of the storage, as the system list fills it.
    auto fill = [](sockaddr_storage& storage, const char* text) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, text, &in->sin_addr);
    };
    fill(entry.address, ip);
    if (mask)
        fill(entry.netmask, mask);
    if (broadcast) {
        entry.hasBroadcast = true;
        fill(entry.broadcast, broadcast);
    }
    return entry;
}

// A link-level entry carrying only the hardware bytes, up unless flags say otherwise.
net::InterfaceEntry linkEntry(const QString& name, const QByteArray& hardware, unsigned flags = IFF_UP)
{
    net::InterfaceEntry entry;
    entry.name = name;
    entry.flags = flags;
    entry.family = AF_PACKET;
    entry.hardwareAddress = hardware;
    return entry;
}

// The six bytes of a1:b2:c3:d4:e5:f6, which every valid row of magicPacket_data must produce.
const QByteArray mac1 = QByteArray::fromHex("a1b2c3d4e5f6");

} // namespace

class WakeOnLANTest : public QObject {
    Q_OBJECT

    QTemporaryDir state_;

private slots:
    void initTestCase()
    {
        // Set once for the whole run, before any test; the folder lives as long as the test
        // object.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
    }

    void magicPacket_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<bool>("valid");
        QTest::newRow("colons") << "a1:b2:c3:d4:e5:f6" << true;
        QTest::newRow("dashes, upper case") << "A1-B2-C3-D4-E5-F6" << true;
        QTest::newRow("mixed separators") << "a1:b2-c3:d4-e5:f6" << true;
        // Empty parts from doubled and trailing separators are skipped.
        QTest::newRow("doubled separators") << "a1::b2:c3:d4:e5:f6:" << true;
        // zz is dropped as not hex, leaving the other six parts.
        QTest::newRow("seventh part not hex is dropped") << "a1:b2:zz:c3:d4:e5:f6" << true;
        // This is one piece, whose value is above 255, so it gives no byte at all.
        QTest::newRow("twelve digits without separators") << "a1b2c3d4e5f6" << false;
        QTest::newRow("five bytes") << "a1:b2:c3:d4:e5" << false;
        QTest::newRow("seven bytes") << "a1:b2:c3:d4:e5:f6:07" << false;
        // 1f6 is above 255 and dropped, leaving five bytes.
        QTest::newRow("part above 255 dropped") << "a1:b2:c3:d4:e5:1f6" << false;
        // +f6 is dropped by the digits-only check, leaving five bytes.
        QTest::newRow("signs and prefixes are not hex") << "a1:b2:c3:d4:e5:+f6" << false;
        QTest::newRow("empty") << "" << false;
    }

    void magicPacket()
    {
        QFETCH(QString, mac);
        QFETCH(bool, valid);
        const auto packet = WakeOnLAN::magicPacket(mac);
        QCOMPARE(packet.has_value(), valid);
        if (valid) {
            QCOMPARE(packet->size(), WakeOnLAN::packetSize);
            QCOMPARE(packet->left(6), QByteArray(6, char(0xFF)));
            // Every valid spelling must name the same address, mac1, in all 16 copies.
            QCOMPARE(packet->mid(6), mac1.repeated(16));
        }
    }

    void subnet_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("local");
        // eth0 10.1.2.3/16, wlan0 172.20.5.9 without a netmask (compared as a /24)
        QTest::newRow("inside the /16") << "10.1.200.7" << true;
        // 10.2 differs from 10.1 inside the /16 mask.
        QTest::newRow("outside the /16") << "10.2.0.1" << false;
        QTest::newRow("no mask, same first three octets") << "172.20.5.250" << true;
        QTest::newRow("no mask, other third octet") << "172.20.6.1" << false;
        QTest::newRow("trailing dot") << "10.1.0.1." << true;
        QTest::newRow("doubled dot") << "10..1.0.1" << true;
        QTest::newRow("three numbers") << "10.1.0" << false;
        // 256 is above an octet's range, so the text is no address and matches nothing.
        QTest::newRow("part of 256") << "10.1.256.1" << false;
        QTest::newRow("not a number") << "10.1.x.1" << false;
        QTest::newRow("empty") << "" << false;
    }

    void subnet()
    {
        QFETCH(QString, ip);
        QFETCH(bool, local);
        const QList<WakeOnLAN::Interface> list = {
            {"eth0", "10.1.2.3", "10.1.255.255", "a1:b2:c3:d4:e5:f6", 0xFFFF0000u},
            {"wlan0", "172.20.5.9", "", "a1:b2:c3:d4:e5:f7", 0},
        };
        QCOMPARE(WakeOnLAN::isOnSubnetOf(ip, list), local);
        // With no interfaces no address is local, valid or not.
        QVERIFY(!WakeOnLAN::isOnSubnetOf(ip, {}));
    }

    void interfaceFilter()
    {
        const QList<net::InterfaceEntry> entries = {
            linkEntry("eth0", mac1),
            ipv4Entry("eth0", "192.0.2.10", "192.0.2.255", "255.255.255.0"),
            ipv4Entry("eth0", "198.51.100.7", "198.51.100.255", "255.255.255.128"), // a second address
            ipv4Entry("wlan0", "203.0.113.5", nullptr, nullptr),
            linkEntry("wlan0", QByteArray::fromHex("0011223344ff")),
            ipv4Entry("ppp0", "203.0.113.9", nullptr, "255.255.255.255", IFF_UP | IFF_POINTOPOINT),
            linkEntry("ppp0", mac1),
            ipv4Entry("lo", "127.0.0.1", nullptr, "255.0.0.0", IFF_UP | IFF_LOOPBACK | IFF_BROADCAST),
            linkEntry("lo", QByteArray(6, 0), IFF_UP | IFF_LOOPBACK),
            ipv4Entry("eth1", "192.0.2.20", "192.0.2.255", "255.255.255.0", IFF_BROADCAST), // down
            linkEntry("eth1", mac1, 0),
            ipv4Entry("docker0", "172.17.0.1", "172.17.255.255", "255.255.0.0"),
            linkEntry("docker0", mac1),
            ipv4Entry("veth12ab", "172.18.0.1", "172.18.255.255", "255.255.0.0"),
            linkEntry("veth12ab", mac1),
            ipv4Entry("br-5f2e", "172.19.0.1", "172.19.255.255", "255.255.0.0"),
            linkEntry("br-5f2e", mac1),
            ipv4Entry("virbr0", "192.168.122.1", "192.168.122.255", "255.255.255.0"),
            linkEntry("virbr0", mac1),
            ipv4Entry("utun3", "100.64.0.1", "100.64.0.255", "255.255.255.0"),
            linkEntry("utun3", mac1),
            ipv4Entry("tap0", "0.0.0.0", "0.0.0.0", "255.255.255.0"), // no real address
            linkEntry("tap0", mac1),
            ipv4Entry("wwan0", "203.0.113.77", "203.0.113.255", "255.255.255.0"), // no 6-byte hardware address
            linkEntry("wwan0", QByteArray::fromHex("0011")),
        };
        const QList<WakeOnLAN::Interface> expected = {
            {"eth0", "192.0.2.10", "192.0.2.255", "a1:b2:c3:d4:e5:f6", 0xFFFFFF00u},
            {"eth0", "198.51.100.7", "198.51.100.255", "a1:b2:c3:d4:e5:f6", 0xFFFFFF80u},
            {"wlan0", "203.0.113.5", "", "00:11:22:33:44:ff", 0},
        };
        QCOMPARE(WakeOnLAN::interfacesFrom(entries), expected);
    }

    // Both subnets of an interface with two addresses are local, and both broadcasts are sent to;
    // the default route's interface stands for its first address.
    void everyAddressOfAnInterfaceCounts()
    {
        const QList<WakeOnLAN::Interface> list = WakeOnLAN::interfacesFrom({
            ipv4Entry("eth0", "192.0.2.10", "192.0.2.255", "255.255.255.0"),
            ipv4Entry("eth0", "198.51.100.7", "198.51.100.127", "255.255.255.128"),
            linkEntry("eth0", mac1),
        });
        QVERIFY(WakeOnLAN::isOnSubnetOf(u"192.0.2.77", list));
        QVERIFY(WakeOnLAN::isOnSubnetOf(u"198.51.100.100", list));
        QVERIFY(!WakeOnLAN::isOnSubnetOf(u"198.51.100.200", list));
        QStringList targets;
        WakeOnLAN::send(u"a1:b2:c3:d4:e5:f6", {}, list, [&](const QString& target, quint16 port, const QByteArray&) {
            // Recording port 9 only gives each target once.
            if (port == 9)
                targets.append(target);
            return true;
        });
        targets.sort();
        QCOMPARE(targets, (QStringList{"192.0.2.255", "198.51.100.127", "255.255.255.255"}));
        // Both addresses belong to eth0; the first in system order is chosen.
        QCOMPARE(WakeOnLAN::primaryAmong(list, "eth0")->ip, QStringLiteral("192.0.2.10"));
    }

    void primaryPrefersTheDefaultRoute()
    {
        const QList<WakeOnLAN::Interface> list = {
            {"bridge0", "192.0.2.1", "", "a1:b2:c3:d4:e5:f6", 0},
            {"en5", "192.0.2.2", "", "a1:b2:c3:d4:e5:f7", 0},
        };
        QCOMPARE(WakeOnLAN::primaryAmong(list, "en5")->name, QStringLiteral("en5"));
        QCOMPARE(WakeOnLAN::primaryAmong(list, "")->name, QStringLiteral("bridge0"));
        // A route interface missing from the list falls back to the first item.
        QCOMPARE(WakeOnLAN::primaryAmong(list, "wg0")->name, QStringLiteral("bridge0"));
        // An empty list gives no interface, whatever the route says.
        QVERIFY(!WakeOnLAN::primaryAmong({}, "en5"));
    }

    void sendVisitsEveryTargetOnceOnBothPorts()
    {
        const QList<WakeOnLAN::Interface> list = {
            {"eth0", "192.0.2.10", "192.0.2.255", "a1:b2:c3:d4:e5:f6", 0xFFFFFF00u},
            {"wlan0", "198.51.100.3", "", "a1:b2:c3:d4:e5:f7", 0},
        };
        QList<QPair<QString, quint16>> sent;
        const auto recorder = [&](const QString& target, quint16 port, const QByteArray& packet) {
            sent.append({target, port});
            // Fails for not-an-address only, so its two calls are not counted.
            return packet.size() == WakeOnLAN::packetSize && target != QLatin1String("not-an-address");
        };
        const int count = WakeOnLAN::send(u"A1-B2-C3-D4-E5-F6",
                                          {"192.0.2.255", "not-an-address", "line\nbreak"}, list, recorder);
        QCOMPARE(count, 6);
        QCOMPARE(sent.size(), 8);
        QCOMPARE(sent.count({QStringLiteral("192.0.2.255"), quint16(9)}), 1);
        QCOMPARE(sent.count({QStringLiteral("255.255.255.255"), quint16(7)}), 1);

        // Reads back the last line of the stream log, where the targets are sorted and the line
        // break is shown escaped.
        QFile log(streamLogFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString last = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).last();
        QVERIFY2(last.endsWith(QStringLiteral("] gửi magic packet tới a1:b2:c3:d4:e5:f6: 6 gói qua "
                                              "[\"192.0.2.255\", \"255.255.255.255\", \"line\\x0abreak\", "
                                              "\"not-an-address\"]")),
                 qPrintable(last));

        sent.clear();
        // Twelve digits without separators are no MAC, so the result is 0 and the sender is never
        // called.
        QCOMPARE(WakeOnLAN::send(u"a1b2c3d4e5f6", {}, list, recorder), 0);
        QVERIFY(sent.isEmpty());
    }

    // The real sender goes where the whole text says, or nowhere: an address cut short by a NUL,
    // or one whose letters Latin-1 cannot hold, is none.
    void theSenderReadsTheWholeAddress()
    {
        QUdpSocket receiver;
        // Port 0 lets the system pick a free port on localhost.
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        const quint16 port = receiver.localPort();
        const QByteArray packet = *WakeOnLAN::magicPacket(u"a1:b2:c3:d4:e5:f6");
        // The length of 19 keeps the NUL and the text after it in the QString, so the
        // control-character check rejects it.
        QVERIFY(!WakeOnLAN::sendDatagram(QString::fromUtf8("127.0.0.1\0 and more", 19), port, packet));
        // U+0100 has no Latin-1 form.
        QVERIFY(!WakeOnLAN::sendDatagram(QStringLiteral("127.0.0.1\u0100"), port, packet));
        QVERIFY(!WakeOnLAN::sendDatagram(QStringLiteral("127.0.0.1\n"), port, packet));
        QVERIFY(WakeOnLAN::sendDatagram(QStringLiteral("127.0.0.1"), port, packet));
        QVERIFY(receiver.waitForReadyRead(5000));
        QCOMPARE(receiver.receiveDatagram().data(), packet);
        // Only the last send arrived, so the three refused ones sent nothing.
        QVERIFY(!receiver.hasPendingDatagrams());
    }

    void noInterfacesSendsToTheLimitedBroadcastOnly()
    {
        QStringList targets;
        WakeOnLAN::send(u"a1:b2:c3:d4:e5:f6", {}, {}, [&](const QString& target, quint16, const QByteArray&) {
            targets.append(target);
            return true;
        });
        // The one target is sent to on both ports, so it is recorded twice.
        QCOMPARE(targets, (QStringList{"255.255.255.255", "255.255.255.255"}));
    }

    void realPacketsCrossAVethPairBetweenTwoNamespaces()
    {
        test::NamespacePair pair(QStringLiteral("wol"));
        if (!pair.create())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        const QString sender = pair.name(test::NamespacePair::Side::a);
        const QString receiver = pair.name(test::NamespacePair::Side::b);

        // The receiver listens on both ports inside its namespace.
        int sockets[2] = {-1, -1};
        // Sockets created inside the receiver's namespace stay there after the call returns; ports
        // 9 and 7 are below 1024, which needs privilege to bind.
        QVERIFY(test::inNetworkNamespace(receiver, [&] {
            for (int i = 0; i < 2; ++i) {
                sockets[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                sockaddr_in any{};
                any.sin_family = AF_INET;
                any.sin_port = htons(i == 0 ? 9 : 7);
                ::bind(sockets[i], reinterpret_cast<sockaddr*>(&any), sizeof any);
            }
        }));
        // Closes both sockets on every exit, a failed QVERIFY included.
        const auto closeSockets = qScopeGuard([&] {
            for (int fd : sockets)
                ::close(fd);
        });

        QList<WakeOnLAN::Interface> seen;
        std::optional<WakeOnLAN::Interface> primary;
        int count = 0;
        // All three calls run in the sender's namespace, so they see its devices and its route
        // table.
        QVERIFY(test::inNetworkNamespace(sender, [&] {
            seen = WakeOnLAN::interfaces();
            primary = WakeOnLAN::primaryInterface();
            count = WakeOnLAN::send(u"a1:b2:c3:d4:e5:f6", {"10.77.0.2"});
        }));
        // Only one device is seen there; loopback is filtered out.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().name, pair.deviceA);
        QCOMPARE(seen.first().ip, QStringLiteral("10.77.0.1"));
        QCOMPARE(seen.first().broadcast, QStringLiteral("10.77.0.255"));
        QCOMPARE(seen.first().mask, 0xFFFFFF00u);
        // 17 characters: six hex pairs and five colons.
        QCOMPARE(seen.first().mac.size(), 17);
        QCOMPARE(primary->name, pair.deviceA);
        QVERIFY(count >= 4); // the broadcast and the receiver's address, each on ports 9 and 7

        int received[2] = {0, 0};
        // Polls up to 20 times for 100 ms each, stopping once four packets are in.
        for (int round = 0; round < 20 && received[0] + received[1] < 4; ++round) {
            pollfd fds[2] = {{sockets[0], POLLIN, 0}, {sockets[1], POLLIN, 0}};
            if (::poll(fds, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                // The buffer is larger than 102 bytes, so a longer datagram would show in the
                // comparison.
                QByteArray packet(200, 0);
                const auto n = ::recv(sockets[i], packet.data(), size_t(packet.size()), 0);
                QCOMPARE(packet.left(int(n)), *WakeOnLAN::magicPacket(u"a1:b2:c3:d4:e5:f6"));
                ++received[i];
            }
        }
        // At least two on each port, matching the two targets sent on both ports.
        QVERIFY(received[0] >= 2);
        QVERIFY(received[1] >= 2);
    }
};

// A QCoreApplication main; no GUI is needed.
QTEST_GUILESS_MAIN(WakeOnLANTest)
#include "wake_on_lan_test.moc"
