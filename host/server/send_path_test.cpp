#include "host/server/send_path.h"

#include "base/serial_queue.h"
#include "host/server/phien_khach.h"
#include "host/server/testing/asked_pictures.h"
#include "host/server/testing/frame_collector.h"
#include "pairing/testing/fake_rtc_link.h"
#include "platform/crypto/random.h"
#include "platform/net/testing/connection_pair.h"

#include <QSemaphore>
#include <QTest>

#include <memory>

using namespace ryn;
using net::SessionConnection;
using test::FakeRTCLink;
using test::FrameCollector;
using Kind = SessionConnection::Kind;
using Type = StreamMessage::Type;

Q_DECLARE_METATYPE(SessionConnection::Kind)

namespace {

constexpr int patienceMs = 20000;

SessionKeys randomKeys()
{
    return {*crypto::SymmetricKey::fromBytes(crypto::randomBytes(32)),
            *crypto::SymmetricKey::fromBytes(crypto::randomBytes(32))};
}

void addKinds()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("tcp") << Kind::tcp;
    QTest::newRow("webSocket") << Kind::webSocket;
}

// The host's send path with a viewer on the far side of one connection. The viewer's end is the
// pair's near end, so that it may live on a thread of its own that the test can stall; the host's
// end lives on the test's thread.
struct Fixture {
    SessionRegistry sessions;
    RtcLinks rtcLinks;
    test::AskedPictures capture;
    PhienKhach phien{&capture};
    SendPath path{sessions, rtcLinks, phien};
    SessionKeys sessionKeys = randomKeys();
    test::ConnectionPair pair;
    SessionConnection::Ptr host;
    std::shared_ptr<FrameCollector> viewer;

    explicit Fixture(Kind kind, QThread* viewerHome = nullptr) : pair(test::connectionPair(kind, viewerHome))
    {
        if (!pair.isValid())
            return;
        host = pair.far;
        host->start();
        pair.near->start();
        viewer = FrameCollector::reading(pair.near, sessionKeys.send);
        sessions.makeGuest(host);
        sessions.authorize(host);
    }

    void seal() { sessions.admit(host.get(), KhoaPhien::of(sessionKeys)); }
    // Seals, and opens a data channel to the viewer that holds `buffered` bytes.
    std::shared_ptr<FakeRTCLink> openChannel(quint64 buffered)
    {
        seal();
        const auto link = std::make_shared<FakeRTCLink>();
        rtcLinks.put(host.get(), {link, {}});
        link->open();
        link->setBufferedAmount(buffered);
        return link;
    }
    PendingWrites::Figures pending() { return phien.pending().figures(); }
};

// The viewer's thread, stopped until released.
class Stall {
public:
    explicit Stall(const SerialQueue& queue)
    {
        queue.async([this] {
            standing_.release();
            release_.tryAcquire(1, patienceMs);
        });
        standing_.tryAcquire(1, patienceMs);
    }
    ~Stall() { release(); }
    void release()
    {
        if (!released_)
            release_.release();
        released_ = true;
    }

private:
    QSemaphore standing_;
    QSemaphore release_;
    bool released_ = false;
};

// Waits until the buffers between host and viewer are full: nothing has completed for 0.3 s.
void waitUntilStuck(PhienKhach& phien)
{
    for (qint64 last = -1, round = 0; round < 40; ++round) {
        const qint64 now = phien.pending().figures().bytes;
        if (now == last)
            return;
        last = now;
        QTest::qWait(300);
    }
}

constexpr qsizetype pongSize = 1 << 20;

// What the path told of a viewer it dropped for not reading: the bytes left unsent (-1 when it
// told nothing) and the connection's state as it was told.
struct Told {
    qint64 unsent = -1;
    SessionConnection::State state = SessionConnection::State::preparing;
};

// Sends pongs of 1 MiB to a viewer that reads none, until the path drops it or twice the bound
// went out.
Told pongsUntilDropped(Fixture& f, qint64 bound)
{
    const auto told = std::make_shared<Told>();
    f.path.setOnUnread([told](const SessionConnection::Ptr& connection, qint64 unsent) {
        *told = Told{unsent, connection->state()};
    });
    const QByteArray echo(pongSize, 'e');
    // Each round waits for the send queue, where the handler runs.
    for (qint64 sent = 0; told->unsent < 0 && sent < 2 * bound; sent += echo.size()) {
        f.path.send(StreamMessage::pong, echo, f.host);
        f.path.queue().sync([] {});
    }
    return *told;
}

} // namespace

