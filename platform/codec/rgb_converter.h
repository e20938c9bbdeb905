#pragma once

#include "platform/codec/decoded_picture.h"

#include <QSize>

struct SwsContext;

namespace ryn {

// Converts decoded pictures to 32-bit RGB with libswscale, with the stream's own range and matrix:
// each pixel is the 32-bit value 0xffRRGGBB in native byte order (QImage's RGB32). Keeps its
// context while the picture's size and colour stay. Used from one thread at a time.
class RgbConverter {
public:
    RgbConverter() = default;
    ~RgbConverter();

    RgbConverter(const RgbConverter&) = delete;
    RgbConverter& operator=(const RgbConverter&) = delete;

    // Writes the picture's width x height pixels into rows `stride` bytes apart; false for an empty
    // picture or one libswscale cannot convert.
    bool convert(const DecodedPicture& picture, quint8* target, int stride);

private:
    bool prepare(const DecodedPicture& picture);

    SwsContext* context_ = nullptr;
    QSize size_;
    bool fullRange_ = false;
    int matrix_ = 0;
};

} // namespace ryn
