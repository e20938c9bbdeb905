#include "platform/codec/rate_control.h"

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

// The fill a frame is aimed to leave at most, below the top so that a frame bigger than expected
// still fits; a key frame, whose size is known least, has a wider margin.
constexpr double aimedFill = 0.9;
constexpr double keyFrameFill = 0.75;
// How many frames share the room left: a change that goes on keeps the quality its first frame had
// rather than spending the room at once. A key frame, or a still picture's sharpening, comes alone
// and may take all of it. Past the aim, the frames of a change share what is over it the same way,
// each getting less than the link drains, down to this share of it.
constexpr double spreadFrames = 8;
constexpr double leastShareOfDrain = 0.1;
// What a frame that changes blocks, or refines them, is expected to cost may be a third of what it
// costs (a scrolled 720p page took 35 kbit at 43 and 412 kbit at 40, off a cliff where its text
// starts to be coded), so it is aimed at that share of the room the second up to it has left, and
// the second holds it still.
constexpr double secondsShare = 3;
// A still picture is sharpened while the buffer holds no more than this share of its aim, so that
// a change that comes meanwhile still finds room, and no sooner than this many frame intervals
// after the frame before: a picture that changes every frame sharpens with its changes, and a
// picture taken just for sharpening would come just before the next change and hold it back.
constexpr double sharpeningFill = 0.5;
constexpr double sharpeningFrames = 2;
// Nor sooner than this: at 60 frames a second two intervals fall between the steps of a page
// scrolled 20 times a second, and each picture taken there refined the whole page just before the
// next step made it anew, several times what the steps cost.
constexpr double leastSharpeningWait = 0.1;
// A frame refines the picture by at most this many steps of quantiser, and a key frame goes at most
// this much finer than any before it: what they cost is known only roughly, and a smaller step keeps
// a wrong guess small.
constexpr int refinementStep = 6;
// What a unit of BlockCost takes in a key frame at the constant quantiser before one has told (a
// page of text takes 1.4 to 2), for how much of a frame that guess counts, and the detail of a
// block of text in BlockCost's units.
constexpr double firstKeyBits = 2.5;
constexpr double firstKeyWeight = 0.1;
constexpr double firstCostPerBlock = 100;
// How much of a refinement that cost more than expected, or less, the next one is expected to
// take: a costly one is believed at once, a cheap one slowly, so that the next step errs toward the
// smaller.
constexpr double costlierRefinementWeight = 0.7;
constexpr double cheaperRefinementWeight = 0.1;
// Refinements have cost from a fifth to several times what the key frames say.
constexpr double leastRefinementShare = 0.2;
constexpr double mostRefinementShare = 5;

} // namespace

RateControl::RateControl(Quantisers quantisers, EncoderRate rate, int framesPerSecond,
                         std::shared_ptr<FrameCostMemory> memory)
    : quantiser_(quantisers.constant)
    , coarsest_(std::min(quantisers.coarsest, quantiserCount - 1))
    , costs_{SizeModel(quantisers.constant, firstKeyBits, firstKeyWeight),
             SizeModel(quantisers.constant, firstKeyBits, firstKeyWeight), 1, firstCostPerBlock, false}
    , memory_(std::move(memory))
    , lastQuantiser_(quantisers.constant)
{
    if (memory_) {
        costs_ = memory_->recall().value_or(costs_);
        lastSecond_ = memory_->recallSpending();
    }
    setRate(rate, framesPerSecond);
}

void RateControl::setRate(EncoderRate rate, int framesPerSecond)
{
    bufferBits_ = rate.bufferBits();
    linkBitsPerSecond_ = double(rate.linkBitsPerSecond);
    frameBitsPerSecond_ = double(std::min(rate.frameBitsPerSecond, rate.linkBitsPerSecond));
    frameSeconds_ = 1.0 / std::max(framesPerSecond, 1);
    fill_ = std::min(fill_, bufferBits_);
}

// The link drains the buffer as time passes, however far apart the pictures come. A picture whose
// time does not move past the one before is taken to come a frame later.
void RateControl::drainUntil(qint64 pts)
{
    double seconds = frameSeconds_;
    if (drainedTo_ && pts > *drainedTo_)
        seconds = double(pts - *drainedTo_) / 1e6;
    if (drainedTo_)
        fill_ = std::max(0.0, fill_ - seconds * linkBitsPerSecond_);
    drainedTo_ = std::max(pts, drainedTo_.value_or(pts));
}

// Negative once the buffer is past its aim.
double RateControl::room() const { return aimedFill * bufferBits_ - fill_; }

