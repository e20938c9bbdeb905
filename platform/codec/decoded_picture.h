#pragma once

#include <QtGlobal>

#include <memory>

namespace ryn {

// One picture out of a decoder: planar 4:2:0 at 8 bits, planes by pointer into the decoder's
// buffer, which `storage` keeps alive for as long as any copy of the picture exists.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    const quint8* luma = nullptr;
    int lumaStride = 0;
    const quint8* cb = nullptr;
    int cbStride = 0;
    const quint8* cr = nullptr;
    int crStride = 0;
    // What the stream says of its colour: full or video range, and the H.273 matrix code.
    bool fullRange = false;
    int matrix = 0;
    bool keyFrame = false;
    // The decoder concealed missing or damaged parts.
    bool corrupt = false;
    // When the source captured the picture (seconds, its clock), where the one that decoded it
    // knows; 0 otherwise.
    double capturedAt = 0;
    std::shared_ptr<const void> storage;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    quint8 lumaAt(int x, int y) const { return luma[qsizetype(y) * lumaStride + x]; }
    quint8 cbAt(int x, int y) const { return cb[qsizetype(y) * cbStride + x]; }
    quint8 crAt(int x, int y) const { return cr[qsizetype(y) * crStride + x]; }

    // The H.273 matrix to convert the samples with: the stream's own, or where it leaves the matrix
    // unspecified, BT.709 above standard definition and BT.601 up to it, as players guess.
    int effectiveMatrix() const
    {
        constexpr int bt709 = 1;
        constexpr int bt601 = 6;
        constexpr int bt2020 = 9;
        constexpr int bt2020Constant = 10;
        constexpr int bt470bg = 5;
        if (matrix == bt709 || matrix == bt601 || matrix == bt470bg || matrix == bt2020 || matrix == bt2020Constant)
            return matrix;
        return height > 576 ? bt709 : bt601;
    }
};

} // namespace ryn
