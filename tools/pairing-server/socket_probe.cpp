/*
 * Asks the kernel about a socket without touching its data: a pending socket error, a hang-up seen
 * by a zero-timeout poll, or how long ago TCP_INFO last recorded data sent.
 */
#include "tools/pairing-server/socket_probe.h"

#include <boost/asio/error.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace ryn::pairing_server {

std::optional<boost::system::error_code> brokenBy(int descriptor)
{
    int code = 0;
    socklen_t size = sizeof code;
    // SO_ERROR is checked first so that a reset reports its own code; a hang-up that carries no
    // error code is reported as end of file.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &code, &size) == 0 && code != 0)
        return boost::system::error_code(code, boost::system::system_category());
    pollfd state{descriptor, 0, 0};
    if (::poll(&state, 1, 0) == 1 && (state.revents & (POLLERR | POLLHUP)) != 0)
        return boost::system::error_code(boost::asio::error::eof);
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> sinceLastSent(int descriptor)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return std::nullopt;
    return std::chrono::milliseconds(info.tcpi_last_data_sent);
}

} // namespace ryn::pairing_server
