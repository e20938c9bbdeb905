#pragma once

#include "tools/pairing-server/client_connection.h"

#include <QByteArray>
#include <QHostAddress>

#include <memory>
#include <optional>

namespace ryn::pairing_server {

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

    // The handshakes and reading begin. After its first message the connection reads no further
    // until `readOn`: what it is decides how it reads.
    void start(Events events);
    void readOn();

    // Where the connection comes from: its TCP peer, a trusted proxy's.
    QHostAddress peerAddress() const { return connection_->peerAddress(); }
    quint16 peerPort() const { return connection_->peerPort(); }

    // Whole messages, one frame each. Nothing goes before the handshake or after a close. A message
    // that takes what waits to be written past the unsent limit ends the connection instead: a
    // client that does not read is not kept.
    void sendText(const QByteArray& utf8) { send(utf8, true, nullptr); }
    void sendBinary(const QByteArray& bytes) { send(bytes, false, nullptr); }
    // A message of a pipe's other side, with what it holds of the relay's budget.
    void sendRelayed(const QByteArray& bytes, bool text, RelayHoldPtr hold) { send(bytes, text, std::move(hold)); }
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
    // The connection's clocks: when its client was last heard (whether the message came here or
    // was answered there), and how a pipe's side moves.
    const ConnectionClocks& clocks() const { return connection_->clocks(); }
    // Bytes sent and not yet taken by the kernel.
    qint64 unsent() const { return connection_->unsent(); }
    // ClientConnection's: a pipe's side's backlog, and whether more than it waits to be written.
    void setBacklog(qint64 bytes) { connection_->setBacklog(bytes); }
    bool isBehind() const { return connection_->isBehind(); }
    // From the next message on, what the connection reads counts in the relay's budget against
    // `network` from its first byte, and is read only as the budget makes room for it.
    void chargeTo(const RelayBudget::Network& network);
    // ClientConnection::linkTo, with `other`'s connection, whose client's network is `reader`.
    void linkTo(const ClientSocket& other, const RelayBudget::Network& reader);
    // ClientConnection::noteTaken, on the connection's thread: the clocks' `lastTaken` tells it
    // from then on.
    void noteTaken();

private:
    void send(const QByteArray& bytes, bool text, RelayHoldPtr hold);
    template <typename Task>
    void onConnection(Task task);

    const std::shared_ptr<ClientConnection> connection_;
    const PostToServer post_;
    std::shared_ptr<Events> events_;
    bool ended_ = false;
};

} // namespace ryn::pairing_server
