#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace ryn::pairing_server {

// The threads that carry the server's connections: one epoll loop (an io_context) each, so that a
// connection's reads, writes, TLS and WebSocket framing stay on one thread and need no lock, and
// the connections are dealt out over the threads in turn. The loops run until `stop`.
class IoThreads {
public:
    // `count` threads, at least one, named label.1, label.2, ...
    IoThreads(int count, const QString& label);
    // Stops.
    ~IoThreads();

    IoThreads(const IoThreads&) = delete;
    IoThreads& operator=(const IoThreads&) = delete;

    // The loop the next connection goes to.
    boost::asio::io_context& next();
    boost::asio::io_context& first() { return loops_.front()->context; }
    int count() const { return int(loops_.size()); }

    // Ends every loop, drops what they still had to do and joins their threads. Handlers still
    // queued are destroyed on the calling thread.
    void stop();

    // A few threads: the work per connection is small, and one machine runs other things too.
    static int defaultCount();

private:
    struct Loop {
        boost::asio::io_context context{1};
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
        std::thread thread;
    };

    std::vector<std::unique_ptr<Loop>> loops_;
    std::atomic<unsigned> turn_ = 0;
};

} // namespace ryn::pairing_server
