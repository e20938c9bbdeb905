/*
 * Hands the newest decoded picture from one thread to another under a single mutex: put overwrites
 * any waiting picture and counts it as dropped, and take empties the slot.
 */
#include "viewer/window/picture_mailbox.h"

namespace ryn {

bool PictureMailbox::put(DecodedPicture picture, qint64 handedAtNs)
{
    QMutexLocker locker(&lock_);
    const bool replaced = waiting_.has_value();
    if (replaced)
        ++dropped_;
    // The serial rises on every put, replaced or not, so the gap between two taken serials equals
    // the pictures dropped in between.
    waiting_ = Delivery{std::move(picture), ++serial_, handedAtNs};
    return !replaced;
}

std::optional<PictureMailbox::Delivery> PictureMailbox::take()
{
    QMutexLocker locker(&lock_);
    return std::exchange(waiting_, std::nullopt);
}

quint64 PictureMailbox::dropped() const
{
    QMutexLocker locker(&lock_);
    return dropped_;
}

} // namespace ryn
