#include "host/server/admission.h"

#include "host/server/known_viewers.h"
#include "host/server/testing/asked_pictures.h"
#include "host/server/testing/guessers.h"
#include "host/server/testing/server_fixture.h"
#include "platform/crypto/x25519.h"
#include "protocol/session/input_batch.h"
#include "protocol/store/l10n.h"
#include "protocol/store/secret_store.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace ryn;
using namespace std::chrono_literals;
using net::SessionConnection;
using test::ServerFixture;
using test::TemporaryStreamLog;
using test::TestViewer;
using Type = StreamMessage::Type;

namespace {

const QString wrongPasscode = QStringLiteral("000001");

// What becomes of a call made while a session runs on a direct pipe.
enum class CallOutcome {
    pipeKept,     // closed without a word: the pipe's own viewer calling another way
    replacesPipe, // admitted; the pipe's session is told it was replaced
    refusedBusy,  // told the host is busy; the pipe's session goes on
};

// The wall clock of a test: real time plus whatever the test skips over.
struct SkippingClock {
    std::atomic<qint64> skipped = 0;
    StreamServer::Clock clock()
    {
        return [this] { return QDateTime::currentDateTimeUtc().addMSecs(skipped); };
    }
    void skip(std::chrono::milliseconds time) { skipped += time.count(); }
};

// A service that records what the dispatcher hands it.
class RecordingService : public SessionService {
public:
    QList<Type> messageTypes() const override { return {StreamMessage::keyEvent, StreamMessage::mouseMove, StreamMessage::text}; }
    void handleMessage(Type type, const QByteArray& payload, const SessionConnection::Ptr&) override
    {
        QMutexLocker lock(&lock_);
        handled_.append({type, payload});
    }
    void sessionStarted(const SessionConnection::Ptr&) override { ++started; }
    void sessionEnded() override { ++ended; }

    QList<QPair<Type, QByteArray>> handled()
    {
        QMutexLocker lock(&lock_);
        return handled_;
    }

    std::atomic<int> started = 0;
    std::atomic<int> ended = 0;

private:
    QMutex lock_;
    QList<QPair<Type, QByteArray>> handled_;
};

// A server with a recording service and a clock the test may move on.
struct Fixture {
    SkippingClock time;
    std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
    std::unique_ptr<ServerFixture> f;
    QList<bool> sessionChanges;

    explicit Fixture(int viewerLimit = 1, StreamServer::Timing timing = {}, const StreamServer::Seam& seam = {})
    {
        // Each test starts with no viewer known from an earlier one.
        SecretStore::write(QString(), KnownViewers::storeKey);
        f = std::make_unique<ServerFixture>(timing, nullptr, time.clock(), seam);
        f->server.addService(service);
        f->server.setPairing({.tranNguoiXem = [viewerLimit] { return viewerLimit; }});
        f->server.setEvents({.onSessionChange = [this](bool active) { sessionChanges.append(active); }});
    }

    // A relayed viewer that proved the passcode, once its `hello` or its refusal has come.
    ServerFixture::Relayed admitted(const QString& peer)
    {
        auto relayed = f->relayed(peer);
        if (relayed.viewer && relayed.viewer->prove(f->passcode(), ServerFixture::machineID)) {
            const auto& frames = *relayed.viewer->frames;
            (void)QTest::qWaitFor([&frames] {
                return frames.first(StreamMessage::hello) || frames.first(StreamMessage::kicked) || frames.closed();
            }, 10000);
        }
        return relayed;
    }
    StreamServer& server() { return f->server; }
};

// A server whose guard has on record one wrong code of each of `count` other peers a while ago
// (relayed callers "network.N"), counted toward the guessing alarm and against their network.
StreamServer::Seam guessedBefore(int count, const QString& network = QStringLiteral("earlier"))
{
    StreamServer::Seam seam;
    for (int i = 0; i < count; ++i)
        seam.wrongCodesOnRecord << QStringLiteral("%1.%2").arg(network).arg(i);
    return seam;
}

bool budgetSpent(StreamServer& server) { return test::ServerProbe(server).budgetSpent(); }

bool proofWaits(StreamServer& server, const SessionConnection::Ptr& hostEnd)
{
    return test::ServerProbe(server).proofWaits(hostEnd);
}

bool anyProofWaits(StreamServer& server) { return test::ServerProbe(server).anyProofWaits(); }

// The greeting, or nothing once the host closed the connection without one.
std::optional<StreamSecurity::HostHello> greeted(TestViewer& viewer)
{
    const auto& frames = *viewer.frames;
    if (!QTest::qWaitFor([&frames] { return frames.first(StreamMessage::challenge) || frames.closed(); }, 10000))
        return std::nullopt;
    return viewer.frames->first(StreamMessage::challenge) ? viewer.greeting() : std::nullopt;
}

// Sends a proof under the passcode once greeted; false when the host closed the connection first.
bool proves(TestViewer& viewer, const QString& passcode)
{
    const auto hello = greeted(viewer);
    if (hello)
        viewer.sendPlain(StreamMessage::authProof, viewer.proofFor(*hello, passcode, ServerFixture::machineID));
    return hello.has_value();
}

bool admittedWithin(TestViewer& viewer, int ms)
{
    return QTest::qWaitFor([&viewer] { return viewer.frames->first(StreamMessage::hello).has_value(); }, ms);
}

// Spends the host's whole budget of wrong proofs as a burst of guessers would: relayed callers of
// a network of their own, one wrong proof each, answered one after another. The budget gains its
// proofs back while they come, so they come until it is spent, within one bound for them all.
bool spendTheBudget(Fixture& x)
{
    const QDeadlineTimer deadline(60000);
    for (int i = 0; i < 3 * ProofBudget::hostBurst && !budgetSpent(x.server()); ++i) {
        const auto guesser = x.f->relayed(QStringLiteral("spender.%1").arg(i));
        if (!guesser.viewer || !proves(*guesser.viewer, wrongPasscode)
            || !QTest::qWaitFor([&guesser] { return guesser.viewer->frames->first(StreamMessage::authFailed).has_value(); },
                                int(std::min<qint64>(deadline.remainingTime(), 10000))))
            return false;
    }
    return budgetSpent(x.server());
}

// Peers at addresses of a network namespace's loopback, where the server listens: one machine
// plays many peers of a local network, and peers may share an address. A link-local address names
// its interface ("fe80::2%lo"). The test's thread stays in the namespace while it lives.
class Lan {
public:
    Lan(ServerFixture& f, const QString& host, const QStringList& peers)
        : f_(f), host_(host), namespace_(QStringLiteral("admit"), withoutScopes(QStringList{host} + peers))
    {
    }

    // False when namespaces cannot be made here.
    bool open()
    {
        if (!namespace_.create() || !f_.listenIn(namespace_))
            return false;
        visit_ = std::make_unique<test::NamespaceVisit>(namespace_.name());
        return visit_->isInside();
    }

    std::unique_ptr<TestViewer> from(const QString& address)
    {
        return TestViewer::overTcp(f_.port(), QHostAddress(address), QHostAddress(host_));
    }
    test::ViewerOpener opener(const QString& address)
    {
        return [this, address] { return std::make_unique<test::DirectViewer>(from(address)); };
    }

private:
    // Each address once, as the namespace holds it.
    static QStringList withoutScopes(QStringList addresses)
    {
        for (QString& address : addresses)
            address = address.section(QLatin1Char('%'), 0, 0);
        addresses.removeDuplicates();
        return addresses;
    }