class SendPathTest : public QObject {
    Q_OBJECT

private slots:
    // Sealed messages reach the viewer in counter order, one frame per WebSocket message.
    void sealedInCounterOrder_data() { addKinds(); }
    void sealedInCounterOrder()
    {
        QFETCH(Kind, kind);
        Fixture f(kind);
        QVERIFY(f.pair.isValid());
        f.path.sendFramed(StreamMessage::challenge, "plain before keys", f.host);
        f.seal();
        for (int i = 0; i < 40; ++i)
            f.path.send(i % 2 ? StreamMessage::frame : StreamMessage::hello, QByteArray(100 + i * 997, char('a' + i % 26)), f.host);
        QTRY_COMPARE_WITH_TIMEOUT(f.viewer->count(), 41, patienceMs);
        const auto frames = f.viewer->frames();
        QCOMPARE(frames.first().type, StreamMessage::challenge);
        QVERIFY(!frames.first().sealed);
        for (int i = 0; i < 40; ++i) {
            const auto& frame = frames.at(i + 1);
            QVERIFY(frame.sealed);
            QCOMPARE(frame.counter, quint64(i + 1));
            QCOMPARE(frame.type, i % 2 ? StreamMessage::frame : StreamMessage::hello);
            QCOMPARE(frame.payload, QByteArray(100 + i * 997, char('a' + i % 26)));
        }
        QCOMPARE(f.viewer->faults(), 0);
        QTRY_COMPARE(f.pending().count, 0);
        QCOMPARE(f.pending().bytes, 0);
    }

    // A connection without keys is in its handshake: nothing leaves for it but the handshake's own
    // messages in plain. Whatever is sent or broadcast to it meanwhile is dropped.
    void nothingLeavesUnsealed_data() { addKinds(); }
    void nothingLeavesUnsealed()
    {
        QFETCH(Kind, kind);
        Fixture f(kind);
        QVERIFY(f.pair.isValid());
        f.path.send(StreamMessage::kicked, "may-dang-ban", f.host);
        f.path.broadcast(StreamMessage::cursorShape, "shape");
        f.path.forwardAudio("sound", 1);
        f.path.forwardVideoFrame("picture", 2, true);
        f.path.sendFramed(StreamMessage::hello, "not the handshake's", f.host);
        f.path.sendFramed(StreamMessage::authFailed, {}, f.host);
        f.path.queue().sync([] {});
        f.seal();
        f.path.send(StreamMessage::hello, "sealed", f.host);
        QTRY_COMPARE(f.viewer->count(), 2);
        const auto frames = f.viewer->frames();
        QCOMPARE(frames.at(0).type, StreamMessage::authFailed);
        QVERIFY(!frames.at(0).sealed);
        QCOMPARE(frames.at(1).type, StreamMessage::hello);
        QVERIFY(frames.at(1).sealed);
        QCOMPARE(frames.at(1).counter, quint64(1));
    }

    // A viewer that comes while the stream runs gets its frames from the next key frame on: the
    // frames before it refer to pictures it never had.
    void newViewerStartsAtKeyFrame()
    {
        Fixture f(Kind::tcp);
        QVERIFY(f.pair.isValid());
        f.seal();
        const QList<bool> keyFrames{false, false, true, false};
        for (int i = 0; i < keyFrames.size(); ++i)
            f.path.forwardVideoFrame(QByteArray(100, char('a' + i)), i, keyFrames.at(i));
        QTRY_COMPARE(f.viewer->count(), 2);
        f.path.send(StreamMessage::hello, "after the frames", f.host);
        QTRY_COMPARE(f.viewer->count(), 3);
        const auto frames = f.viewer->frames();
        QCOMPARE(frames.at(0).payload.mid(8), QByteArray(100, 'c'));
        QCOMPARE(frames.at(1).payload.mid(8), QByteArray(100, 'd'));
        // Once it had its key frame, nothing keeps frames from it.
        f.sessions.addViewer(f.host);
        f.path.forwardVideoFrame(QByteArray(100, 'e'), 4, false);
        QTRY_COMPARE(f.viewer->count(), 4);
    }

