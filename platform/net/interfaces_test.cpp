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
            const auto& address = reinterpret_cast<const sockaddr_in&>(entry.address);
            const auto& mask = reinterpret_cast<const sockaddr_in&>(entry.netmask);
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
                QCOMPARE(entry.hardwareAddress, QByteArray(6, '\0'));
                return;
            }
        }
        QSKIP("this machine lists no link-layer entry for its loopback interface");
    }
};

QTEST_GUILESS_MAIN(InterfacesTest)
#include "interfaces_test.moc"
