#pragma once

#include "base/file_descriptor.h"

#include <QByteArray>
#include <QByteArrayView>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include <sys/socket.h>
#include <time.h>

namespace ryn {

// The one datagram socket of a direct session: bound once to a port the system chooses on the
// wildcard address (or to a port given, for a probe endpoint) (dual-stack where the system allows it), shared by the probe, the punch and
// the pipe that follows. Sends, receives and the close may come from any thread.
class UDPSocket {
public:
    // Datagrams longer than this arrive cut to their first bytes.
    static constexpr qsizetype maxDatagram = 1500;

    struct Datagram {
        QByteArray bytes;
        sockaddr_storage sender{};
        // The address it was sent to (port 0), when the system told it; an answer sent from it
        // reaches a sender behind a translating router even on a machine with several addresses.
        std::optional<sockaddr_storage> receiver;
    };

    // Bound to `port`, or to one the system picks for 0. Nothing when no socket can be made or
    // bound (the port is taken).
    static std::shared_ptr<UDPSocket> create(quint16 port = 0);
    ~UDPSocket();

    UDPSocket(const UDPSocket&) = delete;
    UDPSocket& operator=(const UDPSocket&) = delete;

    // How a datagram leaves: `from` the local address (a Datagram's `receiver`, to answer it),
    // and at most `hops` routers far (0: as far as the system lets any); the system's choice
    // where a value is left out.
    struct Leaving {
        std::optional<sockaddr_storage> from;
        int hops = 0;
    };

    // True only when the system accepted the whole datagram.
    bool send(QByteArrayView bytes, const sockaddr_storage& destination);
    bool send(QByteArrayView bytes, const sockaddr_storage& destination, const Leaving& leaving);

    // Waits at most `timeoutSeconds` for one datagram. Nothing on time-out, error, an empty
    // datagram, a non-positive time limit, or when the socket is or becomes closed.
    std::optional<Datagram> receive(double timeoutSeconds);
    // The same, returning nothing at once when `stop` is requested, also while it waits.
    std::optional<Datagram> receive(double timeoutSeconds, const std::stop_token& stop);

    // Closes once; a receive that is waiting returns nothing at once.
    void close();

    bool isClosed() const;
    quint16 port() const { return port_; }
    bool dualStack() const { return dualStack_; }

    // The address a send hands to the system: IPv4 destinations in their IPv4-mapped form on a
    // dual-stack socket; nothing for a destination the socket cannot reach.
    static std::optional<sockaddr_storage> destinationFor(const sockaddr_storage& destination, bool dualStack);

    // A time limit in seconds as whole seconds and truncated microseconds.
    static timespec waitLimit(double seconds);

private:
    UDPSocket(FileDescriptor fd, FileDescriptor wakeFd, quint16 port, bool dualStack);

    // `stopFd`, when not -1, ends the wait once it becomes readable.
    std::optional<Datagram> readWithin(double timeoutSeconds, int stopFd);
    std::optional<Datagram> waitAndRead(double timeoutSeconds, int stopFd);

    // Closed by the close once no reader uses them.
    FileDescriptor fd_;
    // Written once by the close; every waiting reader polls it beside the socket and wakes.
    FileDescriptor wakeFd_;
    const quint16 port_;
    const bool dualStack_;

    mutable std::mutex lock_;
    std::condition_variable readersGone_;
    bool closed_ = false;
    // Readers inside a wait: the descriptor is closed only once none is left, so that no reader
    // ever touches a descriptor number the system may already have handed to another file.
    int readers_ = 0;
};

} // namespace ryn
