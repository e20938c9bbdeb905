#include "protocol/udp/udp_socket.h"

#include "protocol/udp/socket_address.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>

namespace ryn {

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond any limit a caller passes; keeps the conversion to whole seconds defined.
constexpr double longestWait = 1e9;

// An IPv6 socket that also carries IPv4, or else a plain IPv4 socket; -1 when neither opens.
int openSocket(bool& dualStack)
{
    const int v6 = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (v6 >= 0) {
        const int off = 0;
        if (::setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0) {
            dualStack = true;
            return v6;
        }
        ::close(v6);
    }
    dualStack = false;
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

// Binds to the wildcard address on `port`, or on one the system picks for 0, and reads the port
// back; 0 on failure.
// SO_REUSEADDR and SO_REUSEPORT stay off: with either, Linux may hand a port-0 bind a port that
// another socket of this process already holds (the host's and the viewer's probe sockets live
// in one process), and datagrams meant for one would then reach the other.
quint16 bindWildcard(int fd, bool dualStack, quint16 port)
{
    sockaddr_storage address{};
    if (dualStack) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_any;
        v6.sin6_port = htons(port);
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_ANY);
        v4.sin_port = htons(port);
    }
    socklen_t length = P2P::addressLength(address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return 0;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return dualStack ? ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port)
                     : ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

} // namespace

std::shared_ptr<UDPSocket> UDPSocket::create(quint16 port)
{
    bool dualStack = false;
    const int fd = openSocket(dualStack);
    if (fd < 0)
        return nullptr;
    const quint16 bound = bindWildcard(fd, dualStack, port);
    const int wakeFd = bound == 0 ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<UDPSocket>(new UDPSocket(fd, wakeFd, bound, dualStack));
}

UDPSocket::UDPSocket(int fd, int wakeFd, quint16 port, bool dualStack)
    : fd_(fd), wakeFd_(wakeFd), port_(port), dualStack_(dualStack)
{
}

UDPSocket::~UDPSocket()
{
    close();
}

std::optional<sockaddr_storage> UDPSocket::destinationFor(const sockaddr_storage& destination, bool dualStack)
{
    if (dualStack)
        return P2P::v4Mapped(destination);
    if (destination.ss_family != AF_INET)
        return std::nullopt;
    return destination;
}

bool UDPSocket::send(QByteArrayView bytes, const sockaddr_storage& destination)
{
    const auto target = destinationFor(destination, dualStack_);
    if (!target || P2P::addressLength(*target) == 0)
        return false;
    std::lock_guard guard(lock_);
    if (closed_)
        return false;
    const ssize_t sent = ::sendto(fd_, bytes.data(), size_t(bytes.size()), 0,
                                  reinterpret_cast<const sockaddr*>(&*target), P2P::addressLength(*target));
    return sent == bytes.size();
}

timespec UDPSocket::waitLimit(double seconds)
{
    const double bounded = std::min(seconds, longestWait);
    const double whole = std::floor(bounded);
    const auto micros = long((bounded - whole) * 1'000'000);
    return timespec{time_t(whole), micros * 1000};
}

std::optional<UDPSocket::Datagram> UDPSocket::receive(double timeoutSeconds)
{
    {
        std::lock_guard guard(lock_);
        if (closed_ || !(timeoutSeconds > 0))
            return std::nullopt;
        ++readers_;
    }
    auto datagram = waitAndRead(timeoutSeconds);
    std::lock_guard guard(lock_);
    if (--readers_ == 0 && closed_)
        readersGone_.notify_all();
    return datagram;
}

std::optional<UDPSocket::Datagram> UDPSocket::waitAndRead(double timeoutSeconds)
{
    const timespec limit = waitLimit(timeoutSeconds);
    const auto deadline = Clock::now() + std::chrono::seconds(limit.tv_sec) + std::chrono::nanoseconds(limit.tv_nsec);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        const timespec wait{time_t(left.count() / 1'000'000'000), long(left.count() % 1'000'000'000)};
        pollfd watched[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::ppoll(watched, 2, &wait, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || watched[1].revents != 0)
            return std::nullopt;
        Datagram datagram;
        char buffer[maxDatagram];
        socklen_t length = sizeof datagram.sender;
        const ssize_t count = ::recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&datagram.sender), &length);
        // Another reader may have taken the datagram that woke this one.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (count < 1)
            return std::nullopt;
        datagram.bytes = QByteArray(buffer, count);
        return datagram;
    }
}

void UDPSocket::close()
{
    std::unique_lock guard(lock_);
    if (closed_)
        return;
    closed_ = true;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    readersGone_.wait(guard, [this] { return readers_ == 0; });
    ::close(fd_);
    ::close(wakeFd_);
}

bool UDPSocket::isClosed() const
{
    std::lock_guard guard(lock_);
    return closed_;
}

} // namespace ryn
