#pragma once

#include "base/file_descriptor.h"
#include "tools/pairing-server/client_connection.h"
#include "tools/pairing-server/server_options.h"

#include <QList>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/resource.h>

namespace ryn::pairing_server {

class IoThreads;
class RefusalTally;

// The server's listeners: plain TCP ones, and TLS ones with one certificate chain and key, each
// with the system's longest backlog of connections waiting to be accepted. They accept on the first
// I/O thread and deal the connections out over all of them; each is handed on as soon as it is
// accepted (a TLS one before its handshake), so that the connection cap and the first-message
// deadline cover the handshakes too.
//
// When the process runs short of file descriptors, accepting pauses for `descriptorsPause` rather
// than spinning on connections it cannot take; they wait in the backlog meanwhile. Short is fewer
// than `reservedDescriptors` left, kept for the server's own files (its log, its bindings), or none
// at all when something else took them.
class Listeners {
public:
    // On the connection's own I/O thread.
    using Accept = std::function<void(std::shared_ptr<ClientConnection>)>;

    Listeners(IoThreads& threads, RefusalTally& tally, std::chrono::milliseconds descriptorsPause);
    // Closes.
    ~Listeners();

    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    // The reason when the certificate or key cannot be read or an address cannot be bound.
    std::optional<QString> open(const ServerOptions& options, std::shared_ptr<const ConnectionSettings> settings,
                                Accept accept);
    // Accepts no more; waits until the listeners are closed on their thread.
    void close();

    QList<quint16> plainPorts() const { return portsOf(false); }
    QList<quint16> tlsPorts() const { return portsOf(true); }
    // ws:// and wss:// addresses of the listeners, for the operator.
    QStringList urls() const;

    // The longest backlog this system allows (net.core.somaxconn).
    static int systemBacklog();

    static constexpr int reservedDescriptors = 16;

private:
    class Listener;

    QList<quint16> portsOf(bool tls) const;
    // Descriptors are given lowest first: the one a duplicate would get tells how many are left.
    bool fewDescriptorsLeft() const;

    IoThreads& threads_;
    RefusalTally& tally_;
    const std::chrono::milliseconds descriptorsPause_;
    const FileDescriptor spare_;
    rlim_t ceiling_ = 0; // the lowest descriptor that leaves too few

    std::vector<std::shared_ptr<Listener>> listeners_;
};

} // namespace ryn::pairing_server
