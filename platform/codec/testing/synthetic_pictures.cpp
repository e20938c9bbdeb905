#include "platform/codec/testing/synthetic_pictures.h"

#include <vector>

namespace ryn::testing {

namespace {

// A cheap deterministic hash: the same picture for the same index in every run.
quint8 grain(int x, int y, int index)
{
    quint32 h = quint32(x) * 73856093u ^ quint32(y) * 19349663u ^ quint32(index / 8) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return quint8(h >> 24);
}

} // namespace

Picture syntheticPicture(int width, int height, int index, int detail)
{
    auto storage = std::make_shared<std::vector<quint8>>(size_t(width) * size_t(height) * 3 / 2);
    quint8* luma = storage->data();
    quint8* chroma = luma + qsizetype(width) * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            luma[qsizetype(y) * width + x] =
                quint8((x + 2 * index) / 2 + y / 3 + grain(x + index, y, index) * detail / 255);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            quint8* pair = chroma + qsizetype(y) * width + 2 * x;
            pair[0] = quint8(96 + (x + index) % 64);
            pair[1] = quint8(160 - y % 64);
        }
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.luma = luma;
    picture.lumaStride = width;
    picture.chroma = chroma;
    picture.chromaStride = width;
    picture.storage = std::move(storage);
    return picture;
}

} // namespace ryn::testing
