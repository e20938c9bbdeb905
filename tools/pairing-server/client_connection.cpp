#include "tools/pairing-server/client_connection.h"

#include "base/stream_log.h"

#include "tools/pairing-server/proxy_header.h"
#include "tools/pairing-server/refusal_tally.h"
#include "tools/pairing-server/relay_budget.h"
#include "tools/pairing-server/server_options.h"
#include "tools/pairing-server/viewer_page.h"

#include <boost/asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

namespace ryn::pairing_server {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using ProxyOutcome = ProxyHeader::Result::Outcome;

// What each message read costs against the read-ahead beyond its bytes: the work of handing it on,
// so that a flood of empty messages is held back too.
constexpr qint64 messageCost = 256;
// How much of a header or request one read takes at most.
constexpr std::size_t readStep = 2048;

// IPv4 clients of a dual-stack listener are told as IPv4.
QHostAddress addressOf(const asio::ip::address& address)
{
    if (address.is_v4())
        return QHostAddress(address.to_v4().to_uint());
    const auto bytes = address.to_v6().to_bytes();
    const QHostAddress v6(bytes.data());
    bool mapped = false;
    const quint32 v4 = v6.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : v6;
}

asio::ip::tcp::endpoint remoteOf(const ClientConnection::Socket& socket)
{
    beast::error_code ignored;
    return socket.remote_endpoint(ignored);
}

QByteArrayView viewOf(const beast::flat_buffer& buffer)
{
    return QByteArrayView(static_cast<const char*>(buffer.data().data()), qsizetype(buffer.size()));
}

QByteArrayView viewOf(beast::string_view text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// Small messages leave at once rather than wait for more to fill a segment; and what the client
// does not take for `stall` ends the connection in the kernel, with no timer of ours per connection.
void setUp(ClientConnection::Socket& socket, std::chrono::milliseconds stall)
{
    beast::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    const unsigned int milliseconds = unsigned(stall.count());
    if (milliseconds > 0)
        ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds, sizeof milliseconds);
}

} // namespace

ClientConnection::ClientConnection(Socket socket, std::shared_ptr<const ConnectionSettings> settings,
                                   asio::ssl::context* tls)
    : settings_(std::move(settings))
    , tls_(tls)
    , peerAddress_(addressOf(remoteOf(socket).address()))
    , peerPort_(remoteOf(socket).port())
    , executor_(socket.get_executor())
    , webSocket_(std::in_place, std::move(socket))
    , linger_(executor_)
    , messageLimit_(settings_->messageLimit)
    , queue_(settings_->unsentLimit)
    , lastHeard_(Clock::now().time_since_epoch().count())
{
    setUp(this->socket(), settings_->sendStall);
}

bool ClientConnection::fromTrustedProxy() const
{
    return settings_->trustedProxies.contains(peerAddress_);
}

QString ClientConnection::source() const
{
    return ListenAddress{peerAddress_, peerPort_}.text();
}

void ClientConnection::start(PostToServer post, std::weak_ptr<ConnectionEvents> events)
{
    post_ = std::move(post);
    events_ = std::move(events);
    if (fromTrustedProxy())
        readProxyHeader();
    else
        startTls();
}

void ClientConnection::readProxyHeader()
{
    socket().async_read_some(head_.prepare(readStep), [self = shared_from_this()](beast::error_code error, std::size_t count) {
        if (error)
            return self->failed(error);
        self->head_.commit(count);
        const ProxyHeader::Result header = ProxyHeader::parse(viewOf(self->head_));
        switch (header.outcome) {
        case ProxyOutcome::more:
            return self->readProxyHeader();
        case ProxyOutcome::broken:
            self->settings_->tally->note(QStringLiteral("đầu PROXY hỏng"),
                                         QStringLiteral("máy chủ ghép nối: đầu PROXY hỏng từ %1 — đóng").arg(self->source()));
            return self->abort();
        case ProxyOutcome::read:
            self->head_.consume(std::size_t(header.length));
            self->proxyNamedClient_ = true;
            if (header.client)
                self->forwarded(header.client->address, header.client->port);
            else
                self->forwarded(self->peerAddress_, self->peerPort_);
            break;
        case ProxyOutcome::none:
            break;
        }
        self->startTls();
    });
}

