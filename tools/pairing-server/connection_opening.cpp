/*
 * Takes an accepted TCP connection from its first byte to an open WebSocket, or to an HTTP reply
 * and its end. For a trusted proxy it first reads a PROXY header. It then runs TLS when a context
 * was given, and then reads the HTTP request head. All of these steps read into the one buffer
 * head_, and the TLS handshake and the WebSocket accept read its bytes again. Each async handler
 * holds a shared pointer to this object, which keeps it alive while work is pending. The outcomes
 * are taken out with std::exchange before they are called, so `ended` and `upgraded` between them
 * run at most once.
 */
#include "tools/pairing-server/connection_opening.h"

#include "base/stream_log.h"

#include "tools/pairing-server/forwarded_client.h"
#include "tools/pairing-server/proxy_header.h"
#include "tools/pairing-server/refusal_tally.h"
#include "tools/pairing-server/viewer_page.h"

#include <boost/asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace ryn::pairing_server {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using ProxyOutcome = ProxyHeader::Result::Outcome;

// How much of a header or request one read takes at most.
constexpr std::size_t readStep = 2048;

QHostAddress addressOf(const asio::ip::address& address)
{
    if (address.is_v4())
        return QHostAddress(address.to_v4().to_uint());
    const auto bytes = address.to_v6().to_bytes();
    const QHostAddress v6(bytes.data());
    bool mapped = false;
    // A v4-mapped IPv6 address, as a dual-stack socket reports an IPv4 client, comes back as plain
    // IPv4, so it compares equal to IPv4 entries such as the trusted proxies.
    const quint32 v4 = v6.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : v6;
}

QByteArrayView viewOf(const beast::flat_buffer& buffer)
{
    // A flat_buffer's readable bytes are one contiguous block, so one view covers all of them.
    return QByteArrayView(static_cast<const char*>(buffer.data().data()), qsizetype(buffer.size()));
}

QByteArrayView viewOf(beast::string_view text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// Small messages leave at once rather than wait for more to fill a segment; and what the client
// does not take for `stall` ends the connection in the kernel, with no timer of ours per connection.
void setUp(ConnectionOpening::Socket& socket, std::chrono::milliseconds stall)
{
    beast::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    // TCP_USER_TIMEOUT takes milliseconds as an unsigned int; a stall of 0 leaves the kernel's
    // default.
    const unsigned int milliseconds = unsigned(stall.count());
    if (milliseconds > 0)
        ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds, sizeof milliseconds);
}

} // namespace

ListenAddress peerOf(const ClientStream::Socket& socket)
{
    beast::error_code ignored;
    const asio::ip::tcp::endpoint remote = socket.remote_endpoint(ignored);
    return ListenAddress{addressOf(remote.address()), remote.port()};
}

ConnectionOpening::ConnectionOpening(Socket socket, std::shared_ptr<const ConnectionSettings> settings,
                                     asio::ssl::context* tls)
    : settings_(std::move(settings)), tls_(tls), peer_(peerOf(socket)), webSocket_(std::in_place, std::move(socket))
{
    // socket() reaches the TCP socket inside the WebSocket stream, so the options go onto the
    // socket that was moved in.
    setUp(this->socket(), settings_->sendStall);
}

bool ConnectionOpening::fromTrustedProxy() const
{
    // The test uses the TCP peer's address, never a forwarded one.
    return settings_->trustedProxies.contains(peer_.address);
}

void ConnectionOpening::start(Outcomes outcomes)
{
    outcomes_ = std::move(outcomes);
    if (fromTrustedProxy())
        readProxyHeader();
    else
        startTls();
}

void ConnectionOpening::readProxyHeader()
{
    // Each read appends to head_, so a header split across segments is parsed again from its start
    // every time.
    socket().async_read_some(head_.prepare(readStep), [self = shared_from_this()](beast::error_code error, std::size_t count) {
        if (error)
            return self->end(error);
        self->head_.commit(count);
        const ProxyHeader::Result header = ProxyHeader::parse(viewOf(self->head_));
        switch (header.outcome) {
        case ProxyOutcome::more:
            // The header so far is incomplete, and another read appends to it.
            return self->readProxyHeader();
        case ProxyOutcome::broken:
            self->settings_->tally->note(QStringLiteral("đầu PROXY hỏng"),
                                         QStringLiteral("máy chủ ghép nối: đầu PROXY hỏng từ %1 — đóng").arg(self->source()));
            // A broken header ends the connection with no error passed on, after a note to the
            // tally.
            return self->end({});
        case ProxyOutcome::read:
            // Only the header's bytes are dropped; what came after it stays in head_ for TLS or
            // the request.
            self->head_.consume(std::size_t(header.length));
            // Set so that the request's X-Forwarded-For is not read as well, even when the header
            // named no client.
            self->proxyNamedClient_ = true;
            if (header.client)
                self->forwarded(header.client->address, header.client->port);
            else
                self->forwarded(self->peer_.address, self->peer_.port);
            break;
        case ProxyOutcome::none:
            // No PROXY header: every byte read stays in head_, and TLS or the request reads it
            // next.
            break;
        }
        self->startTls();
    });
}

