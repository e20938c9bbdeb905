// Files sent to the host: each transfer belongs to the session it began in.
#include "viewer/client/stream_client.h"

namespace ryn {

bool StreamClient::sendFile(const QString& path, FileSender::Report report)
{
    if (state_ != State::connected)
        return false;
    return FileSender::sendFile(path, weak_from_this(), quint64(generation_.load()), std::move(report));
}

bool StreamClient::inSession(quint64 session) const
{
    return wantsConnection_ && quint64(generation_.load()) == session;
}

bool StreamClient::sendInSession(quint64 session, StreamMessage::Type type, const QByteArray& payload)
{
    if (!inSession(session))
        return false;
    // Asked again where the message is sealed: a new path is installed there only after the
    // generation moved on, so no piece of a file ever leaves on a later session's connection.
    onSendQueue([weak = weak_from_this(), session, type, payload](SessionSender& sender) {
        const auto self = weak.lock();
        if (self && self->inSession(session))
            sender.sendImmediately(type, payload);
    });
    return true;
}

} // namespace ryn
