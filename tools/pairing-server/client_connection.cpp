#include "tools/pairing-server/client_connection.h"

#include "tools/pairing-server/refusal_tally.h"
#include "tools/pairing-server/socket_probe.h"

#include <boost/asio/post.hpp>

namespace ryn::pairing_server {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// What each message read costs against the read-ahead beyond its bytes: the work of handing it on,
// so that a flood of empty messages is held back too.
constexpr qint64 messageCost = 256;

// `member` of the connection, unless it is gone: the opening does not hold the connection that
// holds it.
template <typename... Arguments>
auto whileAlive(std::weak_ptr<ClientConnection> connection, void (ClientConnection::*member)(Arguments...))
{
    return [connection = std::move(connection), member](auto&&... arguments) {
        if (const auto self = connection.lock())
            ((*self).*member)(std::forward<decltype(arguments)>(arguments)...);
    };
}

} // namespace

ClientConnection::ClientConnection(const ListenAddress& peer, ClientStream::executor_type executor,
                                   std::shared_ptr<const ConnectionSettings> settings)
    : settings_(std::move(settings))
    , peer_(peer)
    , executor_(std::move(executor))
    , linger_(executor_)
    , messageLimit_(settings_->messageLimit)
    , queue_(settings_->unsentLimit)
{
}

ClientConnection::ClientConnection(Socket socket, std::shared_ptr<const ConnectionSettings> settings,
                                   asio::ssl::context* tls)
    : ClientConnection(peerOf(socket), socket.get_executor(), settings)
{
    opening_ = std::make_shared<ConnectionOpening>(std::move(socket), std::move(settings), tls);
}

ClientConnection::ClientConnection(WebSocket webSocket, std::shared_ptr<const ConnectionSettings> settings)
    : ClientConnection(peerOf(webSocket.next_layer().socket()), webSocket.get_executor(), std::move(settings))
{
    webSocket_.emplace(std::move(webSocket));
}

void ClientConnection::start(PostToServer post, std::weak_ptr<ConnectionEvents> events)
{
    events_ = EventsToServer(std::move(post), std::move(events));
    if (!opening_)
        return open();
    opening_->start(ConnectionOpening::Outcomes{
        whileAlive(weak_from_this(), &ClientConnection::forwarded),
        whileAlive(weak_from_this(), &ClientConnection::upgraded),
        whileAlive(weak_from_this(), &ClientConnection::failed),
    });
}

void ClientConnection::upgraded(WebSocket webSocket)
{
    opening_.reset();
    webSocket_.emplace(std::move(webSocket));
    events_.opened();
    open();
}

void ClientConnection::open()
{
    webSocket_->read_message_max(std::size_t(messageLimit_));
    webSocket_->auto_fragment(false);
    open_ = true;
    readMessages();
    writeNext();
}

void ClientConnection::readMessages()
{
    if (!open_ || reading_ || ended_ || closeCode_)
        return;
    if (paused_ || awaitingKind_ || inFlight_.load() >= readAhead || (side_ && side_->isHeldBack()))
        return;
    if (side_)
        return readCharged();
    reading_ = true;
    webSocket_->async_read(message_, [self = shared_from_this()](beast::error_code error, std::size_t) {
        self->messageRead(error);
    });
}

void ClientConnection::readCharged()
{
    // Beast tells the rest of the frame it is in; 1 at a message's start.
    const qint64 frameRest = qint64(webSocket_->read_size_hint(std::size_t(1)));
    const auto room = side_->room(message_, frameRest, messageLimit_, source());
    if (!room)
        return timeWaiting();
    reading_ = true;
    webSocket_->async_read_some(message_, *room, [self = shared_from_this()](beast::error_code error, std::size_t) {
        self->messageRead(error);
    });
}

