#pragma once

#include "protocol/session/stream_message.h"

#include <QByteArray>

namespace ryn {

// What a file transfer needs of the stream client. The transfer holds it weakly: once the client
// is gone, the transfer ends.
class FileSendLink {
public:
    virtual ~FileSendLink() = default;

    // Hands a message to the client's send path, but only while `session` (the client's
    // connection generation when the transfer started) is still its session: false, sending
    // nothing, once that session has ended or another has begun. Called on the file queue. The
    // check and the hand-over must be one step as far as a session change is concerned, so that
    // no piece of a file ever leaves on a later session's connection.
    virtual bool sendInSession(quint64 session, StreamMessage::Type type, const QByteArray& payload) = 0;

    // Frames handed to the connection whose writes have not completed yet.
    virtual int pendingWrites() const = 0;
};

} // namespace ryn
