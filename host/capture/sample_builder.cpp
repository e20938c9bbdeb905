#include "host/capture/sample_builder.h"

#include <cmath>
#include <cstring>

namespace ryn {

namespace {

// A changed area of the source, as it lands in the scaled picture: widened to whole pixels.
QRect scaled(const QRect& rect, QSize from, QSize to)
{
    const double sx = double(to.width()) / from.width();
    const double sy = double(to.height()) / from.height();
    const int left = int(std::floor(rect.left() * sx));
    const int top = int(std::floor(rect.top() * sy));
    const int right = int(std::ceil((rect.left() + rect.width()) * sx));
    const int bottom = int(std::ceil((rect.top() + rect.height()) * sy));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

std::optional<ScreenSample> SampleBuilder::build(const XScreenGrabber::Grab& grab, QSize output, qint64 pts)
{
    if (grab.outcome != XScreenGrabber::Outcome::picture && grab.outcome != XScreenGrabber::Outcome::unchanged)
        return std::nullopt;
    const bool again = grab.outcome == XScreenGrabber::Outcome::unchanged && previous_
        && previous_->picture.width == output.width() && previous_->picture.height == output.height();
    PicturePool::Writable fresh = pool_.take(output);
    if (again) {
        std::memcpy(fresh.luma, previous_->luma, size_t(output.width()) * size_t(output.height()) * 3 / 2);
    } else if (!scaler_.convert({grab.pixels, grab.stride, grab.size},
                                {fresh.luma, output.width(), fresh.chroma, output.width(), output})) {
        return std::nullopt;
    }
    QList<QRect> changed;
    for (const QRect& rect : grab.changed)
        changed.append(scaled(rect, grab.size, output));
    ScreenSample sample;
    sample.picture = fresh.picture;
    sample.picture.pts = pts;
    sample.writableChroma = fresh.chroma;
    sample.info = FrameInfo{0, changed};
    previous_ = std::move(fresh);
    return sample;
}

} // namespace ryn
