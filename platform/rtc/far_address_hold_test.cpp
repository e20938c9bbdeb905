#include "platform/rtc/far_address_hold.h"

#include <QTest>

using namespace ryn::rtc;
using Candidate = FarAddressHold::Candidate;

namespace {

QStringList linesOf(const QList<Candidate>& candidates)
{
    QStringList lines;
    for (const Candidate& candidate : candidates)
        lines.append(candidate.line);
    return lines;
}

const QString first = QStringLiteral("candidate:1 1 udp 1677729535 203.0.113.1 35239 typ srflx");
const QString second = QStringLiteral("candidate:2 1 udp 1677729535 203.0.113.1 35240 typ srflx");

} // namespace

class FarAddressHoldTest : public QObject {
    Q_OBJECT

private slots:
    // A far address that came before this side's own address was found (an ICE agent slow to
    // start) is held a whole hold after this side's own was told, not after it came.
    void heldFromOwnAddressWhenItCameFirst()
    {
        FarAddressHold hold;
        QVERIFY(!hold.farCame({0, first}));
        const auto settled = hold.ownSettled();
        QVERIFY(settled);
        QVERIFY(hold.takeHeldSince(*settled - 1).isEmpty());
        QCOMPARE(linesOf(hold.takeHeldSince(*settled)), QStringList{first});
        QVERIFY2(hold.takeHeldSince(*settled).isEmpty(), "handed out twice");
        QVERIFY2(!hold.ownSettled(), "the hold started twice");
    }

    // Once this side's own address is out, each far address is held from when it came: the
    // hold that ran from the settling does not hand out one that came after it.
    void heldFromItsOwnComingOnceOwnIsOut()
    {
        FarAddressHold hold;
        QVERIFY(!hold.farCame({0, first}));
        const auto settled = hold.ownSettled();
        const auto came = hold.farCame({1, second});
        QVERIFY(settled && came && *came > *settled);
        QCOMPARE(linesOf(hold.takeHeldSince(*settled)), QStringList{first});
        const QList<Candidate> later = hold.takeHeldSince(*came);
        QCOMPARE(linesOf(later), QStringList{second});
        QCOMPARE(later.first().sdpMLineIndex, quint32(1));
    }

    // Nothing is handed out while this side's own address is neither told nor given up on.
    void nothingBeforeOwnIsSettled()
    {
        FarAddressHold hold;
        QVERIFY(!hold.farCame({0, first}));
        QVERIFY(!hold.farCame({0, second}));
        QVERIFY(hold.takeHeldSince(FarAddressHold::Step(1000)).isEmpty());
        const auto settled = hold.ownSettled();
        QCOMPARE(linesOf(hold.takeHeldSince(*settled)), (QStringList{first, second}));
    }
};

QTEST_GUILESS_MAIN(FarAddressHoldTest)
#include "far_address_hold_test.moc"
