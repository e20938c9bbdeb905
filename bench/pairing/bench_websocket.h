#pragma once

#include "bench/pairing/load_loop.h"

#include <QJsonObject>
#include <QString>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <memory>
#include <optional>

namespace ryn::bench {

// A client WebSocket of the bench's own (Beast), living on a load loop, for measures that write
// and read as fast as the machine lets them: the relay's pace, the relay filled. Every call here
// runs its work on the loop and waits for it.
struct BenchWebSocket {
    using Socket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

    // Connects from `from` to `server` ("ADDR:PORT") and opens the WebSocket at `path`; nothing
    // when it cannot.
    static std::unique_ptr<Socket> open(LoadLoop& loop, const QString& server, const char* path = "/ws",
                                        const boost::asio::ip::address_v4& from = boost::asio::ip::address_v4::loopback());
    // Sends `message` in one text frame and reads the answer; nothing when none came or it is no
    // JSON object.
    static std::optional<QJsonObject> ask(LoadLoop& loop, Socket& socket, const QJsonObject& message);
    // Drops the connection, and with it what was on its way.
    static void close(LoadLoop& loop, std::unique_ptr<Socket>& socket);
};

} // namespace ryn::bench
