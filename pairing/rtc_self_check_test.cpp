/*
 * Runs isThisMachine through a data table against one fixed interface list, one IPv4 address and
 * one bracketed IPv6 address, and separately checks loopback with an empty list.
 */
#include "pairing/rtc_self_check.h"

#include <QTest>

using namespace ryn;

class RtcSelfCheckTest : public QObject {
    Q_OBJECT

private slots:
    void isThisMachine_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("self");
        QTest::newRow("IPv4 loopback") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << true;
        QTest::newRow("IPv6 loopback with a zone") << QStringLiteral("::1%lo") << true;
        QTest::newRow("an interface's IPv4") << QStringLiteral("10.77.0.1") << true;
        QTest::newRow("an interface's IPv6, listed in brackets") << QStringLiteral("fd00::2") << true;
        QTest::newRow("an interface's IPv6 with a zone") << QStringLiteral("fd00::2%rt0") << true;
        QTest::newRow("another machine") << QStringLiteral("10.77.0.2") << false;
        QTest::newRow("another loopback address") << QStringLiteral("127.0.0.2") << false;
        // Matching is whole-text equality, so a prefix of a listed address does not match.
        QTest::newRow("a prefix of an own address") << QStringLiteral("10.77.0") << false;
        // Brackets are stripped from the local list only, not from the remote address, so a
        // bracketed remote text matches nothing.
        QTest::newRow("brackets from the far end") << QStringLiteral("[fd00::2]") << false;
        // An empty address equals neither loopback text nor any entry of this list.
        QTest::newRow("nothing") << QString() << false;
    }
    void isThisMachine()
    {
        QFETCH(QString, address);
        QFETCH(bool, self);
        QCOMPARE(ryn::isThisMachine(address, {QStringLiteral("10.77.0.1"), QStringLiteral("[fd00::2]")}), self);
    }

    // Loopback counts without any interface list.
    void loopbackWithoutInterfaces()
    {
        QVERIFY(ryn::isThisMachine(QStringLiteral("127.0.0.1"), {}));
        QVERIFY(!ryn::isThisMachine(QStringLiteral("192.0.2.7"), {}));
    }
};

QTEST_GUILESS_MAIN(RtcSelfCheckTest)
#include "rtc_self_check_test.moc"
