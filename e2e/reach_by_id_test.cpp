// Reaching a host by its machine ID on loopback: the real pairing server in-process, a host whose
// pairing link registers its real stream server, and a viewer's stream client dialling the ID
// through the real dialer. The server's tickets name no LAN address and no punch time, so every
// session here runs over the relayed pipe.
#include "e2e/testing/relayed_host.h"
#include "host/server/testing/captured_desktop.h"
#include "host/server/testing/server_probe.h"
#include "pairing/pairing_dialer.h"
#include "platform/x11/changing_screen.h"
#include "tools/pairing-server/pairing_server.h"
#include "viewer/client/stream_client.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/decoding_receiver.h"

#include <QElapsedTimer>
#include <QTest>

#include <ctime>
#include <memory>

using namespace ryn;
using State = StreamClient::State;

namespace {

using namespace std::chrono_literals;

constexpr int waitMs = 30000;
const QSize screenSize(640, 480);
// Long enough for a rate, short enough to repeat for a few viewers.
constexpr int rateWindowMs = 3000;

// Seconds of processor time this process has spent, on every thread.
double processorSeconds()
{
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}

} // namespace

class ReachByIDTest : public QObject {
    Q_OBJECT

    test::CapturedDesktop desktop_;
    test::ClientTestServices world_;
    std::unique_ptr<pairing_server::PairingServer> pairing_;
    std::unique_ptr<test::RelayedHost> host_;
    std::shared_ptr<StreamClient> client_;
    std::shared_ptr<test::DecodingReceiver> pictures_;
    QStringList messages_;

    StreamClient& dial(const QString& passcode)
    {
        StreamClient::Times times;
        times.reconnect = 500ms;
        StreamClient::Services services = world_.services(times);
        PairingDialer::Options options;
        options.probePort = pairing_->probePort();
        services.dialer = std::make_shared<PairingDialer>(pairing_->host(), options);
        client_ = StreamClient::create(services);
        pictures_ = std::make_shared<test::DecodingReceiver>();
        client_->setVideoReceiver(pictures_);
        messages_.clear();
        connect(client_.get(), &StreamClient::messageChanged, this, [this] { messages_ << client_->message(); });
        client_->connect(id(), passcode);
        return *client_;
    }

    // The share of one core this process spent over that many milliseconds.
    static double processorShareOver(int ms)
    {
        const double before = processorSeconds();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(ms);
        return (processorSeconds() - before) / (double(clock.elapsed()) / 1000.0);
    }

    QString id() { return host_->id(); }
    QString passcode() { return host_->passcode(); }

    void setKnobs(const std::function<void(pairing_server::PairingKnobs&)>& change)
    {
        pairing_server::PairingKnobs knobs;
        knobs.ticketsWithoutLan = true;
        knobs.ticketsWithoutPunchAt = true;
        change(knobs);
        pairing_->setKnobs(knobs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(desktop_.start(screenSize));
        QVERIFY(world_.start());
    }

    void cleanupTestCase() { desktop_.stop(); }

    void init()
    {
        world_.renew();
        pairing_server::ServerOptions options;
        options.plain << pairing_server::ListenAddress{QHostAddress::LocalHost, 0};
        options.probePort = 0;
        pairing_ = std::make_unique<pairing_server::PairingServer>(options);
        QVERIFY(!pairing_->start());
        setKnobs([](pairing_server::PairingKnobs&) {});
        host_ = std::make_unique<test::RelayedHost>(desktop_.capture(), pairing_->host());
        QVERIFY(host_->register_());
    }

    void cleanup()
    {
        test::ClientTestServices::dismiss(client_);
        host_.reset();
        pairing_.reset();
    }

    void aSessionOverTheRelay()
    {
        StreamClient& client = dial(passcode());
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), State::connected, waitMs);
        QVERIFY(messages_.contains(QStringLiteral("Đã kết nối (qua máy chủ)")));
        QCOMPARE(client.remoteSize(), QSizeF(screenSize));
        QTRY_VERIFY_WITH_TIMEOUT(pictures_->decoded() > 0, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(host_->server.clientViaRelay(), waitMs);
    }

    void aWrongPasscodeIsAskedForAgain()
    {
        StreamClient& client = dial(passcode() == u"111111" ? "222222" : "111111");
        QTRY_VERIFY_WITH_TIMEOUT(client.needsPasscode(), waitMs);
        QCOMPARE(client.state(), State::failed);
        QCOMPARE(client.message(), QStringLiteral("Sai mã 6 số — máy kia có thể đã đổi mã"));
    }

