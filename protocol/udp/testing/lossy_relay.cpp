/*
 * Runs one thread that forwards loopback UDP datagrams between two fixed endpoints and impairs
 * each datagram on the way. A datagram from A lands on side a's socket, passes the tap and side
 * a's impairment, and waits in a time-ordered heap. It then leaves through side b's socket to B;
 * traffic from B works the same way in reverse. The thread sleeps in ppoll until a socket is
 * readable, a datagram is due, or the destructor signals the eventfd. Impairments, counts and the
 * tap are shared with callers under lock_, while the heap and sequence_ are used only on the relay
 * thread.
 */
#include "protocol/udp/testing/lossy_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ryn::test {

namespace {

constexpr auto idleWait = std::chrono::milliseconds(100);
// Large enough for any UDP datagram, so recvfrom never cuts one short.
constexpr int maxDatagram = 65536;
// Datagrams taken from one socket before the due ones are sent, so a flood cannot stall forwarding.
constexpr int maxBatch = 64;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A UDP socket on 127.0.0.1 and a port the system picks; closed when none can be made.
FileDescriptor openLoopbackSocket(quint16& port)
{
    // Blocking, so that a send waits for room rather than dropping what the impairment let through;
    // receives do not wait (MSG_DONTWAIT).
    FileDescriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.isOpen())
        return fd;
    // Port 0 lets the system pick a port, and getsockname reads back the one it chose.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0
        || ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    port = ntohs(address.sin_port);
    return fd;
}

bool chance(std::mt19937& random, double probability)
{
    // A probability of 0 draws nothing from the generator, so which datagrams get hit depends only
    // on the seed and on which impairments are nonzero.
    return probability > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(random) < probability;
}

} // namespace

// One of the relay's two sockets: the one its endpoint talks to. What comes in here is impaired by
// `impairment` and leaves through the other side's socket.
struct LossyRelay::Side {
    FileDescriptor fd;
    quint16 port = 0;
    // The peer, A or B, that this side accepts datagrams from; it is also where the other side's
    // datagrams are sent.
    sockaddr_in endpoint{};
    Impairment impairment;
    std::mt19937 random;
    Counts counts;
};

struct LossyRelay::Pending {
    Clock::time_point due;
    quint64 sequence = 0;
    // The side whose socket sends the datagram and whose endpoint receives it.
    Side* out = nullptr;
    QByteArray bytes;

    // Orders the heap so that its front is the earliest, first in first out among equal times.
    bool operator<(const Pending& other) const
    {
        // The std heap functions keep the largest element in front, so the test is reversed. With
        // due times 5 and 3, the 3 ranks larger and comes out first; equal due times fall back to
        // the lower sequence.
        return due != other.due ? due > other.due : sequence > other.sequence;
    }
};

LossyRelay::LossyRelay(quint16 portA, quint16 portB, quint32 seed) : a_(std::make_unique<Side>()), b_(std::make_unique<Side>())
{
    a_->endpoint = loopback(portA);
    b_->endpoint = loopback(portB);
    a_->random.seed(seed);
    // Side b gets a seed derived from the same one, so the two directions do not draw the same
    // random sequence.
    b_->random.seed(seed ^ 0x9e3779b9u);
    a_->fd = openLoopbackSocket(a_->port);
    b_->fd = openLoopbackSocket(b_->port);
    wakeFd_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // The thread starts only when all three descriptors are open; otherwise the destructor finds
    // nothing to join.
    valid_ = a_->fd.isOpen() && b_->fd.isOpen() && wakeFd_.isOpen();
    if (valid_)
        thread_ = std::thread([this] { run(); });
}

LossyRelay::~LossyRelay()
{
    if (thread_.joinable()) {
        const quint64 one = 1;
        // Writing to the eventfd makes it readable, which run sees through ppoll and treats as the
        // signal to return.
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_.get(), &one, sizeof one);
        thread_.join();
    }
}

sockaddr_storage LossyRelay::addressForA() const
{
    sockaddr_storage address{};
    const sockaddr_in side = loopback(a_->port);
    std::memcpy(&address, &side, sizeof side);
    return address;
}

sockaddr_storage LossyRelay::addressForB() const
{
    sockaddr_storage address{};
    const sockaddr_in side = loopback(b_->port);
    std::memcpy(&address, &side, sizeof side);
    return address;
}

void LossyRelay::setImpairment(Direction direction, Impairment impairment)
{
    std::lock_guard guard(lock_);
    (direction == Direction::aToB ? a_ : b_)->impairment = std::move(impairment);
}

