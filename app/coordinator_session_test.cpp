#include "app/coordinator.h"

#include "app/headless_shell.h"
#include "app/testing/coordinator_rig.h"
#include "base/serial_queue.h"
#include "base/testing/temporary_stream_log.h"
#include "host/server/host_services.h"
#include "host/server/testing/captured_desktop.h"
#include "host/server/testing/test_viewer.h"
#include "pairing/testing/fake_rtc_link.h"
#include "platform/net/testing/connection_pair.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

using namespace ryn;
using test::CoordinatorRig;
using test::TestViewer;

namespace {

constexpr int waitMs = 45000;
const QString lowered = QString::fromUtf8("hạ tốc độ theo hạn mức máy chủ");

// What a headless shell wrote to the file, line by line.
QStringList linesOf(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray written;
    char buffer[4096];
    for (std::size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        written.append(buffer, qsizetype(read));
    return QString::fromUtf8(written).split(u'\n', Qt::SkipEmptyParts);
}

qsizetype loweredLines()
{
    return test::TemporaryStreamLog::contents().count(lowered);
}

// What a viewer took of the session's media: its video frames, their bytes, and those with the
// sound's, as the host counts them (the payloads, time stamps included).
struct Taken {
    qint64 frames = 0;
    qint64 frameBytes = 0;
    qint64 bytes = 0;
};

Taken takenBy(const TestViewer& viewer)
{
    Taken taken;
    for (const test::FrameCollector::Received& message : viewer.frames->frames()) {
        if (message.type == StreamMessage::frame) {
            ++taken.frames;
            taken.frameBytes += message.payload.size();
        }
        if (message.type == StreamMessage::frame || message.type == StreamMessage::audio)
            taken.bytes += message.payload.size();
    }
    return taken;
}

} // namespace

// A host's coordinator over the real server with every host service, and a viewer the pairing
// link joined, admitted with the passcode and greeted.
struct RelayedSession {
    explicit RelayedSession(CaptureSource& capture, StreamServer::Timing timing = {})
        : rig([&capture, timing] {
            auto server = std::make_unique<StreamServer>(&capture, timing);
            addHostServices(*server);
            return server;
        })
    {
    }

    // The caller the pairing link names.
    static inline const QString caller = QStringLiteral("987654324");

    bool start(const crypto::X25519PrivateKey& viewerKey = crypto::X25519PrivateKey::generate())
    {
        rig->modeStore().setMode(AppMode::client);
        rig->bootstrap(true);
        if (!rig.waitBootstraps(1) || !QTest::qWaitFor([&] { return server().isRunning(); }, waitMs))
            return false;
        pair = test::webSocketPair(server().queue().thread());
        if (!pair.isValid())
            return false;
        viewer = std::make_unique<TestViewer>(pair.far);
        linkQueue.sync([&] { rig.relay().deliver(pair.near, caller); });
        return viewer->prove(server().identity().passcode(), server().identity().id(), viewerKey)
               && QTest::qWaitFor([&] { return viewer->frames->first(StreamMessage::hello).has_value(); }, waitMs)
               && QTest::qWaitFor([&] { return server().clientViaRelay() && rig->sessionInProgress(); }, waitMs);
    }

    // A viewer the pairing link joins as the caller, proved with that key.
    std::unique_ptr<TestViewer> relayed(test::ConnectionPair& joined, const crypto::X25519PrivateKey& viewerKey)
    {
        joined = test::webSocketPair(server().queue().thread());
        if (!joined.isValid())
            return nullptr;
        auto made = std::make_unique<TestViewer>(joined.far);
        linkQueue.sync([&] { rig.relay().deliver(joined.near, caller); });
        return made->prove(server().identity().passcode(), server().identity().id(), viewerKey) ? std::move(made) : nullptr;
    }

