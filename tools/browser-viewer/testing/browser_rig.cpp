/*
 * Builds the test network. enterSideA creates a shared namespace pair, routes it and moves the
 * process into side A. start makes certificates in a temporary folder and starts a pairing server
 * with a plain loopback listener and a TLS listener on A's veth address. The Setup methods
 * dereference pairing_ and must follow a successful start.
 */
#include "tools/browser-viewer/testing/browser_rig.h"

#include "tools/pairing-server/testing/test_certificates.h"

namespace ryn::test {

std::optional<QString> BrowserRig::enterSideA()
{
    // The order is create, then route, then join side A.
    if (!namespaces().create() || !namespaces().routeIntoTheVeth())
        return QStringLiteral("network namespaces cannot be made here (needs root and iproute2)");
    if (!namespaces().join(NamespacePair::Side::a))
        return QStringLiteral("this process cannot enter its network namespace");
    return std::nullopt;
}

NamespacePair& BrowserRig::namespaces()
{
    // This function-local static is made on first call, and every rig in the process shares it.
    static NamespacePair pair(QStringLiteral("browser"));
    return pair;
}

std::optional<QString> BrowserRig::start()
{
    const QString address = namespaces().addressA;
    // Certificates are made for A's address, which is the address side B browsers dial.
    if (!folder_.isValid() || !makeTestCertificates(folder_.path(), address))
        return QStringLiteral("openssl could not make the rig's certificates");
    pairing_server::ServerOptions options;
    // Port 0 lets the system pick the port, and it is read back through host() and tlsPorts().
    options.plain << pairing_server::ListenAddress{QHostAddress::LocalHost, 0};
    options.tls << pairing_server::ListenAddress{QHostAddress(address), 0};
    options.certificateFile = folder_.filePath(QStringLiteral("server.pem"));
    options.keyFile = folder_.filePath(QStringLiteral("server.key"));
    // Its STUN endpoint as browsers and the host reach it.
    options.publicHost = address;
    options.probePort = 0;
    options.logFile = folder_.filePath(QStringLiteral("pairing.log"));
    // Browsers open the page from the server, as a share link does.
    options.pageFolder = pairing_server::ServerOptions::defaultPageFolder();
    pairing_ = std::make_unique<pairing_server::PairingServer>(options);
    return pairing_->start();
}

BrowserPage::Setup BrowserRig::acrossTheVeth(const QString& locale) const
{
    BrowserPage::Setup setup;
    // Uses the first TLS listener's port, or 0 if there is none.
    setup.server = QStringLiteral("%1:%2").arg(namespaces().addressA).arg(pairing_->tlsPorts().value(0));
    setup.certificate = folder_.filePath(QStringLiteral("server.pem"));
    setup.netns = namespaces().name(NamespacePair::Side::b);
    setup.locale = locale;
    return setup;
}

BrowserPage::Setup BrowserRig::onTheHostsMachine() const
{
    BrowserPage::Setup setup;
    // With no certificate or namespace, the page runs in this process's namespace (side A) and
    // dials the plain listener.
    setup.server = pairing_->host();
    return setup;
}

} // namespace ryn::test