void ConnectionOpening::startTls()
{
    // With no TLS context the WebSocket runs over plain TCP, straight to the request.
    if (!tls_)
        return readRequest();
    // The TCP socket moves into the TLS layer; from here on, reads through next_layer() go through
    // TLS.
    ClientStream::Tls& tls = webSocket_->next_layer().startTls(*tls_);
    const auto done = [self = shared_from_this()](beast::error_code error, std::size_t used = 0) {
        if (error)
            return self->end(error);
        // `used` is how many of head_'s bytes the handshake took; anything left over is already
        // the start of the HTTP request.
        self->head_.consume(used);
        self->readRequest();
    };
    // What came behind a PROXY header is the start of the handshake.
    if (head_.size() > 0)
        tls.async_handshake(asio::ssl::stream_base::server, head_.data(), done);
    else
        tls.async_handshake(asio::ssl::stream_base::server, [done](beast::error_code error) { done(error); });
}

void ConnectionOpening::readRequest()
{
    // The parser is made once and kept across reads, because the head may arrive in several
    // pieces.
    if (!parser_) {
        parser_.emplace();
        // A head longer than this fails with an error other than need_more and gets the refusal.
        parser_->header_limit(UpgradeRequest::longestHead);
        // Not eager: the parser stops at the end of the head and reads nothing of a body.
        parser_->eager(false);
    }
    if (head_.size() > headParsed_) {
        // The parser is fed what it has not taken yet; the buffer keeps every byte of the head,
        // which the WebSocket handshake reads again.
        beast::error_code error;
        const auto unparsed = asio::buffer(static_cast<const char*>(head_.data().data()) + headParsed_,
                                           head_.size() - headParsed_);
        // put may take fewer bytes than it is given when a line is cut off; the rest is fed again,
        // together with what the next read adds.
        headParsed_ += parser_->put(unparsed, error);
        if (parser_->is_header_done())
            return requestRead(parser_->get());
        // Any other error means a malformed or oversized head; need_more falls through to another
        // read.
        if (error != http::error::need_more)
            return reply(UpgradeRequest::refusal());
    }
    // The read goes through the stream, with TLS or without it, and appends to head_.
    webSocket_->next_layer().async_read_some(head_.prepare(readStep),
                                            [self = shared_from_this()](beast::error_code error, std::size_t count) {
                                                if (error)
                                                    return self->end(error);
                                                self->head_.commit(count);
                                                self->readRequest();
                                            });
}

void ConnectionOpening::requestRead(const Request& request)
{
    // X-Forwarded-For names the client only when a trusted proxy sent no PROXY header.
    if (fromTrustedProxy() && !proxyNamedClient_)
        forwardedBy(request);
    if (!UpgradeRequest::asksUpgrade(request)) {
        const ViewerPage* page = settings_->page.get();
        // A plain HTTP request gets the viewer page's reply, which is told whether the connection
        // uses TLS; with no page it is refused.
        reply(page ? page->reply(viewOf(request.method_string()), viewOf(request.target()), webSocket_->next_layer().isTls())
                   : UpgradeRequest::refusal());
        return;
    }
    if (!UpgradeRequest::isWhole(request))
        return reply(UpgradeRequest::refusal());
    if (!UpgradeRequest::isOwnOrigin(request, settings_->publicHost)) {
        // A page from another origin that opens a WebSocket here is noted and gets its own refusal
        // instead of the plain one.
        settings_->tally->note(QStringLiteral("trang nơi khác"),
                               QStringLiteral("máy chủ ghép nối: %1 mở WebSocket từ trang %2 — từ chối")
                                   .arg(source(), quotedForLog(QString::fromLatin1(viewOf(request[http::field::origin])))));
        return reply(UpgradeRequest::foreignOrigin());
    }
    acceptWebSocket();
}

