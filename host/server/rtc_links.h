#pragma once

#include "host/server/connection_table.h"
#include "pairing/rtc_link.h"
#include "platform/net/session_connection.h"
#include "protocol/session/frame_reader.h"


#include <memory>

namespace ryn {

// A connection's WebRTC link and the bytes its channel brought that do not yet make a frame.
struct RtcLinkEntry {
    std::shared_ptr<RTCLink> link;
    FrameReader buffer;
};

// `rtcLinks` and `rtcBuffers` under one lock (`rtcLock`). A link's own lock is taken only once
// this one is released.
class RtcLinks : public ConnectionTable<RtcLinkEntry> {
public:
    // The bytes waiting in the connection's data channel while it is open; nothing otherwise.
    std::optional<quint64> openChannelBuffered(Key connection) const
    {
        const auto entry = find(connection);
        if (!entry || !entry->link)
            return std::nullopt;
        const RTCLink::Status status = entry->link->status();
        return status.channelOpen() ? std::optional<quint64>(status.dc->bufferedAmount) : std::nullopt;
    }

    bool channelOpen(Key connection) const { return openChannelBuffered(connection).has_value(); }

    // Takes the connection's link out and closes it.
    void drop(Key connection)
    {
        if (const auto entry = take(connection); entry && entry->link)
            entry->link->close();
    }
    // Cancels a viewer's connection and closes its link: neither carries its session any more.
    void dropViewer(const net::SessionConnection::Ptr& connection)
    {
        connection->cancel();
        drop(connection.get());
    }
};

} // namespace ryn
