#include "pairing/caller_candidates.h"

#include "platform/net/host_port.h"
#include "protocol/udp/socket_address.h"

#include <QTest>

#include <net/if.h>

using namespace ryn;
using Refusal = CallerCandidates::Refusal;

// Lets QTest columns and QFETCH carry an optional refusal; an empty optional means the address is
// accepted.
Q_DECLARE_METATYPE(std::optional<Refusal>)

namespace {

// A machine at 192.0.2.10/24 and 2001:db8::10.
CallerCandidates::Machine machine()
{
    CallerCandidates::Machine machine;
    machine.addresses = {QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("192.0.2.10")),
                         QHostAddress(QStringLiteral("2001:db8::10"))};
    machine.broadcasts = {QHostAddress(QStringLiteral("192.0.2.255"))};
    return machine;
}

std::optional<Refusal> refusalOf(const QString& candidate, CallerCandidates::Rules rules = {})
{
    // The split result is dereferenced directly, so every candidate given here must split into
    // host and port.
    return CallerCandidates::refusal(QHostAddress(net::splitHostPort(candidate)->host), machine(), rules);
}

} // namespace

class CallerCandidatesTest : public QObject {
    Q_OBJECT

private slots:
    void refusals_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<std::optional<Refusal>>("refusal");
        const std::optional<Refusal> none;
        QTest::newRow("a public address") << "198.51.100.7:40001" << none;
        // A private address is accepted: only addresses that no other machine could answer from
        // are refused.
        QTest::newRow("a private address") << "10.0.0.5:40001" << none;
        QTest::newRow("a public IPv6 address") << "[2001:db8:1::7]:40001" << none;
        QTest::newRow("127.0.0.1") << "127.0.0.1:40001" << std::optional(Refusal::loopback);
        QTest::newRow("127.5.6.7") << "127.5.6.7:40001" << std::optional(Refusal::loopback);
        QTest::newRow("::1") << "[::1]:40001" << std::optional(Refusal::loopback);
        // The mapped form is checked as its IPv4 address, so this row reports loopback.
        QTest::newRow("127.0.0.1 mapped") << "[::ffff:127.0.0.1]:40001" << std::optional(Refusal::loopback);
        QTest::newRow("0.0.0.0") << "0.0.0.0:40001" << std::optional(Refusal::unspecified);
        QTest::newRow("this network") << "0.1.2.3:40001" << std::optional(Refusal::unspecified);
        QTest::newRow("::") << "[::]:40001" << std::optional(Refusal::unspecified);
        QTest::newRow("IPv4 link-local") << "169.254.10.20:40001" << std::optional(Refusal::linkLocal);
        QTest::newRow("IPv6 link-local") << "[fe80::1]:40001" << std::optional(Refusal::linkLocal);
        // A scope on the candidate does not change the verdict, since refusal clears it before
        // comparing.
        QTest::newRow("IPv6 link-local, scoped") << "[fe80::1%eth0]:40001" << std::optional(Refusal::linkLocal);
        QTest::newRow("all hosts") << "224.0.0.1:40001" << std::optional(Refusal::multicast);
        QTest::newRow("SSDP") << "239.255.255.250:1900" << std::optional(Refusal::multicast);
        QTest::newRow("IPv6 all nodes") << "[ff02::1]:40001" << std::optional(Refusal::multicast);
        QTest::newRow("mapped multicast") << "[::ffff:224.0.0.251]:5353" << std::optional(Refusal::multicast);
        QTest::newRow("limited broadcast") << "255.255.255.255:40001" << std::optional(Refusal::broadcast);
        QTest::newRow("its network's broadcast") << "192.0.2.255:40001" << std::optional(Refusal::broadcast);
        QTest::newRow("its own address") << "192.0.2.10:40001" << std::optional(Refusal::own);
        QTest::newRow("its own IPv6 address") << "[2001:db8::10]:40001" << std::optional(Refusal::own);
        QTest::newRow("its own address, mapped") << "[::ffff:192.0.2.10]:40001" << std::optional(Refusal::own);
    }
    // Where no other machine could answer for a caller, a candidate is refused, whatever its form.
    void refusals()
    {
        QFETCH(QString, candidate);
        QFETCH(std::optional<Refusal>, refusal);
        QCOMPARE(refusalOf(candidate), refusal);
    }

    // Tests on one machine may let loopback callers in; nothing else changes.
    void loopbackCallersByTheTestsWord()
    {
        const CallerCandidates::Rules tests{.loopbackCallers = true};
        QCOMPARE(refusalOf(QStringLiteral("127.0.0.1:40001"), tests), std::nullopt);
        QCOMPARE(refusalOf(QStringLiteral("[::1]:40001"), tests), std::nullopt);
        // With the loopback rule on, own and multicast refusals still apply.
        QCOMPARE(refusalOf(QStringLiteral("192.0.2.10:40001"), tests), std::optional(Refusal::own));
        QCOMPARE(refusalOf(QStringLiteral("224.0.0.1:40001"), tests), std::optional(Refusal::multicast));
    }

    // The system lists an address that was given no broadcast address with itself in its place:
    // that address is this machine's, not a broadcast one.
    void interfacesWithAndWithoutABroadcastAddress()
    {
        const auto entry = [](const QString& address, const QString& broadcast) {
            net::InterfaceEntry listed;
            listed.family = AF_INET;
            listed.flags = IFF_UP | IFF_BROADCAST;
            // P2P::resolve takes host:port text, so a port is appended; Machine::from uses only
            // the address part.
            listed.address = P2P::resolve(address + QStringLiteral(":1")).first();
            listed.hasBroadcast = true;
            listed.broadcast = P2P::resolve(broadcast + QStringLiteral(":1")).first();
            return listed;
        };
        const auto seen = CallerCandidates::Machine::from(
            {entry(QStringLiteral("10.2.0.2"), QStringLiteral("10.2.0.2")),
             entry(QStringLiteral("192.0.2.10"), QStringLiteral("192.0.2.255"))});
        QCOMPARE(CallerCandidates::refusal(QHostAddress(QStringLiteral("10.2.0.2")), seen, {}), std::optional(Refusal::own));
        QCOMPARE(CallerCandidates::refusal(QHostAddress(QStringLiteral("192.0.2.255")), seen, {}),
                 std::optional(Refusal::broadcast));
        // A neighbour on the same network is neither own nor broadcast, so it is accepted.
        QCOMPARE(CallerCandidates::refusal(QHostAddress(QStringLiteral("10.2.0.3")), seen, {}), std::nullopt);
    }

    // What is punched: the candidates not refused, in their order, that read as candidates; an
    // address or a port in a form a person does not write is none.
    void punchable()
    {
        const QStringList candidates{"127.0.0.1:1", "198.51.100.7:40001", "255.255.255.255:2", "pair.example.net:3",
                                     "[2001:db8:1::7]:40002", "[fe80::1]:4", "192.0.2.10:5", "10.0.0.5:40003",
                                     "[198.51.100.8]:40004", "198.51.100.8:040005", "198.51.100.8:+40006",
                                     "2001:db8:1::8:40007", "[fe80::1%lo]:40008"};
        // The three accepted candidates come out in their input order.
        QCOMPARE(CallerCandidates::punchable(candidates, machine(), {}),
                 (QStringList{"198.51.100.7:40001", "[2001:db8:1::7]:40002", "10.0.0.5:40003"}));
    }
};

QTEST_GUILESS_MAIN(CallerCandidatesTest)
#include "caller_candidates_test.moc"