    // The host told the server it sleeps until a time, and left: the viewer shows that time and
    // waits; once the host registers again, the viewer hears it at once and dials.
    void aSleepingHostIsWaitedFor()
    {
        const QDateTime wakeAt = QDateTime::currentDateTime().addSecs(3600);
        host_->link->announceSleep(wakeAt);
        host_->link.reset();
        StreamClient& client = dial(passcode());
        const QString wakeText = QStringLiteral("Máy kia đang ngủ — sẽ tự dậy lúc ") + wakeAt.toString(QStringLiteral("HH:mm"));
        QTRY_COMPARE_WITH_TIMEOUT(client.message(), wakeText, waitMs);
        QCOMPARE(client.state(), State::connecting);

        QVERIFY(host_->register_());
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), State::connected, waitMs);
        QVERIFY(messages_.contains(QStringLiteral("Máy kia vừa dậy — đang nối")));
        QTRY_VERIFY_WITH_TIMEOUT(pictures_->decoded() > 0, waitMs);
    }

    void tooManyCallsStop()
    {
        setKnobs([](pairing_server::PairingKnobs& knobs) { knobs.callReason = QStringLiteral("rate_limit"); });
        StreamClient& client = dial(passcode());
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), State::failed, waitMs);
        QCOMPARE(client.message(), QStringLiteral("Thử quá nhiều lần. Đợi một phút rồi gọi lại."));
        const int generation = client.generation();
        QTest::qWait(1500);
        QCOMPARE(client.generation(), generation);
    }

    // Relayed viewers come and go one after another on a screen that never stops changing: each
    // gets, and the host counts as sent, no more pictures a second than the host captures, the
    // last as the first; once the last has left, the host does nothing more than before the first.
    void viewersOneAfterAnotherGetTheCaptureRate()
    {
        ChangingScreen screen(desktop_.xvfb().display());
        const double idleShare = processorShareOver(rateWindowMs);
        for (int visit = 1; visit <= 4; ++visit) {
            StreamClient& client = dial(passcode());
            QTRY_COMPARE_WITH_TIMEOUT(client.state(), State::connected, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(pictures_->decoded() > 0, waitMs);
            // The session's first second settles its rate.
            QTest::qWait(1000);
            const qint64 sentBefore = host_->server.guestSession().framesSent();
            const qint64 decodedBefore = pictures_->decoded();
            QElapsedTimer window;
            window.start();
            QTest::qWait(rateWindowMs);
            const double seconds = double(window.elapsed()) / 1000.0;
            const double sent = double(host_->server.guestSession().framesSent() - sentBefore) / seconds;
            const double received = double(pictures_->decoded() - decodedBefore) / seconds;
            // The capture paces its pictures a twentieth above its rate to catch up lost time,
            // with two at once after a pause; the count of sent ones reaches the main thread a
            // little late on a busy machine. A capture that ran twice would send twice as many.
            const double most = double(test::ServerProbe(host_->server).encoderConfig().fps) * 1.2 + 2.0 / seconds;
            qInfo("viewer %d: %.1f pictures/s sent, %.1f received, at most %.1f", visit, sent, received, most);
            QVERIFY2(sent <= most, qPrintable(QStringLiteral("viewer %1: %2 sent a second").arg(visit).arg(sent)));
            QVERIFY2(received <= most, qPrintable(QStringLiteral("viewer %1: %2 received a second").arg(visit).arg(received)));
            test::ClientTestServices::dismiss(client_);
            QTRY_VERIFY_WITH_TIMEOUT(host_->server.clientDescription().isEmpty(), waitMs);
        }
        // Processor time, not the clock's: a busy machine slows the host down but adds none. A
        // capture left running would grab and encode the changing screen many times a second.
        QTest::qWait(1000);
        const double share = processorShareOver(rateWindowMs);
        qInfo("processor share before the first viewer %.3f, after the last %.3f", idleShare, share);
        QVERIFY2(share <= idleShare + 0.05, qPrintable(QStringLiteral("%1 of a core after, %2 before").arg(share).arg(idleShare)));
    }

    // A join the server calls expired fails the attempt; the client dials again by itself.
    void anExpiredJoinDialsAgain()
    {
        setKnobs([](pairing_server::PairingKnobs& knobs) { knobs.joinReason = QStringLiteral("expired"); });
        StreamClient& client = dial(passcode());
        QTRY_COMPARE_WITH_TIMEOUT(client.message(), QStringLiteral("Phiên gọi hết hạn. Thử lại."), waitMs);
        setKnobs([](pairing_server::PairingKnobs&) {});
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), State::connected, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(pictures_->decoded() > 0, waitMs);
    }
};

QTEST_GUILESS_MAIN(ReachByIDTest)
#include "reach_by_id_test.moc"