// The close linger bounds the WebSocket's handshakes, this one and the closing one.
void ConnectionOpening::acceptWebSocket()
{
    // The fields are a handshake timeout of closeLinger, no idle timeout and no keep-alive pings.
    webSocket_->set_option(websocket::stream_base::timeout{settings_->closeLinger, websocket::stream_base::none(), false});
    // The reply names the program, not the library and its version.
    webSocket_->set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "ryn-pairing-server"); }));
    // The accept is given head_'s bytes, the request already read, so it parses them instead of
    // reading them again.
    webSocket_->async_accept(head_.data(), [self = shared_from_this()](beast::error_code error) {
        if (error)
            return self->end(error);
        // Taking the outcomes out means a later abort or end finds nothing to call.
        const auto upgraded = std::exchange(self->outcomes_, {}).upgraded;
        if (!upgraded)
            return;
        // The stream moves out to the caller, and webSocket_ is reset so that abort no longer
        // closes a socket that now belongs to someone else.
        WebSocket webSocket = std::move(*self->webSocket_);
        self->webSocket_.reset();
        upgraded(std::move(webSocket));
    });
}

void ConnectionOpening::reply(QByteArray bytes)
{
    // The reply is kept in a member because async_write only borrows its bytes until the write
    // completes.
    reply_ = std::move(bytes);
    asio::async_write(webSocket_->next_layer(), asio::buffer(reply_.constData(), std::size_t(reply_.size())),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                          if (error)
                              return self->end(error);
                          self->lingerAfterReply();
                      });
}

// The reply is followed by the end of the stream, and the connection goes once the client has
// read it and closed its side: closing at once, with the client's bytes unread, would reset the
// connection and could cut the reply short.
void ConnectionOpening::lingerAfterReply()
{
    if (webSocket_->next_layer().isTls()) {
        // With TLS, the shutdown sends close_notify and waits for the client's; whatever it
        // returns, the connection then ends with no error.
        webSocket_->next_layer().tls().async_shutdown([self = shared_from_this()](beast::error_code) { self->end({}); });
        return;
    }
    beast::error_code ignored;
    // This is a half-close: our side ends, so the client reads the end of the stream after the
    // reply, while reads here go on.
    socket().shutdown(Socket::shutdown_send, ignored);
    readUntilEnd();
}

void ConnectionOpening::readUntilEnd()
{
    // Whatever the client still sends is read into a freshly cleared buffer and thrown away, so
    // head_ does not grow.
    head_.clear();
    socket().async_read_some(head_.prepare(readStep), [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error)
            return self->end({});
        self->readUntilEnd();
    });
}

// A proxy's entry that names no client in a form read alike everywhere leaves the connection the
// proxy's own: what a reader would take it for could be anyone's address.
void ConnectionOpening::forwardedBy(const Request& request)
{
    const auto entry = UpgradeRequest::forwardedFor(request);
    // With no entry, the client is the proxy's own address and port. An entry that reads gives its
    // address with port 0. An entry that does not read leaves the proxy's own address and is
    // noted.
    const auto client = entry ? forwardedClient(*entry) : std::nullopt;
    // Only the first 64 bytes of the entry go into the log.
    if (entry && !client)
        settings_->tally->note(QStringLiteral("X-Forwarded-For không đọc được"),
                               QStringLiteral("máy chủ ghép nối: X-Forwarded-For %1 từ %2 không đọc được — coi là chính proxy")
                                   .arg(quotedForLog(QString::fromLatin1(entry->left(64))), source()));
    forwarded(client.value_or(peer_.address), client ? 0 : peer_.port);
}

void ConnectionOpening::forwarded(const QHostAddress& address, quint16 port)
{
    if (outcomes_.forwarded)
        outcomes_.forwarded(address, port);
}

void ConnectionOpening::abort()
{
    // The outcomes are dropped first, so nothing is told after an abort, even by handlers that are
    // still pending.
    outcomes_ = {};
    // After the upgrade the socket belongs to the WebSocket that was handed on, so nothing is left
    // to close here.
    if (!webSocket_)
        return;
    beast::error_code ignored;
    // Closing makes the pending operations complete with an error; their handlers then call end,
    // which finds no outcomes to call.
    socket().close(ignored);
}

void ConnectionOpening::end(const beast::error_code& error)
{
    // `ended` is taken out before abort clears the outcomes, so it is called once, after the
    // socket has been closed.
    const auto ended = std::exchange(outcomes_, {}).ended;
    abort();
    if (ended)
        ended(error);
}

} // namespace ryn::pairing_server
