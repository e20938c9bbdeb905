#pragma once

#include "base/serial_queue.h"
#include "platform/net/session_connection.h"
#include "viewer/client/file_send_link.h"
#include "viewer/client/session_sender.h"

#include <functional>
#include <memory>

namespace ryn {

// What leaves for the host, from any thread: every message goes to the send queue
// "ryndo.remote.send", which owns the SessionSender, in the order it was handed over. Points the
// sender at the session's path, installs the handshake's key, and carries the file transfers of
// the session they began in.
class SessionOutbox final : public FileSendLink, public std::enable_shared_from_this<SessionOutbox> {
public:
    using Connection = net::SessionConnection;

    // `inSession` tells, on any thread, whether a transfer begun in that session may still send.
    static std::shared_ptr<SessionOutbox> create(const SessionSenderTimes& times, std::function<bool(quint64)> inSession);
    ~SessionOutbox() override;

    SessionOutbox(const SessionOutbox&) = delete;
    SessionOutbox& operator=(const SessionOutbox&) = delete;

    // Input is batched, everything else leaves at once; nothing leaves before the handshake.
    void send(StreamMessage::Type type, const QByteArray& payload = {});
    void sendNow(StreamMessage::Type type, const QByteArray& payload = {});
    void flushInput();

    // The session's messages go out on `connection` from now on; none after dropPath().
    void pointAt(const Connection::Ptr& connection);
    void dropPath();
    void beginSession(const QByteArray& authProof, const crypto::SymmetricKey& sendKey);
    // Sends after what was handed over before, if by then the session's key is in; dropped if not.
    void sendOnceKeyed(StreamMessage::Type type, const QByteArray& payload);

    int pendingWrites() const override { return sender_->pendingWrites(); }
    bool sendInSession(quint64 session, StreamMessage::Type type, const QByteArray& payload) override;

private:
    SessionOutbox(const SessionSenderTimes& times, std::function<bool(quint64)> inSession);

    void onQueue(std::function<void(SessionSender&)> task);

    SerialQueue queue_{QStringLiteral("ryndo.remote.send"), SerialQueue::Latency::interactive};
    std::shared_ptr<SessionSender> sender_;
    const std::function<bool(quint64)> inSession_;
};

} // namespace ryn
