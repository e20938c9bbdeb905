#pragma once

#include "tools/pairing-server/client_socket.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace ryn::pairing_server {

// One client connection of the server, on the server's queue. What the connection is comes from
// its first message; until then it is `unknown`.
class Peer {
public:
    using Id = quint64;
    enum class Kind { unknown, hostControl, viewerCall, viewerWait, pipe };

    Peer(Id id, std::unique_ptr<ClientSocket> socket);

    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    Id id() const { return id_; }
    ClientSocket& socket() { return *socket_; }
    // The source address as the rate and connection tables key it, and as log lines name it:
    // the socket's peer, or the client that a trusted proxy named.
    const QByteArray& sourceKey() const { return sourceKey_; }
    const QHostAddress& sourceAddress() const { return sourceAddress_; }
    const QString& source() const { return source_; }
    void setSource(const QHostAddress& address, quint16 port);

    Kind kind() const { return kind_; }
    void setKind(Kind kind) { kind_ = kind; }

    // One compact JSON object in one text message.
    void sendJson(const QJsonObject& object);
    // Ends with a close frame, after what was sent before. What it says from then on is not heard.
    void close();
    // Ends at once, as a lost connection would.
    void abort();
    bool isClosing() const { return closing_; }

    // The connection's one timer: the first message's deadline, then what its kind needs (a
    // host's silence, a waiter's repeated state). Arming again replaces what was armed.
    void arm(std::chrono::milliseconds interval, bool repeat, std::function<void()> due);
    void disarm();

private:
    const Id id_;
    const std::unique_ptr<ClientSocket> socket_;
    QByteArray sourceKey_;
    QHostAddress sourceAddress_;
    QString source_;
    Kind kind_ = Kind::unknown;
    bool closing_ = false;
    QTimer timer_;
    QMetaObject::Connection timerConnection_;
};

} // namespace ryn::pairing_server
