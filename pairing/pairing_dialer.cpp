#include "pairing/pairing_dialer.h"

#include "base/once_box.h"
#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "pairing/viewer_messages.h"

namespace ryn {

namespace {

using State = PairingSocket::State;
using Received = PairingSocket::Received;

// One operation on a WebSocket of its own, with its one result. It keeps itself alive until the
// result is out; the caller's handle keeps it longer (a wait whose socket failed stays until the
// caller cancels it). Every handler runs on the caller's queue and holds it weakly.
template <typename Result>
class Exchange : public RelayDialer::Request, public std::enable_shared_from_this<Exchange<Result>> {
public:
    Exchange(QStringView serverHost, std::function<void(Result)> done)
        : socket_(RelayDialer::makeConnection(serverHost)), box_(std::move(done))
    {
    }

    void cancel() override { socket_->cancel(); }

protected:
    // Starts the socket on `queue`; `limit` fires `onLimit` unless a result came first.
    void begin(SerialQueue& queue, std::optional<std::chrono::milliseconds> limit, Result onLimit)
    {
        hold_ = this->shared_from_this();
        const std::weak_ptr<Exchange> weak = this->weak_from_this();
        socket_->setStateHandler([weak](State state, const QString& error) {
            if (const auto self = weak.lock())
                self->stateChanged(state, error);
        });
        socket_->start(queue);
        if (!limit)
            return;
        queue.asyncAfter(*limit, [weak, onLimit = std::move(onLimit)] {
            if (const auto self = weak.lock(); self && self->fire(onLimit))
                self->socket_->cancel();
        });
    }

    // Reads the next message into `replied`.
    void receive()
    {
        socket_->receive([weak = this->weak_from_this()](Received message) {
            if (const auto self = weak.lock())
                self->replied(message);
        });
    }

    // The first result wins; the operation then lets go of itself.
    bool fire(Result result)
    {
        if (!box_.fire(std::move(result)))
            return false;
        hold_.reset();
        return true;
    }

    virtual void stateChanged(State state, const QString& error) = 0;
    virtual void replied(const Received& message) = 0;

    // How a call or a join ends on its socket: a failure with its text (the socket then
    // cancelled), or a cancel before any result.
    void socketEnded(State state, const QString& error)
    {
        if (state == State::failed) {
            fire(RelayDialer::Failure::network(error));
            socket_->cancel();
        } else if (state == State::cancelled) {
            fire(RelayDialer::Failure::closed());
        }
    }

    const PairingSocket::Ptr socket_;

private:
    OnceBox<Result> box_;
    std::shared_ptr<Exchange> hold_;
};

// The call: one reply, a ticket or a refusal.
class TicketCall final : public Exchange<RelayDialer::TicketResult> {
public:
    TicketCall(QStringView serverHost, QJsonObject call, std::optional<P2P::Probe> probe,
               std::function<void(RelayDialer::TicketResult)> done)
        : Exchange(serverHost, std::move(done)), call_(std::move(call)), probe_(std::move(probe))
    {
    }

    void start(SerialQueue& queue, std::chrono::milliseconds limit)
    {
        begin(queue, limit, RelayDialer::Failure::noAnswer());
    }

private:
    void stateChanged(State state, const QString& error) override
    {
        if (state != State::ready) {
            socketEnded(state, error);
            return;
        }
        socket_->sendJson(call_);
        receive();
    }

    void replied(const Received& message) override
    {
        const auto reply = message.object();
        RelayDialer::TicketResult result =
            reply ? RelayDialer::ticketFromReply(*reply) : RelayDialer::Failure::noAnswer();
        if (auto* ticket = std::get_if<RelayDialer::Ticket>(&result))
            ticket->probe = std::move(probe_);
        fire(std::move(result));
        socket_->cancel();
    }

    const QJsonObject call_;
    std::optional<P2P::Probe> probe_;
};

// The wait: "waiting" reports until the host is online or the server refuses.
class HostWait final : public Exchange<RelayDialer::WaitEnd> {
public:
    HostWait(QStringView serverHost, QString target, std::function<void(RelayDialer::HostState)> report,
             std::function<void(RelayDialer::WaitEnd)> done)
        : Exchange(serverHost, std::move(done)), target_(std::move(target)), report_(std::move(report))
    {
    }

    void start(SerialQueue& queue) { begin(queue, std::nullopt, RelayDialer::WaitEnd::other); }

private:
    void stateChanged(State state, const QString& error) override
    {
        switch (state) {
        case State::ready:
            socket_->sendJson(ViewerMessages::wait(target_));
            receive();
            return;
        case State::failed:
            // The socket stays until the caller cancels it.
            end(RelayDialer::Failure::network(error));
            return;
        case State::cancelled:
            end(RelayDialer::Failure::network(QStringLiteral("đã bỏ chỗ chờ")));
            return;
        case State::preparing:
            return;
        }
    }

