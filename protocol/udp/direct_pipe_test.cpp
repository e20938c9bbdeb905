#include "protocol/udp/direct_pipe.h"

#include "base/big_endian.h"
#include "base/testing/temporary_stream_log.h"
#include "platform/codec/encoder_rate.h"
#include "protocol/udp/message_ids.h"
#include "protocol/udp/testing/pipe_pair.h"
#include "protocol/udp/udp_test_support.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <atomic>
#include <set>
#include <thread>

using namespace ryn;
using namespace std::chrono_literals;
using ryn::test::Inbox;
using ryn::test::LossyRelay;
using ryn::test::PipePair;
using Direction = LossyRelay::Direction;

Q_DECLARE_METATYPE(LossyRelay::Impairment)

namespace {

constexpr int patienceMs = 20000; // the longest any test waits for the pipes to settle

// A message that tells its number and size from its bytes.
QByteArray numbered(int number, qsizetype size)
{
    QByteArray message = QByteArray::number(number).append(':');
    message.reserve(size);
    while (message.size() < size)
        message.append(char('a' + (message.size() * 7 + number) % 26));
    return message.left(std::max(size, qsizetype(0)));
}

LossyRelay::Impairment impairment(const std::function<void(LossyRelay::Impairment&)>& set)
{
    LossyRelay::Impairment result;
    set(result);
    return result;
}

// Sends as the loopback bridge does: never past the room for reliable bytes in flight.
void sendPaced(DirectPipe& pipe, const QList<QByteArray>& messages, bool needsAck)
{
    for (const QByteArray& message : messages) {
        QTRY_VERIFY_WITH_TIMEOUT(pipe.hasSendRoom(), patienceMs);
        pipe.send(message, needsAck);
    }
}

std::optional<DatagramPipe::Header> headerOf(QByteArrayView datagram)
{
    const auto decoded = DatagramPipe::Header::decode(datagram);
    return decoded ? std::optional(decoded->first) : std::nullopt;
}

bool isDataFragment(QByteArrayView datagram, int index)
{
    const auto header = headerOf(datagram);
    return header && header->total != 0 && !header->isFec && header->index == index;
}

// A relay filter that drops the first copy of every data fragment with the given index.
std::function<bool(QByteArrayView)> dropFirstCopyOf(int index)
{
    auto seen = std::make_shared<std::set<quint32>>();
    return [seen, index](QByteArrayView datagram) {
        return isDataFragment(datagram, index) && seen->insert(headerOf(datagram)->messageID).second;
    };
}

// Datagrams a raw peer socket receives within the wait, kept in arrival order.
QList<QByteArray> drain(UDPSocket& socket, double waitSeconds)
{
    QList<QByteArray> datagrams;
    while (auto datagram = socket.receive(waitSeconds))
        datagrams.append(datagram->bytes);
    return datagrams;
}

// Waits for the ping a new pipe sends at its first housekeeping, and everything before it.
void awaitFirstPing(UDPSocket& socket)
{
    for (auto datagram = socket.receive(patienceMs / 1000.0); datagram; datagram = socket.receive(patienceMs / 1000.0)) {
        const auto header = headerOf(datagram->bytes);
        if (header && header->total == 0 && header->messageID == MessageIDs::ping)
            return;
    }
    QFAIL("no ping");
}

QByteArray pingPacket(quint32 id, quint64 stamp, qsizetype size)
{
    QByteArray payload;
    BigEndianWriter(payload).u64(stamp);
    return DatagramPipe::controlPacket(id, payload.left(size));
}

// Whether the thread has left its own code and is being taken down by the kernel (PF_EXITING in
// the flags of its stat, the ninth field). A joined thread can still be listed for a moment: the
// kernel wakes the joiner before it has finished ending the thread.
bool isExiting(const QString& task)
{
    QFile stat(task + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The fields after the name, which is in parentheses and may hold blanks: state is the third.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr quint64 exiting = 0x4;
    return fields.size() > 6 && (fields[6].toULongLong() & exiting) != 0;
}

// Receive threads of pipes that are running, or that closed without anyone waiting for them.
int receiveThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == DirectPipe::receiveThreadName
            && !isExiting(tasks.filePath(task)))
            ++count;
    }
    return count;
}