void ClientConnection::startTls()
{
    if (!tls_)
        return readRequest();
    ClientStream::Tls& tls = webSocket_->next_layer().startTls(*tls_);
    const auto done = [self = shared_from_this()](beast::error_code error, std::size_t used = 0) {
        if (error)
            return self->failed(error);
        self->head_.consume(used);
        self->readRequest();
    };
    // What came behind a PROXY header is the start of the handshake.
    if (head_.size() > 0)
        tls.async_handshake(asio::ssl::stream_base::server, head_.data(), done);
    else
        tls.async_handshake(asio::ssl::stream_base::server, [done](beast::error_code error) { done(error); });
}

void ClientConnection::readRequest()
{
    if (!parser_) {
        parser_.emplace();
        parser_->header_limit(UpgradeRequest::longestHead);
        parser_->eager(false);
    }
    if (head_.size() > headParsed_) {
        // The parser is fed what it has not taken yet; the buffer keeps every byte of the head,
        // which the WebSocket handshake reads again.
        beast::error_code error;
        const auto unparsed = asio::buffer(static_cast<const char*>(head_.data().data()) + headParsed_,
                                           head_.size() - headParsed_);
        headParsed_ += parser_->put(unparsed, error);
        if (parser_->is_header_done())
            return requestRead(parser_->get());
        if (error != http::error::need_more)
            return reply(UpgradeRequest::refusal());
    }
    webSocket_->next_layer().async_read_some(head_.prepare(readStep),
                                            [self = shared_from_this()](beast::error_code error, std::size_t count) {
                                                if (error)
                                                    return self->failed(error);
                                                self->head_.commit(count);
                                                self->readRequest();
                                            });
}

void ClientConnection::requestRead(const Request& request)
{
    if (fromTrustedProxy() && !proxyNamedClient_) {
        const auto client = UpgradeRequest::forwardedFor(request);
        forwarded(client.value_or(peerAddress_), client ? 0 : peerPort_);
    }
    if (!UpgradeRequest::asksUpgrade(request)) {
        const ViewerPage* page = settings_->page.get();
        reply(page ? page->reply(viewOf(request.method_string()), viewOf(request.target()), webSocket_->next_layer().isTls())
                   : UpgradeRequest::refusal());
        return;
    }
    if (!UpgradeRequest::isWhole(request))
        return reply(UpgradeRequest::refusal());
    if (!UpgradeRequest::isOwnOrigin(request, settings_->publicHost)) {
        settings_->tally->note(QStringLiteral("trang nơi khác"),
                               QStringLiteral("máy chủ ghép nối: %1 mở WebSocket từ trang %2 — từ chối")
                                   .arg(source(), quotedForLog(QString::fromLatin1(viewOf(request[http::field::origin])))));
        return reply(UpgradeRequest::foreignOrigin());
    }
    acceptWebSocket();
}

void ClientConnection::acceptWebSocket()
{
    webSocket_->set_option(websocket::stream_base::timeout{settings_->closeLinger, websocket::stream_base::none(), false});
    // The reply names the program, not the library and its version.
    webSocket_->set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "ryn-pairing-server"); }));
    webSocket_->read_message_max(std::size_t(messageLimit_));
    webSocket_->auto_fragment(false);
    webSocket_->async_accept(head_.data(), [self = shared_from_this()](beast::error_code error) {
        if (error)
            return self->failed(error);
        self->head_ = beast::flat_buffer();
        self->parser_.reset();
        self->open_ = true;
        self->readMessages();
        self->writeNext();
    });
}

void ClientConnection::reply(QByteArray bytes)
{
    reply_ = std::move(bytes);
    asio::async_write(webSocket_->next_layer(), asio::buffer(reply_.constData(), std::size_t(reply_.size())),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                          if (error)
                              return self->failed(error);
                          self->lingerAfterReply();
                      });
}

