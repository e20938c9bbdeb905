#pragma once

#include "base/serial_queue.h"
#include "protocol/udp/direct_pipe.h"
#include "protocol/udp/testing/lossy_relay.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <mutex>

namespace ryn::test {

// What one pipe handed its owner: messages in order, frames reported lost, closes.
class Inbox {
public:
    // Installs onMessage, onFrameLoss and onClosed.
    void attach(DirectPipe& pipe);

    QList<QByteArray> messages() const;
    qsizetype count() const;
    int lost() const;
    int closes() const;

private:
    mutable std::mutex lock_;
    QList<QByteArray> messages_;
    int lost_ = 0;
    int closes_ = 0;
};

// Pumping every millisecond at 15 Mbit/s keeps bulk tests short and their bursts small.
// PipePair::paceQuickly sets the rate.
DirectPipe::Times quickPacing();
inline constexpr int quickRate = 15'000'000;

// Two direct pipes, A and B, each on its own queue, that reach each other through a LossyRelay
// on the loopback address. Both pipes are closed before their queues go.
class PipePair {
public:
    explicit PipePair(quint32 seed);
    PipePair(quint32 seed, DirectPipe::Times times);
    ~PipePair();

    bool isValid() const { return a_ && b_ && relay_->isValid(); }
    // Both pipes pace at quickRate.
    void paceQuickly();
    LossyRelay& relay() { return *relay_; }
    const SerialQueue& queueA() const { return queueA_; }
    const SerialQueue& queueB() const { return queueB_; }
    const std::shared_ptr<DirectPipe>& a() const { return a_; }
    const std::shared_ptr<DirectPipe>& b() const { return b_; }

private:
    SerialQueue queueA_{QStringLiteral("test.pipe.a")};
    SerialQueue queueB_{QStringLiteral("test.pipe.b")};
    std::unique_ptr<LossyRelay> relay_;
    std::shared_ptr<DirectPipe> a_;
    std::shared_ptr<DirectPipe> b_;
};

} // namespace ryn::test