double RateControl::keyFrameBudget(double fill, qint64 pts) const
{
    return std::min(linkBitsPerSecond_ * frameSeconds_ + std::max(keyFrameFill * bufferBits_ - fill, 0.0),
                    secondsRoom(pts, true));
}

double RateControl::secondsRoom(qint64 pts, bool keyFrame) const
{
    double bits = 0;
    double predicted = 0;
    for (const SpentFrame& frame : lastSecond_)
        if (frame.pts > pts - oneSecond) {
            bits += frame.bits;
            predicted += frame.keyFrame ? 0 : frame.bits;
        }
    const double linkRoom = linkBitsPerSecond_ - bits;
    return std::max(keyFrame ? linkRoom : std::min(linkRoom, frameBitsPerSecond_ - predicted), 0.0);
}

double RateControl::keyBitsPerBlock(int quantiser) const
{
    return costs_.key.bitsPerUnit(quantiser) * costs_.keyCostPerBlock;
}

double RateControl::refinementBits(int quantiser) const
{
    const double made = keyBitsPerBlock(quantiser);
    double bits = 0;
    for (int coarser = quantiser + 1; coarser < quantiserCount; ++coarser)
        if (const int blocks = atQuantiser_[size_t(coarser)])
            bits += blocks * std::max(made - keyBitsPerBlock(coarser), 0.0);
    return costs_.refinementShare * bits;
}

int RateControl::coarsestMade() const
{
    int quantiser = quantiserCount - 1;
    while (quantiser > 0 && atQuantiser_[size_t(quantiser)] == 0)
        --quantiser;
    return quantiser;
}

void RateControl::resize(const MacroblockMap& map)
{
    const size_t blocks = map.changed.size();
    if (blockQuantisers_.size() == blocks)
        return;
    // Until the first key frame, nothing the viewer holds is sharp.
    blockQuantisers_.assign(blocks, quint8(coarsest_));
    atQuantiser_.fill(0);
    atQuantiser_[size_t(coarsest_)] = int(blocks);
}

int RateControl::quantiserFor(qint64 pts, double cost, const MacroblockMap& map, bool keyFrame)
{
    drainUntil(pts);
    resize(map);
    const int blocks = keyFrame ? int(map.changed.size()) : map.changedCount();
    const double drain = linkBitsPerSecond_ * frameSeconds_;
    const double bucket = blocks == 0 ? drain + std::max(room(), 0.0)
                                      : std::max(drain + room() / spreadFrames, drain * leastShareOfDrain);
    const double budget = keyFrame ? keyFrameBudget(fill_, pts) : std::min(bucket, secondsRoom(pts, false) / secondsShare);
    const int coarsestBlock = coarsestMade();
    // The blocks a frame changes are made anew at its quantiser, which their change pays for: only
    // the others are refined. A page scrolled all over refines nothing besides its change, and was
    // held coarse by the refinement of every block counted on top of it.
    const double unchanged = 1.0 - double(blocks) / double(std::max<size_t>(map.changed.size(), 1));
    const auto refining = [&](int quantiser) { return unchanged * refinementBits(quantiser); };
    const auto expected = [&](int quantiser) {
        if (keyFrame)
            return costs_.key.bitsPerUnit(quantiser) * cost;
        const double change = blocks > 0 ? costs_.inter.bitsPerUnit(quantiser) * cost : 0;
        return change + (quantiser < coarsestBlock ? refining(quantiser) : 0);
    };
    // A frame refines at most a step below the coarsest block, and a key frame goes at most a step
    // finer than the finest key frame made. A picture that changed nothing either
    // sharpens or goes where it refines nothing: the quantiser before when all is sharp, else the
    // coarsest (a finer one than its blocks were made at would have the encoder look at every block
    // again next frame, and refine them).
    const int finest = keyFrame ? costs_.finestKey.value_or(quantiser_) : coarsestBlock;
    int chosen = std::max(quantiser_, finest - refinementStep);
    const int last = blocks > 0 ? coarsest_ : coarsestBlock;
    while (chosen < last && expected(chosen) > budget)
        ++chosen;
    if (blocks == 0 && chosen >= coarsestBlock)
        chosen = coarsestBlock > quantiser_ ? coarsest_ : lastQuantiser_;
    const double refinement = !keyFrame && chosen < coarsestBlock ? refining(chosen) : 0;
    asked_ = {blocks, cost, refinement, chosen, keyFrame, pts};
    record(map, keyFrame, chosen);
    return chosen;
}

void RateControl::record(const MacroblockMap& map, bool keyFrame, int quantiser)
{
    const bool refines = !keyFrame && quantiser < lastQuantiser_;
    for (size_t block = 0; block < blockQuantisers_.size(); ++block) {
        quint8& made = blockQuantisers_[block];
        if (keyFrame || map.changed[block] || (refines && made > quantiser)) {
            --atQuantiser_[made];
            made = quint8(quantiser);
            ++atQuantiser_[made];
        }
    }
    lastQuantiser_ = quantiser;
}

