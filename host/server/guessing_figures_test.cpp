// How many wrong proofs the host answers to passcode guessers in 60 s: one peer guessing as fast as
// it is let, and 50 peers at once. The server runs on a clock 20 times as fast as real time, with
// its delays shortened to match, so a minute passes in three seconds.
#include "host/server/testing/guessers.h"
#include "host/server/testing/server_fixture.h"

#include <QElapsedTimer>
#include <QTest>

using namespace ryn;
using namespace std::chrono_literals;
using test::Guesser;
using test::RelayFactory;
using test::ServerFixture;

namespace {

constexpr int speed = 20;
constexpr qint64 minute = 60000 / speed; // real milliseconds of a virtual minute

StreamServer::Timing fastTiming()
{
    StreamServer::Timing timing;
    timing.handshakeDeadline = 10000ms / speed;
    timing.kickedClose = 300ms / speed;
    timing.guessing.wrongAnswerDelay = 5000ms / speed;
    timing.proofEvery = 5000ms / speed;
    return timing;
}

// Wrong proofs answered to `peers` guessers in one virtual minute.
int answeredInAMinute(int peers)
{
    QElapsedTimer real;
    real.start();
    const QDateTime origin = QDateTime::currentDateTimeUtc();
    ServerFixture f(fastTiming(), nullptr, [origin, &real] { return origin.addMSecs(real.elapsed() * speed); });
    RelayFactory relay(f.server);
    std::vector<std::unique_ptr<Guesser>> guessers;
    // Locked out, a guesser tries again a virtual second later.
    for (int i = 0; i < peers; ++i)
        guessers.push_back(std::make_unique<Guesser>(relay.opener(QStringLiteral("guesser-%1").arg(i)), ServerFixture::machineID, 1,
                                                     1000 / speed));
    int answered = 0;
    while (real.elapsed() < minute) {
        answered = 0;
        for (const auto& guesser : guessers)
            answered += guesser->step(real.elapsed());
        QTest::qWait(1);
    }
    return answered;
}

} // namespace

class GuessingFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(environment_.start()); }

    // One peer: four wrong codes go through, the fifth is answered and locks it out for 60 s (its
    // next proof waits for the end of it).
    void onePeer()
    {
        const int answered = answeredInAMinute(1);
        qInfo("wrong proofs answered in 60 s to one peer: %d", answered);
        QCOMPARE(answered, 5);
    }

    // Fifty peers: the whole host answers the budget's burst of wrong proofs at once, then one per
    // 5 s.
    void fiftyPeers()
    {
        const int answered = answeredInAMinute(50);
        qInfo("wrong proofs answered in 60 s to 50 peers at once: %d", answered);
        // Without the budget each peer would have five answered: 250.
        QVERIFY(answered >= ProofBudget::hostBurst);
        QVERIFY(answered <= ProofBudget::hostBurst + 60 / 5 + 1);
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(GuessingFiguresTest)
#include "guessing_figures_test.moc"
