#pragma once

#include "host/server/adaptation/link_profile.h"
#include "platform/net/session_connection.h"
#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QList>

namespace ryn {

// A service of the host's session that lives beside the stream server's core: input, clipboard,
// files, applications and windows, cursor shapes, link profiles and statistics. The server hands
// it the messages of the types it names, once they come from the controlling viewer, and tells it
// when a session starts and ends. Everything is called on the server queue.
class SessionService {
public:
    virtual ~SessionService() = default;

    // The message types this service handles; each type belongs to one service.
    virtual QList<StreamMessage::Type> messageTypes() const = 0;
    virtual void handleMessage(StreamMessage::Type type, const QByteArray& payload,
                               const net::SessionConnection::Ptr& from) = 0;

    // A viewer was admitted; the session now serves it.
    virtual void sessionStarted(const net::SessionConnection::Ptr&) {}
    // The viewer's link profile was applied; the session now follows it.
    virtual void linkProfileApplied(const LinkProfile&, const net::SessionConnection::Ptr&) {}
    // Every 0.25 s while a session runs.
    virtual void adaptationTick() {}
    // The relay's bit-rate ceiling (StreamServer::tranRelay) was written, changed or not.
    virtual void relayCeilingWritten() {}
    // The guest's session ended: release what it held.
    virtual void sessionEnded() {}
    // The server stopped.
    virtual void serverStopped() {}
};

} // namespace ryn
