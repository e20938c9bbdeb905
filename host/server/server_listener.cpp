/*
 * Keeps the server's TCP listener open from the server queue. open starts attempt 0. Each attempt
 * either listens and reports opened, or takes a system-chosen port when the asked one is held, or
 * reports failed and schedules a retry with the shared backoff. A retry is a delayed queue task
 * that checks wanted_ and listener_ again, so a close or open in between ends or takes over the
 * chain. Only listeningPort_ is read from other threads.
 */
#include "host/server/server_listener.h"

#include "base/stream_log.h"

#include <QHostAddress>
#include <QTcpServer>

namespace ryn {

namespace {

// In retry units: the wait after the first failure, and the longest.
constexpr int firstRetryUnits = 2;
constexpr int longestRetryUnits = 30;

} // namespace

ServerListener::ServerListener(const SerialQueue& queue, std::chrono::milliseconds retryUnit,
                               const std::atomic<quint16>& port, const std::atomic<bool>& wanted, Events events)
    : queue_(queue)
    , retryUnit_(retryUnit)
    , backoff_(firstRetryUnits * retryUnit, longestRetryUnits * retryUnit, 0.0)
    , port_(port)
    , wanted_(wanted)
    , events_(std::move(events))
{
}

void ServerListener::open()
{
    Q_ASSERT(queue_.isCurrent());
    if (listener_)
        return;
    // A fresh open starts the waits from the first again, so an earlier run of failures does not
    // leave the next one at the longest wait.
    backoff_.reset();
    attempt(0);
}

void ServerListener::attempt(int number)
{
    // A failed listener stays in listener_ until scheduleRetry's close deletes it.
    auto* listener = new QTcpServer(queue_.context());
    listener_ = listener;
    // One signal may stand for several sockets, so every pending one is handed on.
    QObject::connect(listener, &QTcpServer::newConnection, listener, [this, listener] {
        while (listener->hasPendingConnections())
            events_.connection(listener->nextPendingConnection());
    });
    const quint16 port = port_;
    if (!listener->listen(QHostAddress::Any, port)) {
        // Waiting for a port another program holds would leave this machine unreachable on the
        // network for as long as that program runs.
        const bool held = port != 0 && listener->serverError() == QAbstractSocket::AddressInUseError;
        // Port 0 lets the system choose a free port; opened gets the asked port so the caller can
        // tell which one was held.
        if (held && listener->listen(QHostAddress::Any, 0)) {
            listeningPort_ = listener->serverPort();
            streamLog(QStringLiteral("cổng %1 đang có chương trình khác giữ — nghe ở cổng %2").arg(port).arg(listeningPort_.load()));
            events_.opened(port);
            return;
        }
        const QString error = listener->errorString();
        events_.failed(error);
        scheduleRetry(number + 1, error);
        return;
    }
    listeningPort_ = listener->serverPort();
    events_.opened(std::nullopt);
    if (number > 0)
        streamLog(QStringLiteral("cổng %1 đã mở lại (lần thử %2)").arg(port).arg(number));
}

void ServerListener::scheduleRetry(int number, const QString& reason)
{
    if (!wanted_)
        return;
    close();
    // The wait is taken before it grows, so the first retry waits firstRetryUnits.
    const std::chrono::milliseconds wait = backoff_.next();
    backoff_.grow();
    streamLog(QStringLiteral("cổng %1 không nghe được (%2) — thử mở lại sau %3 giây").arg(port_.load()).arg(reason).arg(wait / retryUnit_));
    queue_.asyncAfter(wait, [this, number] {
        // A close, or an attempt from another open, may have run meanwhile; a listener already set
        // means this retry is not needed.
        if (wanted_ && !listener_)
            attempt(number);
    });
}

void ServerListener::close()
{
    Q_ASSERT(queue_.isCurrent());
    if (!listener_)
        return;
    listener_->close();
    listener_->deleteLater();
    listener_ = nullptr;
    listeningPort_ = 0;
}

} // namespace ryn
