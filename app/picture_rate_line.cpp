/*
 * Turns each second's decoded-picture count into an occasional figure to write, keeping counts of
 * busy and still seconds in a row, whether any picture came yet and whether a motion is under way;
 * second must be called once a second, and restart resets every field.
 */
#include "app/picture_rate_line.h"

#include <algorithm>
#include <cstdlib>

namespace ryn {

namespace {

bool markedlyFrom(int pictures, int written)
{
    // For example 30 against 20 differs by 10, and 40 reaches 30, so it counts; 30 against 28
    // differs by 2, but 8 is under 30.
    const int difference = std::abs(pictures - written);
    return difference >= 2 && 4 * difference >= std::max(pictures, written);
}

} // namespace

std::optional<int> PictureRateLine::second(int pictures)
{
    busySeconds_ = pictures > 0 ? busySeconds_ + 1 : 0;
    stillSeconds_ = pictures > 0 ? 0 : stillSeconds_ + 1;
    if (pictures > 0 && !pictured_) {
        pictured_ = true;
        moving_ = true;
        return write(pictures);
    }
    if (!moving_ && busySeconds_ >= 3) {
        moving_ = true;
        return write(pictures);
    }
    if (moving_ && pictures > 0 && markedlyFrom(pictures, written_.value_or(0)))
        return write(pictures);
    // An empty written_ also differs from 0, so two still seconds write 0 even before any figure.
    if (stillSeconds_ >= 2 && written_ != 0) {
        moving_ = false;
        return write(0);
    }
    return std::nullopt;
}

std::optional<int> PictureRateLine::write(int figure)
{
    written_ = figure;
    return figure;
}

void PictureRateLine::restart()
{
    *this = PictureRateLine();
}

} // namespace ryn
