#include "tools/pairing-server/listeners.h"

#include "platform/net/tls_backend.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

#include <variant>

#include <unistd.h>

namespace ryn::pairing_server {

// A TCP listener that hands each accepted socket on at once, with TLS started when it has a
// configuration.
class Listeners::Listener : public QTcpServer {
public:
    Listener(std::optional<QSslConfiguration> tls, Accept accept) : tls_(std::move(tls)), accept_(std::move(accept)) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket* socket = tls_ ? new QSslSocket : new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(int(descriptor));
            delete socket;
            return;
        }
        if (auto* secure = qobject_cast<QSslSocket*>(socket)) {
            secure->setSslConfiguration(*tls_);
            secure->startServerEncryption();
        }
        accept_(socket);
    }

private:
    const std::optional<QSslConfiguration> tls_;
    const Accept accept_;
};

namespace {

// Sockets of this kind live on queues: the TLS backend is set up on the main thread first.
void setUpTlsAtStart()
{
    net::setUpTlsBackend();
}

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

} // namespace

Q_COREAPP_STARTUP_FUNCTION(setUpTlsAtStart)

Listeners::Listeners() = default;

Listeners::~Listeners() = default;

std::optional<QString> Listeners::open(const ServerOptions& options, const Accept& accept)
{
    for (const ListenAddress& address : options.plain) {
        if (auto error = listen(plain_, std::make_unique<Listener>(std::nullopt, accept), address))
            return error;
    }
    if (options.tls.isEmpty())
        return std::nullopt;
    auto configuration = tlsConfiguration(options);
    if (const auto* error = std::get_if<QString>(&configuration))
        return *error;
    for (const ListenAddress& address : options.tls) {
        if (auto error = listen(tls_, std::make_unique<Listener>(std::get<QSslConfiguration>(configuration), accept),
                                address))
            return error;
    }
    return std::nullopt;
}

std::optional<QString> Listeners::listen(Servers& servers, std::unique_ptr<Listener> listener,
                                         const ListenAddress& address)
{
    if (!listener->listen(address.address, address.port))
        return QStringLiteral("cannot listen on %1: %2").arg(address.text(), listener->errorString());
    servers.push_back(std::move(listener));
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
