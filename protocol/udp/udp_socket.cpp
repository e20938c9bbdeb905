#include "protocol/udp/udp_socket.h"

#include "protocol/udp/socket_address.h"

#include <netinet/in.h>
#include <sys/uio.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace ryn {

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond any limit a caller passes; keeps the conversion to whole seconds defined.
constexpr double longestWait = 1e9;

// An IPv6 socket that also carries IPv4, or else a plain IPv4 socket; closed when neither opens.
FileDescriptor openSocket(bool& dualStack)
{
    FileDescriptor v6(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (v6.isOpen()) {
        const int off = 0;
        if (::setsockopt(v6.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0) {
            dualStack = true;
            return v6;
        }
    }
    dualStack = false;
    return FileDescriptor(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

// Each datagram comes with the address it was sent to.
void askForReceiver(int fd, bool dualStack)
{
    const int on = 1;
    if (dualStack)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
    else
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
}

template <typename T>
T controlData(cmsghdr* control)
{
    T value{};
    std::memcpy(&value, CMSG_DATA(control), sizeof value);
    return value;
}

// The address a datagram was sent to, from its control messages; IPv4 ones on a dual-stack
// socket come in their IPv4-mapped form.
std::optional<sockaddr_storage> receiverOf(msghdr& message)
{
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control; control = CMSG_NXTHDR(&message, control)) {
        sockaddr_storage address{};
        if (control->cmsg_level == IPPROTO_IPV6 && control->cmsg_type == IPV6_PKTINFO) {
            address.ss_family = AF_INET6;
            reinterpret_cast<sockaddr_in6&>(address).sin6_addr = controlData<in6_pktinfo>(control).ipi6_addr;
            return address;
        }
        if (control->cmsg_level == IPPROTO_IP && control->cmsg_type == IP_PKTINFO) {
            address.ss_family = AF_INET;
            reinterpret_cast<sockaddr_in&>(address).sin_addr = controlData<in_pktinfo>(control).ipi_addr;
            return address;
        }
    }
    return std::nullopt;
}

// Control space for a local address and a hop limit, of either family.
union ControlSpace {
    char buffer[CMSG_SPACE(sizeof(in6_pktinfo)) + CMSG_SPACE(sizeof(int))];
    cmsghdr align;
};

// Whether a destination (in the socket's form) is reached over IPv4.
bool overIPv4(const sockaddr_storage& target)
{
    return target.ss_family == AF_INET
           || IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<const sockaddr_in6&>(target).sin6_addr);
}

// Sets `message`'s control data as `leaving` asks; false for a local address the socket cannot
// use. An IPv4 datagram takes IPv4's hop limit, also on a dual-stack socket.
bool setLeaving(msghdr& message, ControlSpace& space, const UDPSocket::Leaving& leaving, bool dualStack, bool ipv4)
{
    std::memset(&space, 0, sizeof space);
    message.msg_control = space.buffer;
    message.msg_controllen = sizeof space.buffer;
    size_t used = 0;
    cmsghdr* next = CMSG_FIRSTHDR(&message);
    const auto append = [&](int level, int type, const auto& value) {
        next->cmsg_level = level;
        next->cmsg_type = type;
        next->cmsg_len = CMSG_LEN(sizeof value);
        std::memcpy(CMSG_DATA(next), &value, sizeof value);
        used += CMSG_SPACE(sizeof value);
        next = CMSG_NXTHDR(&message, next);
    };
    if (leaving.from) {
        const auto local = UDPSocket::destinationFor(*leaving.from, dualStack);
        if (!local)
            return false;
        if (local->ss_family == AF_INET6) {
            in6_pktinfo info{};
            info.ipi6_addr = reinterpret_cast<const sockaddr_in6&>(*local).sin6_addr;
            append(IPPROTO_IPV6, IPV6_PKTINFO, info);
        } else {
            in_pktinfo info{};
            info.ipi_spec_dst = reinterpret_cast<const sockaddr_in&>(*local).sin_addr;
            append(IPPROTO_IP, IP_PKTINFO, info);
        }
    }
    if (leaving.hops > 0) {
        if (ipv4)
            append(IPPROTO_IP, IP_TTL, leaving.hops);
        else
            append(IPPROTO_IPV6, IPV6_HOPLIMIT, leaving.hops);
    }
    message.msg_controllen = used;
    if (used == 0)
        message.msg_control = nullptr;
    return true;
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
    FileDescriptor fd = openSocket(dualStack);
    if (!fd.isOpen())
        return nullptr;
    const quint16 bound = bindWildcard(fd.get(), dualStack, port);
    FileDescriptor wakeFd(bound == 0 ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd.isOpen())
        return nullptr;
    askForReceiver(fd.get(), dualStack);
    return std::shared_ptr<UDPSocket>(new UDPSocket(std::move(fd), std::move(wakeFd), bound, dualStack));
}

UDPSocket::UDPSocket(FileDescriptor fd, FileDescriptor wakeFd, quint16 port, bool dualStack)
    : fd_(std::move(fd)), wakeFd_(std::move(wakeFd)), port_(port), dualStack_(dualStack)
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
    return send(bytes, destination, Leaving{});
}

bool UDPSocket::send(QByteArrayView bytes, const sockaddr_storage& destination, const Leaving& leaving)
{
    auto target = destinationFor(destination, dualStack_);
    if (!target || P2P::addressLength(*target) == 0)
        return false;
    iovec data{const_cast<char*>(bytes.data()), size_t(bytes.size())};
    msghdr message{};
    message.msg_name = &*target;
    message.msg_namelen = P2P::addressLength(*target);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    ControlSpace space;
    if (!setLeaving(message, space, leaving, dualStack_, overIPv4(*target)))
        return false;
    std::lock_guard guard(lock_);
    if (closed_)
        return false;
    return ::sendmsg(fd_.get(), &message, 0) == bytes.size();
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
    return readWithin(timeoutSeconds, -1);
}

std::optional<UDPSocket::Datagram> UDPSocket::receive(double timeoutSeconds, const std::stop_token& stop)
{
    if (stop.stop_requested())
        return std::nullopt;
    const FileDescriptor stopped(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Out of descriptors: the stop is seen once the wait ends, which beats a reader spinning.
    if (!stopped.isOpen())
        return readWithin(timeoutSeconds, -1);
    const std::stop_callback wake(stop, [fd = stopped.get()] {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    });
    return readWithin(timeoutSeconds, stopped.get());
}

std::optional<UDPSocket::Datagram> UDPSocket::readWithin(double timeoutSeconds, int stopFd)
{
    {
        std::lock_guard guard(lock_);
        if (closed_ || !(timeoutSeconds > 0))
            return std::nullopt;
        ++readers_;
    }
    auto datagram = waitAndRead(timeoutSeconds, stopFd);
    std::lock_guard guard(lock_);
    if (--readers_ == 0 && closed_)
        readersGone_.notify_all();
    return datagram;
}

std::optional<UDPSocket::Datagram> UDPSocket::waitAndRead(double timeoutSeconds, int stopFd)
{
    const timespec limit = waitLimit(timeoutSeconds);
    const auto deadline = Clock::now() + std::chrono::seconds(limit.tv_sec) + std::chrono::nanoseconds(limit.tv_nsec);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        const timespec wait{time_t(left.count() / 1'000'000'000), long(left.count() % 1'000'000'000)};
        pollfd watched[3] = {{fd_.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready = ::ppoll(watched, stopFd < 0 ? 2 : 3, &wait, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || watched[1].revents != 0 || watched[2].revents != 0)
            return std::nullopt;
        Datagram datagram;
        char buffer[maxDatagram];
        iovec data{buffer, sizeof buffer};
        ControlSpace space{};
        msghdr message{};
        message.msg_name = &datagram.sender;
        message.msg_namelen = sizeof datagram.sender;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = space.buffer;
        message.msg_controllen = sizeof space.buffer;
        const ssize_t count = ::recvmsg(fd_.get(), &message, MSG_DONTWAIT);
        // Another reader may have taken the datagram that woke this one.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (count < 1)
            return std::nullopt;
        datagram.bytes = QByteArray(buffer, count);
        datagram.receiver = receiverOf(message);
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
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_.get(), &one, sizeof one);
    readersGone_.wait(guard, [this] { return readers_ == 0; });
    fd_.close();
    wakeFd_.close();
}

bool UDPSocket::isClosed() const
{
    std::lock_guard guard(lock_);
    return closed_;
}

} // namespace ryn
