/*
 * Joins a loopback TCP connection to a direct pipe at each end of a session. On the host side,
 * relayToLocalPort connects to the given port when the first pipe message arrives, and
 * closeLocalRelay ends that connection. On the viewer side, openLocalListener starts a loopback
 * listener on the pipe owner's queue and blocks until it is ready. acceptLocalConnection then
 * joins the listener's first client to the pipe; its empty first message is what makes
 * relayToLocalPort connect.
 */
#include "protocol/udp/loopback_bridge.h"

#include "base/stream_log.h"
#include "protocol/udp/bridge_connection.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <condition_variable>
#include <mutex>

namespace ryn {

namespace {

// The listener's start, shared by the caller that waits for it and the task on the queue.
struct ListenerStart {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false; // the caller stopped waiting: a late listener is not kept
    QTcpServer* server = nullptr;
    quint16 port = 0;
};

} // namespace

void DirectPipe::relayToLocalPort(const QByteArray& message, const std::shared_ptr<RelayBox>& box, quint16 port,
                                  DirectPipe& pipe, std::function<void()> ended)
{
    // The RelayBox keeps the connection across messages, so only the first message opens it, even
    // when that message is empty.
    if (!box->connection) {
        streamLog(QStringLiteral("cầu nối: gói đầu tiên tới — mở TCP tới cổng nghe %1").arg(port));
        auto* socket = new QTcpSocket;
        // With this mode, as the tests show, host frames of BridgeConnection::largeFrame bytes and
        // more go without acknowledgement.
        box->connection = BridgeConnection::join(socket, pipe, BridgeConnection::Delivery::largeFramesUnacknowledged,
                                                 std::move(ended));
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    box->connection->write(message);
}

void DirectPipe::closeLocalRelay(const std::shared_ptr<RelayBox>& box, const std::function<void()>& ended)
{
    if (box->connection)
        box->connection->cancel();
    // ended runs even when no message ever opened a connection, so a pipe that closes without
    // hearing anything still reports its end.
    if (ended)
        ended();
}

std::shared_ptr<LocalListener> DirectPipe::openLocalListener(DirectPipe& pipe, const SerialQueue& queue,
                                                             std::function<void()> ended)
{
    const auto start = std::make_shared<ListenerStart>();
    QObject* context = queue.context();
    auto listen = [start, context, weak = pipe.weak_from_this(), ended = std::move(ended)] {
        // Created on the queue's thread with context as its parent, so it is deleted there; the
        // pipe is captured only weakly.
        auto* server = new QTcpServer(context);
        const bool listening = server->listen(QHostAddress(QHostAddress::LocalHost), 0);
        // Under the lock, either this task finishes first and the waiter keeps the server, or the
        // waiter has already timed out and set abandoned, and the server is deleted.
        std::lock_guard guard(start->lock);
        start->finished = true;
        start->done.notify_all();
        if (!listening || start->abandoned) {
            delete server;
            return;
        }
        server->setMaxPendingConnections(1);
        QObject::connect(server, &QTcpServer::newConnection, server, [server, weak, ended] {
            LocalListener::acceptLocalConnection(*server, weak, ended);
        });
        // server and port are written after notify_all but still under the lock, so the waiter
        // reads them only after this task releases it.
        start->server = server;
        start->port = server->serverPort();
    };
    // Runs inline when already on the queue, since a task queued behind the current one could not
    // run while this thread blocks below.
    if (queue.isCurrent())
        listen();
    else
        queue.async(std::move(listen));
    std::unique_lock guard(start->lock);
    // Waits at most readyLimit, three seconds; returns nullptr on timeout or when listen failed.
    if (!start->done.wait_for(guard, LocalListener::readyLimit, [&] { return start->finished; })) {
        start->abandoned = true;
        return nullptr;
    }
    if (!start->server)
        return nullptr;
    return std::shared_ptr<LocalListener>(new LocalListener(start->server, context, start->port));
}

LocalListener::LocalListener(QTcpServer* server, QObject* context, quint16 port)
    : server_(server), context_(context), port_(port)
{
}

LocalListener::~LocalListener()
{
    cancel();
}

void LocalListener::cancel()
{
    // Deletion is posted to the context's thread; the QPointer copy turns null once the server is
    // gone, so a second cancel deletes nothing.
    QMetaObject::invokeMethod(context_, [server = server_] { delete server.data(); }, Qt::QueuedConnection);
}

// Joins the first connection to the pipe and stops listening, so that no other local program can
// take the session's place; connections already waiting are turned away.
void LocalListener::acceptLocalConnection(QTcpServer& server, const std::weak_ptr<DirectPipe>& pipe,
                                          const std::function<void()>& ended)
{
    QTcpSocket* socket = server.nextPendingConnection();
    server.close();
    while (QTcpSocket* other = server.nextPendingConnection()) {
        other->abort();
        other->deleteLater();
    }
    // The pipe may be gone by the time a client connects; then the socket is deleted and nothing
    // is sent.
    const auto joined = pipe.lock();
    if (!socket || !joined) {
        delete socket;
        return;
    }
    BridgeConnection::join(socket, *joined, BridgeConnection::Delivery::allAcknowledged, ended);
    joined->send(QByteArray(), true); // wakes the host side, which opens its connection
}

} // namespace ryn
