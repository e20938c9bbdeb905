#include "app/coordinator.h"

#include "app/testing/coordinator_rig.h"
#include "base/serial_queue.h"
#include "base/testing/temporary_stream_log.h"
#include "host/server/host_services.h"
#include "host/server/testing/captured_desktop.h"
#include "host/server/testing/test_viewer.h"
#include "platform/net/testing/connection_pair.h"

#include <QSignalSpy>
#include <QTest>

using namespace ryn;
using test::CoordinatorRig;
using test::TestViewer;

namespace {

constexpr int waitMs = 45000;
const QString lowered = QString::fromUtf8("hạ tốc độ theo hạn mức máy chủ");

qsizetype loweredLines()
{
    return test::TemporaryStreamLog::contents().count(lowered);
}

} // namespace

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
        CoordinatorRig rig([this] {
            auto server = std::make_unique<StreamServer>(&desktop_.capture());
            addHostServices(*server);
            return server;
        });
        rig->modeStore().setMode(AppMode::client);
        rig->bootstrap(true);
        QVERIFY(rig.waitBootstraps(1));
        StreamServer& server = rig->stream();
        QVERIFY(QTest::qWaitFor([&] { return server.isRunning(); }, waitMs));

        test::ConnectionPair pair = test::webSocketPair(server.queue().thread());
        QVERIFY(pair.isValid());
        TestViewer viewer(pair.far);
        SerialQueue linkQueue(QStringLiteral("kelvo.relay"));
        linkQueue.sync([&] { rig.relay().deliver(pair.near, QStringLiteral("987654324")); });
        QVERIFY(viewer.prove(server.identity().passcode(), server.identity().id()));
        QVERIFY(QTest::qWaitFor([&] { return viewer.frames->first(StreamMessage::hello).has_value(); }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return server.clientViaRelay() && rig->sessionInProgress(); }, waitMs));
        QCOMPARE(rig.toasts->shown.names().size(), qsizetype(1));

        // The adaptation's tick is held, so that only the ceiling moves the rate.
        PhienKhach& phien = *server.phien();
        server.queue().sync([&] { phien.stopAdaptTimer(); });
        QSignalSpy ceiling(&server, &StreamServer::tranRelayChanged);
        const qsizetype before = loweredLines();
        linkQueue.sync([&] { rig.relay().offer(1000000); });
        QVERIFY(QTest::qWaitFor([&] { return phien.currentBitrate == 1000000; }, waitMs));
        QCOMPARE(loweredLines(), before + 1);

        // The rate rises again as if the link had let it; the same ceiling brings it down again.
        server.queue().sync([&] { phien.currentBitrate = 2500000; });
        linkQueue.sync([&] { rig.relay().offer(1000000); });
        QVERIFY(QTest::qWaitFor([&] { return phien.currentBitrate == 1000000; }, waitMs));
        QCOMPARE(loweredLines(), before + 2);
        QVERIFY(QTest::qWaitFor([&] { return ceiling.count() == 1; }, waitMs));
        QTest::qWait(100);
        QCOMPARE(ceiling.count(), 1);
        QCOMPARE(server.tranRelay(), qint64(1000000));
    }
};

QTEST_GUILESS_MAIN(CoordinatorSessionTest)
#include "coordinator_session_test.moc"
