#pragma once

// One I/O thread and a listener on 127.0.0.1 for tests of a connection's parts without the
// server: each accepted socket goes to the test's function on that thread.

#include "tools/pairing-server/client_stream.h"
#include "tools/pairing-server/io_threads.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <memory>

namespace ryn::test {

class LoopbackAcceptor {
public:
    using Socket = pairing_server::ClientStream::Socket;
    using Accepted = std::function<void(Socket)>;

    explicit LoopbackAcceptor(Accepted accepted)
        : threads_(1, QStringLiteral("test.io"))
        , acceptor_(std::make_shared<boost::asio::ip::tcp::acceptor>(
              threads_.first(), boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)))
        , accepted_(std::move(accepted))
    {
        boost::asio::post(threads_.first(), [acceptor = acceptor_, accepted = accepted_] { acceptNext(acceptor, accepted); });
    }

    // Whatever is still open goes with the thread.
    ~LoopbackAcceptor() { threads_.stop(); }

    quint16 port() const { return acceptor_->local_endpoint().port(); }

private:
    static void acceptNext(const std::shared_ptr<boost::asio::ip::tcp::acceptor>& acceptor, const Accepted& accepted)
    {
        acceptor->async_accept([acceptor, accepted](boost::system::error_code error, Socket socket) {
            if (error)
                return;
            accepted(std::move(socket));
            acceptNext(acceptor, accepted);
        });
    }

    pairing_server::IoThreads threads_;
    const std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
    const Accepted accepted_;
};

} // namespace ryn::test
