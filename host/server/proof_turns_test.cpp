#include "host/server/proof_turns.h"

#include "host/server/testing/server_fixture.h"
#include "platform/net/testing/connection_pair.h"
#include "protocol/store/secret_store.h"

#include <QTest>

#include <map>
#include <vector>

using namespace ryn;
using namespace std::chrono_literals;
using net::SessionConnection;
using Ptr = SessionConnection::Ptr;

namespace {

// Times short enough for a unit test, in the proportions that matter: a proof's bound of waiting
// shorter than the turns of the budget and of a known peer's lane.
StreamServerTiming quickTurns()
{
    StreamServerTiming timing;
    timing.proofWait = 300ms;
    timing.proofEvery = 3s;
    timing.knownProofEvery = 1500ms;
    timing.guessing.lockBase = 1s;
    return timing;
}

// The turns of one peer's proofs on the server queue, with a check that takes a proof named "r…"
// as right and any other as wrong, and records the order of the checks.
class Turns : public ProofTurns::Owner {
public:
    Turns() : turns_(*this, queue_, quickTurns(), handshakes_, guard_, known_, [this](const QByteArray& payload, const Ptr& connection) {
        handshakes_.take(connection.get());
        checked_ << QString::fromUtf8(payload);
        return payload.startsWith('r') ? ProofTurns::Outcome::right : ProofTurns::Outcome::wrong;
    })
    {
        credentials_.signingKey = crypto::Ed25519PrivateKey::generate();
    }

    void setUp(const QString& peer, bool known, bool locked, bool budgetSpent)
    {
        queue_.sync([&] {
            if (known)
                known_.proved(peer, now());
            for (int i = 0; locked && i < GuessingGuard::lockAfter; ++i)
                guard_.recordWrongCode(peer, now());
            for (int i = 0; budgetSpent && i < ProofBudget::hostBurst; ++i)
                turns_.budget().spend(ProofBudget::Clock::now());
        });
    }
    // A proof named `name` of the peer, on a ready connection of its own in its handshake.
    bool prove(const QString& name, const PeerKey& peer)
    {
        test::ConnectionPair pair = test::tcpPair();
        if (!pair.isValid())
            return false;
        pair.near->start();
        const Ptr connection = pair.near;
        if (!QTest::qWaitFor([&connection] { return connection->state() == SessionConnection::State::ready; }, 5000))
            return false;
        proofs_.emplace_back(name, std::move(pair));
        return queue_.sync([&] {
            names_[connection.get()] = peer.text;
            if (!handshakes_.open(connection.get(), peer, credentials_))
                return false;
            turns_.receive(name.toUtf8(), connection);
            return true;
        });
    }
    QStringList checked() const
    {
        return queue_.sync([this] { return checked_; });
    }
    // The proofs whose connections were closed without a check.
    QStringList closedUnchecked() const
    {
        const QStringList done = checked();
        QStringList closed;
        for (const auto& [name, pair] : proofs_)
            if (pair.near->state() == SessionConnection::State::cancelled && !done.contains(name))
                closed << name;
        return closed;
    }
    bool settled() const { return checked().size() + closedUnchecked().size() == qsizetype(proofs_.size()); }

    QString describePeer(const SessionConnection& connection) const override { return names_.at(&connection); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void abandonHandshake(const Ptr& connection) override
    {
        handshakes_.forget(connection.get());
        connection->cancel();
    }

private:
    HostCredentials credentials_;
    Handshakes handshakes_;
    GuessingGuard guard_{quickTurns().guessing};
    KnownViewers known_;
    ProofTurns turns_;
    QStringList checked_;
    std::map<const SessionConnection*, QString> names_;
    std::vector<std::pair<QString, test::ConnectionPair>> proofs_;
    // Last, so that it stops before anything its work reaches goes.
    SerialQueue queue_{QStringLiteral("proof-turns-test")};
};

} // namespace

class ProofTurnsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(environment_.start()); }
    void init() { SecretStore::write(QString(), KnownViewers::storeKey); }

    // One peer's proofs, sent one after another, and what becomes of each: checked in which
    // order, or closed unchecked. A known peer's lane checks its proofs in the order they came,
    // whatever its lock-out, and never closes one waiting in it; beyond its places the proof that
    // comes is closed. A peer not known keeps its newest proof alone, waits out a caller's
    // lock-out, is shut out as a locked-out address, and is held to the bound of waiting.
    void aPeersProofs_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("caller");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("budgetSpent");
        QTest::addColumn<QStringList>("proofs");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QStringList>("closed");
        QTest::newRow("known, locked out: the oldest first, the right one in its turn")
            << true << false << true << true << QStringList{"w1", "w2", "r"} << QStringList{"w1", "w2", "r"} << QStringList{};
        QTest::newRow("known caller, locked out: the oldest first")
            << true << true << true << true << QStringList{"w1", "r", "w2"} << QStringList{"w1", "r", "w2"} << QStringList{};
        QTest::newRow("known: beyond the lane's places the newcomer is closed")
            << true << false << true << true << QStringList{"w1", "w2", "w3", "r"} << QStringList{"w1", "w2", "w3"}
            << QStringList{"r"};
        QTest::newRow("known, the budget lasting: each checked as it comes")
            << true << false << false << false << QStringList{"w1", "w2", "r"} << QStringList{"w1", "w2", "r"} << QStringList{};
        QTest::newRow("an address locked out, not known: shut out")
            << false << false << true << false << QStringList{"r"} << QStringList{} << QStringList{"r"};
        QTest::newRow("a caller locked out, not known: its newest waits for the end")
            << false << true << true << false << QStringList{"w1", "r"} << QStringList{"r"} << QStringList{"w1"};
        QTest::newRow("a stranger past its bound of waiting")
            << false << false << false << true << QStringList{"r"} << QStringList{} << QStringList{"r"};
    }
    void aPeersProofs()
    {
        QFETCH(bool, known);
        QFETCH(bool, caller);
        QFETCH(bool, locked);
        QFETCH(bool, budgetSpent);
        QFETCH(QStringList, proofs);
        QFETCH(QStringList, checked);
        QFETCH(QStringList, closed);
        const PeerKey peer{caller ? QStringLiteral("caller-7") : QStringLiteral("10.0.0.7"), caller};
        Turns turns;
        turns.setUp(peer.text, known, locked, budgetSpent);
        for (const QString& proof : proofs)
            QVERIFY(turns.prove(proof, peer));
        QVERIFY(QTest::qWaitFor([&turns] { return turns.settled(); }, 10000));
        // Nothing more becomes of them.
        QTest::qWait(500);
        QCOMPARE(turns.checked(), checked);
        QCOMPARE(turns.closedUnchecked(), closed);
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(ProofTurnsTest)
#include "proof_turns_test.moc"
