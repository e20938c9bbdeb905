#pragma once

#include "platform/net/testing/network_namespaces.h"
#include "platform/process/tied_process.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace ryn::test {

// A pairing server of the test's own behind TLS, at one address of a network namespace of the
// test's, with a certificate from a certificate authority of its own. This process's clients
// trust that authority once the server started; a program the test runs trusts it through
// `launcher`.
class NamespacedPairingServer {
public:
    NamespacedPairingServer() = default;
    NamespacedPairingServer(const NamespacedPairingServer&) = delete;
    NamespacedPairingServer& operator=(const NamespacedPairingServer&) = delete;

    // Starts it inside `space` at `address`, its probe port there at `probePort` (0: one the
    // system chooses); the reason when it did not start.
    std::optional<QString> start(const QString& space, const QString& address, quint16 probePort)
    {
        if (!folder_.isValid() || !makeTestCertificates(folder_.path(), address) || !makeAuthorityFolder())
            return QStringLiteral("openssl could not make the certificates");
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(authorityFile()));
        QSslConfiguration::setDefaultConfiguration(tls);

        const NamespaceVisit visit(space);
        if (!visit.isInside())
            return QStringLiteral("could not enter the namespace ") + space;
        pairing_server::ServerOptions options;
        options.tls << pairing_server::ListenAddress{QHostAddress(address), 0};
        options.certificateFile = folder_.filePath(QStringLiteral("server.pem"));
        options.keyFile = folder_.filePath(QStringLiteral("server.key"));
        options.publicHost = address;
        options.probePort = probePort;
        // Browsers open the page from the server, as a share link does.
        options.pageFolder = pairing_server::ServerOptions::defaultPageFolder();
        server_ = std::make_unique<pairing_server::PairingServer>(options);
        address_ = address;
        return server_->start();
    }

    pairing_server::PairingServer& server() { return *server_; }
    // The pairing host text clients dial ("203.0.113.10:41234").
    QString host() const { return address_ + u':' + QString::number(server_->tlsPorts().first()); }
    // The authority's certificate, PEM.
    QString authorityFile() const { return folder_.filePath(QStringLiteral("ca.pem")); }
    // The server's own certificate, PEM, which a browser trusts by its key.
    QString certificateFile() const { return folder_.filePath(QStringLiteral("server.pem")); }

    // The command that runs a program inside `space` trusting this server's authority and no
    // other; the program and its arguments follow it. `ip netns exec` gives the program a mount
    // namespace of its own, where a folder holding the authority alone is bound over the system's
    // certificate folder, the one Qt reads.
    QStringList launcher(const QString& space) const
    {
        return {QStringLiteral("ip"),
                QStringLiteral("netns"),
                QStringLiteral("exec"),
                space,
                QStringLiteral("sh"),
                QStringLiteral("-c"),
                QStringLiteral("mount --bind \"$0\" /etc/ssl/certs && exec \"$@\""),
                folder_.filePath(QStringLiteral("authority"))};
    }

private:
    // The authority alone in a folder, under the name OpenSSL looks it up by (its hash).
    bool makeAuthorityFolder() const
    {
        const QString authority = folder_.filePath(QStringLiteral("authority"));
        if (!QDir().mkpath(authority) || !QFile::copy(authorityFile(), authority + QStringLiteral("/ca.pem")))
            return false;
        TiedProcess openssl;
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("rehash"), authority});
        return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    }

    QTemporaryDir folder_;
    QString address_;
    std::unique_ptr<pairing_server::PairingServer> server_;
};

} // namespace ryn::test
