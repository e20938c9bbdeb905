/*
 * Drives StreamClient's dial-by-ID path against a scripted FakeRelayDialer and a local TestHost,
 * then checks the client's state, its shown message, its log lines and the dialer's counters. Each
 * test builds a fresh client through makeClient with shortened timers, so ticket timeouts, waits
 * and recalls all finish within QTRY's polling window. init starts a listening host before each
 * test, and cleanup dismisses the client before it resets the host. The script decides whether a
 * ticket request yields a ticket, a failure, silence or wait reports, and setScript can swap it in
 * the middle of a test.
 */
#include "viewer/client/stream_client.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/test_host.h"

#include "pairing/testing/fake_relay_dialer.h"
#include "protocol/udp/local_addresses.h"

#include <QTest>

#include <memory>

using namespace ryn;
using State = StreamClient::State;
using Failure = RelayDialer::Failure;
using Kind = RelayDialer::Failure::Kind;

// Registering Kind as a metatype lets it travel through QTest::addColumn and QFETCH in the
// ticketFailures rows.
Q_DECLARE_METATYPE(Kind)

namespace {

// The log and status lines in these tests carry the ID in this digit-only form, even when connect
// is given it with spaces.
const QString machineID = QStringLiteral("123456782");
const QString passcode = QStringLiteral("424242");

// A successful ticket pointing at the host's pipe. The log shows only the first eight characters
// of session, so "abcdefgh12345678" is logged as "abcdefgh".
RelayDialer::Ticket ticket(std::optional<QString> lan = std::nullopt)
{
    RelayDialer::Ticket ticket;
    ticket.session = QStringLiteral("abcdefgh12345678");
    ticket.lan = std::move(lan);
    ticket.port = 5910;
    return ticket;
}

} // namespace

// Calling a host by its machine ID through the pairing server, with a scripted server.
class StreamClientRelayTest : public QObject {
    Q_OBJECT

    test::ClientTestServices world_;
    // Rebuilt in init for every test; its port becomes the script's pipePort.
    std::unique_ptr<test::TestHost> host_;
    // Shared with the client so that the test can still read the request, cancel and wait counters
    // after handing it over.
    std::shared_ptr<test::FakeRelayDialer> dialer_;
    // Kept here so that cleanup can dismiss whichever client the test made.
    std::shared_ptr<StreamClient> client_;

    // Timers are cut so the waits below stay short: a 300 ms ticket timeout gives the
    // silent-server case its give-up point, and recalls and retries come every 100–200 ms. The
    // shared services are used with the dialer replaced. The returned reference stays valid only
    // while client_ holds the client.
    StreamClient& makeClient(test::FakeRelayDialer::Script script)
    {
        dialer_ = std::make_shared<test::FakeRelayDialer>(std::move(script));
        StreamClient::Times times;
        times.probeSeconds = 0.05;
        times.ticket = std::chrono::milliseconds(300);
        times.reconnect = std::chrono::milliseconds(100);
        times.waitRecall = std::chrono::milliseconds(200);
        times.waitRetry = std::chrono::milliseconds(100);
        StreamClient::Services services = world_.services(times);
        services.dialer = dialer_;
        client_ = StreamClient::create(std::move(services));
        return *client_;
    }

private slots:
    void initTestCase()
    {
        // Runs once for the whole case, and a failure here stops every test.
        QVERIFY(world_.start());
    }

    void init()
    {
        world_.renew();
        host_ = std::make_unique<test::TestHost>(test::TestHost::Options{});
        QVERIFY(host_->listen());
    }

    void cleanup()
    {
        // The client is dismissed before the host goes, so its path ends while the host still
        // exists.
        test::ClientTestServices::dismiss(client_);
        host_.reset();
    }

    void callThroughTheRelayedPipe_data()
    {
        // Each row sets whether the ticket names the host's LAN address and gives the log wording
        // expected for that case. Both rows must still connect through the relayed pipe.
        QTest::addColumn<std::optional<QString>>("lan");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no address told") << std::optional<QString>() << "LAN máy kia: không khai";
        QTest::newRow("another network") << std::optional<QString>("203.0.113.5") << "LAN máy kia: 203.0.113.5 (khác mạng)";
    }

    // connect returns already in connecting with the searching message, then reaches connected
    // through the pipe. Exactly one ticket request proves no retry happened on the way.
    void callThroughTheRelayedPipe()
    {
        QFETCH(std::optional<QString>, lan);
        QFETCH(QString, logged);
        StreamClient& client = makeClient({.ticket = ticket(lan), .pipePort = host_->port()});
        client.connect(QStringLiteral("123 456 782"), passcode);
        QCOMPARE(client.state(), State::connecting);
        QCOMPARE(client.message(), QStringLiteral("Đang tìm máy 123456782…"));
        QTRY_COMPARE(client.state(), State::connected);
        QVERIFY(test::ClientTestServices::logContains("GỌI máy 123456782 — mã 6 chữ số"));
        QVERIFY(test::ClientTestServices::logContains("có phiếu abcdefgh — " + logged));
        QVERIFY(test::ClientTestServices::logContains("nối qua máy chủ: ghép ống XONG — chờ bắt tay"));
        QCOMPARE(dialer_->ticketRequests(), 1);
        // The candidates offered for a punch are the viewer's addresses beside loopback.
        if (P2P::localAddresses().isEmpty())
            QSKIP("the viewer's candidates need an address beside loopback, and this machine has none");
        QVERIFY(!dialer_->lastCandidates().isEmpty());
    }

