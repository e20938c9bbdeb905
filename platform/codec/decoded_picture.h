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
    std::shared_ptr<const void> storage;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    quint8 lumaAt(int x, int y) const { return luma[qsizetype(y) * lumaStride + x]; }
    quint8 cbAt(int x, int y) const { return cb[qsizetype(y) * cbStride + x]; }
    quint8 crAt(int x, int y) const { return cr[qsizetype(y) * crStride + x]; }
};

} // namespace ryn
