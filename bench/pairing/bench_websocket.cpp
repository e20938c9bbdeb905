/*
 * Drives a Beast client WebSocket step by step on a load loop. Each call hands its whole blocking
 * sequence to the loop and waits for it, so the socket is only touched from the loop's thread.
 * open binds, connects and handshakes in turn and stops at the first error. ask writes one compact
 * JSON text frame and reads one reply. close shuts the TCP socket and frees it there.
 */
#include "bench/pairing/bench_websocket.h"

#include "platform/net/host_port.h"

#include <QJsonDocument>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace ryn::bench {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// The server's address as this benchmark wrote it, an address and its port.
tcp::endpoint endpointOf(const QString& server)
{
    // A server string without a port gives port 0. The host part goes to make_address, which
    // throws when it is not a numeric address, so names are never resolved here.
    const std::optional<net::HostPort> split = net::splitHostPort(server);
    if (!split)
        return {};
    return {asio::ip::make_address(split->host.toStdString()), split->port.value_or(0)};
}

} // namespace

std::unique_ptr<BenchWebSocket::Socket> BenchWebSocket::open(LoadLoop& loop, const QString& server, const char* path,
                                                             const asio::ip::address_v4& from)
{
    return loop.sync([&]() -> std::unique_ptr<Socket> {
        auto socket = std::make_unique<Socket>(loop.context());
        auto& tcp = beast::get_lowest_layer(*socket).socket();
        // Each step runs only if the ones before it succeeded, so error holds the first failure.
        // Binding port 0 lets the system pick a port on the `from` address.
        beast::error_code error;
        tcp.open(tcp::v4(), error);
        if (!error)
            tcp.bind({from, 0}, error);
        if (!error)
            tcp.connect(endpointOf(server), error);
        if (!error)
            socket->handshake(server.toStdString(), path, error);
        return error ? nullptr : std::move(socket);
    });
}

std::optional<QJsonObject> BenchWebSocket::ask(LoadLoop& loop, Socket& socket, const QJsonObject& message)
{
    return loop.sync([&]() -> std::optional<QJsonObject> {
        const std::string text = QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
        beast::error_code error;
        // Makes the next write a text frame rather than a binary one.
        socket.text(true);
        socket.write(asio::buffer(text), error);
        beast::flat_buffer answer;
        if (!error)
            socket.read(answer, error);
        // When the write or read failed, answer may be empty or partial; the error check below
        // discards the parsed result either way.
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(beast::buffers_to_string(answer.data())));
        return !error && document.isObject() ? std::optional(document.object()) : std::nullopt;
    });
}

void BenchWebSocket::close(LoadLoop& loop, std::unique_ptr<Socket>& socket)
{
    if (!socket)
        return;
    loop.sync([&] {
        beast::error_code ignored;
        // The close error is ignored. The socket is reset inside the loop call, so it is also
        // destroyed on the loop.
        beast::get_lowest_layer(*socket).socket().close(ignored);
        socket.reset();
    });
}

} // namespace ryn::bench
