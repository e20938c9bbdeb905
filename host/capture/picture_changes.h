#pragma once

#include <QList>
#include <QRect>

#include <optional>

namespace ryn {

// What changed on the screen since the picture last handed to the compressor: each picture the
// capture delivers tells what changed since the one before it, and the pictures left out in
// between (still, vetoed, no room) add theirs, so that the next picture handed over carries the
// whole difference. Used on the capture queue only.
class PictureChanges {
public:
    // Areas kept one by one; more are taken as the one area around them.
    static constexpr qsizetype maxAreas = 256;

    // A picture came with these areas changed since the picture before it; none: not known.
    void add(const std::optional<QList<QRect>>& areas);
    // What changed since the picture last handed over; none when that is not known.
    const std::optional<QList<QRect>>& sinceHandedOver() const { return gathered_; }
    // The latest picture was handed over: later ones are compared with it.
    void handedOver() { gathered_ = QList<QRect>{}; }
    // Nothing is known of what the next picture has in common with the one last handed over.
    void forget() { gathered_.reset(); }

private:
    // Nothing is known before the first picture.
    std::optional<QList<QRect>> gathered_;
};

} // namespace ryn
