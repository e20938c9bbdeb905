#include "host/capture/serial_gate.h"

#include <QPromise>

#include <memory>

namespace ryn {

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

void SerialGate::close()
{
    closed_ = true;
    queue_.sync([] {});
}

} // namespace ryn
