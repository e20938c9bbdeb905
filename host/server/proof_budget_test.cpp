#include "host/server/proof_budget.h"

#include <QTest>

using namespace ryn;
using namespace std::chrono_literals;
using Clock = ProofBudget::Clock;

namespace {

const Clock::time_point start = Clock::time_point{} + 24h;

} // namespace

class ProofBudgetTest : public QObject {
    Q_OBJECT

private slots:
    // Twelve wrong proofs at once, then one more every 5 s.
    void aBurstThenOneAtATime()
    {
        ProofBudget budget(5000ms);
        for (int i = 0; i < ProofBudget::hostBurst; ++i) {
            QVERIFY(budget.lasts(start));
            QCOMPARE(budget.untilNext(start), 0ms);
            budget.spend(start);
        }
        QVERIFY(!budget.lasts(start));
        QCOMPARE(budget.untilNext(start + 1200ms), 3800ms);
        QVERIFY(!budget.lasts(start + 4999ms));
        QVERIFY(budget.lasts(start + 5000ms));
        budget.spend(start + 5000ms);
        QCOMPARE(budget.untilNext(start + 5000ms), 5000ms);
        // Unspent for a long while, it holds no more than the burst.
        const Clock::time_point later = start + 1h;
        for (int i = 0; i < ProofBudget::hostBurst; ++i)
            budget.spend(later);
        QVERIFY(!budget.lasts(later));
    }

    // Spent whenever it lasts, for ten minutes: 12 a minute on top of the first burst.
    void twelveAMinuteInTheLongRun()
    {
        ProofBudget budget(5000ms);
        int spent = 0;
        for (Clock::time_point now = start; now <= start + 10min; now += 100ms) {
            while (budget.lasts(now)) {
                budget.spend(now);
                ++spent;
            }
        }
        QCOMPARE(spent, ProofBudget::hostBurst + 10 * 12);
    }
};

QTEST_GUILESS_MAIN(ProofBudgetTest)
#include "proof_budget_test.moc"
