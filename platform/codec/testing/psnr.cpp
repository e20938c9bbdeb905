#include "platform/codec/testing/psnr.h"

#include <cmath>

namespace ryn::testing {

double psnr(const DecodedPicture& decoded, const Picture& source)
{
    if (decoded.width != source.width || decoded.height != source.height)
        return 0;
    double squares = 0;
    qint64 samples = 0;
    auto add = [&](int a, int b) {
        squares += double((a - b) * (a - b));
        ++samples;
    };
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            add(decoded.lumaAt(x, y), source.luma[qsizetype(y) * source.lumaStride + x]);
    for (int y = 0; y < source.height / 2; ++y)
        for (int x = 0; x < source.width / 2; ++x) {
            const quint8* pair = source.chroma + qsizetype(y) * source.chromaStride + 2 * x;
            add(decoded.cbAt(x, y), pair[0]);
            add(decoded.crAt(x, y), pair[1]);
        }
    const double mse = squares / double(samples);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace ryn::testing
