/*
 * Starts one thread per io_context, each running its loop until stop, and deals the loops out in
 * turn through an atomic counter.
 */
#include "tools/pairing-server/io_threads.h"

#include "platform/crypto/random.h"

#include <algorithm>

#include <pthread.h>

namespace ryn::pairing_server {

IoThreads::IoThreads(int count, const QString& label)
{
    // A count of zero or less still gives one thread.
    for (int i = 0; i < std::max(count, 1); ++i) {
        auto loop = std::make_unique<Loop>();
        // Names are cut to 15 bytes, the most pthread_setname_np takes on Linux.
        const QByteArray name = (label + QLatin1Char('.') + QString::number(i + 1)).toUtf8().left(15);
        // The thread captures the context's address, which stays put because each Loop lives on
        // the heap.
        loop->thread = std::thread([context = &loop->context, name] {
            pthread_setname_np(pthread_self(), name.constData());
            context->run();
            // What OpenSSL keeps for this thread's TLS connections goes with the thread.
            crypto::releaseThreadState();
        });
        loops_.push_back(std::move(loop));
    }
}

IoThreads::~IoThreads()
{
    stop();
}

boost::asio::io_context& IoThreads::next()
{
    // Relaxed ordering is enough: only the spread over the loops matters, not the order between
    // callers.
    return loops_[turn_.fetch_add(1, std::memory_order_relaxed) % loops_.size()]->context;
}

void IoThreads::stop()
{
    for (const auto& loop : loops_) {
        // Dropping the work guard and stopping the context makes run() return even with handlers
        // still queued.
        loop->work.reset();
        loop->context.stop();
    }
    for (const auto& loop : loops_) {
        if (loop->thread.joinable())
            loop->thread.join();
    }
}

int IoThreads::defaultCount()
{
    // Half the hardware threads, from 1 to 4: 8 hardware threads give 4, 2 give 1, and 0 (unknown)
    // gives 1.
    return int(std::clamp(std::thread::hardware_concurrency() / 2, 1U, 4U));
}

} // namespace ryn::pairing_server