// The reply is followed by the end of the stream, and the connection goes once the client has
// read it and closed its side: closing at once, with the client's bytes unread, would reset the
// connection and could cut the reply short.
void ClientConnection::lingerAfterReply()
{
    if (webSocket_->next_layer().isTls()) {
        webSocket_->next_layer().tls().async_shutdown([self = shared_from_this()](beast::error_code) { self->end(); });
        return;
    }
    beast::error_code ignored;
    socket().shutdown(Socket::shutdown_send, ignored);
    readUntilEnd();
}

void ClientConnection::readUntilEnd()
{
    head_.clear();
    socket().async_read_some(head_.prepare(readStep), [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error)
            return self->end();
        self->readUntilEnd();
    });
}

void ClientConnection::readMessages()
{
    if (!open_ || reading_ || ended_ || closeCode_)
        return;
    if (paused_ || awaitingKind_ || awaitingRoom_ || inFlight_.load() >= readAhead || peerIsBehind())
        return timeUnfinished(false);
    if (room_)
        return readCharged();
    reading_ = true;
    webSocket_->async_read(message_, [self = shared_from_this()](beast::error_code error, std::size_t) {
        self->messageRead(error);
    });
}

void ClientConnection::readCharged()
{
    const auto retry = [connection = weak_from_this(), executor = executor_] {
        asio::post(executor, [connection] {
            if (const auto self = connection.lock())
                self->roomMade();
        });
    };
    // Beast tells the rest of the frame it is in; 1 at a message's start.
    const qint64 frameRest = qint64(webSocket_->read_size_hint(std::size_t(1)));
    const MessageRoom::Room room = room_->next(message_, frameRest, messageLimit_, retry);
    if (room.bytes == 0) {
        awaitingRoom_ = true;
        timeUnfinished(false);
        return noteFull(room.outcome);
    }
    reading_ = true;
    timeUnfinished(true);
    webSocket_->async_read_some(message_, room.bytes, [self = shared_from_this()](beast::error_code error, std::size_t) {
        self->messageRead(error);
    });
}

void ClientConnection::roomMade()
{
    awaitingRoom_ = false;
    readMessages();
}

void ClientConnection::noteFull(RelayBudget::Outcome outcome)
{
    if (outcome == RelayBudget::Outcome::addressFull)
        settings_->tally->note(QStringLiteral("một địa chỉ giữ đủ phần chuyển tiếp"),
                               QStringLiteral("máy chủ ghép nối: %1 giữ đủ phần bộ đệm chuyển tiếp của địa chỉ mình — "
                                              "chờ đọc tiếp")
                                   .arg(source()));
    else if (outcome == RelayBudget::Outcome::hostFull)
        settings_->tally->note(QStringLiteral("một máy giữ đủ phần chuyển tiếp"),
                               QStringLiteral("máy chủ ghép nối: máy ở %1 giữ đủ phần bộ đệm chuyển tiếp của mình — "
                                              "chờ đọc tiếp")
                                   .arg(source()));
    else
        settings_->tally->note(QStringLiteral("bộ đệm chuyển tiếp đầy"),
                               QStringLiteral("máy chủ ghép nối: bộ đệm chuyển tiếp đầy — %1 chờ đọc tiếp").arg(source()));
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
    lastHeard_.store(Clock::now().time_since_epoch().count());
    if (!webSocket_->is_message_done()) {
        unfinished_ = true;
        return readMessages();
    }
    unfinished_ = false;
    unfinishedSince_.store(0);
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
    RelayHoldPtr hold = room_ ? room_->handOver(bytes) : nullptr;
    // Once what went through the server's thread has reached the other side, the rest goes
    // straight there, behind it.
    if (const auto peer = inFlight_.load() == 0 ? pipePeer_.lock() : nullptr) {
        peer->willSend(bytes.size());
        asio::post(peer->executor_, [peer, message = Outgoing{std::move(bytes), text, std::move(hold)}]() mutable {
            peer->send(std::move(message));
        });
        return;
    }
    const qint64 cost = bytes.size() + messageCost;
    inFlight_.fetch_add(cost);
    post_([self = shared_from_this(), events = events_, bytes, text, hold, cost] {
        if (const auto alive = events.lock(); alive && alive->message)
            alive->message(bytes, text, hold);
        self->consumed(cost);
    });
}

