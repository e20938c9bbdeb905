#include "host/server/admission.h"

#include "host/server/testing/server_fixture.h"
#include "protocol/session/input_batch.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <atomic>

using namespace ryn;
using namespace std::chrono_literals;
using net::SessionConnection;
using test::ServerFixture;
using test::TemporaryStreamLog;
using test::TestViewer;
using Type = StreamMessage::Type;

namespace {

const QString wrongPasscode = QStringLiteral("000001");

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

    explicit Fixture(int viewerLimit = 1, StreamServer::Timing timing = {})
    {
        f = std::make_unique<ServerFixture>(timing, nullptr, time.clock());
        f->server.addService(service);
        f->server.tranNguoiXem = [viewerLimit] { return viewerLimit; };
        f->server.onSessionChange = [this](bool active) { sessionChanges.append(active); };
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

// Wrong codes of other peers a while ago, as the guard counts them toward the guessing alarm.
void guessedBefore(StreamServer& server, int wrongCodes)
{
    server.queue().sync([&server, wrongCodes] {
        for (int i = 0; i < wrongCodes; ++i)
            server.acceptance().guard().recordWrongCode(QStringLiteral("earlier-%1").arg(i), server.now());
    });
}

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

class AdmissionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(environment_.start()); }

    // The right passcode admits the viewer: the sealed `hello`, its messages obeyed; a ping is
    // answered with its own bytes.
    void rightPasscodeAdmits()
    {
        Fixture x;
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        auto viewer = TestViewer::overTcp(x.f->port());
        QVERIFY(viewer->prove(x.f->passcode(), ServerFixture::machineID));
        QTRY_VERIFY(viewer->frames->first(StreamMessage::hello).has_value());
        QVERIFY(viewer->frames->first(StreamMessage::hello)->sealed);
        QVERIFY(TemporaryStreamLog::contents().mid(logStart).contains(QStringLiteral("bắt tay thành công với 127.0.0.1")));
        QVERIFY(answeredPing(*viewer, QByteArray("\x00\x01\x02 any bytes", 14)));
        viewer->sendSealed(StreamMessage::keyEvent, "key");
        QTRY_COMPARE(x.service->handled().size(), 1);
        QCOMPARE(x.service->started.load(), 1);
        QTRY_COMPARE(x.server().clientDescription(), QStringLiteral("127.0.0.1:%1").arg(x.f->onlyConnection()->peerPort()));
        QTRY_VERIFY(x.sessionChanges.endsWith(true));
        QCOMPARE(viewer->frames->faults(), 0);
    }

    // While the guessing alarm is up the right passcode is not starved behind the guessers: the
    // proofs of a peer that guessed since the alarm rose wait behind everyone else's, that peer
    // has one proof waiting at most, and the wait does not run out the handshake's deadline. Here
    // four peers guessed once each and another guesses on eight connections at once, raising the
    // alarm; the right viewer is in within 6 s.
    void theRightPasscodeIsNotStarved()
    {
        Fixture x;
        guessedBefore(x.server(), GuessingGuard::alarmAfter - 4 - 5);
        for (int i = 0; i < 4; ++i) {
            auto other = x.f->relayed(QStringLiteral("other-%1").arg(i));
            QVERIFY(other.viewer->prove(wrongPasscode, ServerFixture::machineID));
            QTRY_VERIFY(other.viewer->frames->first(StreamMessage::authFailed).has_value());
        }
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        std::vector<ServerFixture::Relayed> guesses;
        for (qsizetype i = 0; i < Acceptance::maxHandshakesPerPeer; ++i) {
            guesses.push_back(x.f->relayed(QStringLiteral("guesser")));
            QVERIFY(guesses.back().viewer->greeting());
        }
        // Its fifth wrong code is the twentieth: the alarm rises and that proof is answered late.
        for (auto& guess : guesses)
            QVERIFY(guess.viewer->prove(wrongPasscode, ServerFixture::machineID));
        const auto refusedUnanswered = [&guesses] {
            return std::count_if(guesses.begin(), guesses.end(), [](const auto& guess) {
                return guess.viewer->frames->closed() && !guess.viewer->frames->first(StreamMessage::authFailed);
            });
        };
        // Of its three later proofs one waits; the others are refused.
        QTRY_COMPARE(refusedUnanswered(), 2);

        QElapsedTimer clock;
        clock.start();
        auto right = x.f->relayed(QStringLiteral("right"));
        QVERIFY(right.viewer->prove(x.f->passcode(), ServerFixture::machineID));
        QVERIFY(QTest::qWaitFor([&] { return right.viewer->frames->first(StreamMessage::hello).has_value(); }, 20000));
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        const QString log = TemporaryStreamLog::contents().mid(logStart);
        QVERIFY(log.contains(QStringLiteral("cảnh báo: 20 lần sai mã trong 10 phút — đang bị dò")));
        QVERIFY(log.contains(QRegularExpression(QStringLiteral("bằng chứng mã của right chờ \\d+\\.\\d giây mới tới lượt xét"))));
        QVERIFY(answeredPing(*right.viewer, "in"));
        QCOMPARE(refusedUnanswered(), 2);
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
        timing.handshakeDeadline = 1000ms;
        timing.guessing.wrongAnswerDelay = 2500ms;
        timing.proofWait = std::chrono::milliseconds(boundMs);
        Fixture x(1, timing);
        guessedBefore(x.server(), GuessingGuard::alarmAfter - 1);
        auto guess = x.f->relayed(QStringLiteral("guesser"));
        QVERIFY(guess.viewer->prove(wrongPasscode, ServerFixture::machineID));
        QTRY_VERIFY(x.server().message().contains(QStringLiteral("(20 lần sai gần đây)")));

        const qsizetype logStart = TemporaryStreamLog::contents().size();
        auto right = x.f->relayed(QStringLiteral("right"));
        QVERIFY(right.viewer->prove(x.f->passcode(), ServerFixture::machineID));
        QVERIFY(QTest::qWaitFor([&] { return right.viewer->frames->first(StreamMessage::hello) || right.viewer->frames->closed(); }, 20000));
        QCOMPARE(right.viewer->frames->first(StreamMessage::hello).has_value(), admitted);
        const QString log = TemporaryStreamLog::contents().mid(logStart);
        QVERIFY(!log.contains(QStringLiteral("không bắt tay trong")));
        if (admitted)
            QVERIFY(log.contains(QRegularExpression(QStringLiteral("bằng chứng mã của right chờ \\d\\.\\d giây mới tới lượt xét"))));
        else
            QVERIFY(log.contains(QStringLiteral("bằng chứng mã của right chờ quá 1.5 giây chưa tới lượt xét — đóng")));
    }

