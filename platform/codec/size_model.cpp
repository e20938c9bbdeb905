#include "platform/codec/size_model.h"

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

// The slope of log2 bits per step of quantiser before frames tell it (text halving every twelve
// steps), and how many frames' worth of spread in quantiser that guess stands for.
constexpr double guessedSlope = -1.0 / 12;
constexpr double guessedSlopeSpread = 20;
// x264's costs halve no faster than every four steps, and at least every thirty.
constexpr double steepest = -1.0 / 4;
constexpr double flattest = -1.0 / 30;

} // namespace

SizeModel::SizeModel(int constant, double bitsPerUnit, double weight) : constant_(constant)
{
    weight_ = weight;
    y_ = weight * std::log2(bitsPerUnit);
}

double SizeModel::bitsPerUnit(int quantiser) const
{
    const double meanQ = q_ / weight_;
    const double meanY = y_ / weight_;
    const double spread = qq_ - q_ * meanQ;
    const double together = qy_ - q_ * meanY;
    const double slope =
        std::clamp((together + guessedSlopeSpread * guessedSlope) / (spread + guessedSlopeSpread), steepest, flattest);
    return std::exp2(meanY + slope * (double(quantiser - constant_) - meanQ));
}

void SizeModel::add(int quantiser, double bits, double units, double weight)
{
    if (bits <= 0 || units <= 0 || weight <= 0)
        return;
    const double kept = std::exp(-weight);
    const double q = quantiser - constant_;
    const double y = std::log2(bits / units);
    weight_ = weight_ * kept + weight;
    q_ = q_ * kept + weight * q;
    qq_ = qq_ * kept + weight * q * q;
    y_ = y_ * kept + weight * y;
    qy_ = qy_ * kept + weight * q * y;
}

} // namespace ryn
