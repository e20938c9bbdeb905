#include "platform/codec/picture_scaler.h"

#include "platform/codec/nv12_converter.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace ryn {

namespace {

static_assert(PictureColour::fullRange && PictureColour::matrix == 1,
              "the conversion below writes full-range BT.709 samples");

// Rows converted by one thread at a time: few enough that the threads start soon after the rows
// come in and end together, enough that handing them over costs little.
constexpr int rowsPerBand = 64;
// Less work than this is done by the caller alone: waking a thread would cost more than it saves.
constexpr qint64 pixelsPerThread = 1 << 17;

bool convertible(const ScreenPixels& source, const NV12Planes& target)
{
    return !source.size.isEmpty() && !target.size.isEmpty() && target.size.width() % 2 == 0
        && target.size.height() % 2 == 0 && source.data && target.luma && target.chroma;
}

// libswscale with threads of its own, which only its frame interface uses.
SwsContext* openContext(QSize source, QSize target, int threads)
{
    SwsContext* context = sws_alloc_context();
    if (!context)
        return nullptr;
    const std::pair<const char*, int64_t> options[] = {
        {"srcw", source.width()},          {"srch", source.height()},         {"src_format", AV_PIX_FMT_BGR0},
        {"dstw", target.width()},          {"dsth", target.height()},         {"dst_format", AV_PIX_FMT_NV12},
        {"sws_flags", SWS_BILINEAR},       {"threads", threads},
    };
    for (const auto& [name, value] : options)
        av_opt_set_int(context, name, value, 0);
    if (sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // RGB sources have no range of their own; the target is full range with BT.709 weights.
    sws_setColorspaceDetails(context, bt709, 1, bt709, 1, 0, 1 << 16, 1 << 16);
    return context;
}

// A plane of ours as libswscale's frame interface takes it: by a reference it cannot free, or it would
// copy a source and allocate a target of its own.
AVBufferRef* borrowed(const quint8* data, qsizetype bytes)
{
    return av_buffer_create(const_cast<quint8*>(data), size_t(bytes), [](void*, uint8_t*) {}, nullptr, 0);
}

} // namespace

PictureScaler::PictureScaler() : threads_(std::clamp(QThread::idealThreadCount(), 1, maxThreads))
{
    workers_.setMaxThreadCount(threads_ - 1);
}

PictureScaler::~PictureScaler()
{
    finish();
    workers_.waitForDone();
    sws_freeContext(context_);
}

bool PictureScaler::convert(const ScreenPixels& source, const NV12Planes& target)
{
    start(source, target, std::nullopt);
    return finish();
}

bool PictureScaler::convertChanged(const ScreenPixels& source, const NV12Planes& target, const QList<QRect>& changed)
{
    start(source, target, changed);
    return finish();
}

void PictureScaler::start(const ScreenPixels& source, const NV12Planes& target,
                          const std::optional<QList<QRect>>& changed)
{
    finish();
    current_ = Conversion{source, target, changed.value_or(QList<QRect>{QRect(QPoint(0, 0), source.size)})};
    if (!convertible(source, target) || source.size != target.size)
        return;
    std::vector<BandQueue::Band> bands = bandsOf(current_->changed, target.size);
    qint64 pixels = 0;
    for (const BandQueue::Band& band : bands)
        pixels += qint64(band.area.width()) * band.area.height();
    // The threads wait for their rows; the caller joins them in finish.
    const int helpers = int(std::clamp<qint64>(pixels / pixelsPerThread - 1, 0, threads_ - 1));
    bands_.reset(std::move(bands), helpers + 1);
    for (int i = 0; i < helpers; ++i)
        workers_.start([this] { bands_.work([this](QRect area) { convertBand(area); }); });
}

void PictureScaler::rowsReady(int bottom)
{
    if (current_ && current_->source.size == current_->target.size)
        bands_.rowsReady(bottom);
}

bool PictureScaler::finish()
{
    if (!current_)
        return false;
    const Conversion& c = *current_;
    bool done = convertible(c.source, c.target);
    if (done && c.source.size != c.target.size) {
        done = c.changed.isEmpty() || scale(c.source, c.target, c.changed);
    } else if (done) {
        bands_.rowsReady(std::numeric_limits<int>::max());
        bands_.work([this](QRect area) { convertBand(area); });
        bands_.waitUntilDone();
    }
    current_.reset();
    return done;
}

void PictureScaler::convertBand(QRect area) const
{
    Nv12Converter::convert(current_->source, current_->target, area);
}

std::vector<BandQueue::Band> PictureScaler::bandsOf(const QList<QRect>& changed, QSize size)
{
    QList<QRect> areas;
    for (const QRect& rect : changed)
        areas.append(Nv12Converter::affectedArea(rect, size));
    std::vector<BandQueue::Band> bands;
    // Areas that share rows are joined, so that no two threads write one sample.
    for (const QRect& area : RowSpan::joinedAreas(areas)) {
        const int bottom = area.top() + area.height();
        for (int top = area.top(); top < bottom; top += rowsPerBand) {
            const int end = std::min(top + rowsPerBand, bottom);
            // Chroma reads a row below the band's last.
            bands.push_back({QRect(area.left(), top, area.width(), end - top), std::min(end + 1, size.height())});
        }
    }
    return bands;
}

QList<RowSpan> PictureScaler::scaledRows(const QList<QRect>& changed, QSize source, QSize target,
                                                        int alignment)
{
    const double ratio = double(source.height()) / target.height();
    const auto alignDown = [&](int row) { return row / alignment * alignment; };
    QList<RowSpan> spans;
    for (const QRect& rect : changed) {
        const int top = int(std::floor(rect.top() / ratio)) - filterReach;
        const int bottom = int(std::ceil((rect.top() + rect.height()) / ratio)) + filterReach;
        spans.append({alignDown(std::max(top, 0)),
                      std::min(alignDown(bottom + alignment - 1), target.height())});
    }
    return RowSpan::merged(spans);
}

bool PictureScaler::scale(const ScreenPixels& source, const NV12Planes& target, const QList<QRect>& changed)
{
    // Not sws_getCachedContext: it takes the 32-bit format for a changed one (it keeps BGR0 as BGRA)
    // and would build a new context, without our colour details, on every other call.
    const bool padded = target.lumaStride % rowAlignment == 0 && target.chromaStride % rowAlignment == 0;
    const int threads = padded ? threads_ : 1;
    if (!context_ || source.size != sourceSize_ || target.size != targetSize_ || threads != contextThreads_) {
        sws_freeContext(context_);
        context_ = openContext(source.size, target.size, threads);
        sourceSize_ = source.size;
        targetSize_ = target.size;
        contextThreads_ = threads;
        if (!context_)
            return false;
    }
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    bool done = false;
    if (in && out) {
        in->buf[0] = borrowed(source.data, qsizetype(source.stride) * source.size.height());
        out->buf[0] = borrowed(target.luma, qsizetype(target.lumaStride) * target.size.height());
        out->buf[1] = borrowed(target.chroma, qsizetype(target.chromaStride) * target.size.height() / 2);
        in->format = AV_PIX_FMT_BGR0;
        in->width = source.size.width();
        in->height = source.size.height();
        in->data[0] = const_cast<quint8*>(source.data);
        in->linesize[0] = source.stride;
        out->format = AV_PIX_FMT_NV12;
        out->width = target.size.width();
        out->height = target.size.height();
        out->data[0] = target.luma;
        out->linesize[0] = target.lumaStride;
        out->data[1] = target.chroma;
        out->linesize[1] = target.chromaStride;
        // The whole source is there at once; of the target, only the rows the changes reach.
        done = in->buf[0] && out->buf[0] && out->buf[1] && sws_frame_start(context_, out, in) >= 0;
        if (done) {
            done = sws_send_slice(context_, 0, unsigned(source.size.height())) >= 0;
            const auto rows = padded ? scaledRows(changed, source.size, target.size,
                                                  int(std::max(sws_receive_slice_alignment(context_), 1u)))
                                     : QList<RowSpan>{{0, target.size.height()}};
            for (const RowSpan& span : rows)
                done = done && sws_receive_slice(context_, unsigned(span.top), unsigned(span.bottom - span.top)) >= 0;
            sws_frame_end(context_);
        }
    }
    av_frame_free(&in);
    av_frame_free(&out);
    return done;
}

} // namespace ryn
