#pragma once

#include "pairing/relay_dialer.h"

#include <QMutex>

#include <atomic>

namespace ryn::test {

// A pairing server that answers as a test tells it to. Every answer is posted to the caller's
// queue, as the real server's replies arrive; an answer left unset never comes.
class FakeRelayDialer : public RelayDialer {
public:
    struct Script {
        // Where the caller probes its public address; nothing answers there.
        QString probeEndpoint = QStringLiteral("127.0.0.1:9");
        std::optional<TicketResult> ticket{};
        // The relayed pipe: a TCP connection to this port of 127.0.0.1 stands in for the joined
        // WebSocket; a failure when set instead.
        std::optional<quint16> pipePort{};
        std::optional<Failure> joinFailure{};
        QList<HostState> waitReports{};
        std::optional<WaitEnd> waitEnd{};
    };

    explicit FakeRelayDialer(Script script) : script_(std::move(script)) {}

    void setScript(Script script);

    int ticketRequests() const { return tickets_.load(); }
    int waits() const { return waits_.load(); }
    int cancelledRequests() const { return cancelled_->load(); }
    QStringList lastCandidates() const;

    QString probeEndpoint() const override;
    std::shared_ptr<Request> requestTicket(const QString& id, const QStringList& candidates,
                                           std::optional<P2P::Probe> probe, SerialQueue& queue,
                                           std::function<void(TicketResult)> done) override;
    std::shared_ptr<Request> waitForHost(const QString& id, SerialQueue& queue, std::function<void(HostState)> report,
                                         std::function<void(WaitEnd)> done) override;
    std::shared_ptr<Request> joinSession(const QString& session, SerialQueue& queue,
                                         std::function<void(JoinResult)> done) override;

private:
    Script script() const;
    std::shared_ptr<Request> request();

    mutable QMutex lock_;
    Script script_;
    QStringList candidates_;
    QList<std::shared_ptr<Request>> requests_;
    std::atomic<int> tickets_{0};
    std::atomic<int> waits_{0};
    std::shared_ptr<std::atomic<int>> cancelled_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace ryn::test
