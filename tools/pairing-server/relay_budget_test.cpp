// The relay's budget on its own: which takes its bounds let in, who is told once room is back, and
// the holds that carry what a message took until it goes.
#include "tools/pairing-server/relay_budget.h"
#include "tools/pairing-server/testing/small_relay.h"

#include <QList>
#include <QTest>

#include <memory>
#include <thread>

using namespace ryn::pairing_server;
using Account = RelayBudget::Account;
using Outcome = RelayBudget::Outcome;

namespace {

using ryn::test::mebibyte;
using ryn::test::smallRelay;

// What one account holds before the take a case is about.
struct Fill {
    Account account;
    qint64 bytes = 0;
};
using Fills = QList<Fill>;

const Account senderAccount = Account::address("sender");
const Account other = Account::address("other");
const Account host = Account::host("host");

// Takes each fill in pieces of the largest take; false when any is refused.
bool fill(RelayBudget& budget, const Fills& fills)
{
    for (const Fill& each : fills) {
        for (qint64 left = each.bytes; left > 0;) {
            const qint64 piece = std::min(left, budget.largestTake());
            if (budget.take(each.account, piece, [] {}) != Outcome::taken)
                return false;
            left -= piece;
        }
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Account)
Q_DECLARE_METATYPE(Fills)
Q_DECLARE_METATYPE(Outcome)

class RelayBudgetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(RelayBudget(smallRelay()).largestTake(), mebibyte); }

    // A take that would pass a bound takes nothing and says which; the total never passes its own.
    void aTakeIsLetInOrTakesNothing_data()
    {
        QTest::addColumn<Fills>("fills");
        QTest::addColumn<Account>("account");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<Outcome>("outcome");
        const Fills toTheReserve{{senderAccount, 8 * mebibyte}, {other, 7 * mebibyte}};
        // Past half of what is not kept for light senders, four holders: a part is 15 MiB / 4.
        const Fills pressed{{senderAccount, 4 * mebibyte},
                            {Account::address("b"), 3 * mebibyte},
                            {Account::address("c"), mebibyte},
                            {Account::address("d"), mebibyte}};
        QTest::newRow("an address at its share") << Fills{{senderAccount, 8 * mebibyte}} << senderAccount << qint64(1)
                                                 << Outcome::addressFull;
        QTest::newRow("another address beside it") << Fills{{senderAccount, 8 * mebibyte}} << other << mebibyte
                                                   << Outcome::taken;
        QTest::newRow("a host at its share") << Fills{{host, 8 * mebibyte}} << host << qint64(1) << Outcome::hostFull;
        QTest::newRow("a caller of that host, under the host's ID")
            << Fills{{host, 8 * mebibyte}} << Account::address("host") << mebibyte << Outcome::taken;
        QTest::newRow("an address up to its share less a little, taking more")
            << Fills{{senderAccount, 8 * mebibyte - 100}} << senderAccount << qint64(101) << Outcome::addressFull;
        QTest::newRow("a heavy sender at the reserve") << toTheReserve << Account::address("third") << mebibyte
                                                       << Outcome::full;
        QTest::newRow("a light sender in the reserve") << toTheReserve << Account::address("third")
                                                       << mebibyte / 2 << Outcome::taken;
        QTest::newRow("a light sender past what light holds")
            << Fills{{senderAccount, 8 * mebibyte}, {other, 7 * mebibyte}, {Account::address("third"), mebibyte / 2}}
            << Account::address("third") << qint64(1) << Outcome::full;
        QTest::newRow("past its part, the relay pressed") << pressed << senderAccount << mebibyte << Outcome::partFull;
        QTest::newRow("a newcomer within its part, the relay pressed")
            << pressed << Account::address("fifth") << mebibyte << Outcome::taken;
        Fills manyLight{{senderAccount, 3 * mebibyte}};
        for (const char* address : {"b", "c", "d", "e", "f", "g", "h"})
            manyLight.append({Account::address(address), mebibyte / 2});
        QTest::newRow("past its part, the relay not pressed") << manyLight << senderAccount << mebibyte << Outcome::taken;
        QTest::newRow("a light sender, the whole total held")
            << Fills{{senderAccount, 8 * mebibyte},
                     {other, 7 * mebibyte},
                     {Account::address("third"), mebibyte / 2},
                     {Account::address("fourth"), mebibyte / 2}}
            << Account::address("fifth") << qint64(1) << Outcome::full;
    }

