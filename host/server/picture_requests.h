#pragma once

#include <QByteArray>

namespace ryn {

class StreamServer;

// What the controlling viewer asks of the picture: a repair after a loss (from a frame it has
// acknowledged when the encoder still holds one, else a key frame), and another display, which
// rebuilds the capture there and describes the picture anew. Runs on the server queue.
class PictureRequests {
public:
    explicit PictureRequests(StreamServer& server) : server_(server) {}

    void requestRepair();
    // The payload is a `control::SelectDisplay`.
    void selectDisplay(const QByteArray& payload);

private:
    StreamServer& server_;
};

} // namespace ryn
