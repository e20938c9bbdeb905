/*
 * Builds the gate on a serial queue: each run posts one task that calls the operation and then
 * finishes a shared Outcome, which runs the follow-up before completing the promise. The held
 * operation lives in a single slot under heldLock_. releaseHeld empties the slot and passes the
 * operation to run, whose follow-up finishes the held outcome. hold replacing the slot, dropHeld
 * and close each finish the held outcome with false.
 */
#include "host/capture/serial_gate.h"

#include <QPromise>

#include <memory>
#include <utility>

namespace ryn {

namespace {

// An operation's promise with what follows it, finished once.
class Outcome {
public:
    explicit Outcome(SerialGate::Then then) : then_(std::move(then)) { promise_.start(); }
    QFuture<bool> future() { return promise_.future(); }
    // What follows runs before the future finishes, so that a waiter finds it done.
    void finish(bool result)
    {
        if (then_)
            then_(result);
        promise_.addResult(result);
        promise_.finish();
    }

private:
    SerialGate::Then then_;
    QPromise<bool> promise_;
};

} // namespace

struct SerialGate::Held {
    std::function<bool()> operation;
    std::shared_ptr<Outcome> outcome;
};

SerialGate::SerialGate() : queue_(QString(queueLabel)) {}

SerialGate::~SerialGate() { close(); }

QFuture<bool> SerialGate::run(std::function<bool()> operation, Then then)
{
    auto outcome = std::make_shared<Outcome>(std::move(then));
    QFuture<bool> future = outcome->future();
    // Counted before queueing and uncounted only after the follow-up, so busy() is true from the
    // moment run returns until the follow-up has run.
    ++unfinished_;
    queue_.async([this, outcome, operation = std::move(operation)] {
        // After close sets closed_, tasks still queued finish false, and the && keeps their
        // operation from being called.
        outcome->finish(!closed_ && operation());
        --unfinished_;
    });
    return future;
}

QFuture<bool> SerialGate::hold(std::function<bool()> operation, Then then)
{
    auto held = std::make_unique<Held>(Held{std::move(operation), std::make_shared<Outcome>(std::move(then))});
    QFuture<bool> future = held->outcome->future();
    std::unique_ptr<Held> replaced;
    {
        QMutexLocker lock(&heldLock_);
        // Only the swap is under the lock; the replaced outcome is finished afterwards, so its
        // follow-up never runs while heldLock_ is taken.
        replaced = std::exchange(held_, std::move(held));
    }
    if (replaced)
        replaced->outcome->finish(false);
    // Once the gate is closed no later releaseHeld can run it, so it is finished false at once
    // rather than left waiting.
    if (closed_)
        dropHeld();
    return future;
}

std::unique_ptr<SerialGate::Held> SerialGate::takeHeld()
{
    QMutexLocker lock(&heldLock_);
    return std::move(held_);
}

void SerialGate::releaseHeld()
{
    const std::unique_ptr<Held> held = takeHeld();
    if (!held)
        return;
    // The held outcome is finished from inside the new task, on the gate's thread, so its
    // follow-up and future see the real result; the future that run returns is not kept.
    run(std::move(held->operation), [outcome = held->outcome](bool result) { outcome->finish(result); });
}

void SerialGate::dropHeld()
{
    if (const auto held = takeHeld())
        held->outcome->finish(false);
}

void SerialGate::close()
{
    closed_ = true;
    dropHeld();
    // The empty task waits for any running operation to return; tasks queued behind it find
    // closed_ set.
    queue_.sync([] {});
}

} // namespace ryn
