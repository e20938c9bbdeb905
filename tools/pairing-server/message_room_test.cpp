// A pipe's side's room on its own: what a message holds of the relay's budget as it is read, what
// it leaves with, and how a side without room waits.
#include "tools/pairing-server/message_room.h"
#include "tools/pairing-server/testing/small_relay.h"

#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace ryn::pairing_server;
using Network = RelayBudget::Network;
using Outcome = RelayBudget::Outcome;

namespace {

using ryn::test::mebibyte;
constexpr qint64 pipeLimit = 8 * mebibyte;

const Network senderNetwork = "sender";

std::shared_ptr<RelayBudget> smallRelay()
{
    return std::make_shared<RelayBudget>(ryn::test::smallRelay());
}

char messageByte(qint64 at)
{
    return char('a' + at % 26);
}

// A read of `count` more bytes of the message into `buffer`; returns `count`.
qint64 readInto(MessageBuffer& buffer, qint64 count)
{
    const qint64 at = qint64(buffer.size());
    char* room = static_cast<char*>(buffer.prepare(std::size_t(count)).data());
    for (qint64 i = 0; i < count; ++i)
        room[i] = messageByte(at + i);
    buffer.commit(std::size_t(count));
    return count;
}

// A hold of `bytes` for `network`, taken in pieces of the largest take; it holds less when refused.
RelayHold holding(const std::shared_ptr<RelayBudget>& budget, const Network& network, qint64 bytes)
{
    RelayHold hold(budget, network);
    while (hold.bytes() < bytes
           && hold.take(std::min(bytes - hold.bytes(), budget->largestTake()), [] {}) == Outcome::taken) {
    }
    return hold;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class MessageRoomTest : public QObject {
    Q_OBJECT

private slots:
    // A message read in the pieces its room gives: from its first byte on, the budget holds what
    // came, never more than the largest message, and grows by a largest take at most; the message
    // leaves whole with what it holds (at most twice its size), and the room holds nothing after.
    void aMessageIsReadInTheRoomItHolds_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("frameKnown"); // false: every read is as at a frame's start
        QTest::addColumn<qint64>("readAtMost");
        QTest::newRow("a handshake") << qint64(200) << qint64(64 * 1024) << true << pipeLimit;
        QTest::newRow("a message at the limit before a pipe")
            << qint64(64 * 1024) << qint64(64 * 1024) << true << pipeLimit;
        QTest::newRow("a picture") << qint64(70000) << pipeLimit << true << pipeLimit;
        QTest::newRow("3 MiB in one frame") << 3 * mebibyte << pipeLimit << true << pipeLimit;
        QTest::newRow("3 MiB at its limit") << 3 * mebibyte + 17 << 3 * mebibyte + 17 << true << pipeLimit;
        QTest::newRow("3 MiB in small frames") << 3 * mebibyte << pipeLimit << false << pipeLimit;
        QTest::newRow("3 MiB trickling in") << 3 * mebibyte << pipeLimit << true << qint64(16 * 1024);
    }

    void aMessageIsReadInTheRoomItHolds()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(bool, frameKnown);
        QFETCH(qint64, readAtMost);
        const auto budget = smallRelay();
        MessageRoom room(RelayHold(budget, senderNetwork));
        MessageBuffer buffer;
        for (qint64 rest = size; rest > 0;) {
            const qint64 before = budget->held();
            const qint64 frameRest = frameKnown && rest < size ? rest : 1;
            const MessageRoom::Room next = room.next(buffer, frameRest, limit, [] {});
            QCOMPARE(next.outcome, Outcome::taken);
            QVERIFY2(next.bytes > 0, qPrintable(QStringLiteral("no room with %1 read").arg(size - rest)));
            QVERIFY2(budget->held() - before <= budget->largestTake(),
                     qPrintable(QStringLiteral("%1 taken at once").arg(budget->held() - before)));
            rest -= readInto(buffer, std::min({qint64(next.bytes), rest, readAtMost}));
            QVERIFY2(budget->held() >= size - rest && budget->held() <= limit,
                     qPrintable(QStringLiteral("%1 held for %2 read").arg(budget->held()).arg(size - rest)));
        }

        QByteArray message = buffer.take();
        const RelayHoldPtr hold = room.handOver(message);
        QByteArray sent(size, Qt::Uninitialized);
        for (qint64 at = 0; at < size; ++at)
            sent[at] = messageByte(at);
        QCOMPARE(message, sent);
        QVERIFY2(hold->bytes() >= size && hold->bytes() <= 2 * size,
                 qPrintable(QStringLiteral("%1 held by a message of %2").arg(hold->bytes()).arg(size)));
        QCOMPARE(budget->held(), hold->bytes());
    }