void ClientConnection::roomMade()
{
    if (ended_)
        return;
    side_->roomMade();
    // What the client sent while the connection waited is no news: a message begun with it keeps
    // the wait's clock. With nothing come, the connection is between messages again.
    beast::error_code ignored;
    if (socket().available(ignored) == 0)
        timeWaiting();
    readMessages();
}

void ClientConnection::messageRead(const beast::error_code& error)
{
    reading_ = false;
    if (ended_)
        return dropMessage();
    if (error)
        return failed(error);
    if (closeCode_) {
        // What the client says after the server's close is not heard.
        return dropMessage();
    }
    clocks_.heard();
    if (!webSocket_->is_message_done()) {
        unfinished_ = true;
        timeWaiting();
        return readMessages();
    }
    unfinished_ = false;
    timeWaiting();
    clocks_.readWhole();
    const bool text = webSocket_->got_text();
    if (repliedHere(text))
        return readMessages();
    deliver(text);
    if (!kindKnown_) {
        awaitingKind_ = true;
        return;
    }
    readMessages();
}

void ClientConnection::deliver(bool text)
{
    QByteArray bytes = message_.take();
    RelayHoldPtr hold = side_ ? side_->handOver(bytes) : nullptr;
    // Once what went through the server's thread has reached the other side, the rest goes
    // straight there, behind it.
    if (const auto peer = side_ && inFlight_.load() == 0 ? side_->peer() : nullptr) {
        peer->willSend(bytes.size());
        asio::post(peer->executor_, [peer, message = Outgoing{std::move(bytes), text, std::move(hold)}]() mutable {
            peer->send(std::move(message));
        });
        return;
    }
    const qint64 cost = bytes.size() + messageCost;
    inFlight_.fetch_add(cost);
    events_.message(std::move(bytes), text, std::move(hold), [self = shared_from_this(), cost] { self->consumed(cost); });
}

// Whatever the connection waits for, the client or the relay's room: whether that is a stall is
// told by what moves on its pipe meanwhile (PipeRelay).
void ClientConnection::timeWaiting()
{
    clocks_.waiting(!ended_ && (unfinished_ || (side_ && side_->awaitsRoom())));
}

void ClientConnection::noteTaken()
{
    if (ended_ || !writing_)
        return;
    if (const auto ago = sinceLastSent(socket().native_handle()))
        clocks_.sentAgo(*ago);
}

void ClientConnection::dropMessage()
{
    unfinished_ = false;
    timeWaiting();
    message_ = MessageBuffer();
    if (side_)
        side_->drop();
}

void ClientConnection::readOn()
{
    kindKnown_ = true;
    awaitingKind_ = false;
    readMessages();
}

void ClientConnection::chargeTo(const RelayBudget::Network& network)
{
    const auto roomMade = [connection = weak_from_this(), executor = executor_] {
        asio::post(executor, [connection] {
            if (const auto self = connection.lock())
                self->roomMade();
        });
    };
    side_.emplace(RelayHold(settings_->relay, network), *settings_->tally, clocks_, roomMade);
    watchForEnd();
}

// A pipe's side is not read while its peer is behind or the relay has no room for it, and a
// client that aborts then would go unseen until something is written to it: a reset shows as an
// error on the socket, which is watched whatever the reading does.
void ClientConnection::watchForEnd()
{
    if (ended_)
        return;
    socket().async_wait(Socket::wait_error, [self = shared_from_this()](beast::error_code error) {
        if (error || self->ended_)
            return;
        // A read or a write on its way tells the error itself, or finds the connection fine.
        if (self->reading_ || self->writing_)
            return self->watchForEnd();
        if (const auto broken = brokenBy(self->socket().native_handle()))
            return self->failed(*broken);
        // Urgent data, which nobody sends here: the connection is fine.
        self->watchForEnd();
    });
}

bool ClientConnection::repliedHere(bool text)
{
    if (!text || !autoReply_ || message_.view() != QByteArrayView(autoReply_->first))
        return false;
    message_.take();
    queue_.willSend(autoReply_->second.size());
    send(Outgoing{autoReply_->second, true, nullptr});
    return true;
}