    void aTakeIsLetInOrTakesNothing()
    {
        QFETCH(Fills, fills);
        QFETCH(Account, account);
        QFETCH(qint64, bytes);
        QFETCH(Outcome, outcome);
        RelayBudget budget(smallRelay());
        QVERIFY2(fill(budget, fills), "the fills were refused");
        const qint64 before = budget.held();

        QCOMPARE(budget.take(account, bytes, [] {}), outcome);
        QCOMPARE(budget.held(), before + (outcome == Outcome::taken ? bytes : 0));
        QVERIFY(budget.held() <= smallRelay().total);
    }

    // Whoever was refused is told once, on the thread that gave back, as soon as its take fits
    // under the bound that refused it, and only then; its take fits then.
    void retryComesOnceWhenRoomIsBack_data()
    {
        QTest::addColumn<Fills>("fills");
        QTest::addColumn<Account>("account");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<Account>("giver");
        QTest::addColumn<qint64>("wokenAfter"); // bytes the giver gives back before; -1: never
        // Past half of what is not kept for light senders, four holders: a part is 15 MiB / 4.
        const Fills pressed{{senderAccount, 4 * mebibyte},
                            {Account::address("b"), 3 * mebibyte},
                            {Account::address("c"), mebibyte},
                            {Account::address("d"), mebibyte}};
        // Pressed still, it is told once it is within its part, which is less than its share.
        QTest::newRow("an address at its share") << Fills{{senderAccount, 8 * mebibyte}, {other, 4 * mebibyte}} << senderAccount
                                                 << Outcome::addressFull << senderAccount << 3 * mebibyte / 2;
        QTest::newRow("an address at its share, another giving back")
            << Fills{{senderAccount, 8 * mebibyte}, {other, 4 * mebibyte}} << senderAccount << Outcome::addressFull << other
            << qint64(-1);
        QTest::newRow("a host at its share") << Fills{{host, 8 * mebibyte}} << host << Outcome::hostFull << host
                                             << mebibyte;
        QTest::newRow("the total") << Fills{{senderAccount, 8 * mebibyte}, {other, 7 * mebibyte}}
                                   << Account::address("third") << Outcome::full << other << mebibyte;
        QTest::newRow("past its part, giving back") << pressed << senderAccount << Outcome::partFull << senderAccount
                                                    << 5 * mebibyte / 4;
        QTest::newRow("past its part, the relay no longer pressed")
            << pressed << senderAccount << Outcome::partFull << Account::address("b") << 5 * mebibyte / 2;
        QTest::newRow("past its part, the relay pressed still")
            << pressed << senderAccount << Outcome::partFull << Account::address("c") << qint64(-1);
    }

    void retryComesOnceWhenRoomIsBack()
    {
        QFETCH(Fills, fills);
        QFETCH(Account, account);
        QFETCH(Outcome, outcome);
        QFETCH(Account, giver);
        QFETCH(qint64, wokenAfter);
        RelayBudget budget(smallRelay());
        QVERIFY2(fill(budget, fills), "the fills were refused");
        qint64 given = 0;
        QList<qint64> wokenAt;
        std::thread::id wokenOn;
        const auto retry = [&] {
            wokenAt.append(given);
            wokenOn = std::this_thread::get_id();
        };
        QCOMPARE(budget.take(account, mebibyte, retry), outcome);

        qint64 giverHolds = 0;
        for (const Fill& each : fills)
            giverHolds += each.account == giver ? each.bytes : 0;
        std::thread giving([&] {
            while (given < giverHolds) {
                given += mebibyte / 4;
                budget.give(giver, mebibyte / 4);
            }
        });
        const std::thread::id giverThread = giving.get_id();
        giving.join();

        if (wokenAfter < 0) {
            QCOMPARE(wokenAt, QList<qint64>{});
            return;
        }
        QCOMPARE(wokenAt, QList<qint64>{wokenAfter});
        QVERIFY(wokenOn == giverThread);
        QCOMPARE(budget.take(account, mebibyte, [] {}), Outcome::taken);
    }

