#include "host/server/proof_queue.h"

#include "platform/net/testing/connection_pair.h"

#include <QTest>

#include <vector>

using namespace ryn;
using net::SessionConnection;

namespace {

// Proofs of the named peers, pushed in that order, each on a ready connection of its own; a
// proof's payload is its place in that order.
class Line {
public:
    bool push(const QStringList& peers)
    {
        for (const QString& peer : peers) {
            test::ConnectionPair pair = test::tcpPair();
            if (!pair.isValid())
                return false;
            pair.near->start();
            const SessionConnection::Ptr connection = pair.near;
            if (!QTest::qWaitFor([&connection] { return connection->state() == SessionConnection::State::ready; }, 5000))
                return false;
            queue.push({connection, QByteArray::number(qsizetype(pairs_.size())), peer, ProofQueue::Clock::now()});
            pairs_.push_back(std::move(pair));
        }
        return true;
    }
    SessionConnection& connection(int place) { return *pairs_[std::size_t(place)].near; }

    ProofQueue queue;

private:
    std::vector<test::ConnectionPair> pairs_;
};

// The place of the proof taken, -1 for none.
int placeOf(const std::optional<ProofQueue::Waiting>& taken)
{
    return taken ? taken->payload.toInt() : -1;
}

ProofQueue::MayCheck among(const QStringList& peers)
{
    return [peers](const QString& peer) { return peers.contains(peer); };
}

} // namespace

class ProofQueueTest : public QObject {
    Q_OBJECT

private slots:
    // The oldest proof of some peers, taken only when as many as asked of theirs wait.
    void takeOldestOf_data()
    {
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QStringList>("among");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("taken");
        QTest::newRow("count 0, none waiting") << QStringList{} << QStringList{"c"} << 0 << -1;
        QTest::newRow("count 0, none of theirs") << QStringList{"a", "b"} << QStringList{"c"} << 0 << -1;
        QTest::newRow("count 0, one of theirs") << QStringList{"a", "b"} << QStringList{"b"} << 0 << 1;
        QTest::newRow("fewer than the count") << QStringList{"a", "b"} << QStringList{"a", "b"} << 3 << -1;
        QTest::newRow("as many as the count") << QStringList{"b", "a", "a"} << QStringList{"a"} << 2 << 1;
    }
    void takeOldestOf()
    {
        QFETCH(QStringList, line);
        QFETCH(QStringList, among);
        QFETCH(int, count);
        QFETCH(int, taken);
        Line proofs;
        QVERIFY(proofs.push(line));
        QCOMPARE(placeOf(proofs.queue.takeOldestOf(count, ::among(among))), taken);
    }

    // The order in which proofs are checked: the peer that stands best, of peers alike the one
    // whose oldest proof came first, and of a peer's proofs the oldest; only peers that may be
    // checked now.
    void takeNext_data()
    {
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QStringList>("mayCheck");
        QTest::addColumn<QStringList>("standWorse"); // peers whose networks guessed
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("a peer's proofs, oldest first") << QStringList{"a", "a", "a"} << QStringList{"a"} << QStringList{}
                                                       << QList<int>{0, 1, 2};
        QTest::newRow("peers alike, the one waiting longest first")
            << QStringList{"b", "a", "b"} << QStringList{"a", "b"} << QStringList{} << QList<int>{0, 1, 2};
        QTest::newRow("a peer that stands better first")
            << QStringList{"a", "a", "b"} << QStringList{"a", "b"} << QStringList{"a"} << QList<int>{2, 0, 1};
        QTest::newRow("only peers that may be checked") << QStringList{"a", "b", "a"} << QStringList{"a"} << QStringList{}
                                                        << QList<int>{0, 2};
        QTest::newRow("none waiting") << QStringList{} << QStringList{"a"} << QStringList{} << QList<int>{};
    }
    void takeNext()
    {
        QFETCH(QStringList, line);
        QFETCH(QStringList, mayCheck);
        QFETCH(QStringList, standWorse);
        QFETCH(QList<int>, order);
        Line proofs;
        QVERIFY(proofs.push(line));
        const auto standing = [&standWorse](const QString& peer) { return standWorse.contains(peer) ? 1 : 0; };
        QList<int> taken;
        while (const auto proof = proofs.queue.takeNext(among(mayCheck), standing))
            taken << placeOf(proof);
        QCOMPARE(taken, order);
    }

    // The newest proof of a peer, taken only beyond the number it may keep waiting.
    void takeNewestBeyond_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("taken");
        QTest::newRow("beyond what it keeps") << "a" << 2 << 3;
        QTest::newRow("as many as it keeps") << "a" << 3 << -1;
        QTest::newRow("it keeps none") << "b" << 0 << 1;
        QTest::newRow("none of its proofs") << "c" << 0 << -1;
    }
    void takeNewestBeyond()
    {
        QFETCH(QString, peer);
        QFETCH(int, kept);
        QFETCH(int, taken);
        Line proofs;
        QVERIFY(proofs.push({"a", "b", "a", "a"}));
        QCOMPARE(placeOf(proofs.queue.takeNewestBeyond(peer, kept)), taken);
    }

    // A proof whose connection has ended is dropped unseen.
    void anEndedConnectionsProofIsDropped()
    {
        Line proofs;
        QVERIFY(proofs.push({"a", "a"}));
        proofs.connection(0).cancel();
        QTRY_COMPARE(proofs.connection(0).state(), SessionConnection::State::cancelled);
        QCOMPARE(proofs.queue.peers(), QStringList{"a"});
        QCOMPARE(placeOf(proofs.queue.takeNext(among({"a"}), [](const QString&) { return 0; })), 1);
        QVERIFY(!proofs.queue.takeNext(among({"a"}), [](const QString&) { return 0; }));
    }
};

QTEST_GUILESS_MAIN(ProofQueueTest)
#include "proof_queue_test.moc"
