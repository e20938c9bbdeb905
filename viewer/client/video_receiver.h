#pragma once

#include <QByteArray>

#include <optional>

namespace ryn {

// Where the stream client hands the host's pictures: the `parameters` and `frame` payloads as
// they arrive, opened and in order, on the client's receive queue. Installed once, before the
// client connects.
class VideoReceiver {
public:
    // What a frame that became a picture tells the link's figures.
    struct Arrival {
        quint64 pts = 0;     // the host's capture time of the frame, microseconds
        double jitterMs = 0; // the arrival jitter with this frame
    };

    virtual ~VideoReceiver() = default;

    // On the receive queue.
    virtual void parameters(const QByteArray& payload) = 0;
    // Nothing when the frame was dropped (no format yet, nothing readable in it).
    virtual std::optional<Arrival> frame(const QByteArray& payload) = 0;

    // The user asked for the picture again: what waits to be shown is dropped and playback
    // starts afresh with the next frame. Main thread.
    virtual void refresh() = 0;
    // The session ended: the stream's format is forgotten. On the receive queue.
    virtual void reset() = 0;
};

} // namespace ryn