    // Pressed, a sender's part bounds what waits for its readers, not the one message it reads: with
    // nothing else on its way it finishes that within its share, and one refused while something
    // was on its way is told once that has gone.
    void aSenderWithNothingOnItsWayFinishesItsMessage()
    {
        RelayBudget budget(smallRelay());
        // Four holders past the pressed mark: a part is 15 MiB / 4; the sender's 4 MiB are all the
        // message it reads.
        QVERIFY(fill(budget, {{senderAccount, 4 * mebibyte},
                              {Account::address("b"), 3 * mebibyte},
                              {Account::address("c"), mebibyte},
                              {Account::address("d"), mebibyte}}));
        QCOMPARE(budget.take(senderAccount, mebibyte, [] {}, 4 * mebibyte), Outcome::taken);
        QCOMPARE(budget.take(senderAccount, mebibyte, [] {}, 5 * mebibyte), Outcome::taken);

        // 1 MiB of it went on its way: the next message is bound by the part until that is written.
        int woken = 0;
        QCOMPARE(budget.take(senderAccount, mebibyte, [&woken] { ++woken; }, 5 * mebibyte), Outcome::partFull);
        budget.give(Account::address("b"), mebibyte);
        QCOMPARE(woken, 0);
        budget.give(senderAccount, mebibyte);
        QCOMPARE(woken, 1);
        QCOMPARE(budget.take(senderAccount, mebibyte, [] {}, 5 * mebibyte), Outcome::taken);
        QCOMPARE(budget.take(senderAccount, mebibyte, [] {}, 6 * mebibyte), Outcome::taken);
        QCOMPARE(budget.take(senderAccount, mebibyte, [] {}, 7 * mebibyte), Outcome::taken);
        QCOMPARE(budget.take(senderAccount, 1, [] {}, 8 * mebibyte), Outcome::addressFull);
    }

    // Room given back goes to those waiting for the total, first come first: a sender that comes
    // after them waits behind them even with room free, until their turns are taken.
    void thoseWaitingForTheTotalGoFirst()
    {
        RelayBudget budget(smallRelay());
        QVERIFY(fill(budget, {{senderAccount, 8 * mebibyte}, {other, 7 * mebibyte}}));
        const Account third = Account::address("third");
        const Account fourth = Account::address("fourth");
        QList<QByteArray> woken;
        QCOMPARE(budget.take(third, mebibyte, [&woken] { woken.append("third"); }), Outcome::full);
        budget.give(other, mebibyte);
        QCOMPARE(woken, QList<QByteArray>{"third"});

        QCOMPARE(budget.take(fourth, mebibyte, [&woken] { woken.append("fourth"); }), Outcome::full);
        QCOMPARE(budget.take(third, mebibyte, [] {}), Outcome::taken);
        budget.give(other, mebibyte);
        QCOMPARE(woken, (QList<QByteArray>{"third", "fourth"}));
        QCOMPARE(budget.take(fourth, mebibyte, [] {}), Outcome::taken);
        // Nobody waits: the next sender takes at once.
        budget.give(other, mebibyte);
        QCOMPARE(budget.take(Account::address("fifth"), mebibyte, [] {}), Outcome::taken);
    }

