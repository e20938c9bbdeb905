#pragma once

#include "base/retry_backoff.h"
#include "base/serial_queue.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace ryn {

// The server's TCP listener on the any-address, which listens on IPv4 and IPv6 alike. A port that
// another program holds is traded at once for one the system chooses; a port that cannot be opened
// for another reason is tried again while the server wants to listen, after 2, 4, 8, 16, then
// every 30 retry units. Lives on the server queue.
class ServerListener {
public:
    struct Events {
        // Every connection that arrives.
        std::function<void(QTcpSocket*)> connection;
        // A port is open: the one asked for, or another when that one was held (`held` names it).
        std::function<void(std::optional<quint16> held)> opened;
        // The port could not be opened; a retry is scheduled.
        std::function<void(const QString& error)> failed;
    };

    // `port` is read at each attempt; attempts stop once `wanted` is false. Both outlive the
    // listener.
    ServerListener(const SerialQueue& queue, std::chrono::milliseconds retryUnit, const std::atomic<quint16>& port,
                   const std::atomic<bool>& wanted, Events events);

    // Opens the port unless it is open.
    void open();
    void close();
    // The port held; 0 while none. Any thread.
    quint16 listeningPort() const { return listeningPort_; }

private:
    void attempt(int number);
    void scheduleRetry(int number, const QString& reason);

    const SerialQueue& queue_;
    const std::chrono::milliseconds retryUnit_;
    RetryBackoff backoff_;
    const std::atomic<quint16>& port_;
    const std::atomic<bool>& wanted_;
    const Events events_;
    QTcpServer* listener_ = nullptr;
    std::atomic<quint16> listeningPort_ = 0;
};

} // namespace ryn
