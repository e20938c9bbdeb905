#include "platform/codec/nv12_rows.h"

#include "platform/codec/picture.h"

#include <immintrin.h>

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
static_assert(cbR + cbG + cbB == 0 && crR + crG + crB == 0);

// The chroma sums carry a weight of 16 (two pixels across, 1 3 3 1 down), so they are shifted by 16 + 4.
constexpr int chromaShift = 20;
constexpr int chromaBias = (128 << chromaShift) + (1 << (chromaShift - 1));

inline int blueOf(quint32 pixel) { return int(pixel & 0xff); }
inline int greenOf(quint32 pixel) { return int(pixel >> 8 & 0xff); }
inline int redOf(quint32 pixel) { return int(pixel >> 16 & 0xff); }

void lumaRow(const quint32* __restrict in, quint8* __restrict out, int count)
{
    for (int x = 0; x < count; ++x) {
        const quint32 p = in[x];
        out[x] = quint8((yR * redOf(p) + yG * greenOf(p) + yB * blueOf(p) + 32768) >> 16);
    }
}

void chromaRow(const quint32* __restrict r0, const quint32* __restrict r1, const quint32* __restrict r2,
               const quint32* __restrict r3, quint8* __restrict out, int pairs)
{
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
        out[a] = quint8(std::clamp((cbR * red + cbG * green + cbB * blue + chromaBias) >> chromaShift, 0, 255));
        out[b] = quint8(std::clamp((crR * red + crG * green + crB * blue + chromaBias) >> chromaShift, 0, 255));
    }
}

#define RYN_AVX2 __attribute__((target("avx2")))

RYN_AVX2 inline __m256i load(const quint32* in) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)); }

// Four vectors of eight 32-bit values each to 32 bytes in the same order, clamped to 0..255. The
// packs work within each 128-bit half; the permutation puts the halves' pieces back in order.
RYN_AVX2 inline __m256i packedBytes(__m256i a, __m256i b, __m256i c, __m256i d)
{
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The luma of eight pixels, as 32-bit values.
RYN_AVX2 inline __m256i lumaOf8(const quint32* in)
{
    const __m256i pixels = load(in);
    const __m256i blueRed = _mm256_and_si256(pixels, _mm256_set1_epi32(0x00ff00ff));
    const __m256i green = _mm256_and_si256(_mm256_srli_epi32(pixels, 8), _mm256_set1_epi32(0xff));
    // yG does not fit a signed 16-bit factor: G yG = G (yG - 32768) + (G << 15).
    const __m256i blueRedPart = _mm256_madd_epi16(blueRed, _mm256_set1_epi32(yB | yR << 16));
    const __m256i greenPart = _mm256_add_epi32(_mm256_madd_epi16(green, _mm256_set1_epi32(yG - 32768)),
                                               _mm256_slli_epi32(green, 15));
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(blueRedPart, greenPart), _mm256_set1_epi32(32768));
    return _mm256_srli_epi32(sum, 16);
}

RYN_AVX2 void lumaRowAvx2(const quint32* in, quint8* out, int count)
{
    int x = 0;
    for (; x + 32 <= count; x += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            packedBytes(lumaOf8(in + x), lumaOf8(in + x + 8), lumaOf8(in + x + 16), lumaOf8(in + x + 24)));
    lumaRow(in + x, out + x, count - x);
}

// Of eight pixels, each pair's channels summed across: 16-bit B, G, R and the unused byte, four pairs.
RYN_AVX2 inline __m256i pairSums(const quint32* in)
{
    const __m256i byChannel =
        _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(load(in), byChannel), _mm256_set1_epi8(1));
}

// The Cb and Cr of four pairs of pixels, as 32-bit values.
RYN_AVX2 inline __m256i chromaOf4Pairs(const quint32* r0, const quint32* r1, const quint32* r2, const quint32* r3)
{
    const __m256i middle = _mm256_add_epi16(pairSums(r1), pairSums(r2));
    const __m256i sums = _mm256_add_epi16(_mm256_add_epi16(pairSums(r0), pairSums(r3)),
                                          _mm256_add_epi16(middle, _mm256_add_epi16(middle, middle)));
    // The factor 32768 does not fit 16 bits, but each set of weights sums to 0, so it drops out:
    // Cb = cbR (R - B) + cbG (G - B) and Cr = crG (G - R) + crB (B - R).
    const __m256i minuends =
        _mm256_shuffle_epi8(sums, _mm256_setr_epi8(4, 5, 2, 3, 2, 3, 0, 1, 12, 13, 10, 11, 10, 11, 8, 9, 4, 5, 2, 3, 2,
                                                   3, 0, 1, 12, 13, 10, 11, 10, 11, 8, 9));
    const __m256i subtrahends =
        _mm256_shuffle_epi8(sums, _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4,
                                                   5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    const __m256i weights =
        _mm256_setr_epi16(cbR, cbG, crG, crB, cbR, cbG, crG, crB, cbR, cbG, crG, crB, cbR, cbG, crG, crB);
    const __m256i products = _mm256_madd_epi16(_mm256_sub_epi16(minuends, subtrahends), weights);
    return _mm256_srai_epi32(_mm256_add_epi32(products, _mm256_set1_epi32(chromaBias)), chromaShift);
}

RYN_AVX2 void chromaRowAvx2(const quint32* r0, const quint32* r1, const quint32* r2, const quint32* r3, quint8* out,
                            int pairs)
{
    int i = 0;
    for (; i + 16 <= pairs; i += 16) {
        const int x = 2 * i;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            packedBytes(chromaOf4Pairs(r0 + x, r1 + x, r2 + x, r3 + x),
                                        chromaOf4Pairs(r0 + x + 8, r1 + x + 8, r2 + x + 8, r3 + x + 8),
                                        chromaOf4Pairs(r0 + x + 16, r1 + x + 16, r2 + x + 16, r3 + x + 16),
                                        chromaOf4Pairs(r0 + x + 24, r1 + x + 24, r2 + x + 24, r3 + x + 24)));
    }
    chromaRow(r0 + 2 * i, r1 + 2 * i, r2 + 2 * i, r3 + 2 * i, out + 2 * i, pairs - i);
}

} // namespace

const Nv12Rows& Nv12Rows::portable()
{
    static const Nv12Rows rows{lumaRow, chromaRow};
    return rows;
}

const Nv12Rows* Nv12Rows::avx2()
{
    static const Nv12Rows rows{lumaRowAvx2, chromaRowAvx2};
    return __builtin_cpu_supports("avx2") ? &rows : nullptr;
}

const Nv12Rows& Nv12Rows::fastest()
{
    static const Nv12Rows& rows = avx2() ? *avx2() : portable();
    return rows;
}

} // namespace ryn
