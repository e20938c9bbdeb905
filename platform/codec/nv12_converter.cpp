#include "platform/codec/nv12_converter.h"

#include <algorithm>

namespace ryn {

namespace {

static_assert(PictureColour::fullRange && PictureColour::matrix == 1,
              "the weights below are those of full-range BT.709");

// BT.709 weights in 16-bit fixed point, each row summing to 65536 (luma) or 0 (chroma).
constexpr int yR = 13933;
constexpr int yG = 46871;
constexpr int yB = 4732;
constexpr int cbR = -7509;
constexpr int cbG = -25259;
constexpr int cbB = 32768;
constexpr int crR = 32768;
constexpr int crG = -29763;
constexpr int crB = -3005;

inline int blueOf(quint32 pixel) { return int(pixel & 0xff); }
inline int greenOf(quint32 pixel) { return int(pixel >> 8 & 0xff); }
inline int redOf(quint32 pixel) { return int(pixel >> 16 & 0xff); }

const quint32* pixelRow(const ScreenPixels& source, int y)
{
    return reinterpret_cast<const quint32*>(source.data + qsizetype(y) * source.stride);
}

// Built for AVX2 as well, chosen at load time where the processor has it.
__attribute__((target_clones("avx2", "default"))) void convertLumaRow(const quint32* __restrict in, quint8* __restrict out, int count)
{
    for (int x = 0; x < count; ++x) {
        const quint32 p = in[x];
        out[x] = quint8((yR * redOf(p) + yG * greenOf(p) + yB * blueOf(p) + 32768) >> 16);
    }
}

// One row of chroma samples from the four rows around it, weighted 1 3 3 1; each sample takes a
// pair of pixels across. The sums carry a weight of 16, so the result is shifted by 16 + 4.
__attribute__((target_clones("avx2", "default"))) void convertChromaRow(const quint32* __restrict r0, const quint32* __restrict r1, const quint32* __restrict r2,
                      const quint32* __restrict r3, quint8* __restrict out, int pairs)
{
    constexpr int shift = 20;
    constexpr int bias = (128 << shift) + (1 << (shift - 1));
    for (int i = 0; i < pairs; ++i) {
        const int a = 2 * i;
        const int b = a + 1;
        const int red = redOf(r0[a]) + redOf(r0[b]) + 3 * (redOf(r1[a]) + redOf(r1[b]) + redOf(r2[a]) + redOf(r2[b]))
            + redOf(r3[a]) + redOf(r3[b]);
        const int green = greenOf(r0[a]) + greenOf(r0[b])
            + 3 * (greenOf(r1[a]) + greenOf(r1[b]) + greenOf(r2[a]) + greenOf(r2[b])) + greenOf(r3[a])
            + greenOf(r3[b]);
        const int blue = blueOf(r0[a]) + blueOf(r0[b])
            + 3 * (blueOf(r1[a]) + blueOf(r1[b]) + blueOf(r2[a]) + blueOf(r2[b])) + blueOf(r3[a]) + blueOf(r3[b]);
        out[a] = quint8(std::clamp((cbR * red + cbG * green + cbB * blue + bias) >> shift, 0, 255));
        out[b] = quint8(std::clamp((crR * red + crG * green + crB * blue + bias) >> shift, 0, 255));
    }
}

} // namespace

QRect Nv12Converter::affectedArea(QRect changed, QSize size)
{
    const QRect inside = changed.intersected(QRect(QPoint(0, 0), size));
    if (inside.isEmpty())
        return {};
    // Chroma row k reads rows 2k-1 to 2k+2: a change of rows [top, bottom) reaches the chroma rows
    // from (top-1)/2 to bottom/2, rounded down.
    const int top = std::max(0, (inside.top() - 1) >> 1) * 2;
    const int bottom = std::min(size.height(), ((inside.top() + inside.height()) >> 1) * 2 + 2);
    const int left = inside.left() & ~1;
    const int right = std::min(size.width(), (inside.left() + inside.width() + 1) & ~1);
    return QRect(left, top, right - left, bottom - top);
}

void Nv12Converter::convert(const ScreenPixels& source, const NV12Planes& target, QRect area)
{
    const int left = area.left();
    const int width = area.width();
    const int lastRow = source.size.height() - 1;
    const auto row = [&](int y) { return pixelRow(source, std::clamp(y, 0, lastRow)) + left; };
    // Row by row, so that the rows a chroma row reads are still in the cache from its luma rows.
    for (int k = area.top() / 2; k < (area.top() + area.height()) / 2; ++k) {
        for (const int y : {2 * k, 2 * k + 1})
            convertLumaRow(row(y), target.luma + qsizetype(y) * target.lumaStride + left, width);
        convertChromaRow(row(2 * k - 1), row(2 * k), row(2 * k + 1), row(2 * k + 2),
                         target.chroma + qsizetype(k) * target.chromaStride + left, width / 2);
    }
}

} // namespace ryn
