#pragma once

namespace ryn {

// What a frame of one kind costs at each quantiser, in bits per unit of a measure of its picture:
// a line of the cost's logarithm against the quantiser, fitted to the recent frames. How fast the
// cost falls with the quantiser depends on the picture: a natural picture's halves every six steps,
// text's every ten to fourteen, and a scrolled page's, mostly motion and new lines, slower still.
// Until frames at different quantisers have told the slope, it is taken as text's. Each frame is
// remembered as long as its weight (a whole picture's is 1), so a few typed blocks do not outweigh
// a whole changed screen.
class SizeModel {
public:
    // `bitsPerUnit` at quantiser `constant` is the guess before any frame, which counts as `weight`
    // of a frame.
    SizeModel(int constant, double bitsPerUnit, double weight);

    double bitsPerUnit(int quantiser) const;
    void add(int quantiser, double bits, double units, double weight);

private:
    // Sums over the remembered frames, by weight: of the quantiser (from the constant one), of
    // the logarithm of bits per unit, and of their squares and product.
    double weight_ = 0;
    double q_ = 0;
    double qq_ = 0;
    double y_ = 0;
    double qy_ = 0;
    int constant_;
};

} // namespace ryn
