#pragma once

#include "platform/codec/video_encoder.h"

#include <QtGlobal>

#include <optional>

namespace ryn {

// Keeps an encoder run at a constant quantiser within the link's rate cap, as a rate control of
// its own would but without the encoder's look-ahead over every whole picture, which costs more
// than encoding a typed character does. The cap is a decoder's buffer: each frame fills it with
// its bits and drains one frame's share of the rate, and each frame gets the finest quantiser,
// from the constant one up, whose expected size fits the room the buffer has left. A frame's size
// is expected from the bits recent frames spent on each block they changed, halving for every six
// steps of quantiser; key frames, which change every block from nothing, are expected apart.
class QuantiserCap {
public:
    struct Quantisers {
        int constant = 0;
        int coarsest = 0;
    };

    QuantiserCap(Quantisers quantisers, EncoderRate rate, int framesPerSecond);

    void setRate(EncoderRate rate, int framesPerSecond);

    // The quantiser for the next frame, which changes `blocks` of the picture's blocks at an
    // estimated `cost` (BlockCost). A key frame changes them all. Nothing when the frame must be
    // left out: the buffer is still past its aim after frames that even the coarsest quantiser
    // did not bring within the cap. Key frames are never left out, nor frames that change no block,
    // which go at the coarsest quantiser and cost a few bytes.
    std::optional<int> quantiserFor(double cost, int blocks, bool keyFrame);
    // What the frame quantiserFor() was last asked for cost.
    void spent(qint64 bytes);

private:
    struct Estimate {
        // Bits per unit of cost at the constant quantiser, over the recent frames: each frame
        // is remembered as long as its blocks, so a few typed blocks do not outweigh a whole
        // changed screen.
        double bits = 0;
        double cost = 0;

        double perCost() const { return bits / cost; }
        void add(double frameBits, double frameCost, int frameBlocks);
    };

    double bitsAt(double constantBits, int quantiser) const;

    const int quantiser_;
    const int coarsest_;
    double bufferBits_ = 0;
    double drainPerFrame_ = 0;
    // Bits in the buffer now.
    double fill_ = 0;
    Estimate inter_;
    Estimate key_;
    // The frame last asked for.
    int blocks_ = 0;
    double cost_ = 0;
    int chosen_ = 0;
    bool keyFrame_ = false;
    bool interTold_ = false;
};

} // namespace ryn
