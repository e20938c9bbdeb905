#include "host/capture/sample_builder.h"

#include "platform/codec/nv12_converter.h"

#include <cmath>

namespace ryn {

namespace {

// A changed area of the source, as it lands in the scaled picture: widened to whole pixels, and by
// `reach` more on every side.
QRect scaled(const QRect& rect, QSize from, QSize to, int reach)
{
    const double sx = double(to.width()) / from.width();
    const double sy = double(to.height()) / from.height();
    const int left = int(std::floor(rect.left() * sx)) - reach;
    const int top = int(std::floor(rect.top() * sy)) - reach;
    const int right = int(std::ceil((rect.left() + rect.width()) * sx)) + reach;
    const int bottom = int(std::ceil((rect.top() + rect.height()) * sy)) + reach;
    return QRect(left, top, right - left, bottom - top).intersected(QRect(QPoint(0, 0), to));
}

// The area of the output picture whose samples a changed area of the source reaches: the chroma
// filter's rows and whole chroma samples at the source's size; scaled, what the scaler's filters
// reach beyond the area it lands on.
QRect changedSamples(const QRect& rect, QSize from, QSize to)
{
    return from == to ? Nv12Converter::affectedArea(rect, to) : scaled(rect, from, to, PictureScaler::filterReach);
}

} // namespace

std::optional<ScreenSample> SampleBuilder::build(const XScreenGrabber::Grab& grab, QSize output, qint64 pts)
{
    if (!hasPixels(grab))
        return std::nullopt;
    begin(grab, output);
    return end(grab, output, pts);
}

SampleBuilder::Captured SampleBuilder::capture(XScreenGrabber& grabber, bool drawPointer, QSize output, qint64 pts,
                                               bool evenUnchanged)
{
    Captured captured;
    captured.grab = grabber.grab(drawPointer, [&](const XScreenGrabber::Grab& soFar, int bottom) {
        if (!pending_)
            begin(soFar, output);
        scaler_.rowsReady(bottom);
    });
    const bool wanted = captured.grab.outcome == XScreenGrabber::Outcome::picture
        || (evenUnchanged && captured.grab.outcome == XScreenGrabber::Outcome::unchanged);
    if (!pending_ && wanted)
        begin(captured.grab, output);
    // A grab that failed half way still has its conversion under way, which must end first.
    if (pending_)
        captured.sample = end(captured.grab, output, pts);
    return captured;
}

bool SampleBuilder::hasPixels(const XScreenGrabber::Grab& grab)
{
    return grab.outcome == XScreenGrabber::Outcome::picture || grab.outcome == XScreenGrabber::Outcome::unchanged;
}

void SampleBuilder::begin(const XScreenGrabber::Grab& grab, QSize output)
{
    history_.push_back({++generation_, grab.changed});
    if (history_.size() > historyLimit)
        history_.pop_front();
    PicturePool::Writable fresh = pool_.take(output);
    const auto missing = changedSince(*fresh.generation, grab.size);
    // Until the conversion succeeds the picture holds nothing known.
    *fresh.generation = 0;
    scaler_.start({grab.pixels, grab.stride, grab.size},
                  {fresh.luma, fresh.picture.lumaStride, fresh.chroma, fresh.picture.chromaStride, output}, missing);
    pending_ = fresh;
}

std::optional<ScreenSample> SampleBuilder::end(const XScreenGrabber::Grab& grab, QSize output, qint64 pts)
{
    const PicturePool::Writable fresh = *std::exchange(pending_, std::nullopt);
    if (!scaler_.finish() || !hasPixels(grab))
        return std::nullopt;
    *fresh.generation = generation_;

    QList<QRect> changed;
    QList<QRect> samples;
    for (const QRect& rect : grab.changed) {
        changed.append(scaled(rect, grab.size, output, 0));
        samples.append(changedSamples(rect, grab.size, output));
    }
    ScreenSample sample;
    sample.picture = fresh.picture;
    sample.picture.pts = pts;
    sample.writableChroma = fresh.chroma;
    sample.generation = fresh.generation;
    sample.info = FrameInfo{0, changed};
    sample.changedSamples = samples;
    return sample;
}

std::optional<QList<QRect>> SampleBuilder::changedSince(quint64 held, QSize size) const
{
    if (held < validFrom_ || held + history_.size() < generation_)
        return std::nullopt;
    QList<QRect> missing;
    qint64 area = 0;
    for (const Change& change : history_) {
        if (change.generation <= held)
            continue;
        for (const QRect& rect : change.areas)
            area += qint64(rect.width()) * rect.height();
        missing.append(change.areas);
    }
    // Converting one area twice costs twice: past half the picture, once all over is cheaper.
    if (area * 2 > qint64(size.width()) * size.height())
        return std::nullopt;
    return missing;
}

} // namespace ryn