// A pipe whose peer is a plain socket the test drives by hand.
struct RawPeer {
    SerialQueue queue{QStringLiteral("test.pipe")};
    std::shared_ptr<UDPSocket> peer = UDPSocket::create();
    std::shared_ptr<UDPSocket> socket = UDPSocket::create();
    std::shared_ptr<DirectPipe> pipe;
    sockaddr_storage pipeAddress{};
    Inbox inbox;

    RawPeer(const QByteArray& tienTo, DirectPipe::Times times)
    {
        pipeAddress = ryn::test::socketAddress("127.0.0.1", socket->port());
        pipe = DirectPipe::create(socket, ryn::test::socketAddress("127.0.0.1", peer->port()), queue, tienTo, times);
        inbox.attach(*pipe);
    }
    ~RawPeer() { pipe->close(QStringLiteral("?")); }

    void send(const QByteArray& packet) { peer->send(packet, pipeAddress); }
};

} // namespace

class DirectPipeTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;

    static QString log() { return test::TemporaryStreamLog::contents(); }

private slots:
    void initTestCase() { QVERIFY(log_.start()); }

    void reliableMessagesArriveOnceAndInOrder_data()
    {
        QTest::addColumn<LossyRelay::Impairment>("impairment");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("clean") << LossyRelay::Impairment() << 1u;
        QTest::newRow("5 % drop") << impairment([](auto& i) { i.drop = 0.05; }) << 2u;
        QTest::newRow("duplicates and reordering") << impairment([](auto& i) {
            i.duplicate = 0.1;
            i.reorder = 0.1;
        }) << 3u;
        QTest::newRow("delay and jitter") << impairment([](auto& i) {
            i.delay = 2ms;
            i.jitter = 6ms;
        }) << 4u;
        QTest::newRow("all of it") << impairment([](auto& i) {
            i.drop = 0.05;
            i.duplicate = 0.05;
            i.reorder = 0.05;
            i.delay = 1ms;
            i.jitter = 3ms;
        }) << 5u;
    }

    void reliableMessagesArriveOnceAndInOrder()
    {
        QFETCH(LossyRelay::Impairment, impairment);
        QFETCH(quint32, seed);
        Inbox inboxA, inboxB;
        PipePair pair(seed, ryn::test::quickPacing());
        QVERIFY(pair.isValid());
        pair.paceQuickly();
        pair.relay().setImpairment(Direction::aToB, impairment);
        pair.relay().setImpairment(Direction::bToA, impairment);
        inboxA.attach(*pair.a());
        inboxB.attach(*pair.b());
        const qsizetype sizes[] = {0, 1, 100, 1199, 1200, 1201, 4000, 30000};
        QList<QByteArray> toB, toA;
        for (int i = 0; i < 160; ++i)
            toB.append(numbered(i, sizes[i % 8]));
        for (int i = 0; i < 60; ++i)
            toA.append(numbered(i, 100 + i));
        sendPaced(*pair.b(), toA, true);
        sendPaced(*pair.a(), toB, true);
        QTRY_COMPARE_WITH_TIMEOUT(inboxB.count(), toB.size(), patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(inboxA.count(), toA.size(), patienceMs);
        QCOMPARE(inboxB.messages(), toB);
        QCOMPARE(inboxA.messages(), toA);
        QTRY_COMPARE_WITH_TIMEOUT(pair.a()->readHealth().unacked, 0, patienceMs);
        QCOMPARE(inboxA.closes() + inboxB.closes(), 0);
    }

    // At the default pacing rate a large reliable message takes longer to send than the
    // reassembler's limit; it still arrives, and so does the message held behind it.
    void largeReliableMessageArrivesAtTheDefaultRate()
    {
        Inbox inboxA, inboxB;
        PipePair pair(13);
        QVERIFY(pair.isValid());
        inboxA.attach(*pair.a());
        inboxB.attach(*pair.b());
        const QList<QByteArray> messages = {numbered(1, 1'200'000), numbered(2, 100)};
        for (const QByteArray& message : messages)
            pair.a()->send(message, true);
        QTRY_COMPARE_WITH_TIMEOUT(inboxB.count(), messages.size(), patienceMs);
        QCOMPARE(inboxB.messages(), messages);
        QTRY_COMPARE_WITH_TIMEOUT(pair.a()->readHealth().unacked, 0, patienceMs);
        QCOMPARE(inboxA.closes() + inboxB.closes(), 0);
    }

    // A large reliable message that loses a fragment gets that fragment again, not the whole
    // message: the receiver's NACK is answered from the packets awaiting their ack.
    void reliableMessageIsRepairedFragmentByFragment()
    {
        Inbox inboxB;
        DirectPipe::Times times;
        times.resendAfter = 30s; // no whole copy goes again within the test
        PipePair pair(6, times);
        QVERIFY(pair.isValid());
        std::atomic<int> fragmentsSent = 0;
        pair.relay().setTap([&](Direction direction, QByteArrayView datagram) {
            const auto header = headerOf(datagram);
            if (direction == Direction::aToB && header && header->total != 0)
                ++fragmentsSent;
        });
        pair.relay().setImpairment(Direction::aToB, impairment([](auto& i) { i.dropIf = dropFirstCopyOf(5); }));
        inboxB.attach(*pair.b());
        const QByteArray piece = numbered(1, 262'144);
        pair.a()->send(piece, true);
        QTRY_COMPARE_WITH_TIMEOUT(inboxB.count(), 1, patienceMs);
        QCOMPARE(inboxB.messages().first(), piece);
        // 219 fragments and the one asked for again (more when the loopback itself dropped some
        // of the burst), never a second whole copy.
        QVERIFY2(fragmentsSent >= 219 + 1 && fragmentsSent < 2 * 219, qPrintable(QString::number(fragmentsSent)));
        QTRY_COMPARE_WITH_TIMEOUT(pair.a()->readHealth().unacked, 0, patienceMs);
    }

    void unreliableMessagesAreRepaired_data()
    {
        QTest::addColumn<bool>("parity");
        QTest::addColumn<bool>("everyCopy");
        QTest::addColumn<bool>("arrive");
        QTest::newRow("a lost fragment is asked for and sent again") << false << false << true;
        QTest::newRow("parity rebuilds a fragment that never arrives") << true << true << true;
        QTest::newRow("without parity such a message is lost") << false << true << false;
    }

    void unreliableMessagesAreRepaired()
    {
        QFETCH(bool, parity);
        QFETCH(bool, everyCopy);
        QFETCH(bool, arrive);
        Inbox inboxB;
        DirectPipe::Times times;
        times.hanGhep = 500ms;
        PipePair pair(7, times);
        QVERIFY(pair.isValid());
        // The number of the newest message whose last data fragment the relay has seen go by.
        std::atomic<quint32> wentBy = 0;
        pair.relay().setTap([&](Direction direction, QByteArrayView datagram) {
            const auto header = headerOf(datagram);
            if (direction == Direction::aToB && header && !header->isFec && header->index == header->total - 1)
                wentBy = std::max(wentBy.load(), header->messageID);
        });
        pair.relay().setImpairment(Direction::aToB, impairment([everyCopy](auto& i) {
            i.dropIf = everyCopy ? [](QByteArrayView datagram) { return isDataFragment(datagram, 3); } : dropFirstCopyOf(3);
        }));
        inboxB.attach(*pair.b());
        pair.a()->setDungChanLe(parity);
        QList<QByteArray> frames;
        for (int i = 0; i < 6; ++i)
            frames.append(numbered(i, 12'000));
        // One message at a time, so that the pacing queue never drops one.
        for (quint32 id = 1; id <= quint32(frames.size()); ++id) {
            pair.a()->send(frames[id - 1], false);
            QTRY_VERIFY_WITH_TIMEOUT(wentBy.load() >= id, patienceMs);
        }
        if (arrive) {
            QTRY_COMPARE_WITH_TIMEOUT(inboxB.messages(), frames, patienceMs);
            return;
        }
        // The lost messages are passed over, so a later message still gets through; once the
        // reassembler gives them up, the owner hears how many were lost.
        pair.a()->send(numbered(99, 10), true);
        QTRY_COMPARE_WITH_TIMEOUT(inboxB.messages(), QList<QByteArray>{numbered(99, 10)}, patienceMs);
        QTest::qWait(600);
        pair.a()->send(numbered(100, 10), true);
        QTRY_COMPARE_WITH_TIMEOUT(inboxB.lost(), int(frames.size()), patienceMs);
    }

    // Five messages queued at once: the queue keeps the last three; the first, of which only a
    // little went out, cannot be repaired, and the second never went out at all.
    void fullPacingQueueDropsTheOldest()
    {
        Inbox inboxB;
        PipePair pair(8);
        QVERIFY(pair.isValid());
        inboxB.attach(*pair.b());
        QList<QByteArray> frames;
        for (int i = 1; i <= 5; ++i)
            frames.append(numbered(i, 5000));
        // Without refill while they are queued, however long the sends take.
        pair.queueA().sync([&] {
            pair.a()->setTocDoMucTieu(0);
            for (const QByteArray& frame : frames)
                pair.a()->send(frame, false);
            pair.a()->setTocDoMucTieu(int(EncoderRate::defaultBitsPerSecond));
        });
        QTRY_COMPARE_WITH_TIMEOUT(inboxB.messages(), frames.mid(2), patienceMs);
    }

    void roundTripAndHealth()
    {
        PipePair pair(9);
        QVERIFY(pair.isValid());
        const auto delayed = impairment([](auto& i) { i.delay = 15ms; });
        pair.relay().setImpairment(Direction::aToB, delayed);
        pair.relay().setImpairment(Direction::bToA, delayed);
        QTRY_VERIFY_WITH_TIMEOUT(pair.a()->readHealth().rttMs.has_value(), patienceMs);
        const auto measured = pair.a()->readHealth();
        QVERIFY(*measured.rttMs >= 30.0);
        QVERIFY(*measured.baseRttMs <= *measured.rttMs);

        // The first two copies of a reliable message are lost: two retransmits, then the ack.
        auto dropped = std::make_shared<int>(0);
        pair.relay().setImpairment(Direction::aToB, impairment([dropped](auto& i) {
            i.delay = 15ms;
            i.dropIf = [dropped](QByteArrayView datagram) {
                const auto header = headerOf(datagram);
                return header && header->needsAck && (*dropped)++ < 2;
            };
        }));
        pair.a()->send("hello", true);
        QCOMPARE(pair.a()->readHealth().unacked, 1);
        int retransmits = 0;
        const auto acknowledged = [&] {
            const auto health = pair.a()->readHealth();
            retransmits += health.retransmits;
            return health.unacked == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(acknowledged(), patienceMs);
        QCOMPARE(retransmits, 2);
        QCOMPARE(pair.a()->readHealth().retransmits, 0);
    }

    void silentPeerClosesThePipe()
    {
        DirectPipe::Times times;
        times.silenceLimit = 300ms;
        RawPeer raw({}, times);
        QTRY_COMPARE_WITH_TIMEOUT(raw.inbox.closes(), 1, patienceMs);
        QVERIFY(raw.pipe->isClosed());
        QVERIFY(log().contains(QStringLiteral("ống thẳng: bên kia im 0.3 giây → bỏ ống")));
        // The line above says why: no closing line with no reason follows it.
        QVERIFY(!log().contains(QStringLiteral("đóng — ?")));
        drain(*raw.peer, 0.05);
        raw.pipe->send("late", true);
        QVERIFY(drain(*raw.peer, 0.2).isEmpty());
    }

    void reliableMessageThatNeverGetsThroughClosesThePipe()
    {
        Inbox inboxA;
        DirectPipe::Times times;
        times.resendAfter = 20ms;
        PipePair pair(10, times);
        QVERIFY(pair.isValid());
        inboxA.attach(*pair.a());
        pair.relay().setImpairment(Direction::aToB, impairment([](auto& i) { i.drop = 1.0; }));
        pair.a()->send("never", true);
        QTRY_COMPARE_WITH_TIMEOUT(inboxA.closes(), 1, patienceMs);
        QVERIFY(pair.a()->isClosed());
        QVERIFY(log().contains(QStringLiteral("ống thẳng: 1 khung gửi lại 6 lần vẫn không tới")));
    }

    // A gap is asked about with a NACK for its first fragment; when it is passed over and then
    // turns out to be a message that needed an ack, the stream would have a hole: the pipe closes.
    void acknowledgedMessageArrivingAfterItsGapWasPassedClosesThePipe()
    {
        DirectPipe::Times times;
        times.hanGhep = 500ms; // a gap behind unpaced messages waits this long
        RawPeer raw({}, times);
        for (const QByteArray& packet : DatagramPipe::fragment("second", 2, true))
            raw.send(packet);
        QTRY_COMPARE_WITH_TIMEOUT(raw.inbox.messages(), QList<QByteArray>{"second"}, patienceMs);
        const auto sent = drain(*raw.peer, 0.05);
        QVERIFY(sent.contains(DatagramPipe::nackPacket(1, {0})));
        QVERIFY(sent.contains(DatagramPipe::controlPacket(2, {})));
        for (const QByteArray& packet : DatagramPipe::fragment("first", 1, true))
            raw.send(packet);
        QTRY_COMPARE_WITH_TIMEOUT(raw.inbox.closes(), 1, patienceMs);
        QVERIFY(log().contains(QStringLiteral("ống thẳng: khung cần báo nhận 1 tới sau khi đã bị bỏ qua → bỏ ống")));
        QCOMPARE(raw.inbox.messages(), QList<QByteArray>{"second"});
    }

    void sendingClassesAndNackService()
    {
        DirectPipe::Times times;
        times.pingEvery = 1h;
        times.resendAfter = 1h;
        RawPeer raw({}, times);
        awaitFirstPing(*raw.peer);
        raw.pipe->send(numbered(1, 1000), false);
        raw.pipe->send(numbered(2, 3000), true);
        QList<QByteArray> sent;
        QTRY_VERIFY_WITH_TIMEOUT((sent += drain(*raw.peer, 0.01), sent.size() >= 4), patienceMs);
        QCOMPARE(sent.first(), DatagramPipe::fragment(numbered(1, 1000), 1, false).first());
        QCOMPARE(sent.mid(1), DatagramPipe::fragment(numbered(2, 3000), 2, true));
        // An unreliable single packet is never kept for repair; a reliable message is, while it
        // waits for its ack.
        raw.send(DatagramPipe::nackPacket(1, {0}));
        raw.send(DatagramPipe::nackPacket(2, {2, 7, 1}));
        sent.clear();
        QTRY_VERIFY_WITH_TIMEOUT((sent += drain(*raw.peer, 0.01), sent.size() >= 2), patienceMs);
        const auto packets = DatagramPipe::fragment(numbered(2, 3000), 2, true);
        QCOMPARE(sent.first(2), (QList<QByteArray>{packets[2], packets[1]}));
        raw.send(DatagramPipe::controlPacket(2, {}));
        QTRY_COMPARE_WITH_TIMEOUT(raw.pipe->readHealth().unacked, 0, patienceMs);
        raw.send(DatagramPipe::nackPacket(2, {0}));
        raw.send(pingPacket(0, 42, 8));
        sent.clear();
        QTRY_VERIFY_WITH_TIMEOUT((sent += drain(*raw.peer, 0.01), !sent.isEmpty()), patienceMs);
        QCOMPARE(sent, QList<QByteArray>{pingPacket(MessageIDs::pong, 42, 8)});
    }

    // Every missing fragment of a large message is asked for, in NACKs that each fit a datagram.
    void longNacksAreSplit()
    {
        DirectPipe::Times times;
        times.pingEvery = 1h;
        RawPeer raw({}, times);
        const auto packets = DatagramPipe::fragment(numbered(1, 1000 * DatagramPipe::fragmentPayload), 1, true);
        raw.send(packets.first());
        raw.send(packets.last());
        QSet<quint16> asked;
        qsizetype longest = 0;
        const auto collect = [&] {
            for (const QByteArray& datagram : drain(*raw.peer, 0.01)) {
                longest = std::max(longest, datagram.size());
                const auto decoded = DatagramPipe::Header::decode(datagram);
                if (decoded && decoded->first.isNack && decoded->first.messageID == 1) {
                    for (const quint16 index : DatagramPipe::nackIndices(decoded->second))
                        asked.insert(index);
                }
            }
            return asked.size() == packets.size() - 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(collect(), patienceMs);
        QVERIFY(!asked.contains(0) && !asked.contains(quint16(packets.size() - 1)));
        QVERIFY(longest <= DatagramPipe::headerSize + DatagramPipe::fragmentPayload);
    }

    // A message too large to cut into packets is refused before it takes a number, so the peer
    // never waits for a number that cannot come.
    void tooLargeMessageTakesNoNumber()
    {
        DirectPipe::Times times;
        times.pingEvery = 1h;
        RawPeer raw({}, times);
        awaitFirstPing(*raw.peer);
        raw.pipe->send(QByteArray(DatagramPipe::maxTotal * DatagramPipe::fragmentPayload + 1, 'x'), true);
        raw.pipe->send("next", true);
        QList<QByteArray> sent;
        QTRY_VERIFY_WITH_TIMEOUT((sent += drain(*raw.peer, 0.01), !sent.isEmpty()), patienceMs);
        QCOMPARE(sent, DatagramPipe::fragment("next", 1, true));
        QCOMPARE(raw.pipe->readHealth().unacked, 1);
    }

    // A socket closed under a running pipe ends the receive thread, which would otherwise go
    // round without waiting, a whole core busy, until the silence check closed the pipe.
    void socketClosedUnderThePipeEndsItsReceiveThread()
    {
        const int before = receiveThreads();
        DirectPipe::Times times;
        times.silenceLimit = 1h;
        RawPeer raw({}, times);
        QTRY_COMPARE_WITH_TIMEOUT(receiveThreads(), before + 1, patienceMs);
        raw.socket->close();
        QTRY_COMPARE_WITH_TIMEOUT(receiveThreads(), before, 5000);
        QVERIFY(!raw.pipe->isClosed());
    }

    // After the receive thread closed the pipe itself (a late acknowledged message), the owner's
    // close still waits for that thread, so that nothing is posted to a queue the owner may
    // destroy next.
    void closeWaitsForTheReceiveThreadThatClosedThePipe()
    {
        DirectPipe::Times times;
        times.hanGhep = 50ms;
        for (int round = 0; round < 20; ++round) {
            RawPeer raw({}, times);
            for (const QByteArray& packet : DatagramPipe::fragment("second", 2, true))
                raw.send(packet);
            QTRY_COMPARE_WITH_TIMEOUT(raw.inbox.count(), 1, patienceMs);
            for (const QByteArray& packet : DatagramPipe::fragment("first", 1, true))
                raw.send(packet);
            // Closed at once, while the receive thread may still be on its way out.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
            while (!raw.pipe->isClosed() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            raw.pipe->close(QStringLiteral("?"));
            // The owner's queue may hold the pipe for a moment; its receive thread must be gone.
            QCOMPARE(receiveThreads(), 0);
        }
    }

    void otherSendersAreIgnored()
    {
        RawPeer raw({}, DirectPipe::Times());
        auto stranger = UDPSocket::create();
        const auto heard = raw.pipe->lastHeard();
        for (const QByteArray& packet : DatagramPipe::fragment("from a stranger", 1, true))
            stranger->send(packet, raw.pipeAddress);
        QVERIFY(!stranger->receive(0.2));
        QCOMPARE(raw.pipe->lastHeard(), heard);
        QCOMPARE(raw.inbox.count(), 0);
        for (const QByteArray& packet : DatagramPipe::fragment("from the peer", 1, true))
            raw.send(packet);
        QTRY_COMPARE_WITH_TIMEOUT(raw.inbox.messages(), QList<QByteArray>{"from the peer"}, patienceMs);
        QVERIFY(raw.pipe->lastHeard() > heard);
    }

    // Garbage from the peer's own address: short or undecodable packets, wrong prefixes, absurd
    // numbers and totals, stray NACKs, acks, short pings and pongs from the future. None of it may
    // crash the pipe, be delivered, or stop real messages.
    void garbageFromThePeerChangesNothing()
    {
        const QByteArray tienTo = "KV";
        // Forged numbers ahead make the numbers before them gaps, which wait this long at most.
        DirectPipe::Times times;
        times.hanGhep = 30s;
        RawPeer raw(tienTo, times);
        const auto sendGenuine = [&](quint32 id) {
            raw.send(tienTo + DatagramPipe::fragment(numbered(int(id), 10), id, true).first());
        };
        sendGenuine(1);
        sendGenuine(2);
        QTRY_COMPARE_WITH_TIMEOUT(raw.inbox.count(), 2, patienceMs);
        QList<QByteArray> garbage = {
            "K",
            "KV",
            "XY" + DatagramPipe::fragment("wrong prefix", 3, true).first(),
            DatagramPipe::fragment("no prefix", 3, true).first(),
            tienTo + "12345678",
            tienTo + DatagramPipe::fragment("number 0", 0, true).first(),
            tienTo + DatagramPipe::fragment("number 0xFFFFFFFF", 0xFFFFFFFF, false).first(),
            tienTo + DatagramPipe::fragment("far ahead", 0x80000000, false).first(),
            tienTo + DatagramPipe::fragment("behind", 0xFFFFFF00, true).first(),
            tienTo + DatagramPipe::nackPacket(77, QList<quint16>(700, 0)),
            tienTo + DatagramPipe::nackPacket(0, {0, 1, 2}),
            tienTo + DatagramPipe::controlPacket(1234, {}),
            tienTo + pingPacket(MessageIDs::ping, 42, 7),
            tienTo + pingPacket(MessageIDs::pong, std::numeric_limits<quint64>::max(), 8),
        };
        // Fragments announcing the largest message there can be, at numbers the peer has not
        // reached yet but inside the window.
        for (quint32 id = 1000; id < 1200; ++id) {
            QByteArray packet = DatagramPipe::fragment("x", id, true).first();
            packet[7] = char(0xFF);
            packet[8] = char(0xFF);
            garbage.append(tienTo + packet);
        }
        QRandomGenerator random(11);
        for (int i = 0; i < 2000; ++i) {
            QByteArray bytes(random.bounded(1, 1400), Qt::Uninitialized);
            for (char& byte : bytes)
                byte = char(random.bounded(256));
            garbage.append(i % 2 ? tienTo + bytes : bytes);
        }
        // In runs small enough for the pipe's socket buffer, each confirmed by a ping's answer.
        for (qsizetype first = 0; first < garbage.size(); first += 100) {
            for (const QByteArray& datagram : garbage.mid(first, 100))
                raw.send(datagram);
            const QByteArray pong = tienTo + pingPacket(MessageIDs::pong, quint64(first), 8);
            QList<QByteArray> answers;
            QTRY_VERIFY_WITH_TIMEOUT((raw.send(tienTo + pingPacket(MessageIDs::ping, quint64(first), 8)),
                                      answers += drain(*raw.peer, 0.02), answers.contains(pong)),
                                     patienceMs);
            QVERIFY(!answers.contains(tienTo + DatagramPipe::controlPacket(MessageIDs::pong, {})));
        }
        sendGenuine(3);
        sendGenuine(4);
        QTRY_COMPARE_WITH_TIMEOUT(raw.inbox.count(), 4, patienceMs);
        QList<QByteArray> expected;
        for (int id = 1; id <= 4; ++id)
            expected.append(numbered(id, 10));
        QCOMPARE(raw.inbox.messages(), expected);
        QVERIFY(!raw.pipe->readHealth().rttMs);
        QVERIFY(!raw.pipe->isClosed());
    }

    void closeIsIdempotentAndStopsSending()
    {
        DirectPipe::Times times;
        times.pingEvery = 1h;
        RawPeer raw({}, times);
        awaitFirstPing(*raw.peer);
        raw.pipe->close(QStringLiteral("lần một"));
        raw.pipe->close(QStringLiteral("lần hai"));
        QVERIFY(log().contains(QStringLiteral("ống thẳng: đóng — lần một")));
        QVERIFY(!log().contains(QStringLiteral("lần hai")));
        raw.pipe->send("after close", true);
        raw.pipe->send(numbered(1, 9000), false);
        QVERIFY(drain(*raw.peer, 0.2).isEmpty());
        QCOMPARE(raw.pipe->readHealth().unacked, 0);
    }

    void reliableBytesInFlightAreCapped()
    {
        PipePair pair(12);
        QVERIFY(pair.isValid());
        Inbox inboxB;
        inboxB.attach(*pair.b());
        std::atomic<int> rooms = 0;
        pair.a()->setOnSendRoom([&] { ++rooms; });
        pair.relay().setImpairment(Direction::aToB, impairment([](auto& i) { i.drop = 1.0; }));
        int sent = 0;
        while (pair.a()->hasSendRoom())
            pair.a()->send(numbered(sent++, 100'000), true);
        QCOMPARE(sent, 3);
        QCOMPARE(rooms.load(), 0);
        pair.relay().setImpairment(Direction::aToB, LossyRelay::Impairment());
        QTRY_COMPARE_WITH_TIMEOUT(rooms.load(), 1, patienceMs);
        QVERIFY(pair.a()->hasSendRoom());
        QTRY_COMPARE_WITH_TIMEOUT(inboxB.count(), 3, patienceMs);
    }
};

QTEST_GUILESS_MAIN(DirectPipeTest)
#include "direct_pipe_test.moc"