    // A missing passcode is logged with its own marker, and the dial still goes out. The
    // rate-limit failure then ends it in failed.
    void emptyPasscodeStillDials()
    {
        StreamClient& client = makeClient({.ticket = Failure{Kind::rateLimit, {}}});
        client.connect(machineID, QString());
        QTRY_COMPARE(client.state(), State::failed);
        QVERIFY(test::ClientTestServices::logContains("GỌI máy 123456782 — mã CHƯA CÓ"));
    }

    void ticketFailures_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        // Only a retried failure goes on to ask for another ticket after showing its text.
        QTest::addColumn<bool>("retried");
        QTest::newRow("rate limit") << Kind::rateLimit << "Thử quá nhiều lần. Đợi một phút rồi gọi lại." << false;
        QTest::newRow("bad ID") << Kind::badID << "ID không hợp lệ (phải đủ 9 chữ số)." << false;
        QTest::newRow("expired") << Kind::expired << "Phiên gọi hết hạn. Thử lại." << true;
    }

    // A failure still ends in the failed state with the row's text, even when retried. For a
    // failure that is not retried, 400 ms is longer than several retry and recall delays, so a
    // count still at 1 shows that nothing was re-requested.
    void ticketFailures()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        QFETCH(bool, retried);
        StreamClient& client = makeClient({.ticket = Failure{kind, {}}});
        client.connect(machineID, passcode);
        QTRY_COMPARE(client.message(), text);
        QCOMPARE(client.state(), State::failed);
        if (retried) {
            QTRY_VERIFY(dialer_->ticketRequests() >= 2);
        } else {
            QTest::qWait(400);
            QCOMPARE(dialer_->ticketRequests(), 1);
        }
    }

    // An empty script never answers. After the 300 ms ticket timeout the request is cancelled and
    // the message is shown, but the state stays connecting. Exactly one wait begins, and recalls
    // follow from it. Requiring between 3 and 4 requests checks that recalls go out one after
    // another and do not pile up.
    void aSilentServerIsGivenUpOnceAndWaitedFor()
    {
        StreamClient& client = makeClient({});
        client.connect(machineID, passcode);
        QTRY_COMPARE(client.message(), QStringLiteral("Không nối được máy chủ: máy chủ không trả lời"));
        QCOMPARE(client.state(), State::connecting);
        QVERIFY(dialer_->cancelledRequests() >= 1);
        QVERIFY(test::ClientTestServices::logContains("xin phiếu HỎNG: Không nối được máy chủ: máy chủ không trả lời"));
        QCOMPARE(dialer_->waits(), 1);
        // The wait recalls the server, one recall at a time.
        QTRY_VERIFY(dialer_->ticketRequests() >= 3);
        QVERIFY(dialer_->ticketRequests() <= 4);
    }

    void aSleepingHostIsDescribedAndCalledWhenItWakes()
    {
        // 7200 seconds asleep is shown as 2 hours.
        RelayDialer::HostState asleep{RelayDialer::HostState::Why::asleep, 7200.0, std::nullopt};
        // Unavailable plus a wait report keeps the client waiting for the host instead of failing.
        StreamClient& client = makeClient({.ticket = Failure{Kind::unavailable, {}}, .waitReports = {asleep}});
        client.connect(machineID, passcode);
        QTRY_COMPARE(client.message(), QStringLiteral("Máy kia đã ngủ 2 tiếng rồi — đang chờ nó dậy"));
        QCOMPARE(client.hostState(), asleep);
        QCOMPARE(client.state(), State::connecting);

        // The changed script ends the wait with the host online and this time hands out a ticket,
        // so the same dial reaches connected without a new connect call.
        dialer_->setScript({.ticket = ticket(), .pipePort = host_->port(), .waitEnd = RelayDialer::WaitEnd::hostOnline});
        QTRY_COMPARE(client.state(), State::connected);
    }

    // The host refuses the proof and closes the pipe: the refusal is the last word, whatever the
    // pipe's end reports after it, and nothing dials again.
    void aRefusedCodeIsWhatStaysShown()
    {
        // Every message change is collected so the test can check that the refusal is shown
        // exactly once and that nothing replaces it.
        StreamClient& client = makeClient({.ticket = ticket(), .pipePort = host_->port()});
        QStringList shown;
        QObject::connect(&client, &StreamClient::messageChanged, &client, [&] { shown << client.message(); });
        client.connect(machineID, QStringLiteral("000000"));
        const QString refused = QStringLiteral("Sai mã 6 số — máy kia có thể đã đổi mã");
        QTRY_COMPARE(client.message(), refused);
        QTest::qWait(400);
        QCOMPARE(client.message(), refused);
        QCOMPARE(client.state(), State::failed);
        QVERIFY(client.needsPasscode());
        QCOMPARE(shown.last(), refused);
        QCOMPARE(shown.count(refused), 1);
        QCOMPARE(dialer_->ticketRequests(), 1);
        // A single viewer on the host confirms that the refused dial was never tried again.
        QCOMPARE(host_->viewers().size(), 1);
    }

    void disconnectEndsTheWait()
    {
        // Unavailable puts the client into a wait, which the disconnect below has to cancel.
        StreamClient& client = makeClient({.ticket = Failure{Kind::unavailable, {}}});
        client.connect(machineID, passcode);
        QTRY_COMPARE(dialer_->waits(), 1);
        client.disconnect();
        QTRY_VERIFY(dialer_->cancelledRequests() >= 1);
        // Taken after the cancel, so that any request made during the 400 ms that follows would
        // show up as a difference.
        const int calls = dialer_->ticketRequests();
        QTest::qWait(400);
        QCOMPARE(dialer_->ticketRequests(), calls);
        QCOMPARE(client.state(), State::idle);
    }
};

// Runs without a GUI but with an event loop, which QTRY and the client's timers need.
QTEST_GUILESS_MAIN(StreamClientRelayTest)
#include "stream_client_relay_test.moc"
