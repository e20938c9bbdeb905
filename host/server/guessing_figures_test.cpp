// How many wrong proofs the host answers to passcode guessers in 60 s: one peer guessing as fast as
// it is let, and 50 peers at once. The server runs on a clock 20 times as fast as real time, with
// its delays shortened to match, so a minute passes in three seconds.
#include "host/server/testing/server_fixture.h"

#include <QElapsedTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QTest>

using namespace ryn;
using namespace std::chrono_literals;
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
    return timing;
}

// Relayed connections made many at a time: one WebSocket listener, clients opened without waiting,
// each client matched with the socket the listener accepted for it.
class RelayFactory {
public:
    using Ptr = net::SessionConnection::Ptr;

    explicit RelayFactory(StreamServer& server) : server_(server)
    {
        listener_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener_, &QWebSocketServer::newConnection, &listener_, [this] {
            while (listener_.hasPendingConnections())
                accepted_.append(listener_.nextPendingConnection());
        });
    }
    ~RelayFactory() { qDeleteAll(accepted_); }

    QWebSocket* open()
    {
        auto* client = new QWebSocket;
        client->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(listener_.serverPort())));
        return client;
    }

    // The viewer's end once both ends are there: the client goes to the server as a relayed
    // connection of that peer.
    std::unique_ptr<TestViewer> hand(QWebSocket* client, const QString& peer)
    {
        if (client->state() != QAbstractSocket::ConnectedState)
            return nullptr;
        for (qsizetype i = 0; i < accepted_.size(); ++i) {
            if (accepted_[i]->peerPort() != client->localPort())
                continue;
            QWebSocket* viewerEnd = accepted_.takeAt(i);
            server_.acceptRelayConnection(net::SessionConnection::adopt(client, server_.queue().thread()), peer);
            return std::make_unique<TestViewer>(net::SessionConnection::adopt(viewerEnd));
        }
        return nullptr;
    }

private:
    StreamServer& server_;
    QWebSocketServer listener_{QStringLiteral("relay"), QWebSocketServer::NonSecureMode};
    QList<QWebSocket*> accepted_;
};

// A guesser: one relayed connection after another, each answered with a wrong proof.
class Guesser {
public:
    Guesser(RelayFactory& relay, QString peer) : relay_(relay), peer_(std::move(peer)) {}
    ~Guesser() { delete opening_; }

    // Moves on by what has arrived; returns the wrong proofs answered so far.
    int step(qint64 now)
    {
        if (!viewer_) {
            if (!opening_ && now >= nextTry_)
                opening_ = relay_.open();
            if (opening_ && (viewer_ = relay_.hand(opening_, peer_))) {
                opening_ = nullptr;
                proved_ = false;
            }
            return answered_;
        }
        if (!proved_) {
            if (const auto challenge = viewer_->frames->first(StreamMessage::challenge)) {
                const auto hello = StreamSecurity::verifyHostHello(challenge->payload);
                viewer_->sendPlain(StreamMessage::authProof, viewer_->proofFor(*hello, QStringLiteral("000001"), ServerFixture::machineID));
                proved_ = true;
            }
        }
        if (viewer_->frames->closed()) {
            if (viewer_->frames->first(StreamMessage::authFailed))
                ++answered_;
            else if (!viewer_->frames->first(StreamMessage::challenge))
                nextTry_ = now + 1000 / speed; // locked out: try again a virtual second later
            viewer_.reset();
        }
        return answered_;
    }

private:
    RelayFactory& relay_;
    const QString peer_;
    QWebSocket* opening_ = nullptr;
    std::unique_ptr<TestViewer> viewer_;
    bool proved_ = false;
    int answered_ = 0;
    qint64 nextTry_ = 0;
};

// Wrong proofs answered to `peers` guessers in one virtual minute.
int answeredInAMinute(int peers)
{
    QElapsedTimer real;
    real.start();
    const QDateTime origin = QDateTime::currentDateTimeUtc();
    ServerFixture f(fastTiming(), nullptr, [origin, &real] { return origin.addMSecs(real.elapsed() * speed); });
    RelayFactory relay(f.server);
    std::vector<std::unique_ptr<Guesser>> guessers;
    for (int i = 0; i < peers; ++i)
        guessers.push_back(std::make_unique<Guesser>(relay, QStringLiteral("guesser-%1").arg(i)));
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
        QVERIFY(answered >= ProofBudget::burst);
        QVERIFY(answered <= ProofBudget::burst + 60 / 5 + 1);
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(GuessingFiguresTest)
#include "guessing_figures_test.moc"