    // The data channel first while it is open; the connection when the channel refuses or closes.
    void carrierChoice()
    {
        Fixture f(Kind::webSocket);
        QVERIFY(f.pair.isValid());
        f.seal();
        const auto link = std::make_shared<FakeRTCLink>();
        f.rtcLinks.put(f.host.get(), {link, {}});

        f.path.send(StreamMessage::hello, "before the channel opens", f.host);
        QTRY_COMPARE(f.viewer->count(), 1);
        link->open();
        f.path.send(StreamMessage::hello, "by the channel", f.host);
        QTRY_COMPARE(link->sent().size(), 1);
        QByteArray channelBytes = link->sent().first();
        QCOMPARE(StreamMessage::decodeFrame(channelBytes).frame.type, StreamMessage::encrypted);
        QCOMPARE(f.pending().count, 0); // what leaves by the channel is not pending

        link->setRefuseSends(true);
        f.path.send(StreamMessage::hello, "refused by the channel", f.host);
        QTRY_COMPARE(f.viewer->count(), 2);
        link->close();
        f.path.send(StreamMessage::hello, "after the channel closed", f.host);
        QTRY_COMPARE(f.viewer->count(), 3);
        const auto frames = f.viewer->frames();
        QCOMPARE(frames.at(1).payload, QByteArray("refused by the channel"));
        // The counters run on across carriers: the channel carried counter 2.
        QCOMPARE(frames.at(1).counter, quint64(3));
        QCOMPARE(f.viewer->faults(), 0);
        QCOMPARE(link->sent().size(), 1);
    }

