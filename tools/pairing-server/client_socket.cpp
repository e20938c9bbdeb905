/*
 * Hands each request on a client to its connection by posting a task to the connection's executor,
 * so the tasks run there in the order they were made here. Each task holds its own share of the
 * connection. The socket owns the events, and the connection gets only a weak handle on them, so
 * events told after the socket is gone find nothing. An ended flag kept on this side stops sends
 * once abort has been called.
 */
#include "tools/pairing-server/client_socket.h"

#include <boost/asio/post.hpp>

namespace ryn::pairing_server {

ClientSocket::ClientSocket(std::shared_ptr<ClientConnection> connection, PostToServer post)
    : connection_(std::move(connection)), post_(std::move(post))
{
}

ClientSocket::~ClientSocket()
{
    // abort does nothing the second time, so destroying a socket that was already aborted posts no
    // second abort.
    abort();
}

template <typename Task>
void ClientSocket::onConnection(Task task)
{
    // The task copies the shared pointer, so the connection stays alive until the task runs, even
    // when this socket is gone by then.
    boost::asio::post(connection_->executor(), [connection = connection_, task = std::move(task)]() mutable {
        task(*connection);
    });
}

void ClientSocket::start(Events events)
{
    // The only strong owner of the events is this socket; the weak pointer handed on expires when
    // the socket is destroyed.
    events_ = std::make_shared<Events>(std::move(events));
    onConnection([post = post_, events = std::weak_ptr(events_)](ClientConnection& connection) {
        connection.start(post, events);
    });
}

void ClientSocket::readOn()
{
    onConnection([](ClientConnection& connection) { connection.readOn(); });
}

void ClientSocket::send(const QByteArray& bytes, bool text, RelayHoldPtr hold)
{
    if (ended_)
        return;
    // The size is told here, on this thread, before the send itself is posted.
    connection_->willSend(bytes.size());
    onConnection([message = Outgoing{bytes, text, std::move(hold)}](ClientConnection& connection) mutable {
        connection.send(std::move(message));
    });
}

void ClientSocket::linkTo(const ClientSocket& other, const RelayBudget::Network& reader)
{
    onConnection([peer = other.connection_, reader](ClientConnection& connection) { connection.linkTo(peer, reader); });
}

void ClientSocket::noteTaken()
{
    onConnection([](ClientConnection& connection) { connection.noteTaken(); });
}

void ClientSocket::chargeTo(const RelayBudget::Network& network)
{
    onConnection([network](ClientConnection& connection) { connection.chargeTo(network); });
}

void ClientSocket::close(quint16 code)
{
    onConnection([code](ClientConnection& connection) { connection.close(code); });
}

void ClientSocket::abort()
{
    // The flag is set before the abort is posted, so any send made afterwards on this thread is
    // dropped at once.
    if (std::exchange(ended_, true))
        return;
    onConnection([](ClientConnection& connection) { connection.abort(); });
}

void ClientSocket::setMessageLimit(qint64 bytes)
{
    onConnection([bytes](ClientConnection& connection) { connection.setMessageLimit(bytes); });
}

void ClientSocket::setUnsentLimit(qint64 bytes)
{
    onConnection([bytes](ClientConnection& connection) { connection.setUnsentLimit(bytes); });
}

void ClientSocket::pauseReading(bool paused)
{
    onConnection([paused](ClientConnection& connection) { connection.pauseReading(paused); });
}

void ClientSocket::setAutoReply(const QByteArray& message, const QByteArray& reply)
{
    onConnection([message, reply](ClientConnection& connection) { connection.setAutoReply(message, reply); });
}

} // namespace ryn::pairing_server
