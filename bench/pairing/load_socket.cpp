/*
 * Opens one WebSocket on the load's loop in stages. connect binds the TCP socket to the route's
 * source address and dials, upgrade runs the handshake on /ws, then read takes one message at a
 * time while writeNext drains the outbox one write at a time. Every asynchronous step captures
 * shared_from_this, so the socket lives until its last operation completes, even after its owner
 * lets go. over_ gates every report: end reports once, and after close nothing more is reported.
 */
#include "bench/pairing/load_socket.h"

#include "pairing/pairing_socket.h"

#include <QJsonDocument>

#include <boost/asio/post.hpp>
#include <boost/beast/websocket/error.hpp>

#include <netinet/in.h>

namespace ryn::bench {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

// The port is chosen at connect, for the four addresses together, rather than at bind for the
// source address alone.
using BindAddressNoPort = asio::detail::socket_option::boolean<IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT>;

QString textOf(const error_code& error) { return QString::fromStdString(error.message()); }

} // namespace

LoadSocket::Ptr LoadSocket::open(asio::io_context& loop, const LoadRoute& route, Handlers handlers)
{
    // The constructor is private and connect needs shared_from_this, so a socket exists only
    // inside a shared_ptr.
    const Ptr socket(new LoadSocket(loop, std::move(handlers)));
    socket->connect(route);
    return socket;
}

LoadSocket::LoadSocket(asio::io_context& loop, Handlers handlers) : socket_(loop), handlers_(std::move(handlers))
{
    // What the app's pairing socket takes at most before a pipe is joined.
    socket_.read_message_max(PairingSocket::maxMessage);
}

void LoadSocket::connect(const LoadRoute& route)
{
    auto& tcp = beast::get_lowest_layer(socket_).socket();
    // Each of open, the option and bind runs only if the step before it succeeded; port 0 leaves
    // the choice to the kernel.
    error_code error;
    tcp.open(asio::ip::tcp::v4(), error);
    if (!error)
        tcp.set_option(BindAddressNoPort(true), error);
    if (!error)
        tcp.bind({route.from, 0}, error);
    if (error) {
        // The failure is posted, not reported here, so no report comes from inside open.
        asio::post(socket_.get_executor(), [self = shared_from_this(), error] { self->end(textOf(error)); });
        return;
    }
    const std::string host = route.server.address().to_string() + ':' + std::to_string(route.server.port());
    beast::get_lowest_layer(socket_).async_connect(route.server, [self = shared_from_this(), host](error_code failure) {
        if (failure)
            self->end(textOf(failure));
        else
            self->upgrade(host);
    });
}

void LoadSocket::upgrade(const std::string& host)
{
    // A close during the TCP connect stops here, since the connect itself did not fail.
    if (over_)
        return;
    socket_.async_handshake(host, "/ws", [self = shared_from_this()](error_code error) {
        if (error) {
            self->end(textOf(error));
            return;
        }
        // up_ is set and reading starts before ready runs, so the ready handler can send at once.
        self->up_ = true;
        self->read();
        if (self->handlers_.ready)
            self->handlers_.ready(*self);
    });
}

void LoadSocket::read()
{
    if (over_)
        return;
    socket_.async_read(incoming_, [self = shared_from_this()](error_code error, std::size_t) {
        if (error) {
            self->end(error == beast::websocket::error::closed ? QStringLiteral("closed by the server") : textOf(error));
            return;
        }
        const auto bytes = self->incoming_.cdata();
        const QByteArray message(static_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        // The buffer is emptied before the handler runs, so the next read starts from nothing.
        self->incoming_.clear();
        // A close from inside an earlier handler suppresses this message, and the next read then
        // returns at once.
        if (!self->over_ && self->handlers_.message)
            self->handlers_.message(message);
        self->read();
    });
}

void LoadSocket::send(const QJsonObject& object)
{
    if (!up_ || over_)
        return;
    outbox_.push_back(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
    // Only the message that finds the queue empty starts a write; the rest are chained by each
    // write's completion, one write at a time.
    if (outbox_.size() == 1)
        writeNext();
}

void LoadSocket::writeNext()
{
    socket_.text(true);
    socket_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](error_code error, std::size_t) {
        if (error) {
            self->end(textOf(error));
            return;
        }
        // The message is popped only once its write has completed, since the write reads from the
        // string in place.
        self->outbox_.pop_front();
        if (!self->outbox_.empty() && !self->over_)
            self->writeNext();
    });
}

void LoadSocket::close()
{
    // over_ is set first, so the errors of the pending operations reach end and are not reported.
    over_ = true;
    error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
}

void LoadSocket::end(const QString& why)
{
    if (over_)
        return;
    close();
    if (handlers_.ended)
        handlers_.ended(why);
}

} // namespace ryn::bench
