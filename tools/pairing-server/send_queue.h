#pragma once

#include "tools/pairing-server/relay_hold.h"

#include <QByteArray>

#include <atomic>
#include <deque>

namespace ryn::pairing_server {

// One message for a client: a whole WebSocket message in one frame.
struct Outgoing {
    QByteArray bytes;
    bool text = false;
    // What a relayed message holds of the relay's budget, until it is written or dropped.
    RelayHoldPtr hold;
};

// What waits to be written to one client, in order, and how much it is. The count is where the
// server's thread and the connection's meet: the server's adds what it sends before the message
// reaches the connection's thread (`willSend`), which takes it off as the kernel takes it. Beyond
// the limit the client does not read; beyond the backlog the sender to it is held back, until what
// waits has drained to half the backlog. Only a pipe's side has a backlog: for the others nothing is
// held back, and no write is worth a word to the server's thread.
class SendQueue {
public:
    explicit SendQueue(qint64 limit) : limit_(limit) {}

    // Any thread.
    qint64 unsent() const { return unsent_.load(std::memory_order_relaxed); }
    void willSend(qint64 bytes) { unsent_.fetch_add(bytes, std::memory_order_relaxed); }
    void setBacklog(qint64 bytes) { backlog_.store(bytes, std::memory_order_relaxed); }
    // More than the backlog waits: whoever sends to this client is held back.
    bool isBehind() const;

    // The connection's thread.
    void setLimit(qint64 bytes) { limit_ = bytes; }
    // False when what waits is past the limit now.
    bool push(Outgoing message);
    bool empty() const { return messages_.empty(); }
    const Outgoing& front() const { return messages_.front(); }
    // The front message is written; true when what waits has just drained.
    bool pop();
    // A message that never entered the queue is let go.
    bool drop(const Outgoing& message);
    // Everything that waits is let go.
    void clear();

private:
    static constexpr qint64 noBacklog = -1;

    bool letGo(const Outgoing& message);
    // At or below this, a sender held back goes on.
    qint64 drainedMark() const;

    qint64 limit_;
    std::deque<Outgoing> messages_;
    bool aboveDrained_ = false;
    std::atomic<qint64> unsent_ = 0;
    std::atomic<qint64> backlog_ = noBacklog;
};

} // namespace ryn::pairing_server
