#pragma once

#include "tools/pairing-server/connection_opening.h"
#include "tools/pairing-server/message_buffer.h"
#include "tools/pairing-server/message_room.h"
#include "tools/pairing-server/send_queue.h"

#include <boost/asio/steady_timer.hpp>

#include <QByteArray>
#include <QHostAddress>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ryn::pairing_server {

// What a connection tells the server's thread, there and in the order it happened.
struct ConnectionEvents {
    // A trusted proxy named the client it carries (or, naming none, the proxy is the client).
    std::function<void(const QHostAddress& address, quint16 port)> forwarded;
    // The WebSocket is open: the client's handshakes are done.
    std::function<void()> opened;
    // `hold`: what the message holds of the relay's budget, for a connection charged to it.
    std::function<void(const QByteArray& message, bool text, const RelayHoldPtr& hold)> message;
    // What waited to be written fell to the drained mark or below.
    std::function<void()> drained;
    // The connection ended; once.
    std::function<void()> gone;
};

// Runs a task on the server's thread.
using PostToServer = std::function<void(std::function<void()>)>;

// One client connection on its I/O thread, from the TCP accept on: its opening (ConnectionOpening),
// then the WebSocket's messages. Boost.Beast does the WebSocket protocol: pings are answered, a
// client's close is answered, and a frame that breaks the protocol or a message beyond the limit
// ends the connection with the matching close code (1002, 1007, 1009). Its own work is the
// messages: each read as the server, the relay's budget and a pipe's other side leave room for it,
// and handed on; those sent queued for the client, up to the close and its linger.
//
// Everything here runs on the connection's thread; ClientSocket, its handle on the server's
// thread, posts there. The counters are the two threads' meeting place: what waits to be written
// (the SendQueue's), the bytes read and not yet handled on the server's thread, which hold
// reading back past `readAhead`, so that a connection never runs ahead of the server, and when
// the client's last message came.
class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
public:
    static constexpr qint64 readAhead = 1 << 20;

    using Socket = ClientStream::Socket;
    using WebSocket = ConnectionOpening::WebSocket;
    using Clock = std::chrono::steady_clock;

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
    void setDrainedBelow(qint64 bytes) { queue_.setDrainedBelow(bytes); }
    // The server's thread handled a message of `bytes`.
    void consumed(qint64 bytes);
    // When the client's last message was read; the accept's time before any.
    Clock::time_point lastHeard() const { return timeOf(lastHeard_); }
    // Since when the connection has waited with a message of the relay's in hand: from the first
    // moment it had to wait, for the relay's room or for the client to send the rest, until that
    // message is read whole. Pieces read meanwhile and room made do not start it again: what the
    // client sent long ago and the connection reads once room comes is no news. Nothing between
    // messages.
    std::optional<Clock::time_point> waitingSince() const;
    // Whether it waits for room because the relay's total is held (not its own share or part).
    bool waitsForTheTotal() const { return waitsForTheTotal_.load(); }
    // When the client's last message was read whole: a pipe's side moves its own messages so.
    Clock::time_point lastRead() const { return timeOf(lastRead_); }
    // When the client last took bytes of what is sent to it: a write done, or, with a write on its
    // way, bytes the kernel sent it (as `noteTaken` saw). A pipe's other side moves so.
    Clock::time_point lastTaken() const { return timeOf(lastTaken_); }
    // Since when the message being written to the client has been on its way; nothing while no
    // write is. A reader that takes a large message slowly shows here, however often it takes.
    std::optional<Clock::time_point> writingSince() const;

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
    void abort();
    void setMessageLimit(qint64 bytes);
    // More than this waiting to be written ends the connection: the client does not read.
    void setUnsentLimit(qint64 bytes) { queue_.setLimit(bytes); }
    void pauseReading(bool paused);
    // From the next message on, what is read counts in the relay's budget against `network`; the
    // connection is a pipe's side, watched for its end whether it is read or not.
    void chargeTo(const RelayBudget::Network& network);
    // The other side of this connection's pipe, whose client's network is `reader`: the messages
    // read from now on go to it straight, once those on their way through the server's thread have
    // reached it, and count against `reader` as well while they wait there; reading waits while
    // more than `backlog` waits to be written there (it says when it has drained).
    void linkTo(const std::shared_ptr<ClientConnection>& peer, qint64 backlog, const RelayBudget::Network& reader);
    // From now on a text message of exactly `message` is answered here with `reply`, and the
    // server's thread never hears of it.
    void setAutoReply(QByteArray message, QByteArray reply);
    // With a write on its way, when the kernel last sent the client some of it, which it does only
    // as the client makes room: a slow reader takes a large message in pieces long before the
    // write is done. `lastTaken` tells it from then on.
    void noteTaken();

private:
    ClientConnection(const ListenAddress& peer, ClientStream::executor_type executor,
                     std::shared_ptr<const ConnectionSettings> settings);

    Socket& socket() { return webSocket_->next_layer().socket(); }

    void upgraded(WebSocket webSocket);
    void open();
    void readMessages();
    // The next piece of a message, read into room the relay's budget gave for it.
    void readCharged();
    void roomMade();
    // The wait's clock starts with a message left unfinished or room not given, and stops once
    // the connection has neither.
    void timeWaiting();
    static void stamp(std::atomic<Clock::rep>& time);
    static Clock::time_point timeOf(const std::atomic<Clock::rep>& time);
    // Nothing for 0.
    static std::optional<Clock::time_point> timeOfAny(const std::atomic<Clock::rep>& time);
    void watchForEnd();
    // What ended the connection under its reads and writes: the socket's error (a reset, the send
    // stall) or its hang-up; nothing while it is fine.
    std::optional<boost::beast::error_code> brokenBy();
    bool peerIsBehind() const;
    void noteFull(RelayBudget::Outcome outcome);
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

    void report(std::function<void(ConnectionEvents&)> event);
    void forwarded(const QHostAddress& address, quint16 port);
    // What ended the connection: an error, or none.
    void failed(const boost::beast::error_code& error);
    void notReading();
    QString source() const;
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

    PostToServer post_;
    std::weak_ptr<ConnectionEvents> events_;
    MessageBuffer message_;
    std::optional<MessageRoom> room_; // once charged to the relay's budget
    std::weak_ptr<ClientConnection> pipePeer_;
    qint64 backlog_ = 0;
    qint64 messageLimit_;
    SendQueue queue_;
    std::optional<std::pair<QByteArray, QByteArray>> autoReply_; // the message, its answer

    bool open_ = false;
    bool reading_ = false;
    bool paused_ = false;
    bool kindKnown_ = false;    // the server has said how to read on
    bool awaitingKind_ = false; // the first message is read, and nothing more until then
    bool awaitingRoom_ = false;
    bool unfinished_ = false; // a message is begun and not read whole
    bool writing_ = false;
    std::optional<quint16> closeCode_; // a close was asked for
    bool closeSent_ = false;
    bool ended_ = false;

    std::atomic<qint64> inFlight_ = 0;
    std::atomic<Clock::rep> lastHeard_;
    std::atomic<Clock::rep> waitingSince_ = 0; // 0: not waiting
    std::atomic<bool> waitsForTheTotal_ = false;
    std::atomic<Clock::rep> lastRead_;
    std::atomic<Clock::rep> lastTaken_;
    std::atomic<Clock::rep> writingSince_ = 0; // 0: no write on its way
};

} // namespace ryn::pairing_server