    ServerFixture& f_;
    const QString host_;
    test::LoopbackNamespace namespace_;
    std::unique_ptr<test::NamespaceVisit> visit_;
};

// The peers' addresses 10.77.9.first, and on for `count` of them.
QStringList lanAddresses(int first, int count)
{
    QStringList addresses;
    for (int i = first; i < first + count; ++i)
        addresses << QStringLiteral("10.77.9.%1").arg(i);
    return addresses;
}

// The two ways peers come in: over TCP from addresses of their own, or relayed under caller IDs.
void addWaysIn()
{
    QTest::addColumn<bool>("relayed");
    QTest::newRow("peers at addresses") << false;
    QTest::newRow("relayed callers") << true;
}

// A viewer's dial as the program makes it: greeted, it proves the passcode; closed after its proof
// without a word (no refusal, wrong code or kick) it calls again `againMs` later; closed before any
// greeting, refused at the host's door, the dial ends. Driven by `step` from the test's thread.
class Dial {
public:
    enum class End { none, admitted, refusedAtTheDoor, answered };

    Dial(test::ViewerOpener opener, QString passcode, qint64 againMs)
        : opener_(std::move(opener)), passcode_(std::move(passcode)), againMs_(againMs)
    {
    }

    // Moves on by what has arrived, at `now` milliseconds of the test's clock.
    End step(qint64 now)
    {
        if (end_ != End::none)
            return end_;
        if (!viewer_) {
            if (!pending_ && now >= nextCall_) {
                pending_ = opener_();
                ++calls_;
            }
            if (pending_ && (viewer_ = pending_->take()))
                pending_.reset();
            return end_;
        }
        const auto& frames = *viewer_->frames;
        if (!proved_ && frames.first(StreamMessage::challenge)) {
            const auto hello = StreamSecurity::verifyHostHello(frames.first(StreamMessage::challenge)->payload);
            viewer_->sendPlain(StreamMessage::authProof, viewer_->proofFor(*hello, passcode_, ServerFixture::machineID));
            proved_ = true;
        }
        if (frames.first(StreamMessage::hello))
            end_ = End::admitted;
        else if (frames.first(StreamMessage::authFailed) || frames.first(StreamMessage::kicked))
            end_ = End::answered;
        else if (frames.closed() && !proved_)
            end_ = End::refusedAtTheDoor;
        else if (frames.closed()) {
            viewer_.reset();
            proved_ = false;
            nextCall_ = now + againMs_;
        }
        return end_;
    }
    int calls() const { return calls_; }

private:
    const test::ViewerOpener opener_;
    const QString passcode_;
    const qint64 againMs_;
    std::unique_ptr<test::PendingViewer> pending_;
    std::unique_ptr<TestViewer> viewer_;
    bool proved_ = false;
    qint64 nextCall_ = 0;
    int calls_ = 0;
    End end_ = End::none;
};

bool answeredPing(TestViewer& viewer, const QByteArray& bytes, int timeoutMs = 3000)
{
    viewer.sendSealed(StreamMessage::ping, bytes);
    return QTest::qWaitFor([&] {
        for (const auto& frame : viewer.frames->frames())
            if (frame.type == StreamMessage::pong && frame.payload == bytes)
                return true;
        return false;
    }, timeoutMs);
}

} // namespace

Q_DECLARE_METATYPE(CallOutcome)

class AdmissionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(environment_.start()); }

    // The right passcode admits the viewer: the sealed `hello`, its messages obeyed; a ping is
    // answered with its own bytes.
    void rightPasscodeAdmits()
    {
        Fixture x;
        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        auto viewer = TestViewer::overTcp(x.f->port());
        QVERIFY(viewer->prove(x.f->passcode(), ServerFixture::machineID));
        QTRY_VERIFY(viewer->frames->first(StreamMessage::hello).has_value());
        QVERIFY(viewer->frames->first(StreamMessage::hello)->sealed);
        QVERIFY(TemporaryStreamLog::since(logStart).contains(QStringLiteral("bắt tay thành công với 127.0.0.1")));
        QVERIFY(answeredPing(*viewer, QByteArray("\x00\x01\x02 any bytes", 14)));
        viewer->sendSealed(StreamMessage::keyEvent, "key");
        QTRY_COMPARE(x.service->handled().size(), 1);
        QCOMPARE(x.service->started.load(), 1);
        QTRY_COMPARE(x.server().clientDescription(), QStringLiteral("127.0.0.1:%1").arg(x.f->onlyConnection()->peerPort()));
        QTRY_VERIFY(x.sessionChanges.endsWith(true));
        QCOMPARE(viewer->frames->faults(), 0);
    }

    // The guessing that starved the right passcode: while the alarm is up (wrong proofs answered
    // 5 s late), one peer sends 19 wrong proofs, four others one each, then the right viewer
    // proves: it is in within 6 s. The first peer's fifth wrong code locks it out: an address is
    // shut out, its later proofs and connections closed unchecked; a relayed caller's proofs wait
    // for the lock-out's end. Either way no sixth wrong code of it is checked.
    void theRightPasscodeIsNotStarved_data() { addWaysIn(); }
    void theRightPasscodeIsNotStarved()
    {
        QFETCH(bool, relayed);
        Fixture x(1, {}, guessedBefore(GuessingGuard::alarmAfter));
        const QStringList peers = lanAddresses(2, 6);
        Lan lan(*x.f, QStringLiteral("10.77.9.1"), peers);
        if (!relayed && !lan.open())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        std::vector<ServerFixture::Relayed> relays;
        std::vector<std::unique_ptr<TestViewer>> direct;
        const auto open = [&](const QString& peer) -> TestViewer& {
            if (relayed) {
                relays.push_back(x.f->relayed(peer));
                return *relays.back().viewer;
            }
            direct.push_back(lan.from(peer));
            return *direct.back();
        };
        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();

        for (int i = 0; i < 19; ++i)
            proves(open(peers[0]), wrongPasscode);
        for (int i = 1; i <= 4; ++i)
            QVERIFY(proves(open(peers[i]), wrongPasscode));
        QElapsedTimer clock;
        clock.start();
        TestViewer& right = open(peers[5]);
        QVERIFY(proves(right, x.f->passcode()));
        QVERIFY2(admittedWithin(right, 20000), "the right viewer was not let in");
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        QVERIFY(answeredPing(right, "in"));

        const QString log = TemporaryStreamLog::since(logStart);
        QVERIFY(log.contains(QStringLiteral("sai mã từ %1 (lần 5)").arg(peers[0])));
        QVERIFY(!log.contains(QStringLiteral("sai mã từ %1 (lần 6)").arg(peers[0])));
        for (int i = 1; i <= 4; ++i)
            QVERIFY(log.contains(QStringLiteral("sai mã từ %1 (lần 1)").arg(peers[i])));
    }

    // While guessers keep the budget spent, a stranger's right proof from a network that did not
    // guess is checked within 6 s of arriving: it does not queue behind the guessers' backlog, nor
    // behind the fresh addresses they bring in after it, and its place at the door is not taken by
    // their newer callers. The guessers: 40 addresses of one /24, two connections at a time each,
    // back as soon as they are answered; or one /16 that brings in a fresh address a second, each
    // in a /24 of its own, guessing on as fast as it is let.
    void aStrangerIsCheckedWithinSixSeconds_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<bool>("freshAddresses");
        for (const bool relayed : {false, true}) {
            const char* way = relayed ? "relayed callers" : "peers at addresses";
            QTest::addRow("%s, 40 addresses of one /24", way) << relayed << false;
            QTest::addRow("%s, a fresh address of one /16 a second", way) << relayed << true;
        }
    }
    void aStrangerIsCheckedWithinSixSeconds()
    {
        QFETCH(bool, relayed);
        QFETCH(bool, freshAddresses);
        Fixture x;
        // Each fresh address in a /24 of its own.
        QStringList addresses;
        for (int i = 0; i < 40; ++i)
            addresses << (freshAddresses ? QStringLiteral("10.66.%1.%2").arg(i * 37 % 256).arg(i + 2)
                                         : QStringLiteral("10.77.9.%1").arg(i + 2));
        const QString strangerAddress = QStringLiteral("10.88.0.99");
        Lan lan(*x.f, QStringLiteral("10.77.9.1"), addresses + QStringList{strangerAddress});
        if (!relayed && !lan.open())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        test::RelayFactory relay(x.server());
        const auto opener = [&](const QString& address) {
            return relayed ? relay.opener(QStringLiteral("caller-") + address) : lan.opener(address);
        };
        std::vector<std::unique_ptr<test::Guesser>> guessers;
        const auto addGuesser = [&] {
            guessers.push_back(std::make_unique<test::Guesser>(opener(addresses[qsizetype(guessers.size())]),
                                                               ServerFixture::machineID, freshAddresses ? 1 : 2));
        };
        if (!freshAddresses) {
            while (guessers.size() < std::size_t(addresses.size()))
                addGuesser();
        }
        QElapsedTimer clock;
        clock.start();
        const auto guessing = [&](const std::function<bool()>& until) {
            return QTest::qWaitFor([&] {
                while (freshAddresses && guessers.size() < std::size_t(addresses.size())
                       && qint64(guessers.size()) <= clock.elapsed() / 1000)
                    addGuesser();
                for (const auto& guesser : guessers)
                    guesser->step(clock.elapsed());
                return until();
            }, 20000);
        };
        // The budget is spent and a backlog of wrong proofs waits; fresh addresses have come for
        // a while, each newer than the last.
        const qint64 backlogMs = freshAddresses ? 8000 : 2000;
        QVERIFY(guessing([&] { return clock.elapsed() > backlogMs && budgetSpent(x.server()); }));

        const auto pending = opener(strangerAddress)();
        std::unique_ptr<TestViewer> stranger;
        QVERIFY(guessing([&] { return (stranger = pending->take()) != nullptr; }));
        QVERIFY(guessing([&] { return stranger->frames->first(StreamMessage::challenge) || stranger->frames->closed(); }));
        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        QVERIFY(proves(*stranger, x.f->passcode()));
        QElapsedTimer waited;
        waited.start();
        const QString checked = QStringLiteral("bắt tay thành công với ") + (relayed ? QStringLiteral("caller-") : QString())
                                + strangerAddress;
        QVERIFY(guessing([&] { return TemporaryStreamLog::since(logStart).contains(checked) || stranger->frames->closed(); }));
        const qint64 checkedAfter = waited.elapsed();
        qInfo("the stranger's proof was checked %lld ms after it was sent", checkedAfter);
        QVERIFY2(guessing([&] { return stranger->frames->first(StreamMessage::hello) || stranger->frames->closed(); })
                     && stranger->frames->first(StreamMessage::hello),
                 "the stranger was closed unchecked");
        QVERIFY2(checkedAfter < 6000, qPrintable(QStringLiteral("%1 ms").arg(checkedAfter)));
    }

    // Guessers that spread over networks, a fresh /16 for every guess, first fast enough to spend
    // the budget, then one every 5 s: a stranger from yet another network is admitted within 10 s
    // of its proof, try after try, wherever its call falls between their guesses. Of the proofs
    // no order can tell apart, two wait at most: a third closes the oldest unchecked.
    void aStrangerAmongGuessesFromFreshNetworks()
    {
        Fixture x;
        test::RelayFactory relay(x.server());
        int fresh = 0;
        // Named as the pairing server names callers: their /16, their /24, their address.
        const auto freshCaller = [&fresh] { return QStringLiteral("net%1.sub.addr").arg(fresh++); };
        test::Guesser guesser([&] { return relay.open(freshCaller()); }, ServerFixture::machineID, 16);
        QElapsedTimer clock;
        clock.start();
        guesser.pace(500, 0);
        const auto guessing = [&](const std::function<bool()>& until, int timeoutMs) {
            return QTest::qWaitFor([&] {
                guesser.step(clock.elapsed());
                return until();
            }, timeoutMs);
        };
        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        QVERIFY2(guessing([&] { return clock.elapsed() > 8000 && budgetSpent(x.server()); }, 20000), "the budget was not spent");
        QVERIFY(TemporaryStreamLog::since(logStart).contains(QStringLiteral("chờ lâu nhất trong các bằng chứng mã ngang hàng")));
        guesser.pace(5000, clock.elapsed());

        for (int attempt = 0; attempt < 3; ++attempt) {
            const qint64 start = clock.elapsed() + 1700;
            QVERIFY(guessing([&] { return clock.elapsed() >= start; }, 10000));
            const auto pending = relay.open(freshCaller());
            std::unique_ptr<TestViewer> stranger;
            QVERIFY(guessing([&] { return (stranger = pending->take()) != nullptr; }, 10000));
            QVERIFY(guessing([&] { return stranger->frames->first(StreamMessage::challenge) || stranger->frames->closed(); }, 10000));
            QVERIFY2(proves(*stranger, x.f->passcode()), "the stranger was given no place");
            QElapsedTimer waited;
            waited.start();
            QVERIFY2(guessing([&] { return stranger->frames->first(StreamMessage::hello) || stranger->frames->closed(); }, 40000)
                         && stranger->frames->first(StreamMessage::hello),
                     "the stranger was closed unchecked");
            qInfo("a stranger was admitted %lld ms after its proof", waited.elapsed());
            QVERIFY2(waited.elapsed() < 10000, qPrintable(QStringLiteral("attempt %1: %2 ms").arg(attempt).arg(waited.elapsed())));
        }
    }

    // A viewer that proved the passcode before gets in while someone behind its shared address
    // guesses: five wrong codes lock that address out, and the guesser keeps a wrong proof
    // waiting from then on. The viewer is not shut out at the door, and its proof is checked
    // through the viewer's own lane in its turn, after the guesser's that came before it: within
    // two turns of the lane.
    void aKnownViewerGetsInWhileANeighbourGuesses_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("first");     // where the viewer proved the passcode
        QTest::addColumn<QString>("neighbour"); // where the guesser calls from
        QTest::addColumn<QString>("returning"); // where the viewer comes back from
        QTest::newRow("one caller name") << "" << "shared" << "shared" << "shared";
        QTest::newRow("one IPv4 address") << "10.77.9.1" << "10.77.9.5" << "10.77.9.5" << "10.77.9.5";
        QTest::newRow("one IPv6 /64") << "fd00:77::1" << "fd00:77:0:1::2" << "fd00:77:0:1::3" << "fd00:77:0:1::4";
    }
    void aKnownViewerGetsInWhileANeighbourGuesses()
    {
        QFETCH(QString, host);
        QFETCH(QString, first);
        QFETCH(QString, neighbour);
        QFETCH(QString, returning);
        const bool relayed = host.isEmpty();
        StreamServer::Timing timing;
        timing.knownProofEvery = 2s;
        Fixture x(1, timing);
        Lan lan(*x.f, host, QStringList{first, neighbour, returning});
        if (!relayed && !lan.open())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        test::RelayFactory relay(x.server());
        const auto opener = [&](const QString& peer) { return relayed ? relay.opener(peer) : lan.opener(peer); };
        const auto connect = [&](const QString& peer) {
            const auto pending = opener(peer)();
            std::unique_ptr<TestViewer> viewer;
            (void)QTest::qWaitFor([&] { return (viewer = pending->take()) != nullptr; }, 10000);
            return viewer;
        };
        {
            const auto viewer = connect(first);
            QVERIFY(viewer && proves(*viewer, x.f->passcode()));
            QVERIFY(admittedWithin(*viewer, 10000));
        }
        QTRY_VERIFY(x.sessionChanges.endsWith(false));

        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        test::Guesser guesser(opener(neighbour), ServerFixture::machineID);
        QElapsedTimer clock;
        clock.start();
        const auto guessing = [&](const std::function<bool()>& until, int timeoutMs) {
            return QTest::qWaitFor([&] {
                guesser.step(clock.elapsed());
                return until();
            }, timeoutMs);
        };
        const QString lockedOut = QStringLiteral("(lần %1)").arg(GuessingGuard::lockAfter);
        QVERIFY2(guessing([&] { return TemporaryStreamLog::since(logStart).contains(lockedOut); }, 60000),
                 qPrintable(QStringLiteral("no lock-out after %1 wrong proofs; the log since:\n%2")
                                .arg(guesser.answered())
                                .arg(TemporaryStreamLog::since(logStart).right(3000))));
        // The guesser's next proof comes and waits.
        QVERIFY(guessing([&] { return anyProofWaits(x.server()); }, 10000));

        const auto viewer = connect(returning);
        QVERIFY(viewer);
        QVERIFY(guessing([&] { return viewer->frames->first(StreamMessage::challenge) || viewer->frames->closed(); }, 10000));
        QVERIFY2(proves(*viewer, x.f->passcode()), "the known viewer was shut out at the door");
        QElapsedTimer waited;
        waited.start();
        QVERIFY2(guessing([&] { return viewer->frames->first(StreamMessage::hello) || viewer->frames->closed(); }, 60000),
                 qPrintable(QStringLiteral("the known viewer got neither a hello nor a close in %1 ms; the log since:\n%2")
                                .arg(waited.elapsed())
                                .arg(TemporaryStreamLog::since(logStart).right(3000))));
        QVERIFY2(viewer->frames->first(StreamMessage::hello), "the known viewer was closed unchecked");
        QVERIFY2(waited.elapsed() < 2 * timing.knownProofEvery.count() + 2000, qPrintable(QStringLiteral("%1 ms").arg(waited.elapsed())));
    }

    // A viewer that proved the passcode before calls again and again while a neighbour behind its
    // very address sends a wrong proof every 3 s, as fast as its share of the handshakes lets it,
    // alone or beside 70 guessers of its /24 that hold every place of the door: the viewer is
    // greeted and admitted in every try, as it is without the neighbour. The neighbour spends the
    // viewer's lane and locks the address out; the viewer's proof waits in the lane in its turn,
    // or, finding its places taken, is closed unchecked and the viewer dials again (2 s later in
    // the program). Times are a tenth of the program's: the lane's turn 2 s, the neighbour's
    // proofs 300 ms apart, the viewer's calls again 200 ms.
    void aKnownViewerGetsInWhileANeighbourSendsWrongProofs_data()
    {
        QTest::addColumn<int>("guessers");
        QTest::addColumn<bool>("neighbour");
        QTest::newRow("alone") << 0 << false;
        QTest::newRow("a neighbour") << 0 << true;
        QTest::newRow("70 guessers") << 70 << false;
        QTest::newRow("70 guessers and a neighbour") << 70 << true;
    }
    void aKnownViewerGetsInWhileANeighbourSendsWrongProofs()
    {
        QFETCH(int, guessers);
        QFETCH(bool, neighbour);
        StreamServer::Timing timing;
        timing.knownProofEvery = 2s;
        Fixture x(1, timing);
        const QStringList guesserAddresses = lanAddresses(2, guessers);
        const QString knownAddress = QStringLiteral("10.77.9.99");
        Lan lan(*x.f, QStringLiteral("10.77.9.1"), guesserAddresses + QStringList{knownAddress});
        if (!lan.open())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        {
            const auto first = lan.from(knownAddress);
            QVERIFY(proves(*first, x.f->passcode()));
            QVERIFY(admittedWithin(*first, 10000));
        }
        QTRY_VERIFY(x.sessionChanges.endsWith(false));

        std::vector<std::unique_ptr<test::Guesser>> guessing;
        for (const QString& address : guesserAddresses)
            guessing.push_back(std::make_unique<test::Guesser>(lan.opener(address), ServerFixture::machineID, 2));
        QElapsedTimer clock;
        clock.start();
        if (neighbour) {
            guessing.push_back(std::make_unique<test::Guesser>(lan.opener(knownAddress), ServerFixture::machineID,
                                                               int(Acceptance::maxHandshakesPerPeer)));
            guessing.back()->pace(300, 0);
        }
        const auto waitGuessing = [&](const std::function<bool()>& until, int timeoutMs) {
            return QTest::qWaitFor([&] {
                for (const auto& guesser : guessing)
                    guesser->step(clock.elapsed());
                return until();
            }, timeoutMs);
        };
        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        // The neighbour has spent the lane and keeps proofs waiting; the guessers hold the door.
        QVERIFY(waitGuessing([&] { return clock.elapsed() > 6000; }, 20000));
        if (guessers > 0)
            QVERIFY2(waitGuessing([&] { return test::ServerProbe(x.server()).handshakes() == Acceptance::maxHandshakes; }, 20000),
                     "the guessers did not take every place");
        // On a busy machine the neighbour's first place at the door may come late: its proofs are
        // checked once it has one.
        if (neighbour)
            QVERIFY2(waitGuessing([&] {
                return TemporaryStreamLog::since(logStart).contains(QStringLiteral("sai mã từ %1").arg(knownAddress));
            }, 30000),
                     "the neighbour's proofs were not checked");

        for (int attempt = 0; attempt < 3; ++attempt) {
            {
                Dial dial(lan.opener(knownAddress), x.f->passcode(), 200);
                QElapsedTimer waited;
                waited.start();
                Dial::End end = Dial::End::none;
                (void)waitGuessing([&] { return (end = dial.step(clock.elapsed())) != Dial::End::none; }, 60000);
                qInfo("try %d ended after %lld ms and %d calls", attempt, waited.elapsed(), dial.calls());
                QVERIFY2(end != Dial::End::refusedAtTheDoor, "the known viewer was given no greeting");
                QVERIFY2(end == Dial::End::admitted,
                         qPrintable(QStringLiteral("try %1: the known viewer was not admitted in %2 ms; the log:\n%3")
                                        .arg(attempt)
                                        .arg(waited.elapsed())
                                        .arg(TemporaryStreamLog::since(logStart).right(3000))));
            }
            QVERIFY(waitGuessing([&] { return x.sessionChanges.endsWith(false); }, 10000));
        }
    }

    // A relayed caller locked out with a wrong proof of its kept waiting, then the right viewer
    // behind the same caller name: at the lock-out's end the newer proof is checked first, so the
    // one kept waiting does not lengthen the lock-out before the viewer is in.
    void theNewestProofGoesFirstWhenALockOutEnds()
    {
        StreamServer::Timing timing;
        timing.guessing.lockBase = 2s;
        Fixture x(1, timing);
        const QString caller = QStringLiteral("nat");
        for (int i = 0; i < GuessingGuard::lockAfter; ++i) {
            auto guess = x.f->relayed(caller);
            QVERIFY(proves(*guess.viewer, wrongPasscode));
            QTRY_VERIFY(guess.viewer->frames->first(StreamMessage::authFailed).has_value());
        }
        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        auto kept = x.f->relayed(caller);
        QVERIFY(proves(*kept.viewer, wrongPasscode));
        QTRY_VERIFY(proofWaits(x.server(), kept.hostEnd()));
        auto right = x.f->relayed(caller);
        QVERIFY(proves(*right.viewer, x.f->passcode()));
        QTRY_VERIFY(proofWaits(x.server(), right.hostEnd()));
        QVERIFY(admittedWithin(*right.viewer, 10000));
        QVERIFY(!TemporaryStreamLog::since(logStart).contains(
            QStringLiteral("sai mã từ %1 (lần %2)").arg(caller).arg(GuessingGuard::lockAfter + 1)));
    }

    // A wrong proof spends the host's budget whoever sends it, a viewer known to the host too,
    // and the known viewer's own lane besides: with the budget spent, the wrong proofs that come
    // next from the known peer's address wait, as many as its lane has places; the others are
    // closed unchecked.
    void aWrongProofSpendsTheBudgetWhoeverSendsIt()
    {
        Fixture x;
        const QString known = QStringLiteral("known");
        {
            auto viewer = x.admitted(known);
            QVERIFY(viewer.viewer->frames->first(StreamMessage::hello));
        }
        auto wrong = x.f->relayed(known);
        QVERIFY(proves(*wrong.viewer, wrongPasscode));
        QTRY_VERIFY(wrong.viewer->frames->first(StreamMessage::authFailed).has_value());
        QVERIFY(spendTheBudget(x));

        std::vector<ServerFixture::Relayed> guesses;
        for (int i = 0; i < 5; ++i) {
            guesses.push_back(x.f->relayed(known));
            QVERIFY(proves(*guesses.back().viewer, wrongPasscode));
            if (i < ProofTurns::laneWaiting)
                QTRY_VERIFY(proofWaits(x.server(), guesses.back().hostEnd()));
            else
                QVERIFY(guesses.back().viewer->waitClosed());
        }
        QTest::qWait(500);
        for (const auto& guess : guesses)
            QVERIFY(!guess.viewer->frames->first(StreamMessage::authFailed));
        for (qsizetype i = 0; i < ProofTurns::laneWaiting; ++i)
            QVERIFY(proofWaits(x.server(), guesses[std::size_t(i)].hostEnd()));
    }

    // A viewer that proved the passcode lately is checked at once through its own lane, while 40
    // addresses guess and their proofs wait for the spent budget.
    void aKnownViewerIsCheckedAtOnce()
    {
        Fixture x;
        const QString known = QStringLiteral("10.77.9.99");
        const QStringList guessers = lanAddresses(2, 40);
        Lan lan(*x.f, QStringLiteral("10.77.9.1"), guessers + QStringList{known});
        if (!lan.open())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        {
            const auto first = lan.from(known);
            QVERIFY(proves(*first, x.f->passcode()));
            QVERIFY(admittedWithin(*first, 10000));
        }
        std::vector<std::unique_ptr<TestViewer>> guesses;
        for (const QString& guesser : guessers) {
            guesses.push_back(lan.from(guesser));
            QVERIFY(proves(*guesses.back(), wrongPasscode));
        }
        QTRY_VERIFY(budgetSpent(x.server()));
        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();

        QElapsedTimer clock;
        clock.start();
        const auto again = lan.from(known);
        QVERIFY(proves(*again, x.f->passcode()));
        QVERIFY2(admittedWithin(*again, 20000), "the known viewer was not let in");
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        const QString log = TemporaryStreamLog::since(logStart);
        QVERIFY(!log.contains(QStringLiteral("bằng chứng mã của %1 chờ").arg(known)));
    }

    // A viewer this host knows comes back while 40 peers of its /24 guess, more than all the
    // places their kind may hold: over TCP two connections at a time each; relayed one each,
    // locked out as they are after minutes of it, so that each holds a place with a proof that
    // waits for the lock-out's end. The viewer is greeted and admitted within 6 s, try after try,
    // whatever its network did. The guessers gain nothing by it: no more wrong proofs are answered
    // than the host's budget.
    void aKnownViewerGetsInBesideGuessersOfItsNetwork_data() { addWaysIn(); }
    void aKnownViewerGetsInBesideGuessersOfItsNetwork()
    {
        QFETCH(bool, relayed);
        const QStringList guesserAddresses = lanAddresses(2, 40);
        const QString knownAddress = QStringLiteral("10.77.9.99");
        // A relayed caller is named as the pairing server names it: its /16, its /24, its address.
        const auto callerOf = [](const QString& address) { return QStringLiteral("n16.n24.") + QString(address).replace(u'.', u'-'); };
        StreamServer::Seam lockedOut;
        for (const QString& address : guesserAddresses)
            for (int i = 0; relayed && i < GuessingGuard::lockAfter; ++i)
                lockedOut.wrongCodesOnRecord << callerOf(address);
        Fixture x(1, {}, lockedOut);
        Lan lan(*x.f, QStringLiteral("10.77.9.1"), guesserAddresses + QStringList{knownAddress});
        if (!relayed && !lan.open())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        test::RelayFactory relay(x.server());
        const auto opener = [&](const QString& address) { return relayed ? relay.opener(callerOf(address)) : lan.opener(address); };
        const auto connect = [&](const std::function<bool(const std::function<bool()>&)>& waiting) {
            const auto pending = opener(knownAddress)();
            std::unique_ptr<TestViewer> viewer;
            (void)waiting([&] { return (viewer = pending->take()) != nullptr; });
            return viewer;
        };
        {
            const auto first = connect([](const std::function<bool()>& until) { return QTest::qWaitFor(until, 10000); });
            QVERIFY(first && proves(*first, x.f->passcode()));
            QVERIFY(admittedWithin(*first, 10000));
        }
        QTRY_VERIFY(x.sessionChanges.endsWith(false));

        std::vector<std::unique_ptr<test::Guesser>> guessers;
        for (const QString& address : guesserAddresses)
            guessers.push_back(std::make_unique<test::Guesser>(opener(address), ServerFixture::machineID, relayed ? 1 : 2));
        QElapsedTimer clock;
        clock.start();
        const auto guessing = [&](const std::function<bool()>& until) {
            return QTest::qWaitFor([&] {
                for (const auto& guesser : guessers)
                    guesser->step(clock.elapsed());
                return until();
            }, 20000);
        };
        const qsizetype places = relayed ? Acceptance::maxCallerHandshakes : Acceptance::maxHandshakes;
        const auto among = relayed ? Handshakes::Among::callers : Handshakes::Among::everyone;
        QVERIFY2(guessing([&] { return test::ServerProbe(x.server()).handshakes(among) == places; }),
                 "the guessers did not take every place");

        for (int attempt = 0; attempt < 3; ++attempt) {
            QElapsedTimer waited;
            waited.start();
            const auto viewer = connect(guessing);
            QVERIFY(viewer);
            QVERIFY2(proves(*viewer, x.f->passcode()), "the known viewer was given no place");
            QVERIFY2(guessing([&] { return viewer->frames->first(StreamMessage::hello) || viewer->frames->closed(); })
                         && viewer->frames->first(StreamMessage::hello),
                     "the known viewer was closed unchecked");
            qInfo("the known viewer was admitted %lld ms after it called", waited.elapsed());
            QVERIFY2(waited.elapsed() < 6000, qPrintable(QStringLiteral("attempt %1: %2 ms").arg(attempt).arg(waited.elapsed())));
        }
        int answered = 0;
        for (const auto& guesser : guessers)
            answered += guesser->answered();
        const qint64 budget = ProofBudget::hostBurst + clock.elapsed() / StreamServer::Timing{}.proofEvery.count() + 1;
        QVERIFY2(answered <= budget, qPrintable(QStringLiteral("%1 wrong proofs answered, budget %2").arg(answered).arg(budget)));
    }

    // The addresses of one IPv6 /64, and the link-local addresses of one interface, are one peer:
    // the wrong codes of five of them lock the sixth out at the door.
    void addressesOfOnePeerShareALockOut_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("peers");
        QStringList slash64;
        QStringList linkLocal;
        for (int i = 2; i < 8; ++i) {
            slash64 << QStringLiteral("fd00:77:0:1::%1").arg(i);
            linkLocal << QStringLiteral("fe80::77:%1%lo").arg(i);
        }
        QTest::newRow("one /64") << "fd00:77::1" << slash64;
        QTest::newRow("link-local addresses of one interface") << "fe80::77:1%lo" << linkLocal;
    }
    void addressesOfOnePeerShareALockOut()
    {
        QFETCH(QString, host);
        QFETCH(QStringList, peers);
        Fixture x;
        Lan lan(*x.f, host, peers);
        if (!lan.open())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        std::vector<std::unique_ptr<TestViewer>> guesses;
        for (int i = 0; i < GuessingGuard::lockAfter; ++i) {
            guesses.push_back(lan.from(peers[i]));
            QVERIFY(proves(*guesses.back(), wrongPasscode));
            QTRY_VERIFY(guesses.back()->frames->first(StreamMessage::authFailed).has_value());
        }
        const auto shut = lan.from(peers.last());
        QVERIFY(!greeted(*shut));
        QVERIFY(TemporaryStreamLog::since(logStart).contains(
            QStringLiteral("sai mã từ %1 (lần 5)").arg(peers[GuessingGuard::lockAfter - 1].section(QLatin1Char('%'), 0, 0))));
    }

    // When the budget of wrong proofs is spent the peers take turns: each has one proof waiting,
    // its newest, a newer one closing the older unchecked; the one whose networks guessed least
    // goes first, of those alike the one that has waited longest. So the others' turns come before
    // those of a peer that keeps sending, and a fresh name in a network that guessed before waits
    // behind those that came after it.
    void peersTakeTurns()
    {
        StreamServer::Timing timing;
        // Long enough that no turn comes while the proofs are sent on a busy machine.
        timing.proofEvery = 1500ms;
        Fixture x(1, timing, guessedBefore(1, QStringLiteral("g")));
        const QStringList order{"g.new", "a", "b", "a", "b", "a"};
        std::vector<ServerFixture::Relayed> relays;
        std::vector<StreamSecurity::HostHello> hellos;
        for (const QString& peer : order) {
            relays.push_back(x.f->relayed(peer));
            const auto hello = relays.back().viewer->greeting();
            QVERIFY(hello);
            hellos.push_back(*hello);
        }
        QVERIFY(spendTheBudget(x));
        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        // One after another, as they come.
        for (std::size_t i = 0; i < relays.size(); ++i) {
            TestViewer& viewer = *relays[i].viewer;
            viewer.sendPlain(StreamMessage::authProof, viewer.proofFor(hellos[i], wrongPasscode, ServerFixture::machineID));
            QTRY_VERIFY(proofWaits(x.server(), relays[i].hostEnd()));
        }
        const QRegularExpression checked(QStringLiteral("bằng chứng mã của ([\\w.]+) chờ"));
        QStringList turns;
        QVERIFY(QTest::qWaitFor([&] {
            turns.clear();
            for (const auto& match : checked.globalMatch(TemporaryStreamLog::since(logStart)))
                turns << match.captured(1);
            return turns.size() == 3;
        }, 20000));
        QTest::qWait(1000);
        QCOMPARE(turns, (QStringList{"b", "a", "g.new"}));
        // The older proofs went unchecked, their connections closed.
        for (const std::size_t older : {1, 2, 3}) {
            QTRY_VERIFY(relays[older].viewer->frames->closed());
            QVERIFY(!relays[older].viewer->frames->first(StreamMessage::authFailed));
        }
        QCOMPARE(TemporaryStreamLog::since(logStart).count(QStringLiteral("gửi bằng chứng mã mới — đóng bằng chứng cũ")), 3);
    }

    // A proof that waits for its turn is not closed by the handshake's deadline: it is checked and
    // its wait logged; past the bound of the wait itself it is closed.
    void aWaitingProofIsHeldToItsOwnBound_data()
    {
        QTest::addColumn<int>("boundMs");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("checked past the deadline") << 30000 << true;
        QTest::newRow("waits past its bound") << 1500 << false;
    }
    void aWaitingProofIsHeldToItsOwnBound()
    {
        QFETCH(int, boundMs);
        QFETCH(bool, admitted);
        StreamServer::Timing timing;
        timing.handshakeDeadline = 3000ms;
        // The budget gives its next proof back this long after the first wrong one: the guessers'
        // proofs and then the right one, each relayed and greeted on a busy machine, come well
        // within it, so that the right proof waits most of it for its turn, past the handshake's
        // deadline and past the tighter bound.
        timing.proofEvery = 10000ms;
        timing.proofWait = std::chrono::milliseconds(boundMs);
        Fixture x(1, timing);
        QVERIFY(spendTheBudget(x));

        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        auto right = x.f->relayed(QStringLiteral("right"));
        QVERIFY(right.viewer->prove(x.f->passcode(), ServerFixture::machineID));
        const bool answered = QTest::qWaitFor([&] {
            return right.viewer->frames->first(StreamMessage::hello) || right.viewer->frames->closed();
        }, 20000);
        const QString log = TemporaryStreamLog::since(logStart);
        QVERIFY2(answered, qPrintable(QStringLiteral("the right viewer neither admitted nor closed within 20 s:\n") + log));
        QVERIFY2(right.viewer->frames->first(StreamMessage::hello).has_value() == admitted, qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("không bắt tay trong")));
        if (admitted) {
            const QRegularExpressionMatch waited =
                QRegularExpression(QStringLiteral("bằng chứng mã của right chờ (\\d+\\.\\d) giây mới tới lượt xét")).match(log);
            QVERIFY2(waited.hasMatch() && waited.captured(1).toDouble() > std::chrono::duration<double>(timing.handshakeDeadline).count(),
                     qPrintable(log));
        } else {
            QVERIFY2(log.contains(QStringLiteral("bằng chứng mã của right chờ quá 1.5 giây chưa tới lượt xét — đóng")),
                     qPrintable(log));
        }
    }

    // While the encoder broadcasts to the viewers, viewer after viewer is admitted beside the
    // guest: none is among the viewers without its keys, and none receives a frame in the clear
    // but the handshake's own.
    void noViewerWithoutKeysUnderABroadcast()
    {
        constexpr int viewers = 12;
        Fixture x(viewers);
        std::atomic<bool> stop = false;
        std::atomic<int> keyless = 0;
        std::thread encoder([&x, &stop, &keyless] {
            test::ServerProbe probe(x.server());
            while (!stop) {
                keyless += probe.keylessViewers();
                probe.broadcast(StreamMessage::audio, QByteArray(64, 'a'));
                QThread::usleep(50);
            }
        });
        std::vector<ServerFixture::Relayed> admitted;
        for (int i = 0; i < viewers; ++i) {
            admitted.push_back(x.admitted(QStringLiteral("viewer-%1").arg(i)));
            QVERIFY(admitted.back().viewer->frames->first(StreamMessage::hello));
        }
        stop = true;
        encoder.join();
        QCOMPARE(keyless.load(), 0);
        for (const auto& each : admitted) {
            const auto frames = each.viewer->frames->frames();
            QVERIFY(std::all_of(frames.begin(), frames.end(), [](const test::FrameCollector::Received& frame) {
                return frame.sealed || frame.type == StreamMessage::challenge;
            }));
            QCOMPARE(each.viewer->frames->faults(), 0);
        }
    }

    // Before its proof a connection's messages reach no handler; a second proof of the controlling
    // viewer changes nothing.
    void nothingBeforeTheProof()
    {
        Fixture x;
        auto viewer = TestViewer::overTcp(x.f->port());
        QVERIFY(viewer->greeting());
        // Taken in order on the connection before its proof, which is answered: they were read.
        viewer->sendPlain(StreamMessage::keyEvent, "too early");
        viewer->sendPlain(StreamMessage::ping, "too early");
        QVERIFY(viewer->prove(x.f->passcode(), ServerFixture::machineID));
        QTRY_VERIFY(viewer->frames->first(StreamMessage::hello).has_value());
        QVERIFY(x.service->handled().isEmpty());
        QVERIFY(!viewer->frames->first(StreamMessage::pong));
        viewer->sendSealed(StreamMessage::authProof, QByteArray(64, 'x'));
        QVERIFY(answeredPing(*viewer, "still in"));
        QCOMPARE(x.service->started.load(), 1);
    }

    // A wrong passcode gets `authFailed` in plain, then the close; the fifth locks the peer out.
    // An address is then shut out at the door. A relayed caller, which many people behind one
    // shared address may be, is let in: its next proof waits for the lock-out's end and is checked
    // then, so the right passcode from behind that address still gets in.
    void wrongPasscodes_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::newRow("an address") << false;
        QTest::newRow("a relayed caller") << true;
    }
    void wrongPasscodes()
    {
        QFETCH(bool, relayed);
        StreamServer::Timing timing;
        timing.guessing.lockBase = 2s;
        Fixture x(2, timing);
        std::vector<ServerFixture::Relayed> relays;
        std::vector<std::unique_ptr<TestViewer>> direct;
        const auto open = [&]() -> TestViewer& {
            if (relayed) {
                relays.push_back(x.f->relayed(QStringLiteral("guesser")));
                return *relays.back().viewer;
            }
            direct.push_back(TestViewer::overTcp(x.f->port()));
            return *direct.back();
        };
        for (int attempt = 1; attempt <= GuessingGuard::lockAfter; ++attempt) {
            TestViewer& guess = open();
            QVERIFY(guess.prove(wrongPasscode, ServerFixture::machineID));
            QTRY_VERIFY(guess.frames->first(StreamMessage::authFailed).has_value());
            QVERIFY(!guess.frames->first(StreamMessage::authFailed)->sealed);
            QVERIFY(guess.waitClosed());
        }
        QTRY_VERIFY(x.server().message().contains(L10n::shared().format(QStringLiteral("client.guessing"), QStringLiteral("5"))));
        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        TestViewer& locked = open();
        QCOMPARE(proves(locked, x.f->passcode()), relayed);
        if (relayed) {
            QVERIFY(admittedWithin(locked, 10000));
            QVERIFY(TemporaryStreamLog::since(logStart).contains(
                QStringLiteral("guesser đang bị khoá vì dò mã — bằng chứng mã chờ")));
        }
        // Another peer is let in at once, with the right passcode.
        auto other = x.admitted(QStringLiteral("friend"));
        QVERIFY(other.viewer->frames->first(StreamMessage::hello).has_value());
    }

    // A proof shorter than 64 bytes closes the connection without counting a wrong code; bytes
    // after the 64th are ignored.
    void proofLengths()
    {
        Fixture x;
        auto shortProof = x.f->relayed(QStringLiteral("short"));
        const auto hello = shortProof.viewer->greeting();
        QVERIFY(hello);
        shortProof.viewer->sendPlain(StreamMessage::authProof,
                                     shortProof.viewer->proofFor(*hello, x.f->passcode(), ServerFixture::machineID).first(63));
        QVERIFY(shortProof.viewer->waitClosed());
        QVERIFY(!shortProof.viewer->frames->first(StreamMessage::authFailed));
        QCOMPARE(test::ServerProbe(x.server()).wrongCodes(QStringLiteral("short")), 0);

        auto longProof = x.f->relayed(QStringLiteral("short"));
        const auto hello2 = longProof.viewer->greeting();
        QVERIFY(hello2);
        longProof.viewer->sendPlain(StreamMessage::authProof,
                                    longProof.viewer->proofFor(*hello2, x.f->passcode(), ServerFixture::machineID) + QByteArray(36, 'z'));
        QTRY_VERIFY(longProof.viewer->frames->first(StreamMessage::hello).has_value());
    }

    // Viewer limit 1: a second viewer is refused while the guest is active, and replaces it once
    // the guest has been quiet for 6 s; the same peer calling again replaces its old connection.
    void busyAndReplacement()
    {
        Fixture x;
        auto guest = x.admitted(QStringLiteral("guest"));
        QVERIFY(guest.viewer->frames->first(StreamMessage::hello));
        x.server().setCallerAddress(QStringLiteral("newcomer"), QStringLiteral("198.51.100.20"));
        auto refused = x.admitted(QStringLiteral("newcomer"));
        QTRY_VERIFY(refused.viewer->frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(refused.viewer->frames->first(StreamMessage::kicked)->payload, QByteArray("may-dang-ban"));
        QVERIFY(refused.viewer->frames->first(StreamMessage::kicked)->sealed);
        QVERIFY(refused.viewer->waitClosed());
        QTRY_COMPARE(x.server().message(), L10n::shared().format(QStringLiteral("client.refused.busy"), QStringLiteral("198.51.100.20")));
        QVERIFY(answeredPing(*guest.viewer, "guest still in"));

        x.time.skip(6s);
        auto replacement = x.admitted(QStringLiteral("newcomer"));
        QVERIFY(replacement.viewer->frames->first(StreamMessage::hello).has_value());
        QTRY_VERIFY(guest.viewer->frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(guest.viewer->frames->first(StreamMessage::kicked)->payload, QByteArray("khach-khac-vao"));
        QVERIFY(guest.viewer->waitClosed());
        QVERIFY(answeredPing(*replacement.viewer, "the new guest"));
        // The session it was refused for is over.
        QTRY_VERIFY(x.server().message().isEmpty());

        // The same peer again, while active: its new connection replaces the old.
        auto again = x.admitted(QStringLiteral("newcomer"));
        QVERIFY(again.viewer->frames->first(StreamMessage::hello).has_value());
        QTRY_VERIFY(replacement.viewer->frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(replacement.viewer->frames->first(StreamMessage::kicked)->payload, QByteArray("khach-khac-vao"));
        QVERIFY(answeredPing(*again.viewer, "again"));
    }

    // A direct pipe's bridge is its caller moving off the relay: it takes the place of that
    // caller's active relayed session, and of no other caller's.
    void aPipeBridgeReplacesOnlyItsOwnCaller()
    {
        Fixture x;
        auto guest = x.admitted(QStringLiteral("caller-a"));
        QVERIFY(guest.viewer->frames->first(StreamMessage::hello));
        const auto bridgeOf = [&x](const QString& caller) {
            x.server().setDirectPeer(QString());
            x.server().setDirectPeer(caller);
            auto bridge = TestViewer::overTcp(x.f->port());
            bridge->prove(x.f->passcode(), ServerFixture::machineID);
            const auto& frames = *bridge->frames;
            (void)QTest::qWaitFor([&frames] { return frames.first(StreamMessage::hello) || frames.first(StreamMessage::kicked); },
                                  10000);
            return bridge;
        };

        const auto stranger = bridgeOf(QStringLiteral("caller-b"));
        QVERIFY(stranger->frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(stranger->frames->first(StreamMessage::kicked)->payload, QByteArray("may-dang-ban"));
        QVERIFY(answeredPing(*guest.viewer, "still the guest"));

        const auto moving = bridgeOf(QStringLiteral("caller-a"));
        QVERIFY(moving->frames->first(StreamMessage::hello).has_value());
        QTRY_VERIFY(guest.viewer->frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(guest.viewer->frames->first(StreamMessage::kicked)->payload, QByteArray("khach-khac-vao"));
        QVERIFY(answeredPing(*moving, "moved onto the pipe"));
    }

    void theViewerOnAPipeIsKnownByItsKey_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<bool>("sameKey");
        QTest::addColumn<bool>("pipeFellSilent");
        QTest::addColumn<CallOutcome>("outcome");
        const QString a = QStringLiteral("caller-a");
        const QString b = QStringLiteral("caller-b");
        QTest::newRow("its viewer, another way") << a << true << false << CallOutcome::pipeKept;
        QTest::newRow("another viewer behind its address") << a << false << false << CallOutcome::replacesPipe;
        QTest::newRow("a viewer elsewhere") << b << false << false << CallOutcome::refusedBusy;
        QTest::newRow("its viewer, the pipe silent") << a << true << true << CallOutcome::replacesPipe;
        QTest::newRow("a viewer elsewhere, the pipe silent") << b << false << true << CallOutcome::replacesPipe;
    }

    // A session runs on a direct pipe whose bridge is caller-a's, and another call proves the
    // passcode. Only the viewer key the session was proved with keeps the pipe against it, while
    // the pipe is heard; a call of any other key is admitted or refused as any call is: a caller
    // the pairing server names alike replaces the session, another is refused with the reason,
    // and a pipe silent for over 2 s gives way to either.
    void theViewerOnAPipeIsKnownByItsKey()
    {
        QFETCH(QString, caller);
        QFETCH(bool, sameKey);
        QFETCH(bool, pipeFellSilent);
        QFETCH(CallOutcome, outcome);
        Fixture x;
        x.server().setDirectPeer(QStringLiteral("caller-a"));
        const auto pipeKey = crypto::X25519PrivateKey::generate();
        const auto bridge = TestViewer::overTcp(x.f->port());
        QVERIFY(bridge->prove(x.f->passcode(), ServerFixture::machineID, pipeKey));
        QTRY_VERIFY(bridge->frames->first(StreamMessage::hello).has_value());

        auto call = x.f->relayed(caller);
        QVERIFY(call.viewer);
        const auto hello = greeted(*call.viewer);
        QVERIFY(hello);
        if (pipeFellSilent)
            x.time.skip(3s);
        else
            QVERIFY(answeredPing(*bridge, "the pipe is heard"));
        call.viewer->sendPlain(StreamMessage::authProof,
                               call.viewer->proofFor(*hello, x.f->passcode(), ServerFixture::machineID,
                                                     sameKey ? pipeKey : crypto::X25519PrivateKey::generate()));
        const auto& frames = *call.viewer->frames;
        QVERIFY2(QTest::qWaitFor([&frames] {
                     return frames.first(StreamMessage::hello) || frames.first(StreamMessage::kicked) || frames.closed();
                 }, 10000),
                 "the call was neither answered nor closed");
        switch (outcome) {
        case CallOutcome::pipeKept:
            QVERIFY(call.viewer->waitClosed());
            QVERIFY(!frames.first(StreamMessage::hello) && !frames.first(StreamMessage::kicked));
            QVERIFY(answeredPing(*bridge, "the pipe goes on"));
            QVERIFY(!bridge->frames->first(StreamMessage::kicked));
            break;
        case CallOutcome::replacesPipe:
            QVERIFY(frames.first(StreamMessage::hello).has_value());
            QTRY_VERIFY(bridge->frames->first(StreamMessage::kicked).has_value());
            QCOMPARE(bridge->frames->first(StreamMessage::kicked)->payload, QByteArray("khach-khac-vao"));
            QVERIFY(answeredPing(*call.viewer, "the new guest"));
            break;
        case CallOutcome::refusedBusy:
            QVERIFY(frames.first(StreamMessage::kicked).has_value());
            QCOMPARE(frames.first(StreamMessage::kicked)->payload, QByteArray("may-dang-ban"));
            QVERIFY(frames.first(StreamMessage::kicked)->sealed);
            QVERIFY(answeredPing(*bridge, "the pipe goes on"));
            break;
        }
    }

    // Viewer limit 2: a second viewer joins; from then on its messages are obeyed and the first's
    // are not, while both receive what is broadcast.
    void additionalViewer()
    {
        Fixture x(2);
        auto first = x.admitted(QStringLiteral("first"));
        QVERIFY(first.viewer->frames->first(StreamMessage::hello));
        QVERIFY(answeredPing(*first.viewer, "first"));
        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        auto second = x.admitted(QStringLiteral("second"));
        QVERIFY(second.viewer->frames->first(StreamMessage::hello));
        QVERIFY(TemporaryStreamLog::since(logStart).contains(QStringLiteral("thêm người xem second — 2/2 chỗ")));
        QVERIFY(answeredPing(*second.viewer, "second"));
        QVERIFY(!answeredPing(*first.viewer, "first again", 300));
        test::ServerProbe probe(x.server());
        probe.broadcast(StreamMessage::cursorShape, "both");
        QTRY_VERIFY(first.viewer->frames->first(StreamMessage::cursorShape).has_value());
        QTRY_VERIFY(second.viewer->frames->first(StreamMessage::cursorShape).has_value());
        QCOMPARE(probe.viewerCount(), 2);
    }

    // An inputBatch hands on its input items, each dispatched like a message of its own; other
    // items are skipped; a batch whose item runs past its end is dropped whole.
    void inputBatches()
    {
        Fixture x;
        auto viewer = x.admitted(QStringLiteral("typist"));
        const auto batch = packInputBatch({{StreamMessage::mouseMove, "move"}, {StreamMessage::text, "skipped"},
                                           {StreamMessage::keyEvent, "key"}});
        QVERIFY(batch);
        viewer.viewer->sendSealed(StreamMessage::inputBatch, *batch);
        QTRY_COMPARE(x.service->handled().size(), 2);
        QCOMPARE(x.service->handled().at(0), qMakePair(StreamMessage::mouseMove, QByteArray("move")));
        QCOMPARE(x.service->handled().at(1), qMakePair(StreamMessage::keyEvent, QByteArray("key")));

        const TemporaryStreamLog::Mark logStart = TemporaryStreamLog::mark();
        QByteArray broken = *batch;
        broken.chop(1);
        viewer.viewer->sendSealed(StreamMessage::inputBatch, broken);
        QTRY_VERIFY(TemporaryStreamLog::since(logStart).contains(QStringLiteral("khung gộp sự kiện sai khuôn — bỏ cả khung")));
        QCOMPARE(x.service->handled().size(), 2);
    }

    // requestIDR without an acknowledged reference asks for a key frame, and with it a picture of
    // the capture at once.
    void requestIDR()
    {
        test::AskedPictures capture;
        ServerFixture f({}, &capture);
        auto viewer = TestViewer::overTcp(f.port());
        QVERIFY(f.admit(*viewer));
        QTRY_VERIFY(test::ServerProbe(f.server).capturing());
        const int asked = capture.atOnce();
        viewer->sendSealed(StreamMessage::requestIDR, {});
        QTRY_VERIFY(capture.atOnce() > asked);
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(AdmissionTest)
#include "admission_test.moc"
