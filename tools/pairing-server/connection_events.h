#pragma once

#include "tools/pairing-server/relay_hold.h"

#include <QByteArray>
#include <QHostAddress>

#include <functional>
#include <memory>

namespace ryn::pairing_server {

// What a connection tells the server's thread, there and in the order it happened.
struct ConnectionEvents {
    // A trusted proxy named the client it carries (or, naming none, the proxy is the client).
    std::function<void(const QHostAddress& address, quint16 port)> forwarded;
    // The WebSocket is open: the client's handshakes are done.
    std::function<void()> opened;
    // `hold`: what the message holds of the relay's budget, for a connection charged to it.
    std::function<void(const QByteArray& message, bool text, const RelayHoldPtr& hold)> message;
    // What waited to be written fell to the drained mark or below.
    std::function<void()> drained;
    // The connection ended; once.
    std::function<void()> gone;
};

// Runs a task on the server's thread.
using PostToServer = std::function<void(std::function<void()>)>;

// A connection's way to its ConnectionEvents: each is posted to the server's thread and told there,
// unless the server's handle on the connection has gone meanwhile. Nothing is told before the
// connection has started.
class EventsToServer {
public:
    EventsToServer() = default;
    EventsToServer(PostToServer post, std::weak_ptr<ConnectionEvents> events)
        : post_(std::move(post)), events_(std::move(events))
    {
    }

    void forwarded(const QHostAddress& address, quint16 port);
    void opened();
    // `handled` runs there after it, whether the handle is there or not.
    void message(QByteArray bytes, bool text, RelayHoldPtr hold, std::function<void()> handled);
    void drained();
    void gone();

private:
    void tell(std::function<void(ConnectionEvents&)> event);

    PostToServer post_;
    std::weak_ptr<ConnectionEvents> events_;
};

} // namespace ryn::pairing_server