void LossyRelay::setTap(std::function<void(Direction, QByteArrayView)> tap)
{
    std::lock_guard guard(lock_);
    tap_ = std::move(tap);
}

LossyRelay::Counts LossyRelay::counts(Direction direction) const
{
    std::lock_guard guard(lock_);
    return (direction == Direction::aToB ? a_ : b_)->counts;
}

void LossyRelay::run()
{
    for (;;) {
        Clock::duration wait = idleWait;
        if (!pending_.empty())
            wait = std::max(pending_.front().due - Clock::now(), Clock::duration::zero());
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        // Splits the wait into seconds and the remainder: 1,250,000,000 ns becomes 1 s and
        // 250,000,000 ns.
        const timespec limit{time_t(nanoseconds / 1'000'000'000), long(nanoseconds % 1'000'000'000)};
        pollfd watched[3] = {{a_->fd.get(), POLLIN, 0}, {b_->fd.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
        const int ready = ::ppoll(watched, 3, &limit, nullptr);
        // EINTR only restarts the loop. Any other poll error, or a readable wake descriptor, ends
        // the thread.
        if ((ready < 0 && errno != EINTR) || watched[2].revents != 0)
            return;
        if (watched[0].revents != 0)
            takeFrom(*a_, *b_, Direction::aToB);
        if (watched[1].revents != 0)
            takeFrom(*b_, *a_, Direction::bToA);
        // Due datagrams are sent after every wake, including a timeout when no socket was ready.
        sendDue();
    }
}

void LossyRelay::takeFrom(Side& from, Side& to, Direction direction)
{
    // As a static thread_local, the 64 KiB buffer lives off the stack and is reused for every
    // receive.
    static thread_local char buffer[maxDatagram];
    for (int taken = 0; taken < maxBatch; ++taken) {
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t count =
            ::recvfrom(from.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length);
        // With MSG_DONTWAIT, an empty queue gives a negative count and ends the batch.
        if (count < 0)
            return;
        // A datagram from any other address or port is discarded without being counted, yet it
        // still uses up one of the batch's takes.
        if (sender.sin_port != from.endpoint.sin_port || sender.sin_addr.s_addr != from.endpoint.sin_addr.s_addr)
            continue;
        schedule(from, to, QByteArray(buffer, count), direction);
    }
}

void LossyRelay::schedule(Side& from, Side& to, const QByteArray& datagram, Direction direction)
{
    Clock::time_point due = Clock::now();
    int copies = 1;
    {
        std::lock_guard guard(lock_);
        // The tap runs while lock_ is held, and counts and the setters take the same lock. That is
        // why the tap must not call back into the relay.
        if (tap_)
            tap_(direction, datagram);
        ++from.counts.received;
        const Impairment& impairment = from.impairment;
        // dropIf is asked first, and a dropped datagram returns before duplicate, delay or reorder
        // draw anything.
        if ((impairment.dropIf && impairment.dropIf(datagram)) || chance(from.random, impairment.drop)) {
            ++from.counts.dropped;
            return;
        }
        if (chance(from.random, impairment.duplicate))
            copies = 2;
        due += impairment.delay;
        if (impairment.jitter > Clock::duration::zero())
            due += Clock::duration(std::uniform_int_distribution<Clock::rep>(0, impairment.jitter.count())(from.random));
        if (chance(from.random, impairment.reorder))
            due += impairment.reorderDelay;
        // A duplicated 100-byte datagram adds 2 to forwarded and 200 to forwardedBytes.
        from.counts.forwarded += copies;
        from.counts.forwardedBytes += copies * datagram.size();
    }
    for (int copy = 0; copy < copies; ++copy) {
        // Both copies share one due time, and the rising sequence keeps them in arrival order
        // among equal times.
        pending_.push_back(Pending{due, sequence_++, &to, datagram});
        std::push_heap(pending_.begin(), pending_.end());
    }
}

void LossyRelay::sendDue()
{
    const auto now = Clock::now();
    while (!pending_.empty() && pending_.front().due <= now) {
        // pop_heap moves the earliest datagram to the back, where it is read, sent and then
        // removed.
        std::pop_heap(pending_.begin(), pending_.end());
        const Pending& next = pending_.back();
        ::sendto(next.out->fd.get(), next.bytes.constData(), size_t(next.bytes.size()), 0,
                 reinterpret_cast<const sockaddr*>(&next.out->endpoint), sizeof next.out->endpoint);
        pending_.pop_back();
    }
}

} // namespace ryn::test
