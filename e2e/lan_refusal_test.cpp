// A viewer on the host's own network, and a host whose direct connections from there may be
// switched off: two network namespaces of the test's own joined by a veth pair, the viewer's
// stream client at 10.77.0.1 on side A, the pairing server (TLS, a test authority) and the host at
// 10.77.0.2 on side B.
// A call by ID reaches the picture whatever the viewer is told of the host's address, and the
// host refuses at most one of its connections; a host whose key the viewer has not pinned yet is
// reached through the pairing server even on the viewer's own network; a dial by address that
// the host refuses ends there.
#include "e2e/testing/relayed_host.h"
#include "host/server/testing/captured_desktop.h"
#include "pairing/pairing_dialer.h"
#include "platform/net/testing/network_namespaces.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/l10n.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/test_certificates.h"
#include "viewer/client/stream_client.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/decoding_receiver.h"

#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace ryn;
using State = StreamClient::State;
using Side = test::NamespacePair::Side;

namespace {

// The whole call, at the client's real time limits.
constexpr int callMs = 15000;
constexpr int waitMs = 30000;
// Longer than the client's wait before it dials again, with room for the refusal it would meet.
constexpr int settleMs = 4000;
const QSize screenSize(640, 480);
const QString relayUp = QStringLiteral("Đã kết nối (qua máy chủ)");

} // namespace

class LanRefusalTest : public QObject {
    Q_OBJECT

    test::CapturedDesktop desktop_;
    test::ClientTestServices world_;
    std::unique_ptr<test::NamespacePair> network_;
    QTemporaryDir certificates_;
    std::unique_ptr<pairing_server::PairingServer> pairing_;
    QString pairingHost_;
    std::unique_ptr<test::RelayedHost> host_;
    std::shared_ptr<StreamClient> client_;
    std::shared_ptr<test::DecodingReceiver> pictures_;
    QStringList messages_;
    qsizetype logStart_ = 0;

    QString log() const { return test::TemporaryStreamLog::contents().mid(logStart_); }
    // The host's refusals of the viewer's direct connections.
    qsizetype refusals() const { return log().count(QStringLiteral("từ chối ") + network_->addressA); }

    // Starts the pairing server and the host on side B; the host takes direct connections from its
    // network or not, and tickets name `ticketLan` as its address when given. Gives what kept it
    // from coming up; nothing once it listens and is registered.
    std::optional<QString> startHostSide(bool allowsDirectLAN, const std::optional<QString>& ticketLan)
    {
        test::NamespaceVisit visit(network_->name(Side::b));
        if (!visit.isInside())
            return QStringLiteral("the host's namespace could not be entered");
        // Off loopback the clients speak TLS only.
        pairing_server::ServerOptions options;
        options.tls << pairing_server::ListenAddress{QHostAddress(network_->addressB), 0};
        options.certificateFile = certificates_.filePath(QStringLiteral("server.pem"));
        options.keyFile = certificates_.filePath(QStringLiteral("server.key"));
        options.publicHost = network_->addressB;
        options.probePort = 0;
        pairing_ = std::make_unique<pairing_server::PairingServer>(options);
        if (const auto failed = pairing_->start())
            return QStringLiteral("the pairing server did not start: ") + *failed;
        pairingHost_ = QStringLiteral("%1:%2").arg(network_->addressB).arg(pairing_->tlsPorts().first());
        pairing_server::PairingKnobs knobs;
        knobs.ticketsWithoutPunchAt = true;
        knobs.ticketLan = ticketLan;
        pairing_->setKnobs(knobs);
        host_ = std::make_unique<test::RelayedHost>(desktop_.capture(), pairingHost_);
        host_->server.setAllowsDirectLAN(allowsDirectLAN);
        if (!host_->register_())
            return QStringLiteral("the host was not registered within %1 s").arg(test::RelayedHost::registerMs / 1000);
        if (host_->server.listeningPort() == 0)
            return QStringLiteral("the host's stream server does not listen");
        return std::nullopt;
    }

    // The viewer's client, born on side A.
    StreamClient* makeClient()
    {
        test::NamespaceVisit visit(network_->name(Side::a));
        if (!visit.isInside())
            return nullptr;
        StreamClient::Services services = world_.services(StreamClient::Times());
        PairingDialer::Options options;
        options.probePort = pairing_->probePort();
        services.dialer = std::make_shared<PairingDialer>(pairingHost_, options);
        client_ = StreamClient::create(services);
        pictures_ = std::make_shared<test::DecodingReceiver>();
        client_->setVideoReceiver(pictures_);
        connect(client_.get(), &StreamClient::messageChanged, this, [this] { messages_ << client_->message(); });
        return client_.get();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(desktop_.start(screenSize));
        QVERIFY(world_.start());
        if (::geteuid() != 0)
            QSKIP("a viewer on the host's network needs network namespaces, which need root");
        network_ = std::make_unique<test::NamespacePair>(QStringLiteral("lanref"));
        if (!network_->create())
            QSKIP("the namespaces could not be made (iproute2 and veth links are needed)");
        QVERIFY(certificates_.isValid());
        QVERIFY2(test::makeTestCertificates(certificates_.path(), network_->addressB), "openssl made no certificates");
        // This process's clients trust the test's authority.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(certificates_.filePath(QStringLiteral("ca.pem"))));
        QSslConfiguration::setDefaultConfiguration(tls);
    }

