#pragma once

#include <QtGlobal>

namespace ryn {

// The row functions of the NV12 conversion, in full-range BT.709 (PictureColour). Every set gives
// exactly the same samples; the vector ones only give them faster.
struct Nv12Rows {
    // The luma of `count` pixels.
    void (*luma)(const quint32* in, quint8* out, int count);
    // One row of chroma samples (Cb and Cr, interleaved) from the four pixel rows around it,
    // weighted 1 3 3 1; each sample takes a pair of pixels across.
    void (*chroma)(const quint32* r0, const quint32* r1, const quint32* r2, const quint32* r3, quint8* out,
                   int pairs);

    // Plain C++, for any processor.
    static const Nv12Rows& portable();
    // With AVX2 vectors; null where the processor has no AVX2.
    static const Nv12Rows* avx2();
    // The fastest set this processor runs.
    static const Nv12Rows& fastest();
};

} // namespace ryn