// A side kept from reading (waiting for the relay's room, behind its peer, ahead of the server)
// does not stall: only a read that waits for the client counts against it.
void ClientConnection::timeUnfinished(bool reading)
{
    if (unfinished_)
        unfinishedSince_.store(reading ? Clock::now().time_since_epoch().count() : 0);
}

void ClientConnection::dropMessage()
{
    unfinished_ = false;
    message_ = MessageBuffer();
    if (room_)
        room_->drop();
}

void ClientConnection::readOn()
{
    kindKnown_ = true;
    awaitingKind_ = false;
    readMessages();
}

void ClientConnection::linkTo(const std::shared_ptr<ClientConnection>& peer, qint64 backlog)
{
    pipePeer_ = peer;
    backlog_ = backlog;
}

bool ClientConnection::peerIsBehind() const
{
    const auto peer = pipePeer_.lock();
    return peer && peer->unsent() > backlog_;
}

void ClientConnection::chargeTo(const RelayBudget::Account& account)
{
    room_.emplace(RelayHold(settings_->relay, account));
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
        if (const auto broken = self->brokenBy())
            return self->failed(*broken);
        // Urgent data, which nobody sends here: the connection is fine.
        self->watchForEnd();
    });
}

std::optional<beast::error_code> ClientConnection::brokenBy()
{
    const int descriptor = socket().native_handle();
    int code = 0;
    socklen_t size = sizeof code;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &code, &size) == 0 && code != 0)
        return beast::error_code(code, boost::system::system_category());
    pollfd state{descriptor, 0, 0};
    if (::poll(&state, 1, 0) == 1 && (state.revents & (POLLERR | POLLHUP)) != 0)
        return beast::error_code(asio::error::eof);
    return std::nullopt;
}

std::optional<ClientConnection::Clock::time_point> ClientConnection::unfinishedSince() const
{
    const Clock::rep since = unfinishedSince_.load();
    return since == 0 ? std::nullopt : std::optional(Clock::time_point(Clock::duration(since)));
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

void ClientConnection::setAutoReply(QByteArray message, QByteArray reply)
{
    autoReply_.emplace(std::move(message), std::move(reply));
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
    if (!ended_)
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
    const Outgoing& next = queue_.front();
    webSocket_->text(next.text);
    webSocket_->async_write(asio::buffer(next.bytes.constData(), std::size_t(next.bytes.size())),
                           [self = shared_from_this()](beast::error_code error, std::size_t) { self->written(error); });
}

void ClientConnection::written(const beast::error_code& error)
{
    writing_ = false;
    if (ended_)
        return;
    if (queue_.pop())
        reportDrained();
    if (error)
        return failed(error);
    writeNext();
}

void ClientConnection::reportDrained()
{
    if (const auto peer = pipePeer_.lock())
        asio::post(peer->executor_, [peer] { peer->readMessages(); });
    report([](ConnectionEvents& events) {
        if (events.drained)
            events.drained();
    });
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

void ClientConnection::abort()
{
    end();
}

void ClientConnection::forwarded(const QHostAddress& address, quint16 port)
{
    report([address, port](ConnectionEvents& events) {
        if (events.forwarded)
            events.forwarded(address, port);
    });
}

void ClientConnection::report(std::function<void(ConnectionEvents&)> event)
{
    post_([events = events_, event = std::move(event)] {
        if (const auto alive = events.lock())
            event(*alive);
    });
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
    beast::error_code ignored;
    socket().close(ignored);
    linger_.cancel();
    queue_.clear();
    unfinishedSince_.store(0);
    // A read on its way still writes into the message: it goes once that read returns.
    if (!reading_)
        dropMessage();
    if (post_) {
        report([](ConnectionEvents& events) {
            if (events.gone)
                events.gone();
        });
    }
}

} // namespace ryn::pairing_server