    // The caller's direct pipe opens, and the viewer with that key comes over its bridge: a
    // connection from loopback to the listener, as the pairing link's bridge makes it.
    std::unique_ptr<TestViewer> bridged(const crypto::X25519PrivateKey& viewerKey)
    {
        server().setDirectPeer(caller);
        auto made = TestViewer::overTcp(server().listeningPort());
        return made->prove(server().identity().passcode(), server().identity().id(), viewerKey) ? std::move(made) : nullptr;
    }

    StreamServer& server() { return rig->stream(); }

    CoordinatorRig rig;
    test::ConnectionPair pair;
    std::unique_ptr<TestViewer> viewer;
    SerialQueue linkQueue{QStringLiteral("kelvo.relay")};
};

// The coordinator over a real host: X11 capture and every host service.
class CoordinatorSessionTest : public QObject {
    Q_OBJECT

    test::CapturedDesktop desktop_;

private slots:
    void initTestCase() { QVERIFY(desktop_.start(QSize(1280, 720))); }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << test::TemporaryStreamLog::contents();
    }

    void cleanupTestCase() { desktop_.stop(); }

    // A session the pairing link joined is served by the real server; the same relay ceiling
    // reported twice notifies once, and each report checks the running rate again.
    void relayCeilingOnARealSession()
    {
        // The adaptation's tick is held, so that only the ceiling and the viewer's choice move the rate.
        StreamServer::Timing timing;
        timing.adaptTick = std::chrono::hours(1);
        RelayedSession session(desktop_.capture(), timing);
        QVERIFY(session.start());
        CoordinatorRig& rig = session.rig;
        StreamServer& server = session.server();
        QCOMPARE(rig.toasts->shown.names().size(), qsizetype(1));

        const PhienKhach& phien = server.guestSession();
        QSignalSpy ceiling(&server, &StreamServer::tranRelayChanged);
        const qsizetype before = loweredLines();
        const auto offer = [&](qint64 bitsPerSecond) {
            session.linkQueue.sync([&] { rig.relay().offer(bitsPerSecond); });
        };
        offer(1000000);
        QVERIFY(QTest::qWaitFor([&] { return phien.linkBitsPerSecond() == 1000000; }, waitMs));
        QCOMPARE(loweredLines(), before + 1);
        offer(1000000);
        QVERIFY(QTest::qWaitFor([&] { return ceiling.count() == 1; }, waitMs));
        QTest::qWait(100);
        QCOMPARE(ceiling.count(), 1);

        // Under a higher ceiling the person's choice of another quality raises the rate; the lower
        // ceiling reported again brings it down again.
        offer(5000000);
        session.viewer->sendSealed(StreamMessage::linkProfile, R"({"mode": "high"})");
        QVERIFY(QTest::qWaitFor([&] { return phien.linkBitsPerSecond() == LinkAdaptation::startRate; }, waitMs));
        offer(1000000);
        QVERIFY(QTest::qWaitFor([&] { return phien.linkBitsPerSecond() == 1000000; }, waitMs));
        QCOMPARE(loweredLines(), before + 2);
        QVERIFY(QTest::qWaitFor([&] { return ceiling.count() == 3; }, waitMs));
        QCOMPARE(server.tranRelay(), qint64(1000000));
    }

