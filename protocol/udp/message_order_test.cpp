/*
 * Checks MessageOrder against the default times through small helpers: arrive() maps a test kind
 * to the two flags, deliver() feeds a one-packet message and returns what was handed on, and
 * expire() runs the timer with no extra wait. Every time is an offset from the fixed point start,
 * so each case is exact and free of the real clock.
 */
#include "protocol/udp/message_order.h"

#include "protocol/udp/message_ids.h"

#include <QTest>

using namespace ryn;
using namespace std::chrono_literals;

// QTest::addColumn<Arrival> needs the enum registered as a metatype.
Q_DECLARE_METATYPE(ryn::MessageOrder::Arrival)

namespace {

using Clock = MessageOrder::Clock;
using Arrival = MessageOrder::Arrival;

const Clock::time_point start = Clock::time_point() + 1h;
const MessageOrder::Times times{300ms, 2s, 40ms};

// The body is the decimal number, so expected output reads "1", "2", and so on, and each body of a
// number below 10 is one byte.
QByteArray body(quint32 id)
{
    return QByteArray::number(id);
}

// Kind(id % 3) in the first test maps 1 to paced, 2 to unpaced and 3 to reliable, so each kind is
// covered.
enum Kind { reliable, paced, unpaced };

Arrival arrive(MessageOrder& order, quint32 id, Kind kind, Clock::time_point now)
{
    return order.arrived(id, kind == reliable, kind == paced, now);
}

// Feeds a whole message: one packet of it arrives and completes it. Returns what was handed on.
QList<QByteArray> deliver(MessageOrder& order, quint32 id, Kind kind, Clock::time_point now)
{
    MessageOrder::Release release;
    // A packet that is not accepted is never completed, so deliver() returns nothing for it.
    if (arrive(order, id, kind, now) == Arrival::accepted)
        order.completed(id, body(id), kind == reliable, release);
    return release.messages;
}

QList<QByteArray> expire(MessageOrder& order, Clock::time_point now)
{
    MessageOrder::Release release;
    order.expire(now, 0ms, release);
    return release.messages;
}

} // namespace

