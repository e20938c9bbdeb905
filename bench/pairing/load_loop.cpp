#include "bench/pairing/load_loop.h"

#include "platform/crypto/random.h"

namespace ryn::bench {

LoadLoop::LoadLoop()
    : work_(boost::asio::make_work_guard(context_)), thread_([this] {
        context_.run();
        // The hosts' keys sign on this thread.
        crypto::releaseThreadState();
    })
{
}

LoadLoop::~LoadLoop()
{
    work_.reset();
    context_.stop();
    thread_.join();
}

} // namespace ryn::bench
