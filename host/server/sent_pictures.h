#pragma once

#include "protocol/store/user_text.h"

#include <QSize>

#include <deque>
#include <optional>

namespace ryn {

// What a host sends its viewer, as the host panel tells it: the size of the pictures now and how
// many left each second over the last two seconds. Main thread.
class SentPictures {
public:
    static constexpr double windowSeconds = 2.0;

    // A picture of that size left at `now` (seconds on the media clock).
    void pictureSent(QSize size, double now);
    // "1024×576 · 12.5 fps" at `now`, or "1280×720 · held by the link" when `heldByLink`; nothing
    // before the first picture of a known size.
    std::optional<UserText> line(double now, bool heldByLink = false) const;
    // Whether a picture left within the window ending at `now`: the rate may still change.
    bool counting(double now) const;
    void clear();

private:
    QSize size_;
    // When the pictures of the window left, oldest first.
    std::deque<double> sentAt_;
};

} // namespace ryn
