#include "platform/codec/quantiser_cap.h"

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

// The fill a frame is aimed to leave at most, below the top so that a frame bigger than expected
// still fits.
constexpr double aimedFill = 0.9;
// How many frames share the room left: a change that goes on keeps the quality its first frame had
// rather than spending the room at once. A key frame comes alone and may take all of it.
constexpr double spreadFrames = 8;
// How many blocks the estimate remembers, about a 1080p picture's: a whole changed screen
// replaces it, a typed character barely moves it.
constexpr double rememberedBlocks = 8160;
// What a unit of cost takes at the constant quantiser before a frame has told, and how much cost
// that first guess stands for.
constexpr double firstInterBits = 1;
constexpr double firstKeyBits = 1.5;
constexpr double firstCost = rememberedBlocks * 100;

} // namespace

void QuantiserCap::Estimate::add(double frameBits, double frameCost, int frameBlocks)
{
    const double kept = std::exp(-frameBlocks / rememberedBlocks);
    bits = bits * kept + frameBits;
    cost = cost * kept + frameCost;
}

QuantiserCap::QuantiserCap(Quantisers quantisers, EncoderRate rate, int framesPerSecond)
    : quantiser_(quantisers.constant)
    , coarsest_(quantisers.coarsest)
    , inter_{firstInterBits * firstCost, firstCost}
    , key_{firstKeyBits * firstCost, firstCost}
{
    setRate(rate, framesPerSecond);
}

void QuantiserCap::setRate(EncoderRate rate, int framesPerSecond)
{
    bufferBits_ = rate.bufferKbits * 1000.0;
    drainPerFrame_ = rate.maxKbps * 1000.0 / std::max(framesPerSecond, 1);
    fill_ = std::min(fill_, bufferBits_);
}

double QuantiserCap::bitsAt(double constantBits, int quantiser) const
{
    return constantBits * std::exp2(double(quantiser_ - quantiser) / 6);
}

std::optional<int> QuantiserCap::quantiserFor(double cost, int blocks, bool keyFrame)
{
    fill_ = std::max(0.0, fill_ - drainPerFrame_);
    if (!keyFrame && blocks > 0 && fill_ > aimedFill * bufferBits_)
        return std::nullopt;
    blocks_ = blocks;
    cost_ = cost;
    keyFrame_ = keyFrame;
    // A picture that changed nothing goes at the coarsest quantiser, at which x264 skips every
    // block: at a finer one than its reference was made at, it would refine the whole picture,
    // which no estimate foresees (a still page after a key frame made coarse: 608 kB at 1 Mbit/s).
    if (!keyFrame && blocks <= 0)
        return chosen_ = coarsest_;
    const double expected = bitsAt((keyFrame ? key_ : inter_).perCost() * cost, quantiser_);
    const double room = std::max(aimedFill * bufferBits_ - fill_, 0.0);
    const double budget = drainPerFrame_ + (keyFrame ? room : room / spreadFrames);
    chosen_ = quantiser_;
    if (expected > budget)
        chosen_ = std::min(coarsest_, quantiser_ + int(std::ceil(6 * std::log2(expected / budget))));
    return chosen_;
}

void QuantiserCap::spent(qint64 bytes)
{
    const double bits = double(bytes) * 8;
    fill_ += bits;
    if (blocks_ <= 0)
        return;
    (keyFrame_ ? key_ : inter_).add(bits / std::exp2(double(quantiser_ - chosen_) / 6), cost_, blocks_);
    // Until a predicted frame has told, one is expected to cost what the key frame did: a guess
    // far too low would let the first one overflow the buffer.
    if (keyFrame_ && !interTold_)
        inter_ = key_;
    interTold_ = interTold_ || !keyFrame_;
}

} // namespace ryn
