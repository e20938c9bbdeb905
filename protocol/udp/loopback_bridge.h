#pragma once

#include "protocol/udp/direct_pipe.h"

#include <QPointer>

#include <chrono>
#include <memory>

class QObject;
class QTcpServer;

namespace ryn {

class BridgeConnection;

// The loopback bridges carry a whole session over a direct pipe unchanged: on each side a loopback
// TCP connection is joined to the pipe, one session frame per pipe message (see BridgeConnection).
// The host side connects to the stream server's port when the viewer's first message arrives
// (DirectPipe::relayToLocalPort); the viewer side listens on a free loopback port for its own
// session client (DirectPipe::openLocalListener).

// The host side's connection, once the first message has opened it. The pairing link makes one per
// pipe; it is used on the pipe owner's queue only.
class RelayBox {
public:
    std::shared_ptr<BridgeConnection> connection;
};

// The viewer side's listener: bound to 127.0.0.1 only, it serves one connection and then listens
// no more, so a second one is refused. The owner keeps it and cancels it when the session ends or
// is replaced; the accepted connection lives on with the pipe. The owner's queue must outlive it.
class LocalListener {
public:
    static constexpr auto readyLimit = std::chrono::seconds(3);

    ~LocalListener();
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    quint16 port() const { return port_; }
    // Stops listening; any thread.
    void cancel();

private:
    friend class DirectPipe;
    LocalListener(QTcpServer* server, QObject* context, quint16 port);

    static void acceptLocalConnection(QTcpServer& server, const std::weak_ptr<DirectPipe>& pipe,
                                      const std::function<void()>& ended);

    QPointer<QTcpServer> server_;
    QObject* const context_;
    const quint16 port_;
};

} // namespace ryn
