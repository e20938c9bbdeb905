#include "host/server/known_lanes.h"

#include <QTest>

using namespace ryn;
using namespace std::chrono_literals;
using Clock = KnownLanes::Clock;

namespace {

const Clock::time_point start = Clock::time_point{} + 24h;

} // namespace

class KnownLanesTest : public QObject {
    Q_OBJECT

private slots:
    // Each known peer has one check of its own, back 20 s after a wrong proof spent it; one
    // peer's guessing spends no other's lane.
    void oneCheckPerPeerBackAfterItsTime()
    {
        KnownLanes lanes(20s);
        const QString shared = QStringLiteral("198.51.100.7");
        const QString other = QStringLiteral("fd00:1:2:3::/64");
        QVERIFY(lanes.lasts(shared, start));
        lanes.spend(shared, start);
        QVERIFY(!lanes.lasts(shared, start + 19999ms));
        QCOMPARE(lanes.untilNext(shared, start + 5s), 15000ms);
        QVERIFY(lanes.lasts(other, start + 1s));
        QCOMPARE(lanes.untilNext(other, start + 1s), 0ms);
        QVERIFY(lanes.lasts(shared, start + 20s));
        // Unspent for long, a lane still holds one check only.
        lanes.spend(shared, start + 1h);
        QVERIFY(!lanes.lasts(shared, start + 1h));
    }
};

QTEST_GUILESS_MAIN(KnownLanesTest)
#include "known_lanes_test.moc"