    // Another viewer behind the guest's address, which the pairing server names as it, takes the
    // guest's place: the card the panel shows is the new session's, from its own start and from
    // nothing sent, and the notice says another device took over. Every figure on it is what that
    // session's viewer took.
    void aViewerInAnothersPlaceHasACardOfItsOwn()
    {
        RelayedSession session(desktop_.capture());
        QVERIFY(session.start());
        StreamServer& server = session.server();
        // What the panel's card reads.
        const PhienKhach& card = server.guestSession();
        const TestViewer& first = *session.viewer;
        QVERIFY(QTest::qWaitFor([&] { return takenBy(first).frames > 0 && card.framesSent() == takenBy(first).frames; }, waitMs));
        const QDateTime firstSince = server.clientSince();
        const QString name = server.clientDescription();

        test::ConnectionPair pair = test::webSocketPair(server.queue().thread());
        QVERIFY(pair.isValid());
        TestViewer second(pair.far);
        session.linkQueue.sync([&] { session.rig.relay().deliver(pair.near, QStringLiteral("987654324")); });
        QVERIFY(second.prove(server.identity().passcode(), server.identity().id()));
        QVERIFY(QTest::qWaitFor([&] { return first.frames->first(StreamMessage::kicked).has_value(); }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return session.rig.toasts->shown.names().size() == 2; }, waitMs));
        QCOMPARE(session.rig.toasts->shown.names().last(), QStringLiteral("take-over ") + name + QStringLiteral(" via relay"));
        QCOMPARE(server.clientDescription(), name);
        QVERIFY(server.clientSince() > firstSince);
        QVERIFY2(QTest::qWaitFor([&] {
                     const Taken taken = takenBy(second);
                     return taken.frames > 0 && card.framesSent() == taken.frames && card.bytesSent() >= taken.frameBytes
                            && card.bytesSent() <= taken.bytes;
                 }, waitMs),
                 qPrintable(QStringLiteral("%1 frames, %2 bytes counted; %3 frames, %4 bytes taken")
                                .arg(card.framesSent()).arg(card.bytesSent()).arg(takenBy(second).frames).arg(takenBy(second).bytes)));
    }

    // Two viewers behind one address, each on a direct pipe of its own: the second takes the first
    // one's place, and its pipe replaces the first one's, whose bridge goes with it. Its relayed
    // call and its pipe's bridge reach the host in either order. The host tells the arrival, the
    // leave and each move once; the second one's pipe is its session's path, and the call that
    // comes the other way ends nothing.
    void aViewerInAnothersPlaceOnAPipeOfItsOwn_data()
    {
        QTest::addColumn<bool>("pipeFirst");
        QTest::addColumn<QStringList>("lines");
        const QString arrival = QStringLiteral("viewer: Address not given (via the pairing server)");
        const QStringList first{arrival, QStringLiteral("viewer path: direct"), QStringLiteral("viewer: none (the last one left)")};
        QTest::newRow("its relayed call first") << false << (first + QStringList{arrival, QStringLiteral("viewer path: direct")});
        QTest::newRow("its pipe first") << true << (first + QStringList{QStringLiteral("viewer: Address not given")});
    }

    void aViewerInAnothersPlaceOnAPipeOfItsOwn()
    {
        QFETCH(bool, pipeFirst);
        QFETCH(QStringList, lines);
        RelayedSession session(desktop_.capture());
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> output(std::tmpfile(), &std::fclose);
        QVERIFY(output);
        HeadlessShell shell(output.get());
        shell.finishLaunching(*session.rig);
        const auto firstKey = crypto::X25519PrivateKey::generate();
        QVERIFY(session.start(firstKey));
        StreamServer& server = session.server();
        std::unique_ptr<TestViewer> firstPipe = session.bridged(firstKey);
        QVERIFY(firstPipe);
        QVERIFY(QTest::qWaitFor([&] { return !server.clientViaRelay(); }, waitMs));

        const auto secondKey = crypto::X25519PrivateKey::generate();
        test::ConnectionPair secondJoin;
        std::unique_ptr<TestViewer> secondRelayed;
        std::unique_ptr<TestViewer> secondPipe;
        const auto comeOverTheRelay = [&] {
            secondRelayed = session.relayed(secondJoin, secondKey);
            return secondRelayed != nullptr;
        };
        const auto comeOverThePipe = [&] {
            secondPipe = session.bridged(secondKey);
            firstPipe.reset();
            return secondPipe != nullptr;
        };
        QVERIFY(pipeFirst ? comeOverThePipe() : comeOverTheRelay());
        QVERIFY(QTest::qWaitFor([&] { return session.rig.toasts->shown.names().size() == 3; }, waitMs));
        // The second one talks on the way it came first, as a viewer does twice a second.
        TestViewer& inPlace = pipeFirst ? *secondPipe : *secondRelayed;
        QTimer talking;
        QObject::connect(&talking, &QTimer::timeout, [&inPlace] { inPlace.sendSealed(StreamMessage::ping, "in place"); });
        talking.start(500);
        QVERIFY(QTest::qWaitFor([&] { return inPlace.frames->first(StreamMessage::pong).has_value(); }, waitMs));
        QVERIFY(pipeFirst ? comeOverTheRelay() : comeOverThePipe());
        talking.stop();
        if (pipeFirst)
            QVERIFY(secondRelayed->waitClosed(waitMs));
        else
            QVERIFY(QTest::qWaitFor([&] { return !server.clientViaRelay(); }, waitMs));
        secondRelayed.reset();
        QTest::qWait(500);

        QVERIFY(session.rig->sessionInProgress());
        QVERIFY(!server.clientViaRelay());
        QVERIFY(!secondPipe->frames->first(StreamMessage::kicked));
        const qsizetype before = secondPipe->frames->frames().size();
        QVERIFY2(QTest::qWaitFor([&] { return secondPipe->frames->frames().size() > before; }, waitMs),
                 "the second one's pipe carries the session no more");
        QCOMPARE(linesOf(output.get()).filter(QRegularExpression(QStringLiteral("^viewer"))), lines);
    }

    // A browser's relayed session that moves onto its WebRTC data channel goes direct: the panel's
    // path, the arrival notice and the headless host's lines follow it there and back to the relay
    // when the channel closes, one line for each move.
    void browserSessionOnItsDataChannelIsDirect()
    {
        RelayedSession session(desktop_.capture());
        std::shared_ptr<test::FakeRTCLink> link;
        std::atomic<bool> made = false;
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> output(std::tmpfile(), &std::fclose);
        QVERIFY(output);
        HeadlessShell shell(output.get());
        shell.finishLaunching(*session.rig);
        QVERIFY(session.start());
        StreamServer& server = session.server();
        server.setRtcLinkFactory([&link, &made](const QString& stun) {
            link = std::make_shared<test::FakeRTCLink>(stun);
            made = true;
            return link;
        });
        const QStringList arrived = session.rig.toasts->shown.names();
        QCOMPARE(arrived.size(), qsizetype(1));

        // The browser asks to move onto a data channel.
        session.viewer->sendSealed(StreamMessage::rtcSignal, R"({"kind":"offer","sdp":"v=0"})");
        // The server hands the link the offer once it listens to it: only then is its opening heard.
        QVERIFY(QTest::qWaitFor([&] { return made.load() && !link->signalsReceived().isEmpty(); }, waitMs));
        link->open();
        QVERIFY(QTest::qWaitFor([&] { return !server.clientViaRelay(); }, waitMs));
        QCOMPARE(session.rig.toasts->shown.names(), arrived + QStringList{QStringLiteral("path direct")});

        link->close();
        QVERIFY(QTest::qWaitFor([&] { return server.clientViaRelay(); }, waitMs));
        QCOMPARE(session.rig.toasts->shown.names(),
                 arrived + (QStringList{QStringLiteral("path direct"), QStringLiteral("path via relay")}));
        QVERIFY(session.rig->sessionInProgress());
        QTest::qWait(200);
        const QStringList told = linesOf(output.get()).filter(QRegularExpression(QStringLiteral("^viewer")));
        QCOMPARE(told.size(), qsizetype(3));
        QVERIFY2(told.at(0).endsWith(QStringLiteral(" (via the pairing server)")), qPrintable(told.join(u'\n')));
        QCOMPARE(told.mid(1), (QStringList{QStringLiteral("viewer path: direct"),
                                           QStringLiteral("viewer path: via the pairing server")}));
    }
};

QTEST_GUILESS_MAIN(CoordinatorSessionTest)
#include "coordinator_session_test.moc"
