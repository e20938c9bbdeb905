// A viewer's stream client against the real stream server, with real capture on a private X
// server and every picture decoded: the whole session on loopback, its refusals, and a host that
// goes away and comes back.
#include "host/capture/screen_capture.h"
#include "host/server/stream_server.h"
#include "host/server/testing/captured_desktop.h"
#include "host/server/testing/server_fixture.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/session/stream_security.h"
#include "viewer/client/stream_client.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/decoding_receiver.h"

#include <QTest>

#include <memory>

using namespace ryn;
using State = StreamClient::State;

namespace {

// Upper bound for every wait in these tests, because capture, encoding and the loopback connection
// all run for real.
constexpr int waitMs = 20000;
// The private X server's screen size, which a connected client must report as its remote size.
const QSize screenSize(640, 480);
const QString machineID = test::ServerFixture::machineID;

// The controlled machine: a stream server on a chosen port, with the identity kept in the test's
// data folder, so that a host started again is the same machine.
class Host {
public:
    // Port 0 lets the server choose a free port. Adopting machineID makes a host built again
    // answer as the same machine, and `running` records whether the server came up within waitMs
    // so each test can check it.
    Host(CaptureSource& capture, quint16 port) : server(&capture)
    {
        server.identity().loadOrCreate();
        server.identity().adoptServerID(machineID);
        server.setPort(port);
        server.start();
        running = QTest::qWaitFor([this] { return server.isRunning(); }, waitMs);
    }
    ~Host() { server.stop(); }

    // The key a client should pin on its first accepted connection to this host.
    QByteArray identityKey() { return server.identity().signingKey()->publicKey(); }

    StreamServer server;
    bool running = false;
};

} // namespace

class ViewerHostSessionTest : public QObject {
    Q_OBJECT

    test::CapturedDesktop desktop_;
    test::ClientTestServices world_;
    std::unique_ptr<Host> host_;
    std::shared_ptr<StreamClient> client_;
    std::shared_ptr<test::DecodingReceiver> pictures_;

    // Each dial replaces the client and its receiver, so pictures_ counts only this client's
    // pictures. The client dials the port the host actually listens on.
    StreamClient& dial(const QString& passcode, StreamClient::Times times = quickTimes())
    {
        client_ = StreamClient::create(world_.services(times));
        pictures_ = std::make_shared<test::DecodingReceiver>();
        client_->setVideoReceiver(pictures_);
        client_->connectDirect(QStringLiteral("127.0.0.1"), host_->server.listeningPort(), machineID, passcode);
        return *client_;
    }

    // Only the reconnect delay changes, to 200 ms, so a redial would happen well inside the 800 ms
    // waits that check for one.
    static StreamClient::Times quickTimes()
    {
        StreamClient::Times times;
        times.reconnect = std::chrono::milliseconds(200);
        return times;
    }

    // The key the client stored for machineID in its defaults; empty when nothing was pinned.
    QByteArray pinned() { return world_.defaults().data(*StreamSecurity::pinnedKeyName(machineID)); }

private slots:
    void initTestCase()
    {
        QVERIFY(desktop_.start(screenSize));
        QVERIFY(world_.start());
    }

    void cleanupTestCase()
    {
        desktop_.stop();
    }

    // Renewed client services give each test a fresh start with no pinned key, and each test gets
    // a fresh host on a free port.
    void init()
    {
        world_.renew();
        host_ = std::make_unique<Host>(desktop_.capture(), 0);
        QVERIFY(host_->running);
    }

    // The client is dismissed first; resetting host_ then stops the server through ~Host.
    void cleanup()
    {
        test::ClientTestServices::dismiss(client_);
        host_.reset();
    }

