/*
 * Puts every outbound action on one serial queue that alone touches the SessionSender. Each public
 * call copies its arguments into a task, and the task keeps its own shared pointer to the sender,
 * so tasks run in the order they were handed over. send and sendOnceKeyed also capture the time of
 * the call. pointAt turns a connection into the sender's writer. sendInSession checks the session
 * filter before posting and again on the queue. Destruction waits while the queue releases the
 * sender.
 */
#include "viewer/client/session_outbox.h"

namespace ryn {

std::shared_ptr<SessionOutbox> SessionOutbox::create(const SessionSenderTimes& times,
                                                     std::function<bool(quint64)> inSession)
{
    return std::shared_ptr<SessionOutbox>(new SessionOutbox(times, std::move(inSession)));
}

SessionOutbox::SessionOutbox(const SessionSenderTimes& times, std::function<bool(quint64)> inSession)
    : sender_(SessionSender::create(queue_, times)), inSession_(std::move(inSession))
{
}

SessionOutbox::~SessionOutbox()
{
    // Runs synchronously on the queue, so this reference is released there rather than on the
    // caller's thread; tasks still waiting hold their own copies.
    queue_.sync([this] { sender_.reset(); });
}

void SessionOutbox::onQueue(std::function<void(SessionSender&)> task)
{
    // Copying the shared pointer into each task keeps the sender alive for every task that is
    // still queued.
    queue_.async([sender = sender_, task = std::move(task)] { task(*sender); });
}

void SessionOutbox::send(StreamMessage::Type type, const QByteArray& payload)
{
    // madeAt is taken on the caller's thread, so the hop onto the queue counts toward the batch
    // wait instead of adding to it.
    onQueue([type, payload, madeAt = SessionSender::Clock::now()](SessionSender& sender) {
        sender.send(type, payload, madeAt);
    });
}

void SessionOutbox::sendNow(StreamMessage::Type type, const QByteArray& payload)
{
    onQueue([type, payload](SessionSender& sender) { sender.sendImmediately(type, payload); });
}

void SessionOutbox::flushInput()
{
    onQueue([](SessionSender& sender) { sender.flushInput(); });
}

void SessionOutbox::pointAt(const Connection::Ptr& connection)
{
    onQueue([connection](SessionSender& sender) {
        sender.resetPath([connection](const QByteArray& frame, std::function<void()> written) {
            // The connection's success flag is ignored; `written` runs either way, so the sender's
            // pending-write count always comes back down.
            connection->send(frame, [written = std::move(written)](bool) { written(); });
        });
    });
}

void SessionOutbox::dropPath()
{
    onQueue([](SessionSender& sender) { sender.resetPath({}); });
}

void SessionOutbox::beginSession(const QByteArray& authProof, const crypto::SymmetricKey& sendKey)
{
    onQueue([authProof, sendKey](SessionSender& sender) { sender.beginSession(authProof, sendKey); });
}

void SessionOutbox::sendOnceKeyed(StreamMessage::Type type, const QByteArray& payload)
{
    onQueue([type, payload, madeAt = SessionSender::Clock::now()](SessionSender& sender) {
        // hasKey is read on the queue after every earlier task, so a beginSession handed over
        // before this call already counts.
        if (sender.hasKey())
            sender.send(type, payload, madeAt);
    });
}

bool SessionOutbox::sendInSession(quint64 session, StreamMessage::Type type, const QByteArray& payload)
{
    // A closed session is refused at once and the caller sees false.
    if (!inSession_(session))
        return false;
    // Asked again where the message is sealed: a new path is installed there only after the
    // generation moved on, so no piece of a file ever leaves on a later session's connection.
    onQueue([inSession = inSession_, session, type, payload](SessionSender& sender) {
        if (inSession(session))
            sender.sendImmediately(type, payload);
    });
    return true;
}

} // namespace ryn
