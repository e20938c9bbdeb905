#include "tools/pairing-server/listeners.h"

#include "platform/net/tls_backend.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketServer>

#include <variant>

namespace ryn::pairing_server {

namespace {

const QString serverName = QStringLiteral("ryn-pairing-server");

std::optional<QSslKey> privateKey(const QByteArray& pem)
{
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        const QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return std::nullopt;
}

std::variant<QSslConfiguration, QString> tlsConfiguration(const ServerOptions& options)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(options.certificateFile, QSsl::Pem);
    if (chain.isEmpty())
        return QStringLiteral("--cert %1: no PEM certificate could be read").arg(options.certificateFile);
    QFile keyFile(options.keyFile);
    if (!keyFile.open(QIODevice::ReadOnly))
        return QStringLiteral("--key %1: %2").arg(options.keyFile, keyFile.errorString());
    const auto key = privateKey(keyFile.readAll());
    if (!key)
        return QStringLiteral("--key %1: no unencrypted PEM private key could be read").arg(options.keyFile);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(*key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

// Sockets of this kind live on queues: the TLS backend is set up on the main thread first.
void setUpTlsAtStart()
{
    net::setUpTlsBackend();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(setUpTlsAtStart)

Listeners::Listeners() = default;

Listeners::~Listeners() = default;

std::optional<QString> Listeners::open(const ServerOptions& options, const Accept& accept)
{
    for (const ListenAddress& address : options.plain) {
        if (auto error = listen(plain_, new QWebSocketServer(serverName, QWebSocketServer::NonSecureMode), address,
                                options, accept))
            return error;
    }
    if (options.tls.isEmpty())
        return std::nullopt;
    auto configuration = tlsConfiguration(options);
    if (const auto* error = std::get_if<QString>(&configuration))
        return *error;
    for (const ListenAddress& address : options.tls) {
        auto* server = new QWebSocketServer(serverName, QWebSocketServer::SecureMode);
        server->setSslConfiguration(std::get<QSslConfiguration>(configuration));
        if (auto error = listen(tls_, server, address, options, accept))
            return error;
    }
    return std::nullopt;
}

std::optional<QString> Listeners::listen(Servers& servers, QWebSocketServer* server, const ListenAddress& address,
                                         const ServerOptions& options, const Accept& accept)
{
    servers.emplace_back(server);
    server->setHandshakeTimeout(options.times.firstMessage);
    if (!server->listen(address.address, address.port))
        return QStringLiteral("cannot listen on %1: %2").arg(address.text(), server->errorString());
    QObject::connect(server, &QWebSocketServer::newConnection, server, [server, accept] {
        while (QWebSocket* socket = server->nextPendingConnection())
            accept(socket);
    });
    return std::nullopt;
}

void Listeners::close()
{
    for (Servers* servers : {&plain_, &tls_}) {
        for (const auto& server : *servers)
            server->close();
    }
}

QList<quint16> Listeners::portsOf(const Servers& servers)
{
    QList<quint16> ports;
    for (const auto& server : servers)
        ports << server->serverPort();
    return ports;
}

QStringList Listeners::urls() const
{
    QStringList urls;
    for (const auto& server : plain_)
        urls << QStringLiteral("ws://%1/ws").arg(ListenAddress{server->serverAddress(), server->serverPort()}.text());
    for (const auto& server : tls_)
        urls << QStringLiteral("wss://%1/ws").arg(ListenAddress{server->serverAddress(), server->serverPort()}.text());
    return urls;
}

} // namespace ryn::pairing_server