    void replied(const Received& message) override
    {
        const auto reply = message.object();
        if (!reply) {
            socket_->cancel();
            end(RelayDialer::Failure::network(QStringLiteral("mất chỗ chờ")));
            return;
        }
        const QJsonValue type = reply->value(QLatin1StringView("type"));
        if (type == QJsonValue(QStringLiteral("host_online"))) {
            socket_->cancel();
            fire(RelayDialer::WaitEnd::hostOnline);
            return;
        }
        if (type == QJsonValue(QStringLiteral("error"))) {
            socket_->cancel();
            end(RelayDialer::Failure::fromReason(reply->value(QLatin1StringView("reason"))));
            return;
        }
        if (type == QJsonValue(QStringLiteral("waiting")) && report_)
            report_(RelayDialer::HostState::fromReply(*reply));
        receive();
    }

    // A wait that ended without the host: the caller learns only that; the log keeps why.
    void end(const RelayDialer::Failure& failure)
    {
        if (fire(RelayDialer::WaitEnd::other))
            streamLog(QStringLiteral("chờ máy kia: hết chờ — ") + failure.message());
    }

    const QString target_;
    const std::function<void(RelayDialer::HostState)> report_;
};

// The join: the server's "ok" makes this socket the session's pipe, handed to the caller.
class PipeJoin final : public Exchange<RelayDialer::JoinResult> {
public:
    PipeJoin(QStringView serverHost, QString session, std::function<void(RelayDialer::JoinResult)> done)
        : Exchange(serverHost, std::move(done)), session_(std::move(session))
    {
    }

    void start(SerialQueue& queue, std::chrono::milliseconds limit)
    {
        home_ = queue.thread();
        begin(queue, limit, RelayDialer::Failure{RelayDialer::Failure::Kind::expired, {}});
    }

private:
    void stateChanged(State state, const QString& error) override
    {
        if (state != State::ready) {
            socketEnded(state, error);
            return;
        }
        socket_->sendJoin(ViewerMessages::join(session_));
        receive();
    }

    void replied(const Received& message) override
    {
        const auto reply = message.object();
        if (reply && reply->value(QLatin1StringView("type")) == QJsonValue(QStringLiteral("ok"))) {
            // Null when the socket ended as its "ok" came, or the time limit won and cancelled it.
            if (const net::SessionConnection::Ptr pipe = socket_->handOver(home_)) {
                // Handed over ready, as every path the caller adopts.
                pipe->start();
                if (!fire(pipe))
                    pipe->cancel();
                return;
            }
        }
        fire(reply && reply->value(QLatin1StringView("type")) != QJsonValue(QStringLiteral("ok"))
                 ? RelayDialer::Failure::fromReason(reply->value(QLatin1StringView("reason")))
                 : RelayDialer::Failure::network(UserText(QStringLiteral("screen.relay.joinBroken"))));
        socket_->cancel();
    }

    const QString session_;
    QThread* home_ = nullptr;
};

} // namespace

PairingDialer::PairingDialer(QString serverHost, Options options)
    : serverHost_(std::move(serverHost)), options_(options)
{
}

QString PairingDialer::probeEndpoint() const
{
    return stunEndpoint(serverHost_, options_.probePort);
}

std::shared_ptr<RelayDialer::Request> PairingDialer::requestTicket(const QString& id, const QStringList& candidates,
                                                                   std::optional<P2P::Probe> probe,
                                                                   SerialQueue& queue,
                                                                   std::function<void(TicketResult)> done)
{
    const auto exchange =
        std::make_shared<TicketCall>(serverHost_, ViewerMessages::call(id, candidates), std::move(probe), std::move(done));
    exchange->start(queue, options_.ticketLimit);
    return exchange;
}

std::shared_ptr<RelayDialer::Request> PairingDialer::waitForHost(const QString& id, SerialQueue& queue,
                                                                 std::function<void(HostState)> report,
                                                                 std::function<void(WaitEnd)> done)
{
    const auto exchange = std::make_shared<HostWait>(serverHost_, id, std::move(report), std::move(done));
    exchange->start(queue);
    return exchange;
}

std::shared_ptr<RelayDialer::Request> PairingDialer::joinSession(const QString& session, SerialQueue& queue,
                                                                 std::function<void(JoinResult)> done)
{
    const auto exchange = std::make_shared<PipeJoin>(serverHost_, session, std::move(done));
    exchange->start(queue, options_.joinLimit);
    return exchange;
}

} // namespace ryn
