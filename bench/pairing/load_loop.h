#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <thread>

namespace ryn::bench {

// The load client's one event loop: an io_context (epoll underneath, so that ten thousand idle
// sockets cost nothing between their messages) on a thread of its own, where every socket and
// timer of the load lives. Other threads hand it work, and may wait for what the work returns.
class LoadLoop {
public:
    LoadLoop();
    // Stops the loop; what still lives on it must have been let go of before (through `sync`).
    ~LoadLoop();

    LoadLoop(const LoadLoop&) = delete;
    LoadLoop& operator=(const LoadLoop&) = delete;

    boost::asio::io_context& context() { return context_; }

    // Runs `work` on the loop and waits for its result.
    template <typename Work>
    auto sync(Work work) -> decltype(work())
    {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        boost::asio::post(context_, [&task] { task(); });
        return result.get();
    }

private:
    boost::asio::io_context context_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
};

} // namespace ryn::bench
