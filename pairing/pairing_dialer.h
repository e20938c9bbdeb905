#pragma once

#include "pairing/relay_dialer.h"

#include <chrono>

namespace ryn {

struct PairingDialerOptions {
    // Where the probe endpoint answers on the server's host.
    quint16 probePort = RelayDialer::probePort;
    // The call's and the join's limits; the wait has none of its own.
    std::chrono::milliseconds ticketLimit{12000};
    std::chrono::milliseconds joinLimit{12000};
};

// The viewer's calls to a real pairing server: each operation on a WebSocket of its own, started
// on the caller's queue, where every report, reply and time limit runs and the result arrives
// once. Nothing is kept between operations.
class PairingDialer final : public RelayDialer {
public:
    using Options = PairingDialerOptions;

    // `serverHost`: the pairing host text ("pair.example.net", "127.0.0.1:8765").
    explicit PairingDialer(QString serverHost, Options options = {});

    QString probeEndpoint() const override;
    std::shared_ptr<Request> requestTicket(const QString& id, const QStringList& candidates,
                                           std::optional<P2P::Probe> probe, SerialQueue& queue,
                                           std::function<void(TicketResult)> done) override;
    std::shared_ptr<Request> waitForHost(const QString& id, SerialQueue& queue, std::function<void(HostState)> report,
                                         std::function<void(WaitEnd)> done) override;
    std::shared_ptr<Request> joinSession(const QString& session, SerialQueue& queue,
                                         std::function<void(JoinResult)> done) override;

private:
    const QString serverHost_;
    const Options options_;
};

} // namespace ryn
