#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace ryn::bench {

// Where a socket of the load goes: from a loopback address of its own to the server's listener.
struct LoadRoute {
    boost::asio::ip::address_v4 from;
    boost::asio::ip::tcp::endpoint server;
};

// One WebSocket of the load client to the pairing server (ws://server/ws, as a client on this
// machine dials it), on the load's event loop. It reports once it is up, then every message the
// server sends, then once how it ended (failed, or closed by the server); once its owner closes it,
// it reports nothing more. Every report comes from the loop, never inside the call that caused it.
class LoadSocket : public std::enable_shared_from_this<LoadSocket> {
public:
    using Ptr = std::shared_ptr<LoadSocket>;

    struct Handlers {
        std::function<void(LoadSocket& socket)> ready;
        std::function<void(const QByteArray& message)> message;
        std::function<void(const QString& why)> ended;
    };

    static Ptr open(boost::asio::io_context& loop, const LoadRoute& route, Handlers handlers);

    // A text message, written after those still on their way; nothing before it is up.
    void send(const QJsonObject& object);
    // Drops the connection at once, as a machine that goes away does.
    void close();

private:
    LoadSocket(boost::asio::io_context& loop, Handlers handlers);

    void connect(const LoadRoute& route);
    void upgrade(const std::string& host);
    void read();
    void writeNext();
    void end(const QString& why);

    boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
    boost::beast::flat_buffer incoming_;
    std::deque<std::string> outbox_;
    const Handlers handlers_;
    bool up_ = false;
    bool over_ = false;
};

} // namespace ryn::bench