    // Before its proof a connection's messages reach no handler; a second proof of the controlling
    // viewer changes nothing.
    void nothingBeforeTheProof()
    {
        Fixture x;
        std::atomic<int> inputSeen = 0;
        x.server().batSuKienDeKiem = [&inputSeen](Type, const QByteArray&) { ++inputSeen; };
        auto viewer = TestViewer::overTcp(x.f->port());
        QVERIFY(viewer->greeting());
        viewer->sendPlain(StreamMessage::keyEvent, "too early");
        viewer->sendPlain(StreamMessage::ping, "too early");
        QTRY_COMPARE(x.f->arrived().size(), 2);
        QCOMPARE(inputSeen.load(), 1); // the observer sees it, no handler does
        QVERIFY(viewer->prove(x.f->passcode(), ServerFixture::machineID));
        QTRY_VERIFY(viewer->frames->first(StreamMessage::hello).has_value());
        QVERIFY(x.service->handled().isEmpty());
        QVERIFY(!viewer->frames->first(StreamMessage::pong));
        viewer->sendSealed(StreamMessage::authProof, QByteArray(64, 'x'));
        QVERIFY(answeredPing(*viewer, "still in"));
        QCOMPARE(x.service->started.load(), 1);
    }

    // A wrong passcode gets `authFailed` in plain, then the close; the fifth locks the peer out.
    void wrongPasscodes()
    {
        Fixture x;
        for (int attempt = 1; attempt <= GuessingGuard::lockAfter; ++attempt) {
            auto guess = x.f->relayed(QStringLiteral("guesser"));
            QVERIFY(guess.viewer->prove(wrongPasscode, ServerFixture::machineID));
            QTRY_VERIFY(guess.viewer->frames->first(StreamMessage::authFailed).has_value());
            QVERIFY(!guess.viewer->frames->first(StreamMessage::authFailed)->sealed);
            QVERIFY(guess.viewer->waitClosed());
        }
        QTRY_VERIFY(x.server().message().contains(QStringLiteral("Có người đang dò mã máy này (5 lần sai gần đây)")));
        auto locked = x.f->relayed(QStringLiteral("guesser"));
        QVERIFY(locked.viewer->waitClosed());
        QVERIFY(!locked.viewer->frames->first(StreamMessage::challenge));
        // Another peer is still let in, with the right passcode.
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

        auto longProof = x.f->relayed(QStringLiteral("short"));
        const auto hello2 = longProof.viewer->greeting();
        QVERIFY(hello2);
        longProof.viewer->sendPlain(StreamMessage::authProof,
                                    longProof.viewer->proofFor(*hello2, x.f->passcode(), ServerFixture::machineID) + QByteArray(36, 'z'));
        QTRY_VERIFY(longProof.viewer->frames->first(StreamMessage::hello).has_value());
        x.server().queue().sync([&x] {
            QCOMPARE(x.server().acceptance().guard().recordWrongCode(QStringLiteral("short"), x.server().now()).count, 1);
        });
    }

