#pragma once

#include "platform/codec/decoded_picture.h"

#include <QMutex>

#include <optional>

namespace ryn {

// Carries decoded pictures from the decoder's thread to the scene graph: only the newest one is
// kept; one that is replaced before it was drawn is dropped and counted. Any thread.
class PictureMailbox {
public:
    struct Delivery {
        DecodedPicture picture;
        quint64 serial = 0;   // 1 for the first picture put, then counting up
        qint64 handedAtNs = 0; // media time at which the decoder handed it over
    };

    // Keeps the picture; true when no other picture was waiting, so that one redraw is due.
    bool put(DecodedPicture picture, qint64 handedAtNs);
    // The picture waiting, if any; it is taken out.
    std::optional<Delivery> take();
    quint64 dropped() const;

private:
    mutable QMutex lock_;
    std::optional<Delivery> waiting_;
    quint64 serial_ = 0;
    quint64 dropped_ = 0;
};

} // namespace ryn
