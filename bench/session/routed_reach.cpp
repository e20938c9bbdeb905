#include "bench/session/routed_reach.h"

#include "pairing/pairing_dialer.h"
#include "tools/pairing-server/testing/test_certificates.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>

namespace ryn::bench {

namespace {

constexpr int candidatesWaitMs = 30000;

} // namespace

RoutedReach::RoutedReach(QString program, const QString& tag) : program_(std::move(program)), network_(tag) {}

RoutedReach::~RoutedReach()
{
    host_.reset();
    server_.reset();
}

std::optional<QString> RoutedReach::startServer()
{
    if (!folder_.isValid() || !test::makeTestCertificates(folder_.path(), QString::fromLatin1(Network::serverAddress)))
        return QStringLiteral("openssl could not make the certificates");
    // This process's viewers trust the authority.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(folder_.filePath(QStringLiteral("ca.pem"))));
    QSslConfiguration::setDefaultConfiguration(tls);

    test::NamespaceVisit visit(network_.name(Network::wide));
    if (!visit.isInside())
        return QStringLiteral("could not enter the wide side's namespace");
    pairing_server::ServerOptions options;
    options.tls << pairing_server::ListenAddress{QHostAddress(QString::fromLatin1(Network::serverAddress)), 0};
    options.certificateFile = folder_.filePath(QStringLiteral("server.pem"));
    options.keyFile = folder_.filePath(QStringLiteral("server.key"));
    options.publicHost = QString::fromLatin1(Network::serverAddress);
    options.probePort = 0;
    server_ = std::make_unique<pairing_server::PairingServer>(options);
    return server_->start();
}

QString RoutedReach::pairingHost() const
{
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(Network::serverAddress)).arg(server_->tlsPorts().first());
}

std::optional<QString> RoutedReach::startHost(QSize screen)
{
    {
        test::NamespaceVisit visit(network_.name(Network::host));
        if (!visit.isInside() || !xvfb_.start(screen))
            return QStringLiteral("the host's X server did not start in its namespace");
        screen_ = screen;
        const HostProcess::Setup setup{program_, xvfb_.displayName(), folder_.filePath(QStringLiteral("host")), 0,
                                       {QStringLiteral("--pairing"), pairingHost(), QStringLiteral("--trust-ca"),
                                        folder_.filePath(QStringLiteral("ca.pem"))}};
        host_ = std::make_unique<HostProcess>(setup);
        if (!host_->start())
            return QStringLiteral("the host did not register at the pairing server: ") + hostLog();
    }
    // Its candidates reach the server shortly after its registration; a call before them would
    // have nothing to punch towards.
    const QDeadlineTimer deadline(candidatesWaitMs);
    while (!deadline.hasExpired()) {
        if (const auto view = server_->hostByID(host_->machineID()); view && !view->cands.isEmpty())
            return std::nullopt;
        QThread::msleep(20);
    }
    return QStringLiteral("the host's candidates never reached the server");
}

QString RoutedReach::hostLog() const
{
    QFile file(folder_.filePath(QStringLiteral("host/state/Ryn/stream.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::unique_ptr<ScreenDrawer> RoutedReach::makeDrawer()
{
    test::NamespaceVisit visit(network_.name(Network::host));
    if (!visit.isInside() || !host_)
        return nullptr;
    return std::make_unique<ScreenDrawer>(xvfb_.displayName(), screen_);
}

std::shared_ptr<StreamClient> RoutedReach::makeViewer(StreamClient::Services services, Network::Place place)
{
    test::NamespaceVisit visit(network_.name(place));
    if (!visit.isInside())
        return nullptr;
    PairingDialer::Options options;
    options.probePort = server_->probePort();
    services.dialer = std::make_shared<PairingDialer>(pairingHost(), options);
    return StreamClient::create(services);
}

} // namespace ryn::bench
