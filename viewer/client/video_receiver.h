#pragma once

#include <QByteArray>

namespace ryn {

// Where the stream client hands the host's pictures: the `parameters` and `frame` payloads as
// they arrive, opened and in order, on the client's receive queue. Installed once, before the
// client connects.
class VideoReceiver {
public:
    virtual ~VideoReceiver() = default;

    // On the receive queue.
    virtual void parameters(const QByteArray& payload) = 0;
    virtual void frame(const QByteArray& payload) = 0;

    // The user asked for the picture again: what waits to be shown is dropped and playback
    // starts afresh with the next frame. On the receive queue.
    virtual void refresh() = 0;
    // The session ended: the stream's format is forgotten. On the receive queue.
    virtual void reset() = 0;
};

} // namespace ryn
