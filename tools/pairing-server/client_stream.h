#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <memory>

namespace ryn::pairing_server {

// A client's byte stream as the WebSocket layer reads and writes it: the TCP connection itself,
// or TLS over it once `startTls` has been called. One type for both, so that one connection type
// serves plain and TLS listeners.
class ClientStream {
public:
    using Socket = boost::asio::ip::tcp::socket;
    using Tls = boost::asio::ssl::stream<Socket>;
    using executor_type = Socket::executor_type;

    explicit ClientStream(Socket socket) : socket_(std::move(socket)) {}

    executor_type get_executor() { return socket_.get_executor(); }
    // The TCP connection under everything.
    Socket& socket() { return tls_ ? tls_->next_layer() : socket_; }
    // TLS from here on; its handshake is the caller's to run.
    Tls& startTls(boost::asio::ssl::context& context)
    {
        tls_ = std::make_unique<Tls>(std::move(socket_), context);
        return *tls_;
    }
    bool isTls() const { return tls_ != nullptr; }
    Tls& tls() { return *tls_; }

    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler)
    {
        return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
            [this](auto&& done, const Buffers& into) {
                if (tls_)
                    tls_->async_read_some(into, std::forward<decltype(done)>(done));
                else
                    socket_.async_read_some(into, std::forward<decltype(done)>(done));
            },
            handler, buffers);
    }

    template <class Buffers, class Handler>
    auto async_write_some(const Buffers& buffers, Handler&& handler)
    {
        return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
            [this](auto&& done, const Buffers& from) {
                if (tls_)
                    tls_->async_write_some(from, std::forward<decltype(done)>(done));
                else
                    socket_.async_write_some(from, std::forward<decltype(done)>(done));
            },
            handler, buffers);
    }

private:
    Socket socket_;
    std::unique_ptr<Tls> tls_;
};

// How the WebSocket layer cuts the stream when its close handshake runs out of time.
inline void beast_close_socket(ClientStream& stream)
{
    boost::system::error_code ignored;
    stream.socket().close(ignored);
}

// How the WebSocket layer ends the stream after its close handshake: TLS's close_notify first
// when there is TLS, then the TCP connection's own ending.
inline void teardown(boost::beast::role_type role, ClientStream& stream, boost::beast::error_code& error)
{
    if (stream.isTls())
        boost::beast::teardown(role, stream.tls(), error);
    else
        boost::beast::websocket::teardown(role, stream.socket(), error);
}

template <class Handler>
void async_teardown(boost::beast::role_type role, ClientStream& stream, Handler&& handler)
{
    if (stream.isTls())
        boost::beast::async_teardown(role, stream.tls(), std::forward<Handler>(handler));
    else
        boost::beast::websocket::async_teardown(role, stream.socket(), std::forward<Handler>(handler));
}

} // namespace ryn::pairing_server
