#pragma once

#include "tools/pairing-server/server_options.h"

#include <QList>
#include <QSslConfiguration>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace ryn::pairing_server {

// The server's listeners: plain TCP ones, and TLS ones with one certificate chain and key. Each
// connection is handed on as soon as it is accepted (a TLS one with its handshake under way), so
// that the connection cap and the first-message deadline cover the handshakes too.
class Listeners {
public:
    using Accept = std::function<void(QTcpSocket*)>;

    Listeners();
    ~Listeners();

    // The reason when the certificate or key cannot be read or an address cannot be bound.
    std::optional<QString> open(const ServerOptions& options, const Accept& accept);
    void close();

    QList<quint16> plainPorts() const { return portsOf(plain_); }
    QList<quint16> tlsPorts() const { return portsOf(tls_); }
    // ws:// and wss:// addresses of the listeners, for the operator.
    QStringList urls() const;

private:
    class Listener;
    using Servers = std::vector<std::unique_ptr<Listener>>;

    static QList<quint16> portsOf(const Servers& servers);
    static std::optional<QString> listen(Servers& servers, std::unique_ptr<Listener> listener,
                                         const ListenAddress& address);

    Servers plain_;
    Servers tls_;
};

} // namespace ryn::pairing_server