void ClientConnection::consumed(qint64 bytes)
{
    const qint64 before = inFlight_.fetch_sub(bytes);
    if (before >= readAhead && before - bytes < readAhead)
        asio::post(executor(), [self = shared_from_this()] { self->readMessages(); });
}

void ClientConnection::pauseReading(bool paused)
{
    paused_ = paused;
    readMessages();
}

void ClientConnection::setMessageLimit(qint64 bytes)
{
    messageLimit_ = bytes;
    if (open_ && !ended_)
        webSocket_->read_message_max(std::size_t(bytes));
}

void ClientConnection::send(Outgoing message)
{
    if (ended_ || !open_ || closeCode_) {
        if (queue_.drop(message))
            reportDrained();
        return;
    }
    if (!queue_.push(std::move(message))) {
        notReading();
        return end();
    }
    writeNext();
}

void ClientConnection::writeNext()
{
    if (writing_ || ended_ || !open_)
        return;
    if (queue_.empty()) {
        if (closeCode_ && !closeSent_)
            startClose();
        return;
    }
    writing_ = true;
    clocks_.writeBegun();
    const Outgoing& next = queue_.front();
    webSocket_->text(next.text);
    webSocket_->async_write(asio::buffer(next.bytes.constData(), std::size_t(next.bytes.size())),
                           [self = shared_from_this()](beast::error_code error, std::size_t) { self->written(error); });
}

void ClientConnection::written(const beast::error_code& error)
{
    writing_ = false;
    clocks_.writeEnded();
    if (ended_)
        return;
    if (queue_.pop())
        reportDrained();
    if (error)
        return failed(error);
    clocks_.taken();
    writeNext();
}

void ClientConnection::reportDrained()
{
    if (const auto peer = side_ ? side_->peer() : nullptr)
        asio::post(peer->executor_, [peer] { peer->readMessages(); });
    events_.drained();
}

void ClientConnection::close(quint16 code)
{
    if (ended_ || closeCode_)
        return;
    closeCode_ = code;
    if (!open_)
        return end();
    linger_.expires_after(settings_->closeLinger);
    linger_.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error)
            self->lingered();
    });
    writeNext();
}

// The close did not end in time: a write the client does not take, or a close stuck inside Beast,
// whose close waits for the read lock while holding the write lock, while a read that fails the
// connection (a broken frame, text that is no UTF-8) waits for the write lock. Letting the stream
// go ends both: what waits in it is destroyed, and with it what holds this connection.
void ClientConnection::lingered()
{
    end();
    webSocket_.reset();
    // No read writes into it any more.
    dropMessage();
}

void ClientConnection::startClose()
{
    closeSent_ = true;
    webSocket_->async_close(websocket::close_reason(std::uint16_t(*closeCode_)),
                           [self = shared_from_this()](beast::error_code) { self->end(); });
}

void ClientConnection::failed(const beast::error_code& error)
{
    // The kernel gave up on data the client did not take for the send stall.
    if (error == asio::error::timed_out)
        notReading();
    end();
}

void ClientConnection::notReading()
{
    settings_->tally->note(QStringLiteral("không đọc"),
                           QStringLiteral("máy chủ ghép nối: %1 không đọc những gì được gửi — đóng").arg(source()));
}

void ClientConnection::end()
{
    if (std::exchange(ended_, true))
        return;
    if (const auto opening = std::exchange(opening_, nullptr)) {
        opening->abort();
    } else {
        beast::error_code ignored;
        socket().close(ignored);
    }
    linger_.cancel();
    queue_.clear();
    clocks_.ended();
    // A read on its way still writes into the message: it goes once that read returns.
    if (!reading_)
        dropMessage();
    events_.gone();
}

} // namespace ryn::pairing_server
