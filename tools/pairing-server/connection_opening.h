#pragma once

#include "tools/pairing-server/client_stream.h"
#include "tools/pairing-server/connection_settings.h"
#include "tools/pairing-server/server_options.h"
#include "tools/pairing-server/upgrade_request.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <QHostAddress>

#include <functional>
#include <memory>
#include <optional>

namespace ryn::pairing_server {

// The TCP peer of an accepted socket; IPv4 clients of a dual-stack listener as IPv4.
ListenAddress peerOf(const ClientStream::Socket& socket);

// How a client connection opens, on its I/O thread, from the TCP accept on: a trusted proxy's
// PROXY header, the TLS handshake on a TLS listener, the HTTP request, then the page's reply, a
// refusal, or the WebSocket handshake, after which the stream goes on to whoever reads its
// messages. Nothing is read past the request.
class ConnectionOpening : public std::enable_shared_from_this<ConnectionOpening> {
public:
    using Socket = ClientStream::Socket;
    using WebSocket = boost::beast::websocket::stream<ClientStream, false>;

    // What the opening tells, on the connection's thread; each at most once, and nothing after
    // `upgraded` or `ended`.
    struct Outcomes {
        // A trusted proxy named the client it carries (or, naming none, the proxy is the client).
        std::function<void(const QHostAddress& address, quint16 port)> forwarded;
        // The WebSocket is open; it answers the client's pings and close from now on.
        std::function<void(WebSocket webSocket)> upgraded;
        // The opening ended without a WebSocket and its socket is closed: the reply was read, the
        // client was turned away, or `error` broke the connection.
        std::function<void(const boost::beast::error_code& error)> ended;
    };

    // `tls`: the listener's, or none for a plain one. The socket is connected.
    ConnectionOpening(Socket socket, std::shared_ptr<const ConnectionSettings> settings, boost::asio::ssl::context* tls);

    void start(Outcomes outcomes);
    // Ends it at once, telling nothing more.
    void abort();

private:
    using Request = UpgradeRequest::Request;

    Socket& socket() { return webSocket_->next_layer().socket(); }
    bool fromTrustedProxy() const;
    QString source() const { return peer_.text(); }

    void readProxyHeader();
    void startTls();
    void readRequest();
    void requestRead(const Request& request);
    void forwardedBy(const Request& request);
    void acceptWebSocket();
    void reply(QByteArray bytes);
    void lingerAfterReply();
    void readUntilEnd();
    void forwarded(const QHostAddress& address, quint16 port);
    void end(const boost::beast::error_code& error);

    const std::shared_ptr<const ConnectionSettings> settings_;
    boost::asio::ssl::context* const tls_;
    const ListenAddress peer_;
    // Until it goes on, open.
    std::optional<WebSocket> webSocket_;
    Outcomes outcomes_;

    // The bytes of the PROXY header and the request, kept whole for the WebSocket handshake.
    boost::beast::flat_buffer head_;
    std::size_t headParsed_ = 0; // the bytes of `head_` the parser has taken
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
    QByteArray reply_;
    bool proxyNamedClient_ = false;
};

} // namespace ryn::pairing_server
