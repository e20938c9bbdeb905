/*
 * Tests how RtcStall judges single candidate lines, which reason it picks from both sides'
 * candidates and ICE state, and that every reason maps to a code and a log line. Candidate lines
 * come from one helper that fills in only the address and type, so each row differs from the
 * others in just those two fields.
 */
#include "pairing/rtc_stall.h"

#include <QTest>

using namespace ryn;
using Reason = RtcStall::Reason;

// Registers Reason with the meta-type system so a QTest data column can hold it.
Q_DECLARE_METATYPE(RtcStall::Reason)

namespace {

// Ten space-separated fields with the address at index 4, "typ" at 6 and the type at 7, the
// positions reachesBeyond reads.
QString candidate(const char* address, const char* type)
{
    return QStringLiteral("candidate:1 1 udp 2122260223 %1 54321 typ %2 generation 0").arg(QLatin1String(address),
                                                                                           QLatin1String(type));
}

} // namespace

class RtcStallTest : public QObject {
    Q_OBJECT

private slots:
    // A candidate reaches beyond its network when a STUN server, the far end or a relay handed it
    // out, or when its own address is public; a browser's ".local" name hides its address.
    void reachesBeyond_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("beyond");
        QTest::newRow("private host") << candidate("10.1.0.2", "host") << false;
        QTest::newRow("192.168 host") << candidate("192.168.1.20", "host") << false;
        QTest::newRow("172.16 host") << candidate("172.20.0.5", "host") << false;
        // A .local name is a host candidate whose address text is not an IP address, and it is
        // expected not to count.
        QTest::newRow("mDNS host") << candidate("4f0a1c2e-1111-2222-3333-444455556666.local", "host") << false;
        QTest::newRow("loopback host") << candidate("127.0.0.1", "host") << false;
        QTest::newRow("link-local IPv6 host") << candidate("fe80::1", "host") << false;
        QTest::newRow("unique-local IPv6 host") << candidate("fd00::7", "host") << false;
        QTest::newRow("public host") << candidate("198.51.100.7", "host") << true;
        QTest::newRow("public IPv6 host") << candidate("2001:db8::7", "host") << true;
        // Addresses of nobody beyond the browser's own network, whatever their form.
        QTest::newRow("unspecified host") << candidate("0.0.0.0", "host") << false;
        QTest::newRow("unspecified IPv6 host") << candidate("::", "host") << false;
        QTest::newRow("multicast host") << candidate("224.0.0.251", "host") << false;
        QTest::newRow("broadcast host") << candidate("255.255.255.255", "host") << false;
        // This shared address range is not public, so a host candidate from it does not count.
        QTest::newRow("carrier-grade NAT host") << candidate("100.64.1.2", "host") << false;
        // IPv4-mapped IPv6 addresses are expected to be judged by the IPv4 address inside them.
        QTest::newRow("private IPv4 mapped host") << candidate("::ffff:10.1.2.3", "host") << false;
        QTest::newRow("public IPv4 mapped host") << candidate("::ffff:198.51.100.7", "host") << true;
        QTest::newRow("server reflexive") << candidate("203.0.113.1", "srflx") << true;
        // For reflexive and relayed lines the type alone decides: a private address in a prflx
        // line still counts.
        QTest::newRow("peer reflexive") << candidate("10.1.0.2", "prflx") << true;
        QTest::newRow("relayed") << candidate("203.0.113.9", "relay") << true;
        // The "a=" prefix only changes field 0, so "typ" and the type stay at 6 and 7.
        QTest::newRow("with the a= prefix") << QStringLiteral("a=") + candidate("203.0.113.1", "srflx") << true;
        QTest::newRow("empty") << QString() << false;
        // Fewer than eight fields leaves no type to read, so the line does not count.
        QTest::newRow("cut short") << QStringLiteral("candidate:1 1 udp 2122260223 203.0.113.1") << false;
        // Field 6 must be exactly "typ"; any other word there stops the line from counting even
        // with srflx in field 7.
        QTest::newRow("no typ") << QStringLiteral("candidate:1 1 udp 1 203.0.113.1 5 kind srflx") << false;
    }
    void reachesBeyond()
    {
        QFETCH(QString, line);
        QFETCH(bool, beyond);
        QCOMPARE(RtcStall::reachesBeyond(line), beyond);
    }

    // Which side lacked a way in, or what else kept the channel shut.
    void reason_data()
    {
        QTest::addColumn<QStringList>("fromViewer");
        QTest::addColumn<QStringList>("fromHost");
        QTest::addColumn<bool>("iceConnected");
        QTest::addColumn<Reason>("reason");
        const QString viewerPrivate = candidate("10.1.0.2", "host");
        const QString viewerPublic = candidate("203.0.113.1", "srflx");
        const QString hostPrivate = candidate("10.2.0.2", "host");
        const QString hostPublic = candidate("198.51.100.1", "srflx");
        // No viewer candidates is reported before any address comparison, even when the host
        // offers a public one.
        QTest::newRow("nothing from the browser") << QStringList{} << QStringList{hostPrivate, hostPublic} << false
                                                  << Reason::noViewerCandidates;
        QTest::newRow("own networks only") << QStringList{viewerPrivate} << QStringList{hostPrivate} << false
                                           << Reason::noPublicAddress;
        QTest::newRow("the host without a public address")
            << QStringList{viewerPrivate, viewerPublic} << QStringList{hostPrivate} << false << Reason::hostNoPublicAddress;
        QTest::newRow("the browser without a public address")
            << QStringList{viewerPrivate} << QStringList{hostPrivate, hostPublic} << false << Reason::viewerNoPublicAddress;
        QTest::newRow("both public, nothing crossed")
            << QStringList{viewerPrivate, viewerPublic} << QStringList{hostPrivate, hostPublic} << false << Reason::blocked;
        // A connected ICE outranks the address findings, so sides with private addresses only
        // still give notOpened.
        QTest::newRow("ICE connected") << QStringList{viewerPrivate} << QStringList{hostPrivate} << true << Reason::notOpened;
        // A browser offering such addresses offers no public one: the routers are not to blame.
        QTest::newRow("the browser with addresses of nobody beyond")
            << QStringList{candidate("0.0.0.0", "host"), candidate("100.64.1.2", "host"), candidate("::ffff:10.1.0.2", "host")}
            << QStringList{hostPrivate, hostPublic} << false << Reason::viewerNoPublicAddress;
    }
    void reason()
    {
        QFETCH(QStringList, fromViewer);
        QFETCH(QStringList, fromHost);
        QFETCH(bool, iceConnected);
        QFETCH(Reason, reason);
        // Each row uses a fresh RtcStall; feeding viewer lines before host lines does not matter,
        // since each side only counts and latches.
        RtcStall stall;
        for (const QString& line : fromViewer)
            stall.viewerCandidate(line);
        for (const QString& line : fromHost)
            stall.hostCandidate(line);
        if (iceConnected)
            stall.iceConnected();
        QCOMPARE(stall.reason(), reason);
    }

    // Every reason has a code of its own for the browser and a line for the log.
    void everyReasonIsNamed()
    {
        QStringList codes;
        // All eight enumerators are listed by hand; a new reason has to be added here and the
        // count below raised for the test to cover it.
        for (const Reason reason : {Reason::noWebrtc, Reason::noViewerCandidates, Reason::noPublicAddress,
                                    Reason::hostNoPublicAddress, Reason::viewerNoPublicAddress, Reason::blocked,
                                    Reason::notOpened, Reason::failedHere}) {
            QVERIFY(!RtcStall::logText(reason).isEmpty());
            codes << RtcStall::code(reason);
        }
        codes.removeDuplicates();
        // Eight codes remain only if no two reasons share a code, which also catches a reason
        // without a row, since it would fall back to the last row's "failed".
        QCOMPARE(codes.size(), 8);
    }
};

QTEST_GUILESS_MAIN(RtcStallTest)
#include "rtc_stall_test.moc"