    // Viewer limit 1: a second viewer is refused while the guest is active, and replaces it once
    // the guest has been quiet for 6 s; the same peer calling again replaces its old connection.
    void busyAndReplacement()
    {
        Fixture x;
        auto guest = x.admitted(QStringLiteral("guest"));
        QVERIFY(guest.viewer->frames->first(StreamMessage::hello));
        auto refused = x.admitted(QStringLiteral("newcomer"));
        QTRY_VERIFY(refused.viewer->frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(refused.viewer->frames->first(StreamMessage::kicked)->payload, QByteArray("may-dang-ban"));
        QVERIFY(refused.viewer->frames->first(StreamMessage::kicked)->sealed);
        QVERIFY(refused.viewer->waitClosed());
        QTRY_COMPARE(x.server().message(), QStringLiteral("Từ chối newcomer — máy đang có người điều khiển"));
        QVERIFY(answeredPing(*guest.viewer, "guest still in"));

        x.time.skip(6s);
        auto replacement = x.admitted(QStringLiteral("newcomer"));
        QVERIFY(replacement.viewer->frames->first(StreamMessage::hello).has_value());
        QTRY_VERIFY(guest.viewer->frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(guest.viewer->frames->first(StreamMessage::kicked)->payload, QByteArray("khach-khac-vao"));
        QVERIFY(guest.viewer->waitClosed());
        QVERIFY(answeredPing(*replacement.viewer, "the new guest"));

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

    // Viewer limit 2: a second viewer joins; from then on its messages are obeyed and the first's
    // are not, while both receive what is broadcast.
    void additionalViewer()
    {
        Fixture x(2);
        auto first = x.admitted(QStringLiteral("first"));
        QVERIFY(first.viewer->frames->first(StreamMessage::hello));
        QVERIFY(answeredPing(*first.viewer, "first"));
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        auto second = x.admitted(QStringLiteral("second"));
        QVERIFY(second.viewer->frames->first(StreamMessage::hello));
        QVERIFY(TemporaryStreamLog::contents().mid(logStart).contains(QStringLiteral("thêm người xem second — 2/2 chỗ")));
        QVERIFY(answeredPing(*second.viewer, "second"));
        QVERIFY(!answeredPing(*first.viewer, "first again", 300));
        x.server().sendPath().broadcast(StreamMessage::cursorShape, "both");
        QTRY_VERIFY(first.viewer->frames->first(StreamMessage::cursorShape).has_value());
        QTRY_VERIFY(second.viewer->frames->first(StreamMessage::cursorShape).has_value());
        QCOMPARE(x.server().queue().sync([&x] { return x.server().viewers().count(); }), 2);
    }

    // An inputBatch hands on its input items, each dispatched like a message of its own; other
    // items are skipped; a batch whose item runs past its end is dropped whole.
    void inputBatches()
    {
        Fixture x;
        std::atomic<int> inputSeen = 0;
        x.server().batSuKienDeKiem = [&inputSeen](Type, const QByteArray&) { ++inputSeen; };
        auto viewer = x.admitted(QStringLiteral("typist"));
        const auto batch = packInputBatch({{StreamMessage::mouseMove, "move"}, {StreamMessage::text, "skipped"},
                                           {StreamMessage::keyEvent, "key"}});
        QVERIFY(batch);
        viewer.viewer->sendSealed(StreamMessage::inputBatch, *batch);
        QTRY_COMPARE(x.service->handled().size(), 2);
        QCOMPARE(x.service->handled().at(0), qMakePair(StreamMessage::mouseMove, QByteArray("move")));
        QCOMPARE(x.service->handled().at(1), qMakePair(StreamMessage::keyEvent, QByteArray("key")));
        QCOMPARE(inputSeen.load(), 2);

        const qsizetype logStart = TemporaryStreamLog::contents().size();
        QByteArray broken = *batch;
        broken.chop(1);
        viewer.viewer->sendSealed(StreamMessage::inputBatch, broken);
        QTRY_VERIFY(TemporaryStreamLog::contents().mid(logStart).contains(QStringLiteral("khung gộp sự kiện sai khuôn — bỏ cả khung")));
        QCOMPARE(x.service->handled().size(), 2);
    }

    // requestIDR without an acknowledged reference asks for a key frame.
    void requestIDR()
    {
        Fixture x;
        auto viewer = x.admitted(QStringLiteral("viewer"));
        QTRY_VERIFY(x.server().phien()->encoder.wantKeyframe.load());
        x.server().phien()->encoder.wantKeyframe = false;
        viewer.viewer->sendSealed(StreamMessage::requestIDR, {});
        QTRY_VERIFY(x.server().phien()->encoder.wantKeyframe.load());
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(AdmissionTest)
#include "admission_test.moc"
