#pragma once

#include <boost/asio/ip/address_v4.hpp>

namespace ryn::bench {

// The loopback source addresses of the load, each a machine of its own to the server's
// per-address limits: hosts from 127.1.0.1 up, callers from 127.250.0.1 up, neither ever ending
// in .0 or .255. The server itself listens on 127.0.0.1.
struct LoopbackAddresses {
    static boost::asio::ip::address_v4 host(int number);
    static boost::asio::ip::address_v4 caller(int number);
};

} // namespace ryn::bench
