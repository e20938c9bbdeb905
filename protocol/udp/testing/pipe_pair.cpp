/*
 * Connects two DirectPipe instances through a LossyRelay for tests, and gathers what each pipe
 * delivers in an Inbox guarded by a lock. The pair's constructor makes both UDP sockets, gives
 * their ports to the relay, and points each pipe at the relay address meant for it.
 */
#include "protocol/udp/testing/pipe_pair.h"

namespace ryn::test {

void Inbox::attach(DirectPipe& pipe)
{
    // Each lambda captures a raw this, so the Inbox must outlive every call of these callbacks.
    pipe.setOnMessage([this](const QByteArray& message) {
        std::lock_guard guard(lock_);
        messages_.append(message);
    });
    pipe.setOnFrameLoss([this](int count) {
        std::lock_guard guard(lock_);
        lost_ += count;
    });
    pipe.setOnClosed([this] {
        std::lock_guard guard(lock_);
        ++closes_;
    });
}

QList<QByteArray> Inbox::messages() const
{
    std::lock_guard guard(lock_);
    return messages_;
}

qsizetype Inbox::count() const
{
    std::lock_guard guard(lock_);
    return messages_.size();
}

int Inbox::lost() const
{
    std::lock_guard guard(lock_);
    return lost_;
}

int Inbox::closes() const
{
    std::lock_guard guard(lock_);
    return closes_;
}

DirectPipe::Times quickPacing()
{
    DirectPipe::Times times;
    // Only pumpEvery changes; every other time keeps its default.
    times.pumpEvery = std::chrono::milliseconds(1);
    return times;
}

void PipePair::paceQuickly()
{
    a_->setTocDoMucTieu(quickRate);
    b_->setTocDoMucTieu(quickRate);
}

PipePair::PipePair(quint32 seed) : PipePair(seed, DirectPipe::Times()) {}

PipePair::PipePair(quint32 seed, DirectPipe::Times times)
{
    auto socketA = UDPSocket::create();
    auto socketB = UDPSocket::create();
    // If a socket cannot be made, the relay and both pipes stay empty, and isValid returns false
    // without touching relay_.
    if (!socketA || !socketB)
        return;
    relay_ = std::make_unique<LossyRelay>(socketA->port(), socketB->port(), seed);
    a_ = DirectPipe::create(std::move(socketA), relay_->addressForA(), queueA_, {}, times);
    b_ = DirectPipe::create(std::move(socketB), relay_->addressForB(), queueB_, {}, times);
}

PipePair::~PipePair()
{
    // The pipes are closed here in the destructor body, before any member, including the queues,
    // is destroyed.
    for (const auto& pipe : {a_, b_}) {
        if (pipe)
            pipe->close(QStringLiteral("bài thử xong"));
    }
}

} // namespace ryn::test
