#pragma once

#include "base/serial_queue.h"

#include <QByteArray>

namespace ryn {

class ScreenEncoder;

// What the controlling viewer asks of the picture: a repair after a loss (from a frame it has
// acknowledged when the encoder still holds one, else a key frame; none while a key frame is still
// being made, which answers it), and another display, which rebuilds the capture there and
// describes the picture anew. Runs on the server queue.
class PictureRequests {
public:
    // What the requests need of the server.
    class Owner {
    public:
        virtual ~Owner() = default;
        // The guest session's one encoder.
        virtual ScreenEncoder& encoder() = 0;
        // Describes the picture to every viewer again.
        virtual void sendHello() = 0;
    };

    PictureRequests(Owner& owner, const SerialQueue& queue) : owner_(owner), queue_(queue) {}

    void requestRepair();
    // The payload is a `control::SelectDisplay`.
    void selectDisplay(const QByteArray& payload);

private:
    Owner& owner_;
    const SerialQueue& queue_;
};

} // namespace ryn
