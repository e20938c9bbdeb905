/*
 * Merges each delivered picture's changed areas into the running difference; a picture whose
 * changes are unknown makes the whole difference unknown.
 */
#include "host/capture/picture_changes.h"

#include <utility>

namespace ryn {

void PictureChanges::add(const std::optional<QList<QRect>>& areas)
{
    if (!areas) {
        forget();
        return;
    }
    if (!gathered_)
        return;
    gathered_->append(*areas);
    // Past maxAreas, for example 257 areas, the list collapses to the single rectangle bounding
    // them all.
    if (gathered_->size() > maxAreas) {
        QRect around;
        for (const QRect& rect : std::as_const(*gathered_))
            around = around.united(rect);
        gathered_ = QList<QRect>{around};
    }
}

} // namespace ryn
