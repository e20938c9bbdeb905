// Not a test of its own: the program e2e/leaves_no_process.sh kills or lets Qt Test's watchdog
// abort, to show that what the test fixtures start ends with the test program however it ends.
// Its one function starts a child of every kind the tests start, prints "holding" and waits to be
// ended.
#include "app/testing/ryn_process.h"
#include "bench/session/host_process.h"
#include "pairing/testing/rtc_peer_process.h"
#include "platform/audio/testing/pulse_audio_session.h"
#include "platform/net/testing/network_namespaces.h"
#include "platform/x11/xvfb_session.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace ryn;

namespace {

// Longer than the script waits for the program's end: the program never ends by itself.
constexpr int holdMs = 280000;

} // namespace

class FixtureHolder : public QObject {
    Q_OBJECT

private slots:
    void holdsAChildOfEveryKind()
    {
        XvfbSession xvfb;
        QVERIFY(xvfb.start());
        QVERIFY(xvfb.startWindowManager());
        QVERIFY(xvfb.startTray(XvfbSession::Edge::bottom));
        testing::PulseAudioSession sound;
        QVERIFY2(sound.start(), qPrintable(sound.failure()));

        QTemporaryDir hostHome;
        QVERIFY(hostHome.isValid());
        bench::HostProcess host({QStringLiteral(RYN_SESSION_PROGRAM), xvfb.displayName(), hostHome.path(), 0, {}});
        QVERIFY(host.start());

        // The rest runs through `ip netns exec`, as the tests' peers in namespaces do.
        test::NamespacePair namespaces(QStringLiteral("holder"));
        QVERIFY(namespaces.create());
        const QString inside = namespaces.name(test::NamespacePair::Side::b);
        QTemporaryDir rynHome;
        QVERIFY(rynHome.isValid());
        test::RynProcess ryn(rynHome.path(), {}, {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), inside});
        ryn.start({QStringLiteral("--headless"), QStringLiteral("--role"), QStringLiteral("client"), QStringLiteral("--port"),
                   QStringLiteral("0")});
        QVERIFY(ryn.process().waitForStarted(test::startWaitMs));
        test::RtcPeerProcess aiortc(test::RtcPeerProcess::Kind::aiortc, inside);
        QVERIFY(aiortc.start());
        test::RtcPeerProcess chromium(test::RtcPeerProcess::Kind::chromium, inside);
        QVERIFY(chromium.start());

        std::puts("holding");
        std::fflush(stdout);
        QTest::qWait(holdMs);
        QFAIL("the program was neither killed nor aborted");
    }
};

QTEST_GUILESS_MAIN(FixtureHolder)
#include "fixture_holder.moc"