    void cleanupTestCase()
    {
        network_.reset();
        desktop_.stop();
    }

    void init()
    {
        world_.renew();
        messages_.clear();
        logStart_ = test::TemporaryStreamLog::contents().size();
    }

    void cleanup()
    {
        test::ClientTestServices::dismiss(client_);
        host_.reset();
        pairing_.reset();
    }

    void aCallByID_data()
    {
        QTest::addColumn<bool>("allowsDirectLAN");
        QTest::addColumn<std::optional<QString>>("ticketLan");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("overTheRelay");
        QTest::addColumn<int>("refused");
        QTest::addColumn<bool>("pinned");
        // A first contact: whatever answers at the address the server names would learn the
        // passcode's proof, so the host is reached through the server, and its key pinned.
        QTest::newRow("direct connections on, first contact")
            << true << std::optional<QString>() << "10.77.0.2 (cùng mạng)" << true << 0 << false;
        QTest::newRow("direct connections on") << true << std::optional<QString>() << "10.77.0.2 (cùng mạng)" << false
                                               << 0 << true;
        QTest::newRow("direct connections off") << false << std::optional<QString>() << "không khai" << true << 0 << true;
        // A host that told its address all the same, or one that refuses this viewer's address.
        QTest::newRow("off, and the address told") << false << std::optional<QString>("10.77.0.2")
                                                   << "10.77.0.2 (cùng mạng)" << true << 1 << true;
    }

    void aCallByID()
    {
        QFETCH(bool, allowsDirectLAN);
        QFETCH(std::optional<QString>, ticketLan);
        QFETCH(QString, told);
        QFETCH(bool, overTheRelay);
        QFETCH(int, refused);
        QFETCH(bool, pinned);
        const auto hostFailed = startHostSide(allowsDirectLAN, ticketLan);
        QVERIFY2(!hostFailed, qPrintable(hostFailed.value_or(QString())));
        const QByteArray hostKey = host_->server.identity().signingKey()->publicKey();
        if (pinned)
            world_.defaults().setValue(*StreamSecurity::pinnedKeyName(host_->id()), hostKey);
        StreamClient* client = makeClient();
        QVERIFY(client);
        const auto showLog = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning("viewer's steps:\n%s\nlog:\n%s", qPrintable(messages_.join(u'\n')), qPrintable(log()));
        });
        client->connect(host_->id(), host_->passcode());
        QTRY_VERIFY_WITH_TIMEOUT(pictures_->decoded() > 0, callMs);
        QCOMPARE(client->state(), State::connected);
        QVERIFY(log().contains(QStringLiteral("LAN máy kia: ") + told));
        QCOMPARE(messages_.contains(relayUp), overTheRelay);
        QCOMPARE(host_->server.clientViaRelay(), overTheRelay);
        QCOMPARE(refusals(), qsizetype(refused));
        QCOMPARE(log().contains(QStringLiteral("LAN: chưa giữ khoá của máy này — lần đầu nối qua máy chủ")), !pinned);
        QCOMPARE(StreamSecurity::checkPinnedKey(hostKey, host_->id(), world_.defaults()), StreamSecurity::PinnedKey::same);

        // The session stays; nothing dials again.
        const int generation = client->generation();
        QTest::qWait(settleMs);
        QCOMPARE(client->state(), State::connected);
        QCOMPARE(client->generation(), generation);
        QCOMPARE(refusals(), qsizetype(refused));
    }

    // A dial by address that the host refuses once connected: the window says why, and the client
    // does not dial again. The host's owner reads that the switch turned the viewer away.
    void aRefusedDialByAddressEnds()
    {
        const auto hostFailed = startHostSide(false, std::nullopt);
        QVERIFY2(!hostFailed, qPrintable(hostFailed.value_or(QString())));
        StreamClient* client = makeClient();
        QVERIFY(client);
        client->connectDirect(network_->addressB, host_->server.listeningPort(), host_->id(), host_->passcode());
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), State::failed, waitMs);
        QCOMPARE(client->message(), world_.l10n().t(QStringLiteral("screen.refused")));
        const int generation = client->generation();
        QTest::qWait(settleMs);
        QCOMPARE(client->state(), State::failed);
        QCOMPARE(client->generation(), generation);
        QCOMPARE(refusals(), qsizetype(1));
        QCOMPARE(host_->server.message(), L10n::shared().format(QStringLiteral("client.refused.directOff"), network_->addressA));
    }
};

QTEST_GUILESS_MAIN(LanRefusalTest)
#include "lan_refusal_test.moc"
