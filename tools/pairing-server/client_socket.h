#pragma once

#include "tools/pairing-server/client_connection.h"

#include <QByteArray>
#include <QHostAddress>

#include <memory>

namespace ryn::pairing_server {

class RelayBudget;

// One client of the server as the server's thread holds it: a handle on its connection, which
// lives on an I/O thread (ClientConnection). Everything asked of it here is posted there, in order;
// what the connection tells comes back through `Events`, on this thread, in order.
//
// Reading can be paused: the connection then reads no further message, and TCP holds the client
// back, which is how a pipe passes a slow reader's pace on to the other side.
class ClientSocket {
public:
    using Events = ConnectionEvents;
    static constexpr qint64 readAhead = ClientConnection::readAhead;

    // The close codes the server sends.
    enum CloseCode : quint16 { normalClosure = 1000 };

    ClientSocket(std::shared_ptr<ClientConnection> connection, PostToServer post);
    // Ends the connection at once when it is still open.
    ~ClientSocket();

    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // The handshakes and reading begin.
    void start(Events events);

    // Where the connection comes from: its TCP peer, a trusted proxy's.
    QHostAddress peerAddress() const { return connection_->peerAddress(); }
    quint16 peerPort() const { return connection_->peerPort(); }

    // Whole messages, one frame each. Nothing goes before the handshake or after a close. A message
    // that takes what waits to be written past the unsent limit ends the connection instead: a
    // client that does not read is not kept.
    void sendText(const QByteArray& utf8) { send(utf8, true); }
    void sendBinary(const QByteArray& bytes) { send(bytes, false); }
    // Sends a close frame with `code` after what was sent before; the connection ends when the
    // client answers it, or after the close linger.
    void close(quint16 code = normalClosure);
    // Ends the connection at once, without a close frame.
    void abort();

    // Applies to the next message.
    void setMessageLimit(qint64 bytes);
    void setUnsentLimit(qint64 bytes);
    void pauseReading(bool paused);
    // From now on the connection answers a text message of exactly `message` with `reply` itself,
    // on its own thread, and the message never comes here: a host's ping costs this thread nothing.
    void setAutoReply(const QByteArray& message, const QByteArray& reply);
    // When the client's last message was read, whether it came here or was answered there.
    ClientConnection::Clock::time_point lastHeard() const { return connection_->lastHeard(); }
    // Bytes sent and not yet taken by the kernel.
    qint64 unsent() const { return connection_->unsent(); }
    void setDrainedBelow(qint64 bytes) { connection_->setDrainedBelow(bytes); }
    // What is sent from now on counts in the relay's total until it is written.
    void countIn(RelayBudget& relay) { relay_ = &relay; }

private:
    void send(const QByteArray& bytes, bool text);
    template <typename Task>
    void onConnection(Task task);

    const std::shared_ptr<ClientConnection> connection_;
    const PostToServer post_;
    std::shared_ptr<Events> events_;
    RelayBudget* relay_ = nullptr;
    bool ended_ = false;
};

} // namespace ryn::pairing_server
