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
        return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }

private:
    double sum_ = 0;
    qint64 samples_ = 0;
};

void addLuma(SquaredError& error, const DecodedPicture& decoded, const Picture& source)
{
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            error.add(decoded.lumaAt(x, y), source.luma[qsizetype(y) * source.lumaStride + x]);
}

} // namespace

double psnr(const DecodedPicture& decoded, const Picture& source)
{
    if (decoded.width != source.width || decoded.height != source.height)
        return 0;
    SquaredError error;
    addLuma(error, decoded, source);
    for (int y = 0; y < source.height / 2; ++y)
        for (int x = 0; x < source.width / 2; ++x) {
            const quint8* pair = source.chroma + qsizetype(y) * source.chromaStride + 2 * x;
            error.add(decoded.cbAt(x, y), pair[0]);
            error.add(decoded.crAt(x, y), pair[1]);
        }
    return error.psnr();
}

double lumaPsnr(const DecodedPicture& decoded, const Picture& source)
{
    if (decoded.width != source.width || decoded.height != source.height)
        return 0;
    SquaredError error;
    addLuma(error, decoded, source);
    return error.psnr();
}

} // namespace ryn::testing
