#include "platform/net/interfaces.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace ryn::net;

class InterfacesTest : public QObject {
    Q_OBJECT

private slots:
    void loopbackIsListedWithItsAddressAndMask()
    {
        const auto entries = listInterfaces();
        bool found = false;
        for (const auto& entry : entries) {
            if (entry.family != AF_INET || !entry.isLoopback())
                continue;
            // The entry is AF_INET, so its storage holds a sockaddr_in.
            const auto& address = reinterpret_cast<const sockaddr_in&>(entry.address);
            const auto& mask = reinterpret_cast<const sockaddr_in&>(entry.netmask);
            // s_addr is in network order, hence htonl on the constant. Other loopback addresses
            // are passed over.
            if (address.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
                continue;
            found = true;
            QVERIFY(entry.isUp());
            QCOMPARE(ntohl(mask.sin_addr.s_addr), 0xFF000000u);
        }
        QVERIFY(found);
    }

    void linkEntriesCarryTheHardwareAddress()
    {
        for (const auto& entry : listInterfaces()) {
            if (entry.family == AF_PACKET && entry.isLoopback()) {
                // The loopback link entry must carry a six-byte hardware address of zeros.
                QCOMPARE(entry.hardwareAddress, QByteArray(6, '\0'));
                return;
            }
        }
        QSKIP("this machine lists no link-layer entry for its loopback interface");
    }

    // One list of the interfaces beside the real network, for waking and for direct connections.
    void interfaceKindsByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("side");
        QTest::addColumn<bool>("tunnel");
        for (const char* name : {"awdl0", "llw0", "ap1", "bridge100", "vmnet8", "anpi0", "gif0", "stf0", "XHC20",
                                 "docker0", "veth12ab", "br-0f3e", "virbr0", "tap0"})
            QTest::newRow(name) << QString::fromLatin1(name) << true << false;
        QTest::newRow("utun3") << "utun3" << false << true;
        QTest::newRow("ipsec0") << "ipsec0" << false << true;
        // Near misses: "Bridge0" differs only in case, and "br0" lacks the dash of "br-".
        for (const char* name : {"eth0", "enp3s0", "wlan0", "wg0", "Bridge0", "br0"})
            QTest::newRow(name) << QString::fromLatin1(name) << false << false;
    }

    void interfaceKindsByName()
    {
        QFETCH(QString, name);
        QTEST(isSideInterface(name), "side");
        QTEST(isTunnelInterface(name), "tunnel");
    }
};

QTEST_GUILESS_MAIN(InterfacesTest)
#include "interfaces_test.moc"