    // One let in that never takes its turn (its connection went meanwhile) holds nobody back once
    // its turn has lapsed (5 s): whoever is next is let in, by the next sender's take or by the
    // server's look now and then.
    void aTurnNotTakenGoesToTheNext()
    {
        RelayBudget budget(smallRelay());
        QVERIFY(fill(budget, {{senderAccount, 8 * mebibyte}, {other, 7 * mebibyte}}));
        QList<QByteArray> woken;
        QCOMPARE(budget.take(Account::address("gone"), mebibyte, [&woken] { woken.append("gone"); }), Outcome::full);
        budget.give(other, mebibyte);
        QCOMPARE(budget.take(Account::address("next"), mebibyte, [&woken] { woken.append("next"); }), Outcome::full);
        QCOMPARE(woken, QList<QByteArray>{"gone"});

        QTest::qSleep(4000);
        budget.wakeLapsed();
        QCOMPARE(woken, QList<QByteArray>{"gone"});
        QTest::qSleep(1100);
        budget.wakeLapsed();
        QCOMPARE(woken, (QList<QByteArray>{"gone", "next"}));
        QCOMPARE(budget.take(Account::address("late"), mebibyte, [&woken] { woken.append("late"); }), Outcome::full);
        QCOMPARE(budget.take(Account::address("next"), mebibyte, [] {}), Outcome::taken);
        QCOMPARE(woken, (QList<QByteArray>{"gone", "next"}));
    }

    // A hold that goes while it waits for the total leaves its place, and a turn it was given and
    // did not take goes to the next at once, not once it lapses.
    void aHoldThatGoesLeavesItsPlace_data()
    {
        QTest::addColumn<bool>("letIn"); // the hold was let in before it went
        QTest::newRow("waiting") << false;
        QTest::newRow("let in, its turn not taken") << true;
    }

    void aHoldThatGoesLeavesItsPlace()
    {
        QFETCH(bool, letIn);
        const auto budget = std::make_shared<RelayBudget>(smallRelay());
        QVERIFY(fill(*budget, {{senderAccount, 8 * mebibyte}, {other, 7 * mebibyte}}));
        QList<QByteArray> woken;
        auto going = std::make_unique<RelayHold>(budget, Account::address("going"));
        RelayHold next(budget, Account::address("next"));
        QCOMPARE(going->take(mebibyte, [&woken] { woken.append("going"); }), Outcome::full);
        if (letIn) {
            budget->give(other, mebibyte);
            QCOMPARE(woken, QList<QByteArray>{"going"});
        }
        QCOMPARE(next.take(mebibyte, [&woken] { woken.append("next"); }), Outcome::full);
        going.reset();
        if (!letIn)
            budget->give(other, mebibyte);
        QCOMPARE(woken.mid(letIn ? 1 : 0), QList<QByteArray>{"next"});
        QCOMPARE(next.take(mebibyte, [] {}), Outcome::taken);
        // Nobody waits or has a turn: the next sender takes at once.
        budget->give(other, mebibyte);
        QCOMPARE(budget->take(Account::address("fifth"), mebibyte, [] {}), Outcome::taken);
    }

    // Pressed, an account that holds more than its part (a message it may finish within its
    // share) is beyond it; unpressed, nobody is.
    void beyondItsPartOnlyWhilePressed_data()
    {
        QTest::addColumn<Fills>("fills");
        QTest::addColumn<Account>("account");
        QTest::addColumn<bool>("beyond");
        // Four holders past half of what is not kept for light senders: a part is 15 MiB / 4.
        const Fills pressed{{senderAccount, 4 * mebibyte},
                            {Account::address("b"), 3 * mebibyte},
                            {Account::address("c"), mebibyte},
                            {Account::address("d"), mebibyte}};
        QTest::newRow("more than its part, pressed") << pressed << senderAccount << true;
        QTest::newRow("within its part, pressed") << pressed << Account::address("b") << false;
        QTest::newRow("holding nothing") << pressed << other << false;
        QTest::newRow("much, unpressed") << Fills{{senderAccount, 6 * mebibyte}} << senderAccount << false;
    }

    void beyondItsPartOnlyWhilePressed()
    {
        QFETCH(Fills, fills);
        QFETCH(Account, account);
        QFETCH(bool, beyond);
        RelayBudget budget(smallRelay());
        QVERIFY(fill(budget, fills));
        QCOMPARE(budget.beyondPart(account), beyond);
    }

