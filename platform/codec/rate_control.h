#pragma once

#include "platform/codec/macroblock_map.h"
#include "platform/codec/size_model.h"
#include "platform/codec/video_encoder.h"

#include <QMutex>
#include <QtGlobal>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace ryn {

// What the frames of a screen have cost, as a rate control has learnt it.
struct FrameCosts {
    SizeModel inter;
    SizeModel key;
    // What refinements cost against what the key frames say they should.
    double refinementShare = 1;
    // BlockCost per block of the newest key frame: the picture's detail.
    double keyCostPerBlock = 0;
    // A predicted frame has told its cost since the first key frame.
    bool interTold = false;
    // The finest quantiser a key frame has been made at: what a key frame costs much finer than
    // that is known only from the slope, which coarse key frames tell badly (past 51, x264's
    // frames hardly shrink).
    std::optional<int> finestKey {};
};

// A frame made, by its time stamp (microseconds), and what it took.
struct SpentFrame {
    qint64 pts = 0;
    double bits = 0;
    bool keyFrame = false;
};
using SpentFrames = std::deque<SpentFrame>;

// Kept by a compressor's owner from session to session, so that a new session's first key frame (a
// new width, a new guest) is sized from what the screen's frames have cost rather than from a
// guess, and so that the frames of the second before, which the link carries alike from either
// session, still count against the rate. Any thread.
class FrameCostMemory {
public:
    SpentFrames recallSpending() const
    {
        QMutexLocker lock(&lock_);
        return spending_;
    }
    void keepSpending(const SpentFrames& frames)
    {
        QMutexLocker lock(&lock_);
        spending_ = frames;
    }
    std::optional<FrameCosts> recall() const
    {
        QMutexLocker lock(&lock_);
        return costs_;
    }
    void keep(const FrameCosts& costs)
    {
        QMutexLocker lock(&lock_);
        costs_ = costs;
    }

private:
    mutable QMutex lock_;
    std::optional<FrameCosts> costs_;
    SpentFrames spending_;
};

// Keeps an encoder run at a constant quantiser within the link's rate, as a rate control of its
// own would but without the encoder's look-ahead over every whole picture, which costs more than
// encoding a typed character does. Every picture is encoded: what moves keeps its frame rate and
// gives up quality instead, and the picture sharpens again once it is still.
//
// The rate (`EncoderRate`) is a decoder's buffer that the link drains at its rate as time passes;
// each frame fills it with its bits and gets the finest quantiser, from the constant one up, whose
// expected size fits the room the buffer has left. Besides, no second carries more than the link's
// rate: the buffer would let one second take the rate and nearly half a second more, which a link
// held at its limit keeps in a queue. Nor do the frames that change or refine the picture come to
// more than the frames' rate in a second, when the owner holds that below the link's (a still
// screen kept cheap); key frames, sized to the link, are not held to it, nor do they count against
// it, so that a typed character after one is not made coarse. A frame's size is expected from what recent frames of its kind cost per unit
// of BlockCost at their quantisers (SizeModel); key frames, which change every block from nothing,
// are expected apart.
//
// The quality each block was last made at is kept. A frame finer than the blocks it predicts from
// refines them: the encoder looks again at every block, changed or not, once the frame's quantiser
// is finer than the one before, and sends what the finer quality adds, about what a key frame at
// the finer quality costs beyond one at the coarser. So a frame is expected to cost its refinement
// as well, and the quantiser comes back down as fast as the rate lets those refinements go. A
// picture that changed nothing, offered while blocks are still coarse, is such a refinement alone
// (`sharpening`).
class RateControl {
public:
    struct Quantisers {
        int constant = 0;
        int coarsest = 0;
    };

    // Starts from what `memory` recalls, when it is given and holds anything, and keeps there what
    // it learns.
    RateControl(Quantisers quantisers, EncoderRate rate, int framesPerSecond,
                std::shared_ptr<FrameCostMemory> memory = nullptr);

    void setRate(EncoderRate rate, int framesPerSecond);

    // The quantiser for the frame of `pts` (microseconds) that changes the blocks `map` marks, at
    // an estimated `cost` (BlockCost). A key frame changes every block.
    int quantiserFor(qint64 pts, double cost, const MacroblockMap& map, bool keyFrame);
    // What the frame quantiserFor() was last asked for cost.
    void spent(qint64 bytes);

    // A key frame due by time at `pts` waits while, at the quality of the coarsest block shown,
    // it would not fit the buffer: the viewer holds a picture as good, and a coarser one would have
    // to be sharpened again. On a still screen at a lowered rate the key frame so waits until the
    // rate rises again.
    bool keyFrameWaits(qint64 pts) const;

    // Some of the picture is coarser than the constant quantiser: a picture that changed nothing,
    // offered this many seconds after the frame last spent, sharpens it. Nothing when it is sharp,
    // or when even a step sharper would not fit the buffer or its share of a second at the rate.
    std::optional<double> sharpening() const;

private:
    static constexpr int quantiserCount = 64;

    void drainUntil(qint64 pts);
    // What the frame last asked for tells of the costs.
    void learn(double bits);
    double room() const;
    // A key frame's budget with the buffer at `fill`, for the frame of `pts`.
    double keyFrameBudget(double fill, qint64 pts) const;
    // What the frame of `pts` may take for the second up to it to carry no more than the rates.
    double secondsRoom(qint64 pts, bool keyFrame) const;
    // Seconds from the frame spent last until the second up to then leaves room for `bits`.
    double untilSecondHolds(double bits) const;
    // What a key frame of the picture costs per block at that quantiser.
    double keyBitsPerBlock(int quantiser) const;
    // What refining every block coarser than `quantiser` to it is expected to cost.
    double refinementBits(int quantiser) const;
    // Notes which blocks the frame just made left at which quantiser.
    void record(const MacroblockMap& map, bool keyFrame, int quantiser);
    void resize(const MacroblockMap& map);
    // The quantiser of the coarsest block shown.
    int coarsestMade() const;

    const int quantiser_;
    const int coarsest_;
    double bufferBits_ = 0;
    // The link's rate, and the frames' within it.
    double linkBitsPerSecond_ = 0;
    double frameBitsPerSecond_ = 0;
    double frameSeconds_ = 0;
    // Bits in the buffer now, as of `drainedTo_` (microseconds).
    double fill_ = 0;
    std::optional<qint64> drainedTo_;
    FrameCosts costs_;
    const std::shared_ptr<FrameCostMemory> memory_;

    // The quantiser each block was last made at, and how many blocks stand at each.
    std::vector<quint8> blockQuantisers_;
    std::array<int, quantiserCount> atQuantiser_{};
    // The quantiser of the frame made last; the encoder skips blocks only at one no finer.
    int lastQuantiser_ = 0;

    // The frame last asked for.
    struct Asked {
        int blocks = 0;
        double cost = 0;
        double refinement = 0;
        int quantiser = 0;
        bool keyFrame = false;
        qint64 pts = 0;
    } asked_;

    // The frames spent within the last second, oldest first: no second carries more than the rates.
    static constexpr qint64 oneSecond = 1000000;
    SpentFrames lastSecond_;
};

} // namespace ryn
