#pragma once

#include "tools/pairing-server/connection_clocks.h"
#include "tools/pairing-server/connection_events.h"
#include "tools/pairing-server/connection_opening.h"
#include "tools/pairing-server/message_buffer.h"
#include "tools/pairing-server/relayed_side.h"
#include "tools/pairing-server/send_queue.h"

#include <boost/asio/steady_timer.hpp>

#include <QByteArray>
#include <QHostAddress>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace ryn::pairing_server {

// One client connection on its I/O thread, from the TCP accept on: its opening (ConnectionOpening),
// then the WebSocket's messages. Boost.Beast does the WebSocket protocol: pings are answered, a
// client's close is answered, and a frame that breaks the protocol or a message beyond the limit
// ends the connection with the matching close code (1002, 1007, 1009). Its own work is the
// messages: each read as the server, and for a pipe's side the relay (RelayedSide), leave room for
// it, and handed on; those sent queued for the client, up to the close and its linger.
//
// Everything here runs on the connection's thread; ClientSocket, its handle on the server's
// thread, posts there. The counters are the two threads' meeting place: what waits to be written
// (the SendQueue's), the bytes read and not yet handled on the server's thread, which hold
// reading back past `readAhead`, so that a connection never runs ahead of the server, and its
// clocks (ConnectionClocks).
class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
public:
    static constexpr qint64 readAhead = 1 << 20;

    using Socket = ClientStream::Socket;
    using WebSocket = ConnectionOpening::WebSocket;

    // An accepted connection, which opens first. `tls`: the listener's, or none for a plain one.
    // The socket is connected.
    ClientConnection(Socket socket, std::shared_ptr<const ConnectionSettings> settings,
                     boost::asio::ssl::context* tls);
    // A connection whose WebSocket is open already.
    ClientConnection(WebSocket webSocket, std::shared_ptr<const ConnectionSettings> settings);

    // Any thread.
    const QHostAddress& peerAddress() const { return peer_.address; }
    quint16 peerPort() const { return peer_.port; }
    ClientStream::executor_type executor() const { return executor_; }
    qint64 unsent() const { return queue_.unsent(); }
    // Bytes about to be sent, counted before they reach this thread.
    void willSend(qint64 bytes) { queue_.willSend(bytes); }
    // SendQueue's: more than `bytes` waiting here holds whoever sends to it back.
    void setBacklog(qint64 bytes) { queue_.setBacklog(bytes); }
    bool isBehind() const { return queue_.isBehind(); }
    // The server's thread handled a message of `bytes`.
    void consumed(qint64 bytes);
    const ConnectionClocks& clocks() const { return clocks_; }

    // The connection's thread.
    // The opening, if any, then the messages. Reading stops after the first message until `readOn`.
    void start(PostToServer post, std::weak_ptr<ConnectionEvents> events);
    void readOn();
    void send(Outgoing message);
    // A close frame with `code` after what was sent before; the connection ends when the client
    // answers it, or once the close linger has passed since this call, whatever is still on its
    // way. Without a WebSocket yet, it ends at once.
    void close(quint16 code);
    // Ends the connection at once, without a close frame.
    void abort() { end(); }
    void setMessageLimit(qint64 bytes);
    // More than this waiting to be written ends the connection: the client does not read.
    void setUnsentLimit(qint64 bytes) { queue_.setLimit(bytes); }
    void pauseReading(bool paused);
    // From the next message on, the connection is a pipe's side: what is read counts in the relay's
    // budget against `network`, and it is watched for its end whether it is read or not.
    void chargeTo(const RelayBudget::Network& network);
    // RelayedSide::linkTo: the other side of this connection's pipe, where the messages read from
    // now on go straight, once those on their way through the server's thread have reached it.
    void linkTo(const std::shared_ptr<ClientConnection>& peer, const RelayBudget::Network& reader)
    {
        if (side_)
            side_->linkTo(peer, reader);
    }
    // From now on a text message of exactly `message` is answered here with `reply`, and the
    // server's thread never hears of it.
    void setAutoReply(QByteArray message, QByteArray reply) { autoReply_.emplace(std::move(message), std::move(reply)); }
    // With a write on its way, when the kernel last sent the client some of it, which it does only
    // as the client makes room: a slow reader takes a large message in pieces long before the
    // write is done. The clocks' `lastTaken` tells it from then on.
    void noteTaken();

private:
    ClientConnection(const ListenAddress& peer, ClientStream::executor_type executor,
                     std::shared_ptr<const ConnectionSettings> settings);

    Socket& socket() { return webSocket_->next_layer().socket(); }

    void upgraded(WebSocket webSocket);
    void open();
    void readMessages();
    // The next piece of a pipe's side's message, read into room the relay's budget gave for it.
    void readCharged();
    void roomMade();
    // The wait's clock runs while a message is left unfinished or room is not given.
    void timeWaiting();
    void watchForEnd();
    void messageRead(const boost::beast::error_code& error);
    void deliver(bool text);
    // What was read of a message goes, and what it held of the relay's budget.
    void dropMessage();
    // The message read is the one answered here; the answer is on its way.
    bool repliedHere(bool text);
    void writeNext();
    void written(const boost::beast::error_code& error);
    void startClose();
    void lingered();
    void reportDrained();

    void forwarded(const QHostAddress& address, quint16 port) { events_.forwarded(address, port); }
    // What ended the connection: an error, or none.
    void failed(const boost::beast::error_code& error);
    void notReading();
    QString source() const { return peer_.text(); }
    void end();

    const std::shared_ptr<const ConnectionSettings> settings_;
    const ListenAddress peer_;
    const ClientStream::executor_type executor_;
    // Until it has handed the WebSocket on, or ended.
    std::shared_ptr<ConnectionOpening> opening_;
    // Once the opening has handed it on, until the close linger runs out.
    std::optional<WebSocket> webSocket_;
    // From the server's close on: the connection ends when it runs out, whatever its reads and
    // writes are doing.
    boost::asio::steady_timer linger_;

    EventsToServer events_;
    MessageBuffer message_;
    ConnectionClocks clocks_;
    std::optional<RelayedSide> side_; // once charged to the relay's budget
    qint64 messageLimit_;
    SendQueue queue_;
    std::optional<std::pair<QByteArray, QByteArray>> autoReply_; // the message, its answer

    bool open_ = false;
    bool reading_ = false;
    bool paused_ = false;
    bool kindKnown_ = false;    // the server has said how to read on
    bool awaitingKind_ = false; // the first message is read, and nothing more until then
    bool unfinished_ = false;   // a message is begun and not read whole
    bool writing_ = false;
    std::optional<quint16> closeCode_; // a close was asked for
    bool closeSent_ = false;
    bool ended_ = false;

    std::atomic<qint64> inFlight_ = 0;
};

} // namespace ryn::pairing_server
