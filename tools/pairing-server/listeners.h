#pragma once

#include "tools/pairing-server/server_options.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;
class QWebSocketServer;

namespace ryn::pairing_server {

// The server's WebSocket listeners: plain ones and TLS ones (one certificate chain and key for all).
// A client still in its opening handshake when the first-message limit passes is dropped.
class Listeners {
public:
    using Accept = std::function<void(QWebSocket*)>;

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
    using Servers = std::vector<std::unique_ptr<QWebSocketServer>>;

    static QList<quint16> portsOf(const Servers& servers);
    std::optional<QString> listen(Servers& servers, QWebSocketServer* server, const ListenAddress& address,
                                  const ServerOptions& options, const Accept& accept);

    Servers plain_;
    Servers tls_;
};

} // namespace ryn::pairing_server
