#pragma once

#include "platform/codec/decoded_picture.h"

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace ryn::bench {

// A frame's number drawn as large blocks, white for a one and black for a zero, in the top left
// corner of the screen, in two rows: a white and a black block, then the number's bits; below them
// a black and a white block, then the same bits inverted. Blocks this large survive any
// compression a session uses, and the inverted row makes a stamp caught half drawn, or spoiled,
// read as nothing rather than as a wrong number.
class FrameStamp {
public:
    static constexpr int bits = 16;
    static constexpr int columns = 2 + bits;
    // In pixels of the screen the stamp is drawn on.
    static constexpr int blockSize = 32;
    static constexpr int margin = 16;

    // Where the stamp lies on the screen.
    static constexpr QRect area() { return QRect(margin, margin, columns * blockSize, 2 * blockSize); }
    // The blocks to paint white for `number`, relative to `area()`; the rest of it is black.
    static QList<QRect> whiteBlocks(quint16 number);
    // The number a picture of a screen of size `screen` shows, when it shows one whole; the
    // picture may be scaled.
    static std::optional<quint16> read(const DecodedPicture& picture, QSize screen);
};

} // namespace ryn::bench