    // A viewer that stops reading: the kernel's buffers fill, the figures climb, the encoder is
    // told to skip; once it reads again everything is refunded.
    void pendingFollowsTheViewer_data() { addKinds(); }
    void pendingFollowsTheViewer()
    {
        QFETCH(Kind, kind);
        SerialQueue viewerQueue(QStringLiteral("test.viewer"));
        Fixture f(kind, viewerQueue.thread());
        QVERIFY(f.pair.isValid());
        f.seal();
        QTRY_VERIFY(f.host->state() == SessionConnection::State::ready);
        QVERIFY(!f.path.encoderCongested());

        Stall stall(viewerQueue);
        const QByteArray picture(64 * 1024, 'v');
        int sent = 0;
        while (!f.path.encoderCongested() && sent < 2000) {
            f.path.forwardVideoFrame(picture, sent * 33333, true);
            ++sent;
            QTest::qWait(sent % 8 == 0 ? 5 : 0);
        }
        QVERIFY2(f.path.encoderCongested(), qPrintable(QString::number(sent)));
        QVERIFY(f.pending().bytes > f.path.limits().pendingBytes);

        stall.release();
        QTRY_VERIFY_WITH_TIMEOUT(!f.path.encoderCongested(), patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(f.pending().bytes, 0, patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(f.viewer->count(), qsizetype(sent - f.phien.droppedFrames()), patienceMs);
        QCOMPARE(f.viewer->faults(), 0);
    }

    // Video sealed inside `encrypted` is judged as video: dropped from 256 pending messages on,
    // while other messages still go.
    void sealedVideoDropsWhenBacklogged()
    {
        SerialQueue viewerQueue(QStringLiteral("test.viewer"));
        Fixture f(Kind::tcp, viewerQueue.thread());
        QVERIFY(f.pair.isValid());
        f.seal();
        QTRY_VERIFY(f.host->state() == SessionConnection::State::ready);
        Stall stall(viewerQueue);
        // 12 MiB: well past what the kernel holds, short of what drops a viewer that does not read.
        constexpr int clipboards = 48;
        for (int i = 0; i < clipboards; ++i)
            f.path.send(StreamMessage::clipboard, QByteArray(256 * 1024, 'c'), f.host);
        QTRY_VERIFY(f.pending().count > 0);
        waitUntilStuck(f.phien);
        QVERIFY(f.pending().count > 0);

        for (int i = 0; i < 300; ++i)
            f.path.send(StreamMessage::frame, "small sealed picture", f.host);
        f.path.send(StreamMessage::hello, "still goes", f.host);
        f.path.queue().sync([] {});
        const qint64 dropped = f.phien.droppedFrames();
        QVERIFY(dropped > 0);
        QVERIFY(f.pending().count <= f.path.limits().pendingCountDrop + 1);

        stall.release();
        QTRY_COMPARE_WITH_TIMEOUT(f.viewer->count(), clipboards + 300 - dropped + 1, patienceMs);
        QCOMPARE(f.viewer->frames().last().payload, QByteArray("still goes"));
        QCOMPARE(f.viewer->faults(), 0);
    }

    // On an open channel video is dropped from 300,001 buffered bytes on, sealed or not.
    void channelBacklogDropsVideo_data()
    {
        QTest::addColumn<quint64>("buffered");
        QTest::addColumn<Type>("type");
        QTest::addColumn<bool>("sent");
        QTest::newRow("video at 300000") << quint64(300000) << StreamMessage::frame << true;
        QTest::newRow("video at 300001") << quint64(300001) << StreamMessage::frame << false;
        QTest::newRow("other at 300001") << quint64(300001) << StreamMessage::hello << true;
    }
    void channelBacklogDropsVideo()
    {
        QFETCH(quint64, buffered);
        QFETCH(Type, type);
        QFETCH(bool, sent);
        Fixture f(Kind::tcp);
        QVERIFY(f.pair.isValid());
        const auto link = f.openChannel(buffered);
        f.path.send(type, "payload", f.host);
        f.path.send(StreamMessage::pong, "marker", f.host);
        f.path.queue().sync([] {}); // both have left the send queue
        QCOMPARE(link->sent().size(), sent ? 2 : 1);
        QCOMPARE(f.phien.droppedFrames(), sent ? 0 : 1);
        QCOMPARE(f.path.encoderCongested(), buffered > 300000);
    }

    void videoFateReachesTheEncoder_data()
    {
        QTest::addColumn<quint64>("buffered");
        QTest::addColumn<bool>("lost");
        QTest::newRow("handed over") << quint64(1000) << false;
        QTest::newRow("dropped on a full channel") << quint64(300001) << true;
    }

    // A video frame dropped on the way tells the encoder at once, which asks for its repair (a key
    // frame, as nothing is acknowledged yet, and a picture of the capture at once for it); one
    // handed over asks for nothing.
    void videoFateReachesTheEncoder()
    {
        QFETCH(quint64, buffered);
        QFETCH(bool, lost);
        Fixture f(Kind::tcp);
        QVERIFY(f.pair.isValid());
        f.phien.encoder().rebuildCapture(std::nullopt, {}, QStringLiteral("test")).waitForFinished();
        QVERIFY(f.phien.encoder().hasStream());
        const auto link = f.openChannel(buffered);
        const int asked = f.capture.atOnce();
        f.path.forwardVideoFrame("picture", 33333, true);
        f.path.queue().sync([] {});
        QCOMPARE(link->sent().size(), lost ? 0 : 1);
        QCOMPARE(f.capture.atOnce() > asked, lost);
    }

    // A viewer that stops reading is dropped, whatever it is sent, once its connection holds more
    // unsent bytes than the larger of 16 MiB and four seconds at the session's bit rate.
    void aViewerThatDoesNotReadIsDropped_data()
    {
        QTest::addColumn<qint64>("bitrate");
        QTest::addColumn<qint64>("bound");
        QTest::newRow("3 Mbit/s: 16 MiB") << qint64(3000000) << (qint64(16) << 20);
        QTest::newRow("80 Mbit/s: four seconds of it") << qint64(80000000) << qint64(40000000);
    }
    void aViewerThatDoesNotReadIsDropped()
    {
        QFETCH(qint64, bitrate);
        QFETCH(qint64, bound);
        SerialQueue viewerQueue(QStringLiteral("test.viewer"));
        Fixture f(Kind::tcp, viewerQueue.thread());
        QVERIFY(f.pair.isValid());
        f.seal();
        f.phien.setLinkBitsPerSecond(bitrate);
        QTRY_VERIFY(f.host->state() == SessionConnection::State::ready);
        Stall stall(viewerQueue);
        const Told told = pongsUntilDropped(f, bound);
        QVERIFY(told.unsent > bound);
        // Dropped at the message that went past the bound.
        QVERIFY(told.unsent < bound + 2 * pongSize);
        // Told before the cut, so that what the server logs of it comes before the session's end.
        QCOMPARE(told.state, SessionConnection::State::ready);
        QCOMPARE(f.host->state(), SessionConnection::State::cancelled);
    }

    // A data channel whose browser never reads counts against the same bound: the viewer is cut at
    // the message that passes it, its channel closing with its connection, also when the relay leg
    // has already gone and the channel alone carried the session.
    void aChannelThatDoesNotReadIsDropped_data()
    {
        QTest::addColumn<bool>("relayLegAlive");
        QTest::newRow("relay leg alive") << true;
        QTest::newRow("relay leg gone") << false;
    }
    void aChannelThatDoesNotReadIsDropped()
    {
        QFETCH(bool, relayLegAlive);
        Fixture f(Kind::webSocket);
        QVERIFY(f.pair.isValid());
        f.seal();
        QTRY_VERIFY(f.host->state() == SessionConnection::State::ready);
        if (!relayLegAlive) {
            f.pair.near->cancel();
            QTRY_VERIFY(f.host->state() == SessionConnection::State::failed);
        }
        const auto link = std::make_shared<FakeRTCLink>();
        f.rtcLinks.put(f.host.get(), {link, {}});
        link->open();
        link->setHoldsSent(true);
        const qint64 bound = f.path.limits().unreadBytes;
        const Told told = pongsUntilDropped(f, bound);
        QVERIFY(told.unsent > bound);
        QVERIFY(told.unsent < bound + 2 * pongSize);
        QCOMPARE(told.state, relayLegAlive ? SessionConnection::State::ready : SessionConnection::State::failed);
        QVERIFY(link->isClosed());
        QVERIFY(!f.rtcLinks.find(f.host.get()));
        QCOMPARE(f.host->state(), relayLegAlive ? SessionConnection::State::cancelled : SessionConnection::State::failed);
        QCOMPARE(f.pending().bytes, 0); // nothing moved over to the connection
    }

    // A refund is taken only from the figures it was charged to.
    void refundsAfterResetLeaveTheNewFigures()
    {
        PendingWrites pending;
        const auto old = pending.charge(5000, 1);
        pending.reset();
        const auto fresh = pending.charge(300, 1);
        pending.refund(old);
        QCOMPARE(pending.figures().bytes, 300);
        QCOMPARE(pending.figures().count, 1);
        pending.refund(fresh);
        pending.refund(fresh);
        QCOMPARE(pending.figures().bytes, 0);
        QCOMPARE(pending.figures().count, 0);
    }

    // What the guest session counts as sent is what went to its viewer, from the start of its
    // session: not a frame that every viewer still waits past for its first key frame, nor what
    // was sent before the session's count began.
    void sentFiguresAreTheSessionsOwn()
    {
        Fixture f(Kind::tcp);
        QVERIFY(f.pair.isValid());
        f.seal();
        const QByteArray picture(1000, 'p');
        const qint64 payload = 8 + picture.size();
        f.path.forwardVideoFrame(picture, 1, false);
        f.path.forwardVideoFrame(picture, 2, true);
        f.path.forwardVideoFrame(picture, 3, false);
        QTRY_COMPARE_WITH_TIMEOUT(f.viewer->count(), 2, patienceMs);
        QTRY_COMPARE(f.phien.framesSent(), 2);
        QCOMPARE(f.phien.bytesSent(), 2 * payload);

        f.phien.beginSentFigures();
        f.path.forwardVideoFrame(picture, 4, false);
        QTRY_COMPARE_WITH_TIMEOUT(f.viewer->count(), 3, patienceMs);
        QTRY_COMPARE(f.phien.framesSent(), 1);
        QCOMPARE(f.phien.bytesSent(), payload);
    }

    // One viewer's connection failing mid-write ends only that viewer.
    void failedViewerLeavesTheOthers()
    {
        Fixture f(Kind::tcp);
        QVERIFY(f.pair.isValid());
        f.seal();
        const test::ConnectionPair second = test::tcpPair();
        QVERIFY(second.isValid());
        second.far->start();
        second.near->start();
        f.sessions.admit(second.far.get(), KhoaPhien::of(f.sessionKeys));
        const auto secondViewer = FrameCollector::reading(second.near, f.sessionKeys.send);
        f.sessions.addViewer(second.far);

        const QByteArray picture(64 * 1024, 'p');
        for (int i = 0; i < 20; ++i) {
            f.path.forwardVideoFrame(picture, i, true);
            if (i == 5)
                f.pair.near->cancel();
            QTest::qWait(2);
        }
        QTRY_COMPARE_WITH_TIMEOUT(secondViewer->count(), 20, patienceMs);
        QCOMPARE(secondViewer->faults(), 0);
        QTRY_VERIFY(f.host->state() == SessionConnection::State::failed);
        QTRY_COMPARE(f.pending().bytes, 0);
        QTRY_COMPARE(f.phien.framesSent(), 20);
    }
};

QTEST_GUILESS_MAIN(SendPathTest)
#include "send_path_test.moc"
