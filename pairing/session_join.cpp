/*
 * Joins one offered session over a pairing socket of its own and hands the resulting connection to
 * the session handler. start builds the object, then open starts the socket and a deadline timer
 * side by side. When the socket is ready, the join message goes out and one reply is awaited.
 * Either "ok" leads to handOver, or a failure, a cancel, any other reply or the deadline leads to
 * finish; both paths set over_, and every callback checks over_ first, so later events do nothing.
 * The socket and timer callbacks hold only weak pointers, so they never keep the join alive.
 */
#include "pairing/session_join.h"

#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "pairing/host_messages.h"
#include "pairing/relay_dialer.h"

namespace ryn {

std::shared_ptr<SessionJoin> SessionJoin::start(const Context& context, const QString& serverHost,
                                                const CallOffer& offer, std::function<void()> ended,
                                                std::function<void()> callerHeard)
{
    std::shared_ptr<SessionJoin> join(new SessionJoin(context, offer, std::move(ended), std::move(callerHeard)));
    // open must run after the shared_ptr owns the object, because weak_from_this is empty until
    // then.
    join->open(serverHost);
    return join;
}

SessionJoin::SessionJoin(const Context& context, const CallOffer& offer, std::function<void()> ended,
                         std::function<void()> callerHeard)
    : context_(context)
    , join_(HostMessages::join(offer.session, offer.joinKey))
    , from_(offer.from)
    , ended_(std::move(ended))
    , callerHeard_(std::move(callerHeard))
{
}

void SessionJoin::open(const QString& serverHost)
{
    const std::weak_ptr<SessionJoin> weak = weak_from_this();
    pipe_ = RelayDialer::makeConnection(serverHost);
    pipe_->setStateHandler([weak](PairingSocket::State state, const QString& error) {
        if (const auto self = weak.lock())
            self->stateChanged(state, error);
    });
    pipe_->start(context_.queue);
    deadline_ = context_.clock.schedule(context_.queue, context_.deadline, std::chrono::milliseconds(0), [weak] {
        const auto self = weak.lock();
        if (!self || self->over_)
            return;
        // The cast truncates toward zero, so a deadline of 1500 ms logs as 1 second.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(self->context_.deadline).count();
        self->logBroken(QStringLiteral("máy chủ không trả lời sau %1 giây").arg(seconds));
        self->finish();
    });
}

void SessionJoin::logBroken(const QString& why) const
{
    streamLog(QStringLiteral("ghép ống cho %1 hỏng: %2").arg(quotedForLog(from_), why));
}

void SessionJoin::stateChanged(PairingSocket::State state, const QString& error)
{
    if (over_)
        return;
    switch (state) {
    case PairingSocket::State::ready:
        pipe_->sendJoin(join_);
        // The receive handler is armed only after the join is sent, so the only reply expected is
        // the one to this join.
        pipe_->receive([weak = weak_from_this()](PairingSocket::Received reply) {
            if (const auto self = weak.lock())
                self->replied(reply);
        });
        return;
    case PairingSocket::State::failed:
        logBroken(error);
        finish();
        return;
    case PairingSocket::State::cancelled:
        // A cancel is not logged, unlike a failure.
        finish();
        return;
    case PairingSocket::State::preparing:
        return;
    }
}

void SessionJoin::replied(const PairingSocket::Received& reply)
{
    if (over_)
        return;
    // A close, the socket's end or anything but a JSON object goes without a word.
    if (const auto object = reply.object()) {
        const QJsonValue type = object->value(QLatin1StringView("type"));
        // Only the exact, case-sensitive string "ok" counts; a non-string type falls through to
        // the refusal log.
        if (type.isString() && type.toString() == u"ok") {
            handOver();
            return;
        }
        const QJsonValue reason = object->value(QLatin1StringView("reason"));
        // A missing or non-string reason logs as "?".
        logBroken(reason.isString() ? quotedForLog(reason.toString()) : QStringLiteral("?"));
    }
    finish();
}

void SessionJoin::handOver()
{
    // callerHeard_ is exchanged out, so it passes to the pipe and the join no longer holds it.
    const net::SessionConnection::Ptr connection = pipe_->handOver(context_.home, std::exchange(callerHeard_, {}));
    if (!connection) {
        // The pipe ended as its "ok" came.
        finish();
        return;
    }
    // end runs before onSession, so over_ is set and ended has already run when the handler gets
    // the connection.
    end();
    if (context_.onSession)
        context_.onSession(connection, from_);
    else
        connection->cancel();
}

void SessionJoin::finish()
{
    pipe_->cancel();
    end();
}

void SessionJoin::end()
{
    over_ = true;
    deadline_.reset();
    // Because ended_ is exchanged out, it runs at most once even if end is reached twice.
    if (const auto ended = std::exchange(ended_, nullptr))
        ended();
}

void SessionJoin::cancel()
{
    // Cleared before finish, so a cancel from the owner never triggers ended; once over_ is set,
    // cancel does nothing further.
    ended_ = nullptr;
    if (!over_)
        finish();
}

} // namespace ryn
