/*
 * Computes PSNR of a decoded 4:2:0 picture against its NV12 source. Squared differences go into
 * one SquaredError: luma first, then the Cb and Cr of each interleaved chroma pair. The
 * whole-picture, area and luma-only variants share that accumulator and its 99 dB ceiling.
 */
#include "platform/codec/testing/psnr.h"

#include <cmath>

namespace ryn::testing {

namespace {

class SquaredError {
public:
    void add(int a, int b)
    {
        sum_ += double((a - b) * (a - b));
        ++samples_;
    }
    double psnr() const
    {
        const double mse = sum_ / double(samples_);
        // Identical planes give an mse of 0, where the log would be infinite, so a fixed 99 dB is
        // returned. An mse of 6.5 gives 10·log10(65025 / 6.5) ≈ 40 dB.
        return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }

private:
    double sum_ = 0;
    qint64 samples_ = 0;
};

void addLuma(SquaredError& error, const DecodedPicture& decoded, const Picture& source, QRect area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            error.add(decoded.lumaAt(x, y), source.luma[qsizetype(y) * source.lumaStride + x]);
}

void addChroma(SquaredError& error, const DecodedPicture& decoded, const Picture& source, QRect area)
{
    // QRect's bottom is inclusive, hence the +1 before halving. Area (4, 2, 8×6) has bottom 7 and
    // covers chroma rows 1..3 and pairs 2..5: exactly the chroma under its luma when every side is
    // even.
    for (int y = area.top() / 2; y < (area.bottom() + 1) / 2; ++y)
        for (int x = area.left() / 2; x < (area.right() + 1) / 2; ++x) {
            const quint8* pair = source.chroma + qsizetype(y) * source.chromaStride + 2 * x;
            error.add(decoded.cbAt(x, y), pair[0]);
            error.add(decoded.crAt(x, y), pair[1]);
        }
}

QRect whole(const Picture& source) { return QRect(0, 0, source.width, source.height); }

} // namespace

double psnr(const DecodedPicture& decoded, const Picture& source) { return psnrWithin(decoded, source, whole(source)); }

double psnrWithin(const DecodedPicture& decoded, const Picture& source, QRect area)
{
    // Mismatched sizes, or an area reaching outside the picture, give 0 instead of reading beyond
    // a plane.
    if (decoded.width != source.width || decoded.height != source.height || !whole(source).contains(area))
        return 0;
    SquaredError error;
    addLuma(error, decoded, source, area);
    addChroma(error, decoded, source, area);
    return error.psnr();
}

double lumaPsnr(const DecodedPicture& decoded, const Picture& source)
{
    if (decoded.width != source.width || decoded.height != source.height)
        return 0;
    SquaredError error;
    addLuma(error, decoded, source, whole(source));
    return error.psnr();
}

} // namespace ryn::testing
