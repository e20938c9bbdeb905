#pragma once

#include "base/serial_queue.h"
#include "tools/pairing-server/pairing_knobs.h"
#include "tools/pairing-server/pairing_views.h"
#include "tools/pairing-server/server_options.h"

#include <QJsonObject>
#include <QList>

#include <atomic>
#include <memory>
#include <optional>

namespace ryn::pairing_server {

class ServerCore;

// Ryn's pairing server: hosts register under their machine IDs, viewers call them and wait for
// them, both join relayed session pipes, and a UDP port tells anyone their public address.
//
// Its tables and decisions run on one SerialQueue of its own, its connections on a few I/O threads
// (docs/architecture/threads.md); every call here may come from any thread. Tests run
// it in-process on loopback with port 0 listeners and probe port, and drive clients into their
// failure paths through the knobs; the inspection calls show what the server holds.
//
//     ServerOptions options;
//     options.plain << ListenAddress{QHostAddress::LocalHost, 0};
//     options.probePort = 0;
//     PairingServer server(options);
//     QVERIFY(!server.start());
//     const QString host = server.host(); // "127.0.0.1:41234": the clients' pairing host text
class PairingServer {
public:
    explicit PairingServer(const ServerOptions& options);
    // Stops first when it still runs.
    ~PairingServer();

    PairingServer(const PairingServer&) = delete;
    PairingServer& operator=(const PairingServer&) = delete;

    // Reads the bindings, binds the listeners and the probe port. The reason when it cannot: an
    // unusable data file, an unreadable certificate or key, a port that is taken.
    std::optional<QString> start();
    // Stops listening, closes every connection with a close frame and saves the bindings.
    void stop();

    // The bound ports, in the order of the options' listeners.
    QList<quint16> plainPorts() const;
    QList<quint16> tlsPorts() const;
    quint16 probePort() const;
    // The first plain listener as clients name it ("127.0.0.1:41234", "[::1]:41234").
    QString host() const;
    // The probe endpoint given in "ready" and tickets; empty when none is known.
    QString stun() const;
    // The browser viewer page is served at "/" of every listener.
    bool servesPage() const;

    // Test knobs: they apply from the next message on.
    void setKnobs(const PairingKnobs& knobs);
    PairingKnobs knobs() const;
    // Cuts both sides of a session's pipe at once, without close frames.
    void dropPipe(const QString& session);
    // Sends `text` as it stands, in one text message, on the control connection that serves the
    // machine `id`, as if the server had said it; false when none serves it.
    bool sendToHost(const QString& id, const QString& text);

    // Every machine ID the server knows, by ID.
    QList<HostView> hosts() const;
    std::optional<HostView> hostByID(const QString& id) const;
    // The hosts' quality reports, oldest first: {"id": machine ID, "report": what it sent}.
    QList<QJsonObject> reports() const;
    // Sessions whose pipes wait for a side, oldest first.
    QList<PendingJoin> pendingJoins() const;
    // Open connections of every kind.
    int connections() const;
    // Bytes the relay holds: what pipes' sides are reading, and what they read and is on its way.
    qint64 relayHeld() const;

private:
    SerialQueue queue_;
    std::unique_ptr<ServerCore> core_; // lives on the queue
    std::atomic<bool> running_ = false;
};

} // namespace ryn::pairing_server