    // A side whose bound is full mid-message takes nothing and reads nothing; it is told once when
    // room is back, and reads on then.
    void withoutRoomASideWaitsHoldingWhatCame_data()
    {
        QTest::addColumn<bool>("sameSender"); // the bound that is full: the sender's share, or else the total
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("the sender's share") << true << Outcome::shareFull;
        QTest::newRow("the whole total") << false << Outcome::full;
    }

    void withoutRoomASideWaitsHoldingWhatCame()
    {
        QFETCH(bool, sameSender);
        QFETCH(Outcome, outcome);
        // Twice the small relay for the share, which its sides then reach before it is pressed.
        const auto budget = std::make_shared<RelayBudget>(
            RelayBudget::Limits{(sameSender ? 2 : 1) * ryn::test::smallRelay().total, ryn::test::smallRelay().perNetwork});
        MessageRoom room(RelayHold(budget, senderNetwork));
        MessageBuffer buffer;
        const qint64 size = 3 * mebibyte;
        const qint64 first = readInto(buffer, qint64(room.next(buffer, 1, pipeLimit, [] {}).bytes));
        std::vector<RelayHold> others;
        if (sameSender) {
            others.push_back(holding(budget, senderNetwork, 8 * mebibyte - first));
        } else {
            // Seven heavy networks at their part, an eighth up to the reserve, two light ones in it.
            for (const char* address : {"a", "b", "c", "d", "e", "f", "g"})
                others.push_back(holding(budget, address, 2 * mebibyte));
            others.push_back(holding(budget, "h", mebibyte - first));
            others.push_back(holding(budget, "light 1", mebibyte / 2));
            others.push_back(holding(budget, "light 2", mebibyte / 2));
        }
        QVERIFY2(budget->held() == (sameSender ? 8 : 16) * mebibyte,
                 qPrintable(QStringLiteral("the others hold %1").arg(budget->held())));

        int woken = 0;
        const auto retry = [&woken] { ++woken; };
        const MessageRoom::Room refused = room.next(buffer, size - first, pipeLimit, retry);
        QCOMPARE(refused.bytes, std::size_t(0));
        QCOMPARE(refused.outcome, outcome);
        QCOMPARE(qint64(buffer.size()), first);
        QCOMPARE(budget->held(), (sameSender ? 8 : 16) * mebibyte);

        others.clear();
        QCOMPARE(woken, 1);
        const MessageRoom::Room next = room.next(buffer, size - first, pipeLimit, retry);
        QCOMPARE(next.outcome, Outcome::taken);
        QVERIFY(next.bytes > 0);
    }

    // A message dropped half read gives back all it held; the next begins from its first piece.
    void aDroppedMessageGivesAllBack()
    {
        const auto budget = smallRelay();
        MessageRoom room(RelayHold(budget, senderNetwork));
        MessageBuffer buffer;
        const qint64 size = 3 * mebibyte;
        readInto(buffer, qint64(room.next(buffer, 1, pipeLimit, [] {}).bytes));
        while (budget->held() < 2 * mebibyte) {
            const MessageRoom::Room next = room.next(buffer, size - qint64(buffer.size()), pipeLimit, [] {});
            QVERIFY2(next.bytes > 0, qPrintable(QStringLiteral("no room with %1 read").arg(buffer.size())));
            readInto(buffer, qint64(next.bytes));
        }

        room.drop();
        QCOMPARE(budget->held(), qint64(0));
        MessageBuffer fresh;
        const MessageRoom::Room first = room.next(fresh, 1, pipeLimit, [] {});
        QVERIFY(first.bytes > 0);
        QCOMPARE(budget->held(), qint64(first.bytes));
    }
};

QTEST_GUILESS_MAIN(MessageRoomTest)
#include "message_room_test.moc"
