// The relay's budget on its own: which takes its bounds let in, who is told once room is back, and
// the holds that carry what a message took until it goes.
#include "tools/pairing-server/relay_budget.h"
#include "tools/pairing-server/relay_hold.h"
#include "tools/pairing-server/testing/small_relay.h"

#include <QList>
#include <QTest>

#include <memory>
#include <thread>

using namespace ryn::pairing_server;
using Network = RelayBudget::Network;
using Outcome = RelayBudget::Outcome;

namespace {

using ryn::test::mebibyte;
using ryn::test::smallRelay;

// What one network sends before the take a case is about, as one message, and when `reader` is
// given, what of it waits for a reader of that network.
struct Fill {
    Fill() = default;
    Fill(Network from, qint64 count, Network readBy = Network())
        : network(std::move(from)), bytes(count), reader(std::move(readBy))
    {
    }

    Network network;
    qint64 bytes = 0;
    Network reader;
};
using Fills = QList<Fill>;

const Network senderNetwork = "sender";
const Network other = "other";

// Takes each fill in pieces of the largest take; false when any is refused.
bool fill(RelayBudget& budget, const Fills& fills)
{
    for (const Fill& each : fills) {
        for (qint64 left = each.bytes; left > 0;) {
            const qint64 piece = std::min(left, budget.largestTake());
            if (budget.take({each.network, piece, each.bytes - left}, 0, {}) != Outcome::taken)
                return false;
            if (!each.reader.isEmpty())
                budget.waitFor(each.reader, piece);
            left -= piece;
        }
    }
    return true;
}

// All that `network`'s fill holds, to give back.
const Fill& fillOf(const Fills& fills, const Network& network)
{
    static const Fill none;
    const auto found = std::find_if(fills.cbegin(), fills.cend(), [&](const Fill& each) { return each.network == network; });
    return found == fills.cend() ? none : *found;
}

// Past half of what is not kept for light networks, four holders: a part is 15 MiB / 5.
const Fills pressed{{senderNetwork, 4 * mebibyte}, {"b", 3 * mebibyte}, {"c", mebibyte}, {"d", mebibyte}};

} // namespace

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
        QTest::addColumn<Network>("network");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<Network>("reader"); // the network its message is for; none when empty
        QTest::addColumn<Outcome>("outcome");
        const Fills toTheReserve{{senderNetwork, 8 * mebibyte}, {other, 7 * mebibyte}};
        // What others sent waits for a reader's network at its share, and, pressed, beyond its
        // part of 15 MiB / 5.
        const Fills readerAtShare{{other, 8 * mebibyte, "reader"}};
        const Fills readerPressed{{other, 4 * mebibyte, "reader"}, {"b", 3 * mebibyte}, {"c", mebibyte}};
        QTest::newRow("a network at its share") << Fills{{senderNetwork, 8 * mebibyte}} << senderNetwork << qint64(1)
                                                << Network() << Outcome::shareFull;
        QTest::newRow("another network beside it")
            << Fills{{senderNetwork, 8 * mebibyte}} << other << mebibyte << Network() << Outcome::taken;
        QTest::newRow("a network up to its share less a little, taking more")
            << Fills{{senderNetwork, 8 * mebibyte - 100}} << senderNetwork << qint64(101) << Network() << Outcome::shareFull;
        QTest::newRow("into a reader's network at its share")
            << readerAtShare << senderNetwork << mebibyte << Network("reader") << Outcome::readerFull;
        QTest::newRow("into another reader's network beside it")
            << readerAtShare << senderNetwork << mebibyte << Network("another") << Outcome::taken;
        QTest::newRow("a light sender into a reader's network at its share")
            << readerAtShare << senderNetwork << mebibyte / 2 << Network("reader") << Outcome::taken;
        QTest::newRow("into a reader's network beyond its part, the relay pressed")
            << readerPressed << senderNetwork << mebibyte << Network("reader") << Outcome::readerFull;
        QTest::newRow("into a reader's network nothing waits for, the relay pressed")
            << readerPressed << senderNetwork << mebibyte << Network("fresh") << Outcome::taken;
        QTest::newRow("a heavy sender at the reserve")
            << toTheReserve << Network("third") << mebibyte << Network() << Outcome::full;
        QTest::newRow("a light sender in the reserve")
            << toTheReserve << Network("third") << mebibyte / 2 << Network() << Outcome::taken;
        QTest::newRow("a light sender past what light holds")
            << Fills{{senderNetwork, 8 * mebibyte}, {other, 7 * mebibyte}, {"third", mebibyte / 2}} << Network("third")
            << qint64(1) << Network() << Outcome::full;
        QTest::newRow("past its part, the relay pressed") << pressed << senderNetwork << mebibyte << Network()
                                                          << Outcome::partFull;
        QTest::newRow("a newcomer within its part, the relay pressed")
            << pressed << Network("fifth") << mebibyte << Network() << Outcome::taken;
        Fills manyLight{{senderNetwork, 3 * mebibyte}};
        for (const char* network : {"b", "c", "d", "e", "f", "g", "h"})
            manyLight.append({network, mebibyte / 2});
        QTest::newRow("past its part, the relay not pressed")
            << manyLight << senderNetwork << mebibyte << Network() << Outcome::taken;
        QTest::newRow("a light sender, the whole total held")
            << Fills{{senderNetwork, 8 * mebibyte}, {other, 7 * mebibyte}, {"third", mebibyte / 2}, {"fourth", mebibyte / 2}}
            << Network("fifth") << qint64(1) << Network() << Outcome::full;
    }

    void aTakeIsLetInOrTakesNothing()
    {
        QFETCH(Fills, fills);
        QFETCH(Network, network);
        QFETCH(qint64, bytes);
        QFETCH(Network, reader);
        QFETCH(Outcome, outcome);
        RelayBudget budget(smallRelay());
        QVERIFY2(fill(budget, fills), "the fills were refused");
        const qint64 before = budget.held();

        QCOMPARE(budget.take({network, bytes, 0, reader.isEmpty() ? std::nullopt : std::optional(reader)}, 0, {}), outcome);
        QCOMPARE(budget.held(), before + (outcome == Outcome::taken ? bytes : 0));
        QVERIFY(budget.held() <= smallRelay().total);
    }

    // Whoever was refused is told once, on the thread that gave back, as soon as its take fits
    // under the bound that refused it, and only then; its take fits then.
    void retryComesOnceWhenRoomIsBack_data()
    {
        QTest::addColumn<Fills>("fills");
        QTest::addColumn<Network>("network");
        QTest::addColumn<Network>("reader");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<Network>("giver");
        QTest::addColumn<qint64>("wokenAfter"); // bytes the giver gives back before; -1: never
        // Pressed still, it is told once it is within its part of 15 MiB / 3, less than its share.
        QTest::newRow("a network at its share")
            << Fills{{senderNetwork, 8 * mebibyte}, {other, 4 * mebibyte}} << senderNetwork << Network()
            << Outcome::shareFull << senderNetwork << 4 * mebibyte;
        QTest::newRow("a network at its share, another giving back")
            << Fills{{senderNetwork, 8 * mebibyte}, {other, 4 * mebibyte}} << senderNetwork << Network()
            << Outcome::shareFull << other << qint64(-1);
        // Pressed, what waits for the reader must stay within its part of 15 MiB / 3: it is told
        // once the relay is no longer pressed for its take.
        QTest::newRow("into a reader's network at its share")
            << Fills{{other, 8 * mebibyte, "reader"}} << senderNetwork << Network("reader") << Outcome::readerFull
            << other << 3 * mebibyte / 2;
        QTest::newRow("into a reader's network at its share, another giving back")
            << Fills{{other, 8 * mebibyte, "reader"}, {"b", mebibyte}} << senderNetwork << Network("reader")
            << Outcome::readerFull << Network("b") << qint64(-1);
        QTest::newRow("the total") << Fills{{senderNetwork, 8 * mebibyte}, {other, 7 * mebibyte}} << Network("third")
                                   << Network() << Outcome::full << other << mebibyte;
        QTest::newRow("past its part, giving back")
            << pressed << senderNetwork << Network() << Outcome::partFull << senderNetwork << 2 * mebibyte;
        QTest::newRow("past its part, the relay no longer pressed")
            << pressed << senderNetwork << Network() << Outcome::partFull << Network("b") << 5 * mebibyte / 2;
        // A holder gone: four are left, and each part grows from 15 MiB / 6 to 15 MiB / 5.
        QTest::newRow("past its part, a holder going")
            << Fills{{senderNetwork, 2 * mebibyte}, {"b", 3 * mebibyte}, {"c", mebibyte}, {"d", mebibyte}, {"e", mebibyte}}
            << senderNetwork << Network() << Outcome::partFull << Network("e") << mebibyte;
        // Five held, four are left: its part grows to 15 MiB / 5, less than it wants.
        QTest::newRow("past its part, the relay pressed still")
            << Fills{{senderNetwork, 4 * mebibyte}, {"b", 3 * mebibyte}, {"c", mebibyte}, {"d", mebibyte}, {"e", mebibyte / 2}}
            << senderNetwork << Network() << Outcome::partFull << Network("e") << qint64(-1);
    }

    void retryComesOnceWhenRoomIsBack()
    {
        QFETCH(Fills, fills);
        QFETCH(Network, network);
        QFETCH(Network, reader);
        QFETCH(Outcome, outcome);
        QFETCH(Network, giver);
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
        const RelayBudget::Take take{network, mebibyte, 0, reader.isEmpty() ? std::nullopt : std::optional(reader)};
        const RelayBudget::Taker taker = budget.newTaker();
        QCOMPARE(budget.take(take, taker, retry), outcome);

        const Fill& giverFill = fillOf(fills, giver);
        const auto giverReader = giverFill.reader.isEmpty() ? std::nullopt : std::optional(giverFill.reader);
        std::thread giving([&] {
            while (given < giverFill.bytes) {
                given += mebibyte / 4;
                budget.give(giver, mebibyte / 4, giverReader);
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
        QCOMPARE(budget.take(take, taker, [] {}), Outcome::taken);
    }

    // Pressed, a sender's part bounds what waits for its readers, not the one message it reads: with
    // nothing else on its way it finishes that within its share, and one refused while something
    // was on its way is told once that has gone.
    void aSenderWithNothingOnItsWayFinishesItsMessage()
    {
        RelayBudget budget(smallRelay());
        // Four holders past the pressed mark: a part is 15 MiB / 5; the sender's 4 MiB are all the
        // message it reads.
        QVERIFY(fill(budget, pressed));
        const RelayBudget::Taker taker = budget.newTaker();
        const auto take = [&](qint64 bytes, qint64 holding, std::function<void()> retry = [] {}) {
            return budget.take({senderNetwork, bytes, holding}, taker, std::move(retry));
        };
        QCOMPARE(take(mebibyte, 4 * mebibyte), Outcome::taken);
        QCOMPARE(take(mebibyte, 5 * mebibyte), Outcome::taken);

        // 1 MiB of it went on its way: the next message is bound by the part until that is written.
        int woken = 0;
        QCOMPARE(take(mebibyte, 5 * mebibyte, [&woken] { ++woken; }), Outcome::partFull);
        budget.give("b", mebibyte);
        QCOMPARE(woken, 0);
        budget.give(senderNetwork, mebibyte);
        QCOMPARE(woken, 1);
        QCOMPARE(take(mebibyte, 5 * mebibyte), Outcome::taken);
        QCOMPARE(take(mebibyte, 6 * mebibyte), Outcome::taken);
        QCOMPARE(take(mebibyte, 7 * mebibyte), Outcome::taken);
        QCOMPARE(take(1, 8 * mebibyte), Outcome::shareFull);
    }

    // Room given back goes to those waiting for the total, first come first: a sender that comes
    // after them waits behind them even with room free, until their turns are taken.
    void thoseWaitingForTheTotalGoFirst()
    {
        RelayBudget budget(smallRelay());
        QVERIFY(fill(budget, {{senderNetwork, 8 * mebibyte}, {other, 7 * mebibyte}}));
        const RelayBudget::Taker third = budget.newTaker();
        const RelayBudget::Taker fourth = budget.newTaker();
        QList<QByteArray> woken;
        QCOMPARE(budget.take({"third", mebibyte}, third, [&woken] { woken.append("third"); }), Outcome::full);
        budget.give(other, mebibyte);
        QCOMPARE(woken, QList<QByteArray>{"third"});

        QCOMPARE(budget.take({"fourth", mebibyte}, fourth, [&woken] { woken.append("fourth"); }), Outcome::full);
        QCOMPARE(budget.take({"third", mebibyte}, third, {}), Outcome::taken);
        budget.give(other, mebibyte);
        QCOMPARE(woken, (QList<QByteArray>{"third", "fourth"}));
        QCOMPARE(budget.take({"fourth", mebibyte}, fourth, {}), Outcome::taken);
        // Nobody waits: the next sender takes at once.
        budget.give(other, mebibyte);
        QCOMPARE(budget.take({"fifth", mebibyte}, budget.newTaker(), {}), Outcome::taken);
    }

    // One let in that never takes its turn (its connection kept from reading, or gone without a
    // word) holds nobody back once its turn has lapsed (5 s): whoever is next is let in, by the
    // next sender's take or by the server's look now and then.
    void aTurnNotTakenGoesToTheNext()
    {
        RelayBudget budget(smallRelay());
        QVERIFY(fill(budget, {{senderNetwork, 8 * mebibyte}, {other, 7 * mebibyte}}));
        const RelayBudget::Taker next = budget.newTaker();
        QList<QByteArray> woken;
        QCOMPARE(budget.take({"gone", mebibyte}, budget.newTaker(), [&woken] { woken.append("gone"); }), Outcome::full);
        budget.give(other, mebibyte);
        QCOMPARE(budget.take({"next", mebibyte}, next, [&woken] { woken.append("next"); }), Outcome::full);
        QCOMPARE(woken, QList<QByteArray>{"gone"});

        QTest::qSleep(4000);
        budget.wakeLapsed();
        QCOMPARE(woken, QList<QByteArray>{"gone"});
        QTest::qSleep(1100);
        budget.wakeLapsed();
        QCOMPARE(woken, (QList<QByteArray>{"gone", "next"}));
        QCOMPARE(budget.take({"late", mebibyte}, budget.newTaker(), [&woken] { woken.append("late"); }), Outcome::full);
        QCOMPARE(budget.take({"next", mebibyte}, next, {}), Outcome::taken);
        QCOMPARE(woken, (QList<QByteArray>{"gone", "next"}));
    }

    // Takers that go, waiting or told of room they have not taken yet, leave their places and that
    // room to the next at once, whatever refused them: the total, or their network's part, where
    // those told count their room ahead of the next.
    void takersThatGoLeaveTheirPlacesToTheNext_data()
    {
        QTest::addColumn<Outcome>("refused");
        QTest::addColumn<int>("going");
        QTest::addColumn<bool>("told"); // those going were told of room first
        QTest::newRow("waiting for the total") << Outcome::full << 1 << false;
        QTest::newRow("let in from the total, its turn not taken") << Outcome::full << 1 << true;
        QTest::newRow("two let in from the total, their turns not taken") << Outcome::full << 2 << true;
        QTest::newRow("waiting for its part") << Outcome::partFull << 1 << false;
        QTest::newRow("two told of their part's room, going before they take it") << Outcome::partFull << 2 << true;
    }

    void takersThatGoLeaveTheirPlacesToTheNext()
    {
        QFETCH(Outcome, refused);
        QFETCH(int, going);
        QFETCH(bool, told);
        const auto budget = std::make_shared<RelayBudget>(smallRelay());
        const bool part = refused == Outcome::partFull;
        // The total held to its reserve; or, pressed, the sender's network at 4 MiB of its 15 MiB / 5
        // part, which one side holds for the message it reads.
        RelayHold holder(budget, senderNetwork);
        if (part) {
            for (int i = 0; i < 4; ++i)
                QCOMPARE(holder.take(mebibyte, [] {}), Outcome::taken);
        }
        QVERIFY(fill(*budget, part ? Fills{{"b", 4 * mebibyte}, {"c", 2 * mebibyte}, {"d", mebibyte}}
                                   : Fills{{senderNetwork, 8 * mebibyte}, {other, 7 * mebibyte}}));
        const auto networkOf = [part](const char* name) { return part ? senderNetwork : Network(name); };
        // Room for `count` of them: the holder's given back, or the other network's.
        const auto makeRoom = [&](int count) {
            if (part)
                holder.giveBack(mebibyte * (count + 1));
            else
                budget->give(other, mebibyte * count);
        };
        QList<QByteArray> woken;
        std::vector<std::unique_ptr<RelayHold>> goers;
        for (int i = 0; i < going; ++i) {
            goers.push_back(std::make_unique<RelayHold>(budget, networkOf("going")));
            QCOMPARE(goers.back()->take(mebibyte, [&woken] { woken.append("going"); }), refused);
        }
        RelayHold next(budget, networkOf("next"));
        QCOMPARE(next.take(mebibyte, [&woken] { woken.append("next"); }), refused);
        if (told) {
            makeRoom(going);
            QCOMPARE(woken, QList<QByteArray>(going, "going"));
        }

        goers.clear();
        if (!told)
            makeRoom(1);
        QCOMPARE(woken.mid(told ? going : 0), QList<QByteArray>{"next"});
        QCOMPARE(next.take(mebibyte, [] {}), Outcome::taken);
        // Nobody waits or has a turn: the next sender takes at once.
        budget->give(part ? Network("b") : other, mebibyte);
        QCOMPARE(budget->take({"fifth", mebibyte}, budget->newTaker(), {}), Outcome::taken);
    }

    // Pressed, a network that holds more than its part (a message it may finish within its share,
    // or what waits for its readers) is beyond it; unpressed, nobody is.
    void beyondItsShareOnlyWhilePressed_data()
    {
        QTest::addColumn<Fills>("fills");
        QTest::addColumn<Network>("network");
        QTest::addColumn<bool>("beyond");
        QTest::newRow("more than its part, pressed") << pressed << senderNetwork << true;
        QTest::newRow("within its part, pressed") << pressed << Network("b") << false;
        QTest::newRow("holding nothing") << pressed << other << false;
        QTest::newRow("more than its part waiting for its readers, pressed")
            << Fills{{senderNetwork, 2 * mebibyte, "reader"}, {"b", 2 * mebibyte, "reader"}, {"c", 3 * mebibyte},
                     {"d", mebibyte}}
            << Network("reader") << true;
        QTest::newRow("much, unpressed") << Fills{{senderNetwork, 6 * mebibyte}} << senderNetwork << false;
    }

    void beyondItsShareOnlyWhilePressed()
    {
        QFETCH(Fills, fills);
        QFETCH(Network, network);
        QFETCH(bool, beyond);
        RelayBudget budget(smallRelay());
        QVERIFY(fill(budget, fills));
        QCOMPARE(budget.beyondShare(network), beyond);
    }

    // The server stops: those waiting are forgotten, and so is whoever is refused after.
    void closeDropsTheWaiters()
    {
        RelayBudget budget(smallRelay());
        QVERIFY(fill(budget, {{senderNetwork, 8 * mebibyte}, {other, 7 * mebibyte}}));
        int woken = 0;
        QCOMPARE(budget.take({senderNetwork, 1}, budget.newTaker(), [&woken] { ++woken; }), Outcome::shareFull);
        QCOMPARE(budget.take({"third", mebibyte}, budget.newTaker(), [&woken] { ++woken; }), Outcome::full);
        budget.close();
        QCOMPARE(budget.take({senderNetwork, 1}, budget.newTaker(), [&woken] { ++woken; }), Outcome::shareFull);

        budget.give(senderNetwork, 8 * mebibyte);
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
            RelayHold hold(budget, senderNetwork);
            QVERIFY(hold.isCharged());
            QCOMPARE(hold.take(mebibyte, [] {}), Outcome::taken);
            QCOMPARE(hold.take(100, [] {}), Outcome::taken);
            QCOMPARE(hold.bytes(), mebibyte + 100);
            hold.giveBack(100);
            QCOMPARE(budget->held(), 2 * mebibyte);
            hold.giveBack(2 * mebibyte);
            QCOMPARE(hold.bytes(), qint64(0));
            QCOMPARE(budget->held(), mebibyte);

            QVERIFY(fill(*budget, {{senderNetwork, 7 * mebibyte}}));
            QCOMPARE(hold.take(mebibyte, [] {}), Outcome::partFull);
            QCOMPARE(hold.bytes(), qint64(0));
            budget->give(senderNetwork, 7 * mebibyte);
            QCOMPARE(hold.take(mebibyte / 2, [] {}), Outcome::taken);
        }
        QCOMPARE(budget->held(), mebibyte);
    }

    // What a hold carries moves whole with a split or a move, under its network, and once a reader
    // is known it waits for that reader's network too until it goes; a hold moved onto gives back
    // what it held before; the budget holds nothing once the last goes.
    void splitsAndMovesCarryTheBytes()
    {
        const auto budget = std::make_shared<RelayBudget>(smallRelay());
        {
            RelayHold hold(budget, senderNetwork);
            QVERIFY(hold.take(mebibyte, [] {}) == Outcome::taken && hold.take(mebibyte, [] {}) == Outcome::taken);
            RelayHold part = hold.split();
            QCOMPARE(hold.bytes(), qint64(0));
            QCOMPARE(part.bytes(), 2 * mebibyte);
            QCOMPARE(part.network(), senderNetwork);
            QCOMPARE(hold.take(mebibyte / 2, [] {}), Outcome::taken);

            RelayHold moved(std::move(part));
            QCOMPARE(moved.bytes(), 2 * mebibyte);
            RelayHold target(budget, other);
            QCOMPARE(target.take(mebibyte / 4, [] {}), Outcome::taken);
            target = std::move(moved);
            QCOMPARE(target.network(), senderNetwork);
            QCOMPARE(target.bytes(), 2 * mebibyte);
            QCOMPARE(budget->held(), 2 * mebibyte + mebibyte / 2);

            // What moved still counts against its sender: the sender's waiter hears of its going.
            hold.giveBack(hold.bytes());
            QVERIFY(fill(*budget, {{senderNetwork, 11 * mebibyte / 2}}));
            int woken = 0;
            QCOMPARE(hold.take(mebibyte, [&woken] { ++woken; }), Outcome::shareFull);
            target = RelayHold();
            QCOMPARE(woken, 1);
            budget->give(senderNetwork, 11 * mebibyte / 2);
            QCOMPARE(woken, 1);

            // Split once its reader is known, it waits for that reader: 6 MiB of another sender's
            // leave room for one more message, pressed, until the split goes.
            RelayHold toReader(budget, "third");
            toReader.readBy("reader");
            for (int i = 0; i < 6; ++i)
                QCOMPARE(toReader.take(mebibyte, [] {}), Outcome::taken);
            RelayHold waiting = toReader.split();
            RelayHold next(budget, senderNetwork);
            next.readBy("reader");
            QCOMPARE(next.take(mebibyte, [] {}), Outcome::taken);
            QCOMPARE(next.take(mebibyte, [&woken] { ++woken; }), Outcome::readerFull);
            waiting = RelayHold();
            QCOMPARE(woken, 2);
            QCOMPARE(next.take(mebibyte, [] {}), Outcome::taken);
        }
        QCOMPARE(budget->held(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(RelayBudgetTest)
#include "relay_budget_test.moc"
