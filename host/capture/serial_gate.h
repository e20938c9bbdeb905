#pragma once

#include "base/serial_queue.h"

#include <QFuture>
#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>

namespace ryn {

// Runs the operations that build, retune or replace a capture pipeline strictly one after another,
// in the order `run` was called, on the gate's own thread, where an operation may block.
//
// What follows an operation is handed in with it (`Then`) and runs inside the operation's own task,
// before its future finishes: no caller attaches a continuation to a future that the gate's thread
// may be finishing at that moment (Qt 6.4's continuations race there and may run on a future
// already gone). The futures are for waiting only.
class SerialGate {
public:
    // Told the operation's result, false when it did not run: on the gate's thread right after it,
    // or on the thread that drops it unrun. It must not block on the gate.
    using Then = std::function<void(bool)>;

    SerialGate();
    ~SerialGate();

    SerialGate(const SerialGate&) = delete;
    SerialGate& operator=(const SerialGate&) = delete;

    // Queues the operation behind every one queued before; the future holds its result once
    // `then` has run.
    QFuture<bool> run(std::function<bool()> operation, Then then = {});

    // Keeps the operation back until `releaseHeld`, which queues it behind those queued by then.
    // One is held at a time: an operation held in its place, `dropHeld` or closing the gate
    // finishes it with false without running it.
    QFuture<bool> hold(std::function<bool()> operation, Then then = {});
    void releaseHeld();
    void dropHeld();

    // Operations that have not started yet finish with false without running; waits for the one
    // that runs. The owner closes the gate before it goes away.
    void close();

    // The caller runs on the gate's thread: it is one of the gate's operations.
    bool isCurrent() const { return queue_.isCurrent(); }

    // An operation is queued or running, with what follows it: what the pipeline looks like now
    // may be about to change.
    bool busy() const { return unfinished_ > 0; }

    static constexpr QLatin1String queueLabel{"ryndo.capture.gate"};

private:
    struct Held;
    std::unique_ptr<Held> takeHeld();

    std::atomic<bool> closed_ = false;
    std::atomic<int> unfinished_ = 0;
    mutable QMutex heldLock_;
    std::unique_ptr<Held> held_;
    SerialQueue queue_;
};

} // namespace ryn