void RateControl::spent(qint64 bytes)
{
    const double bits = double(bytes) * 8;
    fill_ += bits;
    while (!lastSecond_.empty() && lastSecond_.front().pts <= asked_.pts - oneSecond)
        lastSecond_.pop_front();
    lastSecond_.push_back({asked_.pts, bits, asked_.keyFrame});
    learn(bits);
    if (memory_) {
        memory_->keep(costs_);
        memory_->keepSpending(lastSecond_);
    }
}

void RateControl::learn(double bits)
{
    const Asked& frame = asked_;
    if (frame.keyFrame) {
        costs_.key.add(frame.quantiser, bits, frame.cost, 1);
        costs_.keyCostPerBlock = frame.cost / std::max(frame.blocks, 1);
        costs_.finestKey = std::min(frame.quantiser, costs_.finestKey.value_or(frame.quantiser));
        // Until a predicted frame has told, one is expected to cost what the key frame did: a
        // guess far too low would let the first one overflow the buffer.
        if (!costs_.interTold)
            costs_.inter = costs_.key;
        return;
    }
    const double share = double(frame.blocks) / double(std::max<size_t>(blockQuantisers_.size(), 1));
    if (frame.refinement <= 0) {
        if (frame.blocks > 0) {
            costs_.inter.add(frame.quantiser, bits, frame.cost, share);
            costs_.interTold = true;
        }
        return;
    }
    // Of a frame that also changes blocks, what the change is expected to cost is taken off; one
    // whose change was expected to cost more than its refinement tells too little of it.
    const double change = frame.blocks > 0 ? costs_.inter.bitsPerUnit(frame.quantiser) * frame.cost : 0;
    if (change > frame.refinement)
        return;
    const double told = std::clamp((bits - change) / frame.refinement * costs_.refinementShare, leastRefinementShare,
                                   mostRefinementShare);
    const double weight = told > costs_.refinementShare ? costlierRefinementWeight : cheaperRefinementWeight;
    costs_.refinementShare += weight * (told - costs_.refinementShare);
}

bool RateControl::keyFrameWaits(qint64 pts) const
{
    if (blockQuantisers_.empty())
        return false;
    const double elapsed = drainedTo_ && pts > *drainedTo_ ? double(pts - *drainedTo_) / 1e6 : 0;
    const double fill = std::max(0.0, fill_ - elapsed * linkBitsPerSecond_);
    return keyBitsPerBlock(coarsestMade()) * double(blockQuantisers_.size()) > keyFrameBudget(fill, pts);
}

// A sharpening goes once the buffer is down to its share of the aim.
std::optional<double> RateControl::sharpening() const
{
    const int coarsestBlock = coarsestMade();
    if (coarsestBlock <= quantiser_)
        return std::nullopt;
    const double level = sharpeningFill * aimedFill * bufferBits_;
    const double roomThen = aimedFill * bufferBits_ - std::min(fill_, level) + linkBitsPerSecond_ * frameSeconds_;
    const double refinement = refinementBits(coarsestBlock - 1);
    // Like a change, a sharpening is aimed at its share of the room the second has left.
    const double secondsNeed = secondsShare * refinement;
    if (refinement > roomThen || secondsNeed > frameBitsPerSecond_)
        return std::nullopt;
    const double drained = (fill_ - level) / std::max(linkBitsPerSecond_, 1.0);
    return std::max({sharpeningFrames * frameSeconds_, leastSharpeningWait, drained, untilSecondHolds(secondsNeed)});
}

// The frames of the second leave it one by one as they grow older than a second.
double RateControl::untilSecondHolds(double bits) const
{
    const qint64 now = drainedTo_.value_or(0);
    double held = 0;
    double predicted = 0;
    const auto take = [&](const SpentFrame& frame, double sign) {
        held += sign * frame.bits;
        predicted += frame.keyFrame ? 0 : sign * frame.bits;
    };
    const auto holds = [&] { return linkBitsPerSecond_ - held >= bits && frameBitsPerSecond_ - predicted >= bits; };
    for (const SpentFrame& frame : lastSecond_)
        if (frame.pts > now - oneSecond)
            take(frame, 1);
    for (const SpentFrame& frame : lastSecond_) {
        if (holds())
            break;
        if (frame.pts <= now - oneSecond)
            continue;
        take(frame, -1);
        if (holds())
            return double(frame.pts + oneSecond - now) / 1e6;
    }
    return 0;
}

} // namespace ryn