    // A whole session must reach connected, report the X screen's size, pin the host's key, decode
    // at least one picture and measure a round trip.
    void aWholeSession()
    {
        StreamClient& client = dial(host_->server.identity().passcode());
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), State::connected, waitMs);
        QCOMPARE(client.remoteSize(), QSizeF(screenSize));
        QCOMPARE(pinned(), host_->identityKey());
        QTRY_VERIFY_WITH_TIMEOUT(pictures_->decoded() > 0, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(client.rttMs() > 0, waitMs);
    }

    void aWrongPasscodeIsAskedForAgain()
    {
        // Any six digits other than the real passcode: 222222 when the host's code is 111111,
        // otherwise 111111.
        const QString wrong = host_->server.identity().passcode() == u"111111" ? "222222" : "111111";
        StreamClient& client = dial(wrong);
        QTRY_VERIFY_WITH_TIMEOUT(client.needsPasscode(), waitMs);
        QCOMPARE(client.state(), State::failed);
        QCOMPARE(client.message(), QStringLiteral("Sai mã 6 số — máy kia có thể đã đổi mã"));
        // The generation is read after the refusal and again 800 ms later. With quickTimes' 200 ms
        // reconnect delay, an unchanged value shows the client did not dial again.
        const int generation = client.generation();
        QTest::qWait(800);
        QCOMPARE(client.generation(), generation);
        // A refused passcode must leave nothing pinned.
        QVERIFY(pinned().isEmpty());
    }

    void aChangedHostKeyIsRefused()
    {
        // A 32-byte key that is not the host's is pinned before dialing, so the host's real key
        // does not match it.
        world_.defaults().setValue(*StreamSecurity::pinnedKeyName(machineID), QByteArray(32, 'k'));
        StreamClient& client = dial(host_->server.identity().passcode());
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), State::failed, waitMs);
        QVERIFY(client.message().startsWith(QStringLiteral("Khoá của máy 123456782 đã đổi")));
        const int generation = client.generation();
        QTest::qWait(800);
        QCOMPARE(client.generation(), generation);
        // The refusal keeps the earlier pinned key rather than replacing it with the host's key.
        QCOMPARE(pinned(), QByteArray(32, 'k'));
    }

    void theOwnerEndsTheSession()
    {
        StreamClient& client = dial(host_->server.identity().passcode());
        bool kicked = false;
        client.setOnKicked([&] { kicked = true; });
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), State::connected, waitMs);
        // The host ends the session. The client must run its kicked callback, show the owner's
        // message and then stay failed without redialing.
        host_->server.kickGuest();
        QTRY_VERIFY_WITH_TIMEOUT(kicked, waitMs);
        QCOMPARE(client.message(), QStringLiteral("Người ngồi trước máy kia đã ngắt phiên này"));
        const int generation = client.generation();
        QTest::qWait(800);
        QCOMPARE(client.generation(), generation);
        QCOMPARE(client.state(), State::failed);
    }

    // At the real time limits: the viewer dials again 2 s after the host went, and shows pictures
    // again once the host is back, without anyone doing anything.
    void aHostThatRestartsIsFoundAgain()
    {
        // Default Times, so the real reconnect delay applies.
        StreamClient& client = dial(host_->server.identity().passcode(), StreamClient::Times());
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), State::connected, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(pictures_->decoded() > 0, waitMs);
        // The port is kept so that the new host listens where the client will redial.
        const quint16 port = host_->server.listeningPort();

        // Destroying the host stops its server; the client must then say it is reconnecting rather
        // than fail.
        host_.reset();
        QTRY_COMPARE_WITH_TIMEOUT(client.message(), QStringLiteral("Mất kết nối, đang nối lại…"), waitMs);
        host_ = std::make_unique<Host>(desktop_.capture(), port);
        QVERIFY(host_->running);
        // The restart moment, from which the logged delay is measured; mark() makes firstAfterMark
        // consider only pictures decoded from here on.
        const double restarted = mediaTime();
        pictures_->mark();
        QTRY_VERIFY_WITH_TIMEOUT(pictures_->firstAfterMark().has_value(), waitMs);
        QCOMPARE(client.state(), State::connected);
        qInfo("from the host's restart to the first decoded picture: %.0f ms",
              (*pictures_->firstAfterMark() - restarted) * 1000);
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(ViewerHostSessionTest)
#include "viewer_host_session_test.moc"
