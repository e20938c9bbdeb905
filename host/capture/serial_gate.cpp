#include "host/capture/serial_gate.h"

#include <QPromise>

#include <memory>
#include <utility>

namespace ryn {

struct SerialGate::Held {
    std::function<bool()> operation;
    QPromise<bool> promise;

    void finish(bool result)
    {
        promise.addResult(result);
        promise.finish();
    }
};

SerialGate::SerialGate() : queue_(QStringLiteral("ryndo.capture.gate")) {}

SerialGate::~SerialGate() { close(); }

QFuture<bool> SerialGate::run(std::function<bool()> operation)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    ++unfinished_;
    queue_.async([this, promise, operation = std::move(operation)] {
        promise->addResult(!closed_ && operation());
        promise->finish();
        --unfinished_;
    });
    return future;
}

QFuture<bool> SerialGate::hold(std::function<bool()> operation)
{
    auto held = std::make_unique<Held>();
    held->operation = std::move(operation);
    held->promise.start();
    QFuture<bool> future = held->promise.future();
    std::unique_ptr<Held> replaced;
    {
        QMutexLocker lock(&heldLock_);
        replaced = std::exchange(held_, std::move(held));
    }
    if (replaced)
        replaced->finish(false);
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
    std::shared_ptr<Held> held = takeHeld();
    if (!held)
        return;
    run(std::move(held->operation)).then([held](bool result) { held->finish(result); });
}

void SerialGate::dropHeld()
{
    if (const auto held = takeHeld())
        held->finish(false);
}

void SerialGate::close()
{
    closed_ = true;
    dropHeld();
    queue_.sync([] {});
}

} // namespace ryn