class MessageOrderTest : public QObject {
    Q_OBJECT

private slots:
    void nextIDWrapsToOne_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<quint32>("next");
        QTest::newRow("1") << 1u << 2u;
        QTest::newRow("0xFFFFFFFD") << 0xFFFFFFFDu << 0xFFFFFFFEu;
        // After 0xFFFFFFFE come neither 0xFFFFFFFF nor 0. distance(0xFFFFFFFE, 1) works out as ((1
        // − 0xFFFFFFFE) mod cycle + cycle) mod cycle = 1.
        QTest::newRow("0xFFFFFFFE keeps its number, then 1") << 0xFFFFFFFEu << 1u;
    }

    void nextIDWrapsToOne()
    {
        QFETCH(quint32, id);
        QTEST(MessageIDs::after(id), "next");
        QVERIFY(MessageIDs::isData(MessageIDs::after(id)));
        QCOMPARE(MessageIDs::distance(id, MessageIDs::after(id)), 1);
        QCOMPARE(MessageIDs::distance(MessageIDs::after(id), id), -1);
        QCOMPARE(MessageIDs::advanced(id, 1), MessageIDs::after(id));
    }

    void inOrderPassesStraightThrough()
    {
        MessageOrder order(times);
        for (quint32 id = 1; id <= 3; ++id)
            QCOMPARE(deliver(order, id, Kind(id % 3), start), QList<QByteArray>{body(id)});
        QCOMPARE(order.next(), 4u);
    }

    void anOvertakingMessageWaitsForTheEarlierOne()
    {
        MessageOrder order(times);
        QVERIFY(deliver(order, 2, reliable, start).isEmpty());
        QVERIFY(deliver(order, 3, paced, start).isEmpty());
        // "2" and "3" are one byte each, so two bytes are held until 1 comes.
        QCOMPARE(order.heldBytes(), 2);
        QCOMPARE(deliver(order, 1, paced, start + 10ms), (QList<QByteArray>{"1", "2", "3"}));
        QCOMPARE(order.heldBytes(), 0);
    }

    // The pacer sends in order: once a later paced message arrives, the missing ones before it
    // were sent or dropped. Their waits start together, so three lost in a row are passed over
    // together rather than one wait after another.
    void gapsBeforeAPacedMessageArePassedOverTogether()
    {
        MessageOrder order(times);
        // Message 4 creates slots 1 to 3 as unknown and marks all three as paced-after start, so
        // all three run out together at 300ms.
        QVERIFY(deliver(order, 4, paced, start).isEmpty());
        QVERIFY(expire(order, start + 299ms).isEmpty());
        QCOMPARE(expire(order, start + 300ms), QList<QByteArray>{"4"});
        QCOMPARE(order.next(), 5u);
    }

    void aLaterGapHasItsOwnTimer()
    {
        MessageOrder order(times);
        QVERIFY(deliver(order, 2, paced, start).isEmpty());
        // Message 4 marks slot 3 at 200ms. At 300ms only slot 1 is due, then 2 goes out and slot 3
        // blocks until 200ms + 300ms.
        QVERIFY(deliver(order, 4, paced, start + 200ms).isEmpty());
        QCOMPARE(expire(order, start + 300ms), QList<QByteArray>{"2"});
        QCOMPARE(expire(order, start + 500ms), QList<QByteArray>{"4"});
    }

    // Behind unpaced messages a gap may be a paced message still in the sender's queue.
    void aGapBehindUnpacedMessagesWaitsLonger_data()
    {
        QTest::addColumn<int>("later");
        QTest::newRow("behind a reliable message") << int(reliable);
        QTest::newRow("behind an unreliable single packet") << int(unpaced);
    }

    void aGapBehindUnpacedMessagesWaitsLonger()
    {
        QFETCH(int, later);
        MessageOrder order(times);
        // A reliable or unpaced message sets no pacedAfter, so slot 1 runs only on longWait,
        // counted from firstSeen = start.
        QVERIFY(deliver(order, 2, Kind(later), start).isEmpty());
        QVERIFY(expire(order, start + 1999ms).isEmpty());
        QCOMPARE(expire(order, start + 2s), QList<QByteArray>{"2"});
    }

    void aMessageStillArrivingIsNotPassedOver()
    {
        MessageOrder order(times);
        deliver(order, 2, paced, start);
        for (auto at = start; at <= start + 1s; at += 100ms)
            QCOMPARE(arrive(order, 1, paced, at), Arrival::accepted);
        QVERIFY(expire(order, start + 1299ms).isEmpty());
        QCOMPARE(expire(order, start + 1300ms), QList<QByteArray>{"2"});
    }

    void extraWaitStretchesTheGap()
    {
        MessageOrder order(times);
        deliver(order, 2, paced, start);
        MessageOrder::Release release;
        order.expire(start + 300ms, 100ms, release);
        QVERIFY(release.messages.isEmpty());
        // The wait is 300ms + 100ms, so it runs out at 400ms. The same Release gathers both calls.
        order.expire(start + 400ms, 100ms, release);
        QCOMPARE(release.messages, QList<QByteArray>{"2"});
    }

    void anAcknowledgedMessageIsNeverPassedOver()
    {
        MessageOrder order(times);
        QCOMPARE(arrive(order, 1, reliable, start), Arrival::accepted); // a fragment of it came
        QVERIFY(deliver(order, 2, paced, start).isEmpty());
        // A reliable front is never passed over, not even an hour later.
        QVERIFY(expire(order, start + 1h).isEmpty());
        QCOMPARE(deliver(order, 1, reliable, start + 1h), (QList<QByteArray>{"1", "2"}));
    }

    // A message passed over as lost whose fragments then turn out to ask for acks: the stream
    // already has a hole, which must not go unnoticed.
    void aLateAcknowledgedMessageIsReported()
    {
        MessageOrder order(times);
        deliver(order, 2, paced, start);
        QCOMPARE(expire(order, start + 1s), QList<QByteArray>{"2"});
        // Slot 1 was passed over at 1s and is in passed_, so its reliable packet is reported.
        // completed() is called directly because deliver() would not complete a refused arrival.
        QCOMPARE(arrive(order, 1, reliable, start + 1s), Arrival::lateReliable);
        MessageOrder::Release release;
        order.completed(1, "1", true, release);
        QCOMPARE(release.brokenReliable, std::optional<quint32>(1));
    }

    void aLateUnacknowledgedMessageCountsAsLost()
    {
        MessageOrder order(times);
        QCOMPARE(arrive(order, 1, paced, start), Arrival::accepted);
        deliver(order, 2, paced, start);
        QCOMPARE(expire(order, start + 1s), QList<QByteArray>{"2"});
        MessageOrder::Release release;
        // An unreliable completion after its pass-over counts as lost and removes 1 from passed_,
        // which is why the next copy counts nothing.
        order.completed(1, "1", false, release);
        QVERIFY(release.messages.isEmpty());
        QCOMPARE(release.lost, 1);
        // A second late copy is not counted twice.
        MessageOrder::Release again;
        order.completed(1, "1", false, again);
        QCOMPARE(again.lost, 0);
    }

    void aLateCopyOfAHandedOnMessageIsIgnored()
    {
        MessageOrder order(times);
        deliver(order, 1, reliable, start);
        // Message 1 was handed on, not passed over, so it is absent from passed_: the packet is
        // accepted and its completion does nothing.
        QCOMPARE(arrive(order, 1, reliable, start), Arrival::accepted); // re-acknowledged by the caller
        MessageOrder::Release release;
        order.completed(1, "1", true, release);
        QVERIFY(release.messages.isEmpty());
        QVERIFY(!release.brokenReliable);
    }

    void numbersOutsideTheWindowAreRefused_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<Arrival>("arrival");
        QTest::newRow("the next one") << 1u << Arrival::accepted;
        // With next_ 1, id 4096 lies at offset 4095, the last one inside the window, and 4097 lies
        // at offset 4096. 0x7FFFFFFF is 2147483646 ahead, not past half the cycle, so it is
        // refused too.
        QTest::newRow("last in the window") << quint32(MessageOrder::window) << Arrival::accepted;
        QTest::newRow("first past the window") << quint32(MessageOrder::window + 1) << Arrival::outsideWindow;
        QTest::newRow("far ahead") << 0x7FFFFFFFu << Arrival::outsideWindow;
        QTest::newRow("probe number 0") << 0u << Arrival::outsideWindow;
        QTest::newRow("answer number 0xFFFFFFFF") << 0xFFFFFFFFu << Arrival::outsideWindow;
        // 0xFFFFFFF0 is more than half the cycle ahead, so distance() makes it −15 behind. It is
        // not reliable, so it is accepted.
        QTest::newRow("behind") << 0xFFFFFFF0u << Arrival::accepted;
    }

    void numbersOutsideTheWindowAreRefused()
    {
        QFETCH(quint32, id);
        MessageOrder order(times);
        QTEST(arrive(order, id, paced, start), "arrival");
    }

    void orderHoldsAcrossTheWrap()
    {
        MessageOrder order(times, 0xFFFFFFFD);
        QList<QByteArray> handedOn;
        // Message 1 is two places after 0xFFFFFFFD, by way of 0xFFFFFFFE.
        handedOn += deliver(order, 1, reliable, start);
        handedOn += deliver(order, 0xFFFFFFFE, paced, start);
        QVERIFY(handedOn.isEmpty());
        handedOn += deliver(order, 0xFFFFFFFD, paced, start);
        QCOMPARE(handedOn, (QList<QByteArray>{"4294967293", "4294967294", "1"}));
        QCOMPARE(order.next(), 2u);
    }

    void unknownGapsAreProbed()
    {
        MessageOrder order(times);
        deliver(order, 4, paced, start);
        QCOMPARE(arrive(order, 2, paced, start + 10ms), Arrival::accepted); // kind now known
        QVERIFY(order.probesDue(start + 39ms).isEmpty());
        // Slots 1 to 3 were made at start; 2 turned unreliable, and 4 holds a message with a known
        // kind. At 60ms only 20ms have passed since the last probe.
        QCOMPARE(order.probesDue(start + 40ms), (QList<quint32>{1, 3}));
        QVERIFY(order.probesDue(start + 60ms).isEmpty());
        QCOMPARE(order.probesDue(start + 80ms), (QList<quint32>{1, 3}));
    }

    void probesAreCapped()
    {
        MessageOrder order(times);
        deliver(order, 100, paced, start);
        // Slots 1 to 99 are all due at 1s, but only the first 16 are returned.
        QCOMPARE(order.probesDue(start + 1s).size(), MessageOrder::maxProbes);
    }

    void tooMuchHeldGivesUpTheMissingOneAtOnce()
    {
        MessageOrder order(times);
        MessageOrder::Release release;
        arrive(order, 2, paced, start);
        // Exactly maxHeldBytes is not yet too much. The one byte of "3" tips it over, so 1 is
        // passed over and 2 and 3 both go out.
        order.completed(2, QByteArray(MessageOrder::maxHeldBytes, 'h'), false, release);
        QVERIFY(release.messages.isEmpty());
        arrive(order, 3, paced, start);
        order.completed(3, "3", false, release);
        QCOMPARE(release.messages.size(), 2);
        QCOMPARE(order.next(), 4u);
    }

    void tooMuchHeldBehindAnAcknowledgedMessageBreaksTheStream()
    {
        MessageOrder order(times);
        MessageOrder::Release release;
        arrive(order, 1, reliable, start);
        arrive(order, 2, paced, start);
        order.completed(2, QByteArray(MessageOrder::maxHeldBytes + 1, 'h'), false, release);
        // Slot 1 is reliable, so being too full reports it as brokenReliable (next_ is 1) and
        // hands on nothing.
        QCOMPARE(release.brokenReliable, std::optional<quint32>(1));
    }
};

// The moc include is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(MessageOrderTest)
#include "message_order_test.moc"
