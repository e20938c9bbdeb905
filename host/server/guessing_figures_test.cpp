// How many wrong proofs the host answers to passcode guessers in 60 s: one peer guessing as fast as
// it is let, and 50 peers at once; and what a stranger gets against guessers that spread over
// networks. The server runs on a clock 20 times as fast as real time, with its delays shortened to
// match, so a minute passes in three seconds.
#include "host/server/testing/guessers.h"
#include "host/server/testing/server_fixture.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

using namespace ryn;
using namespace std::chrono_literals;
using test::Guesser;
using test::RelayFactory;
using test::ServerFixture;
using test::TestViewer;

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
    timing.proofWait = 30000ms / speed;
    return timing;
}

// A server on the fast clock.
struct FastServer {
    QElapsedTimer real;
    QDateTime origin = QDateTime::currentDateTimeUtc();
    ServerFixture f{fastTiming(), nullptr, [this] { return origin.addMSecs(real.elapsed() * speed); }};
    RelayFactory relay{f.server};

    FastServer() { real.start(); }
    // Virtual milliseconds since the start.
    qint64 now() const { return real.elapsed() * speed; }
};

// What strangers got, one calling after another, against a fresh /16 for every guess.
struct Chance {
    int tries = 0;
    int admitted = 0;
    qint64 slowestMs = 0; // virtual, from the proof to the admission
};

Chance strangersAgainst(double guessesASecond, int tries)
{
    FastServer server;
    int fresh = 0;
    const auto freshCaller = [&fresh] { return QStringLiteral("net%1.sub.addr").arg(fresh++); };
    Guesser guesser([&] { return server.relay.open(freshCaller()); }, ServerFixture::machineID, 64, 1000 / speed);
    guesser.pace(qint64(1000.0 / guessesASecond / speed), 0);
    const auto guessing = [&](const std::function<bool()>& until) {
        return QTest::qWaitFor([&] {
            guesser.step(server.real.elapsed());
            return until();
        }, 20000);
    };
    // A minute of guessing first: the budget is spent by then at any rate above its own.
    (void)guessing([&] { return server.now() > 60000; });
    Chance chance;
    for (; chance.tries < tries; ++chance.tries) {
        const auto pending = server.relay.open(freshCaller());
        std::unique_ptr<TestViewer> stranger;
        if (!guessing([&] { return (stranger = pending->take()) != nullptr; })
            || !guessing([&] { return stranger->frames->first(StreamMessage::challenge) || stranger->frames->closed(); })
            || !stranger->prove(server.f.passcode(), ServerFixture::machineID))
            continue;
        const qint64 proved = server.now();
        const auto& frames = *stranger->frames;
        if (guessing([&frames] { return frames.first(StreamMessage::hello) || frames.closed(); }) && frames.first(StreamMessage::hello)) {
            ++chance.admitted;
            chance.slowestMs = std::max(chance.slowestMs, server.now() - proved);
        }
    }
    return chance;
}

// Wrong proofs answered to `peers` guessers in one virtual minute.
int answeredInAMinute(int peers)
{
    FastServer server;
    std::vector<std::unique_ptr<Guesser>> guessers;
    // Locked out, a guesser tries again a virtual second later.
    for (int i = 0; i < peers; ++i)
        guessers.push_back(std::make_unique<Guesser>(server.relay.opener(QStringLiteral("guesser-%1").arg(i)),
                                                     ServerFixture::machineID, 1, 1000 / speed));
    int answered = 0;
    while (server.real.elapsed() < minute) {
        answered = 0;
        for (const auto& guesser : guessers)
            answered += guesser->step(server.real.elapsed());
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

    // Strangers against guessers that bring a fresh /16 with every guess, after a minute of it: at
    // one guess every 5 s each is admitted; faster, a stranger is checked, soon, about once in
    // five times the guesses a second, or closed unchecked, soon too. Each figure is printed
    // for the page that tells what a stranger gets.
    void aStrangersChanceAgainstFreshNetworks_data()
    {
        QTest::addColumn<double>("guessesASecond");
        QTest::addColumn<int>("tries");
        QTest::newRow("one every 5 s") << 0.2 << 10;
        QTest::newRow("one a second") << 1.0 << 40;
        QTest::newRow("two a second") << 2.0 << 40;
    }
    void aStrangersChanceAgainstFreshNetworks()
    {
        QFETCH(double, guessesASecond);
        QFETCH(int, tries);
        const Chance chance = strangersAgainst(guessesASecond, tries);
        qInfo("fresh /16 guesses %.1f a second: %d of %d strangers admitted, the slowest %lld ms after its proof",
              guessesASecond, chance.admitted, chance.tries, chance.slowestMs);
        if (guessesASecond * 5 <= 1)
            QCOMPARE(chance.admitted, chance.tries);
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(GuessingFiguresTest)
#include "guessing_figures_test.moc"
