// The relay's budget on its own: who waits for room when the total is full, and who is let in as
// room comes back.
#include "tools/pairing-server/relay_budget.h"

#include <QTest>

using namespace ryn::pairing_server;
using Account = RelayBudget::Account;
using Outcome = RelayBudget::Outcome;

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// 16 MiB in all, 8 MiB a share: 1 MiB kept for senders that hold at most 512 KiB, takes of 1 MiB.
RelayBudget::Limits smallRelay()
{
    return RelayBudget::Limits{16 * mebibyte, 8 * mebibyte, 8 * mebibyte};
}

// Takes `mebibytes` for `account`, one largest take at a time.
bool fill(RelayBudget& budget, const Account& account, int mebibytes)
{
    for (int i = 0; i < mebibytes; ++i) {
        if (budget.take(account, mebibyte, [] {}) != Outcome::taken)
            return false;
    }
    return true;
}

// Fills all of the budget: `heavy` up to the reserve's mark beside another sender, the reserve
// by two senders that hold little.
bool fillToTheLastByte(RelayBudget& budget, const Account& heavy)
{
    return fill(budget, Account::address("a"), 8) && fill(budget, heavy, 7)
        && budget.take(Account::address("c"), mebibyte / 2, [] {}) == Outcome::taken
        && budget.take(Account::address("d"), mebibyte / 2, [] {}) == Outcome::taken && budget.held() == 16 * mebibyte;
}

} // namespace

class RelayBudgetTest : public QObject {
    Q_OBJECT

private slots:
    // A session whose reader keeps up goes on in the room it holds: what it gives back lets its
    // own next take in while the total stays full, before others waiting for the total.
    void whatASenderGivesBackIsItsOwnNextRoom()
    {
        RelayBudget budget(smallRelay());
        const Account stream = Account::address("stream");
        const Account other = Account::address("other");
        QVERIFY(fill(budget, Account::address("a"), 7) && fill(budget, stream, 2) && fill(budget, Account::host("1"), 6));
        // A sender that holds little takes part of the rest.
        QCOMPARE(budget.take(Account::address("c"), mebibyte / 2, [] {}), Outcome::taken);
        int streamWoken = 0;
        int otherWoken = 0;
        QCOMPARE(budget.take(stream, mebibyte, [&streamWoken] { ++streamWoken; }), Outcome::full);
        QCOMPARE(budget.take(other, mebibyte, [&otherWoken] { ++otherWoken; }), Outcome::full);

        budget.give(stream, mebibyte);
        QCOMPARE(streamWoken, 1);
        QCOMPARE(otherWoken, 0);
        QCOMPARE(budget.take(stream, mebibyte, [] {}), Outcome::taken);
        QCOMPARE(budget.held(), 15 * mebibyte + mebibyte / 2);
        QCOMPARE(budget.take(stream, mebibyte, [] {}), Outcome::full);
        QCOMPARE(otherWoken, 0);
    }

    // A sender that holds little, kept out only by a budget full to its last byte, is let in as
    // soon as what such a sender holds at most fits in the whole of it; those that hold more wait
    // for their mark.
    void aSenderThatHoldsLittleGetsRoomOnceAPieceFits()
    {
        RelayBudget budget(smallRelay());
        const Account heavy = Account::address("heavy");
        QVERIFY(fillToTheLastByte(budget, heavy));
        int lightWoken = 0;
        int heavyWoken = 0;
        QCOMPARE(budget.take(Account::address("light"), 64 * 1024, [&lightWoken] { ++lightWoken; }), Outcome::full);
        QCOMPARE(budget.take(heavy, mebibyte, [&heavyWoken] { ++heavyWoken; }), Outcome::full);

        budget.give(Account::address("a"), mebibyte / 4);
        QCOMPARE(lightWoken, 0);
        budget.give(Account::address("a"), mebibyte / 4);
        QCOMPARE(lightWoken, 1);
        QCOMPARE(heavyWoken, 0);
        QCOMPARE(budget.take(Account::address("light"), 64 * 1024, [] {}), Outcome::taken);
    }

    // A session that came to hold more than a little while its reader lagged, and waits for a
    // full total, is let in again on the first piece it gives back: its pictures go on in the
    // reserve, whoever holds the rest.
    void aSessionWhoseReaderCatchesUpGoesOnInTheReserve()
    {
        RelayBudget budget(smallRelay());
        const Account stream = Account::address("stream");
        QVERIFY(fill(budget, Account::address("a"), 8) && fill(budget, Account::address("b"), 7));
        for (int i = 0; i < 8; ++i)
            QCOMPARE(budget.take(stream, 64 * 1024, [] {}), Outcome::taken);
        int woken = 0;
        QCOMPARE(budget.take(stream, 64 * 1024, [&woken] { ++woken; }, 32 * 1024), Outcome::full);
        budget.give(stream, 64 * 1024);
        QCOMPARE(woken, 1);
        QCOMPARE(budget.take(stream, 64 * 1024, [] {}, 32 * 1024), Outcome::taken);
    }

    // The reserve is for messages that end in it: the start of one known to need more than a
    // sender that holds little may hold waits for the rest of the total, as do senders that hold
    // more, and what they give back while they wait never takes the reserve's last part.
    void theReserveIsKeptForMessagesThatEndInIt()
    {
        RelayBudget budget(smallRelay());
        const Account heavy = Account::address("heavy");
        QVERIFY(fillToTheLastByte(budget, heavy));
        QCOMPARE(budget.take(Account::address("large"), 64 * 1024, [] {}, mebibyte), Outcome::full);
        QCOMPARE(budget.take(heavy, mebibyte, [] {}), Outcome::full);
        budget.give(heavy, mebibyte);
        QCOMPARE(budget.take(heavy, mebibyte, [] {}), Outcome::full);
        QCOMPARE(budget.take(Account::address("small"), 64 * 1024, [] {}, 128 * 1024), Outcome::taken);
    }
};

QTEST_GUILESS_MAIN(RelayBudgetTest)
#include "relay_budget_test.moc"
