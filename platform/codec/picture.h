#pragma once

#include <QtGlobal>

#include <memory>

namespace ryn {

// The four-character code of a pixel format or a codec, first character in the high byte.
constexpr quint32 fourCC(const char (&code)[5])
{
    return quint32(quint8(code[0])) << 24 | quint32(quint8(code[1])) << 16 | quint32(quint8(code[2])) << 8
        | quint32(quint8(code[3]));
}

struct PixelFormat {
    // Bi-planar 4:2:0, 8 bits, full range: a luma plane, then one plane of interleaved Cb Cr samples.
    static constexpr quint32 nv12FullRange = fourCC("420f");
};

// How the samples of every picture relate to RGB. Producers convert with exactly this and the
// compressor declares it in the stream's VUI, so that a decoder elsewhere converts back the same
// way. Codes are those of H.273 (BT.709 primaries and matrix, the sRGB transfer of a screen).
struct PictureColour {
    static constexpr bool fullRange = true;
    static constexpr int primaries = 1;
    static constexpr int transfer = 13;
    static constexpr int matrix = 1;
};

// One picture handed to the compressor. The planes are referenced, never copied: `storage` keeps
// them alive until the compressor has read them.
struct Picture {
    quint32 pixelFormat = PixelFormat::nv12FullRange;
    int width = 0;
    int height = 0;
    const quint8* luma = nullptr;
    int lumaStride = 0;
    const quint8* chroma = nullptr;
    int chromaStride = 0;
    // Presentation time in microseconds.
    qint64 pts = 0;
    std::shared_ptr<const void> storage;
};

} // namespace ryn
