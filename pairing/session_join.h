#pragma once

#include "base/queue_clock.h"
#include "pairing/call_offer.h"
#include "pairing/pairing_socket.h"
#include "pairing/relay_link.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace ryn {

class SerialQueue;

// One session pipe joined for one call offer: a WebSocket of its own to the pairing server that
// joins the offered session as the host. When the server confirms with exactly "ok", the pipe is
// handed over as a session connection living on the receiver's thread, with the caller's identity
// text; the bytes that follow are the session's. A refusal, a failure, anything unreadable, or no
// answer within the deadline cancels the pipe, and a refusal, a failure or the deadline is logged
// with the caller. Everything runs on the link's queue.
class SessionJoin : public std::enable_shared_from_this<SessionJoin> {
public:
    struct Context {
        SerialQueue& queue;
        QueueClock& clock;
        std::chrono::milliseconds deadline;
        // Where a handed-over pipe lives, and who takes it.
        QThread* home = nullptr;
        RelayLink::SessionHandler onSession;
    };

    // Opens the pipe to `serverHost` for `offer`'s session. `ended` runs once, on the queue, when the join is over:
    // handed over or cancelled. `callerHeard` runs once the caller has joined the pipe and its
    // first message has come through it, on any thread (PairingSocket::handOver).
    static std::shared_ptr<SessionJoin> start(const Context& context, const QString& serverHost,
                                              const CallOffer& offer, std::function<void()> ended,
                                              std::function<void()> callerHeard = {});

    // Cancels the pipe unless it was handed over, without `ended`.
    void cancel();

private:
    SessionJoin(const Context& context, const CallOffer& offer, std::function<void()> ended,
                std::function<void()> callerHeard);

    void open(const QString& serverHost);
    void stateChanged(PairingSocket::State state, const QString& error);
    // One line with the caller: the pipe broke before it was handed over.
    void logBroken(const QString& why) const;
    void replied(const PairingSocket::Received& reply);
    void handOver();
    // Cancels the pipe, then ends.
    void finish();
    void end();

    const Context context_;
    const QJsonObject join_;
    const QString from_;
    std::function<void()> ended_;
    std::function<void()> callerHeard_;
    PairingSocket::Ptr pipe_;
    std::unique_ptr<QueueTimer> deadline_;
    bool over_ = false; // handed over or cancelled
};

} // namespace ryn
