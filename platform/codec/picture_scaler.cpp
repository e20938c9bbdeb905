#include "platform/codec/picture_scaler.h"

#include "platform/codec/nv12_converter.h"

#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace ryn {

namespace {

static_assert(PictureColour::fullRange && PictureColour::matrix == 1,
              "the conversion below writes full-range BT.709 samples");

// Fewer rows than this a thread are not worth handing over.
constexpr int rowsPerBand = 64;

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
    workers_.waitForDone();
    sws_freeContext(context_);
}

bool PictureScaler::convert(const ScreenPixels& source, const NV12Planes& target)
{
    return convertChanged(source, target, {QRect(QPoint(0, 0), source.size)});
}

bool PictureScaler::convertChanged(const ScreenPixels& source, const NV12Planes& target, const QList<QRect>& changed)
{
    if (!convertible(source, target))
        return false;
    if (changed.isEmpty())
        return true;
    if (source.size != target.size)
        return scale(source, target, changed);
    for (const QRect& rect : changed)
        inBands(Nv12Converter::affectedArea(rect, target.size),
                [&](QRect band) { Nv12Converter::convert(source, target, band); });
    return true;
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

void PictureScaler::inBands(QRect area, const std::function<void(QRect band)>& work)
{
    const int bands = std::min(threads_, area.height() / rowsPerBand);
    if (bands <= 1) {
        if (!area.isEmpty())
            work(area);
        return;
    }
    // Bands of whole chroma rows, so that no two threads write one sample.
    const int pairs = area.height() / 2;
    QSemaphore finished;
    for (int i = 1; i < bands; ++i) {
        const int top = area.top() + 2 * (pairs * i / bands);
        const int bottom = area.top() + 2 * (pairs * (i + 1) / bands);
        workers_.start([&work, &finished, band = QRect(area.left(), top, area.width(), bottom - top)] {
            work(band);
            finished.release();
        });
    }
    work(QRect(area.left(), area.top(), area.width(), 2 * (pairs / bands)));
    finished.acquire(bands - 1);
}

} // namespace ryn
