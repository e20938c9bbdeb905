// Reaching a host by its ID across routers: network namespaces of the test's own (the viewer's
// LAN, its router, the wide side with the pairing server behind TLS, the host's router, the host's
// LAN). The host is the session program under its own Xvfb inside its namespace; the viewer is a
// stream client of this process whose threads were born in the viewer's namespace. Every session
// comes up over the relay first; where UDP passes the routers, the punch then moves it onto the
// direct pipe's loopback bridge with a fresh handshake.
#include "base/testing/temporary_stream_log.h"
#include "e2e/testing/routed_network.h"
#include "pairing/pairing_dialer.h"
#include "platform/x11/xvfb_session.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/test_certificates.h"
#include "viewer/client/stream_client.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/decoding_receiver.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ryn;
using State = StreamClient::State;
using Network = test::RoutedNetwork;

Q_DECLARE_METATYPE(Network::Place)

namespace {

constexpr int waitMs = 30000;
// The punch's whole window, and then some.
constexpr int punchGivesUpMs = 40000;
const QString relayUp = QStringLiteral("Đã kết nối (qua máy chủ)");

QString logOf(const QString& stateHome)
{
    QFile file(stateHome + QStringLiteral("/Ryn/stream.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class ReachRoutedTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    QTemporaryDir folder_;
    test::ClientTestServices world_;

    QString path(const QString& name) const { return folder_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(log_.start());
        QVERIFY(folder_.isValid());
        QVERIFY(world_.start());
        if (::geteuid() != 0)
            QSKIP("reaching a host across routers needs network namespaces, which need root");
        QVERIFY2(test::makeTestCertificates(folder_.path(), QString::fromLatin1(Network::serverAddress)), "openssl could not make the test's certificates");
        // The viewer in this process trusts the test's authority.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(path(QStringLiteral("ca.pem"))));
        QSslConfiguration::setDefaultConfiguration(tls);
    }

    void reach_data()
    {
        QTest::addColumn<QList<Network::Place>>("translating");
        // Either path will do: the log tells which the session ended on.
        QTest::addColumn<bool>("eitherWay");
        QTest::addColumn<bool>("udpDropped");
        QTest::newRow("plain routing") << QList<Network::Place>{} << false << false;
        QTest::newRow("the viewer's side translated") << QList{Network::viewerRouter} << false << false;
        QTest::newRow("UDP dropped between the sides") << QList<Network::Place>{} << false << true;
    }

    void reach()
    {
        QFETCH(QList<Network::Place>, translating);
        QFETCH(bool, eitherWay);
        const bool randomPorts = QString::fromLatin1(QTest::currentDataTag()).startsWith(u"random");
        QFETCH(bool, udpDropped);
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').replace(u'\'', u'-');

        Network network(QStringLiteral("reach"));
        if (!network.create())
            QSKIP("the routed namespaces could not be made (root, iproute2 and veth links are needed)");
        for (const Network::Place router : translating) {
            if (!network.masquerade(router, randomPorts))
                QSKIP("iptables could not translate addresses in a namespace");
        }
        if (udpDropped && !network.dropForwardedUDP())
            QSKIP("iptables could not drop UDP in a namespace");

        // The pairing server on the wide side, behind TLS.
        std::unique_ptr<pairing_server::PairingServer> pairing;
        {
            test::NamespaceVisit visit(network.name(Network::wide));
            QVERIFY(visit.isInside());
            pairing_server::ServerOptions options;
            options.tls << pairing_server::ListenAddress{QHostAddress(QString::fromLatin1(Network::serverAddress)), 0};
            options.certificateFile = path(QStringLiteral("server.pem"));
            options.keyFile = path(QStringLiteral("server.key"));
            options.publicHost = QString::fromLatin1(Network::serverAddress);
            options.probePort = 0;
            pairing = std::make_unique<pairing_server::PairingServer>(options);
            const auto failed = pairing->start();
            QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
        }
        const QString pairingHost = QStringLiteral("%1:%2").arg(QString::fromLatin1(Network::serverAddress)).arg(pairing->tlsPorts().first());

        // The host: its own X server and the session program, both inside the host's namespace.
        XvfbSession xvfb;
        QProcess host;
        const QString hostHome = path(QStringLiteral("host-") + row);
        {
            test::NamespaceVisit visit(network.name(Network::host));
            QVERIFY(visit.isInside());
            QVERIFY(xvfb.start(QSize(640, 480)));
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char* variable : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
                environment.insert(QString::fromLatin1(variable), hostHome + u'/' + QString::fromLatin1(variable));
            host.setProcessEnvironment(environment);
            host.start(QStringLiteral(RYN_SESSION_PROGRAM),
                       {"--host-only", "--port", "0", "--display", QString::fromLatin1(xvfb.displayName()), "--pairing",
                        pairingHost, "--trust-ca", path(QStringLiteral("ca.pem"))});
            QVERIFY(host.waitForStarted(waitMs));
        }
        const auto stopHost = qScopeGuard([&] {
            host.terminate();
            if (!host.waitForFinished(10000))
                host.kill();
        });
        static const QRegularExpression serving(QStringLiteral("^serving port=(\\d+) id=(\\d+) passcode=(\\d+)$"));
        QRegularExpressionMatch served;
        QVERIFY(QTest::qWaitFor([&] {
            while (host.canReadLine())
                if (const auto match = serving.match(QString::fromUtf8(host.readLine()).trimmed()); match.hasMatch())
                    served = match;
            return served.hasMatch() || host.state() != QProcess::Running;
        }, waitMs));
        const QString hostState = hostHome + QStringLiteral("/XDG_STATE_HOME");
        QVERIFY2(served.hasMatch(), qPrintable(QStringLiteral("host: %1 %2 %3\n").arg(host.exitCode()).arg(host.errorString(),
                                                   QString::fromLocal8Bit(host.readAllStandardError()))
                                               + logOf(hostState)));

        // The viewer, its threads born in the viewer's namespace.
        std::shared_ptr<StreamClient> client;
        const auto pictures = std::make_shared<test::DecodingReceiver>();
        {
            test::NamespaceVisit visit(network.name(Network::viewer));
            QVERIFY(visit.isInside());
            StreamClient::Services services = world_.services(StreamClient::Times());
            PairingDialer::Options options;
            options.probePort = pairing->probePort();
            services.dialer = std::make_shared<PairingDialer>(pairingHost, options);
            client = StreamClient::create(services);
        }
        const auto dismiss = qScopeGuard([&] { test::ClientTestServices::dismiss(client); });
        client->setVideoReceiver(pictures);
        QStringList messages;
        connect(client.get(), &StreamClient::messageChanged, this, [&] { messages << client->message(); });
        const qsizetype logStart = log_.contents().size();
        const auto viewerLog = [&] { return log_.contents().mid(logStart); };
        client->connect(served.captured(2), served.captured(3));

        // Over the relay first.
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), State::connected, waitMs);
        QVERIFY(messages.contains(relayUp));
        QTRY_VERIFY_WITH_TIMEOUT(pictures->decoded() > 0, waitMs);

        const QString moved = QStringLiteral("P2P: ống thẳng đã lên qua cổng cục bộ");
        const QString stayed = QStringLiteral("P2P: không đục được lỗ — ở lại đường qua máy chủ");
        if (eitherWay) {
            QTRY_VERIFY_WITH_TIMEOUT(viewerLog().contains(moved) || viewerLog().contains(stayed), punchGivesUpMs);
            qInfo("%s: the session %s", QTest::currentDataTag(),
                  viewerLog().contains(moved) ? "moved onto the punched pipe" : "stayed on the relay");
        } else if (udpDropped) {
            QTRY_VERIFY_WITH_TIMEOUT(viewerLog().contains(stayed), punchGivesUpMs);
            QVERIFY(!viewerLog().contains(moved));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(viewerLog().contains(moved), waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(logOf(hostState).contains(QStringLiteral("P2P: ống thẳng đã mở với")), waitMs);
            // The bridge's connection was adopted and ran its own handshake.
            QTRY_COMPARE_WITH_TIMEOUT(messages.mid(messages.lastIndexOf(relayUp)).contains(QStringLiteral("Đã kết nối")), true, waitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), State::connected, waitMs);
        pictures->mark();
        QTRY_VERIFY_WITH_TIMEOUT(pictures->firstAfterMark().has_value(), waitMs);

        if (translating.isEmpty() && !udpDropped) {
            // UDP stops between the sides: both pipes give up at their silence limit, the viewer
            // dials again and the session comes back over the relay.
            QVERIFY(network.dropForwardedUDP());
            const qsizetype before = messages.size();
            QTRY_VERIFY_WITH_TIMEOUT(messages.mid(before).contains(relayUp), 2 * waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(client->state(), State::connected, waitMs);
            pictures->mark();
            QTRY_VERIFY_WITH_TIMEOUT(pictures->firstAfterMark().has_value(), waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(logOf(hostState).contains(QStringLiteral("đã đóng — quay về đường máy chủ")), waitMs);
        }
    }
};

QTEST_GUILESS_MAIN(ReachRoutedTest)
#include "reach_routed_test.moc"
