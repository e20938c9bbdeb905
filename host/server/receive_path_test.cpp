#include "host/server/receive_path.h"

#include "base/big_endian.h"
#include "host/server/testing/asked_pictures.h"
#include "host/server/testing/server_fixture.h"
#include "pairing/testing/fake_rtc_link.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <limits>

using namespace ryn;
using namespace std::chrono_literals;
using net::SessionConnection;
using test::FakeRTCLink;
using test::ServerFixture;
using test::TemporaryStreamLog;
using test::TestViewer;
using Type = StreamMessage::Type;

namespace {

QByteArray header(quint32 length, Type type)
{
    QByteArray bytes;
    BigEndianWriter writer(bytes);
    writer.u32(length);
    writer.u8(type);
    return bytes;
}

// A whole frame of a type no version of the protocol has: decoding skips it.
QByteArray unknownFrame()
{
    QByteArray bytes;
    BigEndianWriter writer(bytes);
    writer.u32(4);
    writer.u8(0x30);
    bytes += "abc";
    return bytes;
}

// The payloads of the frames of one type, in order.
QList<QByteArray> payloadsOf(const QList<test::FrameCollector::Received>& frames, Type type)
{
    QList<QByteArray> payloads;
    for (const auto& frame : frames)
        if (frame.type == type)
            payloads.append(frame.payload);
    return payloads;
}

// The server answers each ping it takes with a pong of its payload: what a viewer received tells
// what the server took, and in which order.
QList<QByteArray> pongs(const TestViewer& viewer)
{
    return payloadsOf(viewer.frames->frames(), StreamMessage::pong);
}

// The pongs the server sent over a WebRTC link, opened as the viewer opens them.
QList<QByteArray> pongsOver(const FakeRTCLink& link, const TestViewer& viewer)
{
    return payloadsOf(test::FrameCollector::opened(link.sent(), viewer.keys->recv), StreamMessage::pong);
}

const QByteArray offer = R"({"kind":"offer","sdp":"v=0"})";
const QByteArray candidate = R"({"kind":"ice","candidate":"c"})";

// A relayed viewer admitted as the session's guest, which asked to move onto a WebRTC link the
// test drives, as a browser asks.
struct Upgraded {
    ServerFixture& f;
    ServerFixture::Relayed relayed;
    std::shared_ptr<FakeRTCLink> link;
    std::atomic<bool> made = false;

    Upgraded(ServerFixture& fixture, const QString& peer) : f(fixture), relayed(fixture.relayed(peer))
    {
        if (!relayed.viewer || !f.admit(*relayed.viewer))
            return;
        f.server.setRtcLinkFactory([this](const QString& stun) {
            link = std::make_shared<FakeRTCLink>(stun);
            made = true;
            return link;
        });
        relayed.viewer->sendSealed(StreamMessage::rtcSignal, offer);
        // The server hands the link the offer once it listens to it: only then is its opening heard.
        (void)QTest::qWaitFor([this] { return made.load() && !link->signalsReceived().isEmpty(); }, 10000);
    }
    TestViewer& viewer() { return *relayed.viewer; }
};

// Frames the server dropped as replayed or unopenable since the log stood at `logStart`: each is
// logged.
qsizetype dropsSince(qsizetype logStart)
{
    return TemporaryStreamLog::contents().mid(logStart).count(QStringLiteral("bỏ khung phát lại hoặc hỏng từ "));
}

} // namespace

class ReceivePathTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(environment_.start()); }

    // Before the keys frames come unsealed and only a proof is taken: one split across two reads
    // admits the viewer after its second half alone, one behind other frames in the same read
    // admits it, and one padded to 4 KiB, the largest frame taken before the keys, admits it too.
    // With keys a sealed frame split across two reads is taken once, after the second, and three
    // in one read are taken in order.
    void framesAcrossReads()
    {
        ServerFixture f;
        // The viewer's proof, padded with bytes the server does not read up to `size`.
        const auto proofFrame = [&f](TestViewer& viewer, qsizetype size = 0) {
            const auto hello = viewer.greeting();
            QByteArray proof = hello ? viewer.proofFor(*hello, f.passcode(), ServerFixture::machineID) : QByteArray();
            proof.append(std::max<qsizetype>(size - proof.size(), 0), 'p');
            return StreamMessage::encodeFrame(StreamMessage::authProof, proof);
        };
        const auto admitted = [](const TestViewer& viewer) { return viewer.frames->first(StreamMessage::hello).has_value(); };
        {
            auto viewer = TestViewer::overTcp(f.port());
            const QByteArray split = proofFrame(*viewer);
            viewer->sendRaw(split.first(7));
            QTest::qWait(100);
            QVERIFY(!admitted(*viewer));
            viewer->sendRaw(split.sliced(7));
            QTRY_VERIFY(admitted(*viewer));
        }
        {
            auto viewer = TestViewer::overTcp(f.port());
            const QByteArray proof = proofFrame(*viewer, 4095);
            QCOMPARE(proof.size(), 4 + 4096);
            viewer->sendRaw(proof);
            QTRY_VERIFY(admitted(*viewer));
        }
        auto viewer = TestViewer::overTcp(f.port());
        const QByteArray proof = proofFrame(*viewer);
        viewer->sendRaw(StreamMessage::encodeFrame(StreamMessage::ping, "before the keys")
                        + StreamMessage::encodeFrame(StreamMessage::mouseMove, "two") + proof);
        QTRY_VERIFY(admitted(*viewer));
        const QByteArray split = viewer->sealed(StreamMessage::ping, "split in two");
        viewer->sendRaw(split.first(7));
        QTest::qWait(100);
        QVERIFY(pongs(*viewer).isEmpty());
        viewer->sendRaw(split.sliced(7));
        QTRY_COMPARE(pongs(*viewer), QList<QByteArray>({"split in two"}));
        // Sealed one after another, under rising counters.
        QByteArray three = viewer->sealed(StreamMessage::ping, "one");
        three += viewer->sealed(StreamMessage::ping, "two");
        three += viewer->sealed(StreamMessage::ping, "three");
        viewer->sendRaw(three);
        QTRY_COMPARE(pongs(*viewer), QList<QByteArray>({"split in two", "one", "two", "three"}));
    }

    // A length of 0, one longer than a proof needs before the keys, and one above the frame limit
    // end the connection.
    void badLengthsCloseTheConnection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("keyed");
        QTest::newRow("zero length") << header(0, StreamMessage::ping) << false;
        QTest::newRow("4097 before the keys") << header(4097, StreamMessage::authProof) << false;
        QTest::newRow("8 MiB before the keys") << header(0x800000, StreamMessage::authProof) << false;
        QTest::newRow("4097 after a frame of unknown type") << unknownFrame() + header(4097, StreamMessage::authProof) << false;
        QTest::newRow("a whole proof of 5000 after a frame of unknown type")
            << unknownFrame() + StreamMessage::encodeFrame(StreamMessage::authProof, QByteArray(5000, 'p')) << false;
        QTest::newRow("above the limit with keys") << header(0x800001, StreamMessage::encrypted) << true;
        QTest::newRow("zero length with keys") << header(0, StreamMessage::encrypted) << true;
    }
    void badLengthsCloseTheConnection()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, keyed);
        ServerFixture f;
        auto viewer = TestViewer::overTcp(f.port());
        QVERIFY(viewer->greeting());
        if (keyed)
            QVERIFY(f.admit(*viewer));
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        viewer->sendRaw(bytes);
        QVERIFY(viewer->waitClosed());
        QVERIFY(TemporaryStreamLog::contents().mid(logStart).contains(QStringLiteral("khung tin hỏng từ 127.0.0.1 → ngắt")));
        QTRY_VERIFY(f.onlyConnection() == nullptr);
        // Nothing of it was taken: a proof would have been answered.
        QVERIFY(!viewer->frames->first(StreamMessage::authFailed));
        if (!keyed)
            QVERIFY(!viewer->frames->first(StreamMessage::hello));
    }

    // On a WebSocket a message larger than a proof needs ends the connection before the keys;
    // with keys a large frame is taken.
    void webSocketMessagesBeforeAndAfterTheKeys()
    {
        ServerFixture f;
        auto early = f.relayed(QStringLiteral("relay-early"));
        QVERIFY(early.viewer->greeting());
        early.viewer->sendPlain(StreamMessage::authProof, QByteArray(5000, 'x'));
        QVERIFY(early.viewer->waitClosed());

        auto keyed = f.relayed(QStringLiteral("relay-keyed"));
        QVERIFY(f.admit(*keyed.viewer));
        keyed.viewer->sendSealed(StreamMessage::ping, QByteArray(200000, 'c'));
        QTRY_COMPARE(pongs(*keyed.viewer), QList<QByteArray>({QByteArray(200000, 'c')}));
    }

    // A sealed frame under the highest counter leaves no counter for another: the connection ends
    // rather than staying open and deaf.
    void theLastCounterEndsTheConnection()
    {
        ServerFixture f;
        auto viewer = TestViewer::overTcp(f.port());
        QVERIFY(f.admit(*viewer));
        constexpr quint64 last = std::numeric_limits<quint64>::max();
        viewer->sendSealed(StreamMessage::ping, "one before the last", last - 1);
        QTRY_COMPARE(pongs(*viewer), QList<QByteArray>({"one before the last"}));
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        viewer->sendSealed(StreamMessage::ping, "the last", last);
        QVERIFY(viewer->waitClosed());
        QVERIFY(TemporaryStreamLog::contents().mid(logStart).contains(
            QStringLiteral("bộ đếm khung từ 127.0.0.1 đã tới số cuối — không nhận thêm được khung nào")));
        QTRY_VERIFY(f.onlyConnection() == nullptr);
        QCOMPARE(pongs(*viewer), QList<QByteArray>({"one before the last"}));
    }

    // With keys only sealed frames under a rising counter pass; replayed and reordered ones are
    // dropped and counted, plain ones dropped with a log line naming them.
    void countersRise()
    {
        ServerFixture f;
        auto viewer = TestViewer::overTcp(f.port());
        QVERIFY(viewer->greeting());
        // Sealed before the keys: ignored without a word.
        const qsizetype beforeKeys = TemporaryStreamLog::contents().size();
        viewer->sendRaw(StreamMessage::encodeFrame(StreamMessage::encrypted, QByteArray(40, 's')));
        QTest::qWait(50);
        QCOMPARE(dropsSince(beforeKeys), 0);
        QVERIFY(f.admit(*viewer));
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        for (const quint64 counter : {1, 2, 2, 1, 5, 3})
            viewer->sendSealed(StreamMessage::ping, QByteArray::number(counter), counter);
        viewer->sendPlain(StreamMessage::mouseMove, "sneaked in");
        viewer->sendSealed(StreamMessage::ping, "last", 6);
        QTRY_COMPARE(pongs(*viewer), QList<QByteArray>({"1", "2", "5", "last"}));
        const QString log = TemporaryStreamLog::contents().mid(logStart);
        QCOMPARE(log.count(QStringLiteral("bỏ khung phát lại hoặc hỏng từ 127.0.0.1")), 3);
        QCOMPARE(dropsSince(logStart), 3);
        QVERIFY(log.contains(QStringLiteral("bỏ khung trần mouseMove sau khi đã bắt tay — có ai đó chen vào ống")));
        // A frame that does not open is dropped alike; the connection stays.
        QByteArray forged = viewer->sealed(StreamMessage::ping, "forged", 7);
        forged[forged.size() - 1] = char(forged.at(forged.size() - 1) ^ 1);
        viewer->sendRaw(forged);
        QTRY_COMPARE(dropsSince(logStart), 4);
        QCOMPARE(viewer->connection->state(), SessionConnection::State::ready);
    }

    // A sealed frame carries one message and nothing after it: one with more inside is dropped
    // whole, without a word, and its counter is spent all the same.
    void oneMessagePerSealedFrame()
    {
        ServerFixture f;
        auto viewer = TestViewer::overTcp(f.port());
        QVERIFY(f.admit(*viewer));
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        const QByteArray ping = StreamMessage::encodeFrame(StreamMessage::ping, "inside");
        const auto sealedAround = [&](const QByteArray& plaintext, quint64 counter) {
            return StreamMessage::encodeFrame(StreamMessage::encrypted, *StreamSecurity::seal(plaintext, viewer->keys->send, counter));
        };
        viewer->sendRaw(sealedAround(ping + ping, 1));
        viewer->sendRaw(sealedAround(ping + QByteArray(1, '\0'), 2));
        viewer->sendSealed(StreamMessage::ping, "under a spent counter", 2);
        viewer->sendSealed(StreamMessage::ping, "next", 3);
        QTRY_COMPARE(pongs(*viewer), QList<QByteArray>({"next"}));
        QCOMPARE(dropsSince(logStart), 1);
        QCOMPARE(viewer->connection->state(), SessionConnection::State::ready);
    }

    // The first signal makes the link, later ones go to it; its signals go back sealed; its
    // opening asks for a key frame; what comes through it is judged by a counter of its own.
    void webRtcPath()
    {
        test::AskedPictures capture;
        ServerFixture f({}, &capture);
        f.server.setPairing({.layStun = [] { return QString(); }});
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        Upgraded up(f, QStringLiteral("browser-1"));
        QVERIFY(up.link);
        // The link is made before its line is written, on the server's queue.
        QTRY_VERIFY(TemporaryStreamLog::contents().mid(logStart).contains(QStringLiteral("máy khách xin đường thẳng WebRTC (STUN —)")));
        const auto firstLink = up.link;
        up.viewer().sendSealed(StreamMessage::rtcSignal, candidate);
        QTRY_COMPARE(up.link->signalsReceived().size(), 2);
        QCOMPARE(up.link, firstLink);
        QCOMPARE(up.link->stun(), QString());

        up.link->emitSignal(R"({"kind":"answer"})");
        QTRY_VERIFY(up.viewer().frames->first(StreamMessage::rtcSignal).has_value());
        QVERIFY(up.viewer().frames->first(StreamMessage::rtcSignal)->sealed);

        // Its opening asks for a key frame, and with it a picture of the capture at once.
        const int asked = capture.atOnce();
        up.link->open();
        QTRY_VERIFY(capture.atOnce() > asked);

        // Counters: 9 over the WebSocket, 4 then 5 over the channel; 9 again over the WebSocket is
        // old. The answers go over the open channel.
        up.viewer().sendSealed(StreamMessage::ping, "ws 9", 9);
        QTRY_COMPARE(pongsOver(*up.link, up.viewer()), QList<QByteArray>({"ws 9"}));
        up.link->receive(up.viewer().sealed(StreamMessage::ping, "rtc 4", 4));
        const QByteArray rtc5 = up.viewer().sealed(StreamMessage::ping, "rtc 5", 5);
        up.link->receive(rtc5.first(10));
        up.link->receive(rtc5.sliced(10));
        up.viewer().sendSealed(StreamMessage::ping, "ws 9 again", 9);
        up.viewer().sendSealed(StreamMessage::ping, "ws 10", 10);
        QTRY_COMPARE(pongsOver(*up.link, up.viewer()), QList<QByteArray>({"ws 9", "rtc 4", "rtc 5", "ws 10"}));
        QCOMPARE(dropsSince(logStart), 1);

        // A bad frame on the channel drops only the link.
        up.link->receive(header(0, StreamMessage::encrypted));
        QTRY_VERIFY(up.link->isClosed());
        QVERIFY(TemporaryStreamLog::contents().mid(logStart).contains(
            QStringLiteral("dòng byte hỏng trên đường thẳng → bỏ đường thẳng, ở lại đường qua máy chủ")));
        // The session goes on by the WebSocket.
        up.viewer().sendSealed(StreamMessage::ping, "still here", 11);
        QTRY_COMPARE(pongs(up.viewer()), QList<QByteArray>({"still here"}));
    }

    // The guest's session outlives its relayed connection while the channel is open, and ends
    // when the channel closes after it.
    void sessionOutlivesItsConnection()
    {
        ServerFixture f;
        QList<bool> changes;
        f.server.setEvents({.onSessionChange = [&changes](bool active) { changes.append(active); }});
        Upgraded up(f, QStringLiteral("browser-2"));
        QVERIFY(up.link);
        up.link->open();
        const auto hostEnd = up.relayed.hostEnd();
        QTRY_VERIFY(changes.endsWith(true));
        changes.clear();
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        up.viewer().connection->cancel();
        QTRY_VERIFY(TemporaryStreamLog::contents().mid(logStart).contains(
            QStringLiteral("ống qua máy chủ đóng, đường thẳng còn — phiên chạy tiếp")));
        QTRY_VERIFY(hostEnd->state() == SessionConnection::State::failed);
        QTest::qWait(50);
        QVERIFY(changes.isEmpty());
        up.link->receive(up.viewer().sealed(StreamMessage::ping, "over the channel", 1));
        QTRY_COMPARE(pongsOver(*up.link, up.viewer()), QList<QByteArray>({"over the channel"}));

        up.link->close();
        QTRY_COMPARE(changes, QList<bool>({false}));
        QVERIFY(TemporaryStreamLog::contents().mid(logStart).contains(
            QStringLiteral("đường thẳng đóng và ống qua máy chủ đã đứt — dọn phiên")));
        QVERIFY(!test::ServerProbe(f.server).holdsKeys(hostEnd));
        QVERIFY(!test::ServerProbe(f.server).guest());
    }

    // A browser that sends 1 MiB pings over a channel it never reads is cut once the pongs waiting
    // in the channel pass the unsent bound: the channel closes, the relayed connection ends with
    // it, and the session is over.
    void pingsToAChannelThatDoesNotReadEndTheSession()
    {
        ServerFixture f;
        QList<bool> changes;
        f.server.setEvents({.onSessionChange = [&changes](bool active) { changes.append(active); }});
        Upgraded up(f, QStringLiteral("browser-4"));
        QVERIFY(up.link);
        up.link->open();
        up.link->setHoldsSent(true);
        const auto hostEnd = up.relayed.hostEnd();
        QTRY_VERIFY(changes.endsWith(true));
        changes.clear();
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        const QByteArray ping(1 << 20, 'p');
        const int most = int(2 * SendLimits{}.unreadBytes / ping.size());
        for (int counter = 1; counter <= most && !up.link->isClosed(); ++counter) {
            up.link->receive(up.viewer().sealed(StreamMessage::ping, ping, quint64(counter)));
            QTRY_VERIFY(up.link->isClosed() || up.link->sent().size() == counter);
        }
        QVERIFY(up.link->isClosed());
        qint64 held = 0;
        for (const QByteArray& pong : up.link->sent())
            held += pong.size();
        QVERIFY(held > SendLimits{}.unreadBytes);
        QVERIFY(held < SendLimits{}.unreadBytes + 2 * ping.size());
        QTRY_VERIFY(hostEnd->state() == SessionConnection::State::cancelled);
        QTRY_COMPARE(changes, QList<bool>({false}));
        QVERIFY(TemporaryStreamLog::contents().mid(logStart).contains(QStringLiteral("không đọc những gì máy gửi")));
        QTRY_VERIFY(!test::ServerProbe(f.server).holdsKeys(hostEnd));
    }

    // A channel that closes while the relayed connection lives leaves the session on it.
    void channelLossFallsBack()
    {
        ServerFixture f;
        QList<bool> changes;
        f.server.setEvents({.onSessionChange = [&changes](bool active) { changes.append(active); }});
        Upgraded up(f, QStringLiteral("browser-3"));
        QVERIFY(up.link);
        up.link->open();
        const auto hostEnd = up.relayed.hostEnd();
        QTRY_VERIFY(changes.endsWith(true));
        changes.clear();
        up.link->close();
        QTest::qWait(100);
        QVERIFY(changes.isEmpty());
        up.viewer().sendSealed(StreamMessage::ping, "back on the WebSocket");
        QTRY_COMPARE(pongs(up.viewer()), QList<QByteArray>({"back on the WebSocket"}));
        QVERIFY(test::ServerProbe(f.server).holdsKeys(hostEnd));
    }

    // A factory that makes nothing (a machine without webrtcbin) is no factory: every signal asks
    // again, no link is kept, and the session goes on over the relay both ways.
    void factoryThatMakesNothingLeavesTheSessionOnTheRelay()
    {
        ServerFixture f;
        auto relayed = f.relayed(QStringLiteral("browser-5"));
        QVERIFY(relayed.viewer && f.admit(*relayed.viewer));
        std::atomic<int> asked = 0;
        f.server.setRtcLinkFactory([&asked](const QString&) -> std::shared_ptr<RTCLink> {
            ++asked;
            return nullptr;
        });
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        relayed.viewer->sendSealed(StreamMessage::rtcSignal, offer);
        relayed.viewer->sendSealed(StreamMessage::rtcSignal, candidate);
        // The second signal asks the factory again: no link was kept from the first.
        QTRY_COMPARE(asked.load(), 2);
        QCOMPARE(TemporaryStreamLog::contents().mid(logStart).count(QStringLiteral("máy này chưa có WebRTC")), 2);
        // The browser is told why once, in answer to its offer.
        QTRY_VERIFY(relayed.viewer->frames->first(StreamMessage::rtcSignal).has_value());
        QCOMPARE(relayed.viewer->frames->first(StreamMessage::rtcSignal)->payload,
                 QByteArray(R"({"kind":"failed","reason":"no-webrtc"})"));
        relayed.viewer->sendSealed(StreamMessage::ping, "still on the relay");
        QTRY_COMPARE(pongs(*relayed.viewer), QList<QByteArray>({"still on the relay"}));
        const QList<test::FrameCollector::Received> received = relayed.viewer->frames->frames();
        QCOMPARE(std::count_if(received.cbegin(), received.cend(),
                               [](const auto& frame) { return frame.type == StreamMessage::rtcSignal; }),
                 1);
    }

    // A link is given its time to open once, counted from the browser's first signal: one not open
    // by then closes (and tells the browser why), an open one goes on.
    void aLinkIsGivenItsTimeToOpen_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::newRow("not open in time") << false;
        QTest::newRow("open in time") << true;
    }
    void aLinkIsGivenItsTimeToOpen()
    {
        QFETCH(bool, opens);
        StreamServer::Timing timing;
        timing.rtcOpenWait = 1500ms;
        ServerFixture f(timing);
        Upgraded up(f, QStringLiteral("browser-6"));
        QVERIFY(up.link);
        if (opens)
            up.link->open();
        QTRY_COMPARE_WITH_TIMEOUT(up.link->timesUp(), 1, 20000);
        QCOMPARE(up.link->isClosed(), !opens);
        QTest::qWait(2 * int(timing.rtcOpenWait.count()));
        QCOMPARE(up.link->timesUp(), 1);
    }

    // A link whose far end is this machine refuses its connection.
    void selfConnectionIsRefused()
    {
        ServerFixture f;
        Upgraded up(f, QStringLiteral("browser-4"));
        QVERIFY(up.link);
        up.link->reachSelf();
        QTRY_VERIFY(up.viewer().frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(up.viewer().frames->first(StreamMessage::kicked)->payload, QByteArray("tu-noi-chinh-minh"));
        QVERIFY(up.viewer().waitClosed());
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(ReceivePathTest)
#include "receive_path_test.moc"