    // The server stops: those waiting are forgotten, and so is whoever is refused after.
    void closeDropsTheWaiters()
    {
        RelayBudget budget(smallRelay());
        QVERIFY(fill(budget, {{senderAccount, 8 * mebibyte}, {other, 7 * mebibyte}}));
        int woken = 0;
        QCOMPARE(budget.take(senderAccount, 1, [&woken] { ++woken; }), Outcome::addressFull);
        QCOMPARE(budget.take(Account::address("third"), mebibyte, [&woken] { ++woken; }), Outcome::full);
        budget.close();
        QCOMPARE(budget.take(senderAccount, 1, [&woken] { ++woken; }), Outcome::addressFull);

        budget.give(senderAccount, 8 * mebibyte);
        budget.give(other, 7 * mebibyte);
        QCOMPARE(woken, 0);
        QCOMPARE(budget.held(), qint64(0));
    }

    // A hold gives back what it took, never more, whether bit by bit or when it goes; a refused
    // take adds nothing to it.
    void aHoldGivesBackWhatItTook()
    {
        const auto budget = std::make_shared<RelayBudget>(smallRelay());
        QVERIFY(!RelayHold().isCharged());
        RelayHold others(budget, other);
        QCOMPARE(others.take(mebibyte, [] {}), Outcome::taken);
        {
            RelayHold hold(budget, senderAccount);
            QVERIFY(hold.isCharged());
            QCOMPARE(hold.take(mebibyte, [] {}), Outcome::taken);
            QCOMPARE(hold.take(100, [] {}), Outcome::taken);
            QCOMPARE(hold.bytes(), mebibyte + 100);
            hold.giveBack(100);
            QCOMPARE(budget->held(), 2 * mebibyte);
            hold.giveBack(2 * mebibyte);
            QCOMPARE(hold.bytes(), qint64(0));
            QCOMPARE(budget->held(), mebibyte);

            QVERIFY(fill(*budget, {{senderAccount, 7 * mebibyte}}));
            QCOMPARE(hold.take(mebibyte, [] {}), Outcome::partFull);
            QCOMPARE(hold.bytes(), qint64(0));
            budget->give(senderAccount, 7 * mebibyte);
            QCOMPARE(hold.take(mebibyte / 2, [] {}), Outcome::taken);
        }
        QCOMPARE(budget->held(), mebibyte);
    }

    // What a hold carries moves whole with a split or a move, under its account; a hold moved
    // onto gives back what it held before; the budget holds nothing once the last goes.
    void splitsAndMovesCarryTheBytes()
    {
        const auto budget = std::make_shared<RelayBudget>(smallRelay());
        {
            RelayHold hold(budget, senderAccount);
            QVERIFY(hold.take(mebibyte, [] {}) == Outcome::taken && hold.take(mebibyte, [] {}) == Outcome::taken);
            RelayHold part = hold.split();
            QCOMPARE(hold.bytes(), qint64(0));
            QCOMPARE(part.bytes(), 2 * mebibyte);
            QCOMPARE(part.account(), senderAccount);
            QCOMPARE(hold.take(mebibyte / 2, [] {}), Outcome::taken);

            RelayHold moved(std::move(part));
            QCOMPARE(moved.bytes(), 2 * mebibyte);
            RelayHold target(budget, other);
            QCOMPARE(target.take(mebibyte / 4, [] {}), Outcome::taken);
            target = std::move(moved);
            QCOMPARE(target.account(), senderAccount);
            QCOMPARE(target.bytes(), 2 * mebibyte);
            QCOMPARE(budget->held(), 2 * mebibyte + mebibyte / 2);

            // What moved still counts against its sender: the sender's waiter hears of its going.
            hold.giveBack(hold.bytes());
            QVERIFY(fill(*budget, {{senderAccount, 6 * mebibyte}}));
            int woken = 0;
            QCOMPARE(hold.take(mebibyte, [&woken] { ++woken; }), Outcome::addressFull);
            target = RelayHold();
            QCOMPARE(woken, 1);
            budget->give(senderAccount, 6 * mebibyte);
            QCOMPARE(woken, 1);
        }
        QCOMPARE(budget->held(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(RelayBudgetTest)
#include "relay_budget_test.moc"
