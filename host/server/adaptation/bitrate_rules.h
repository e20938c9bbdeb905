#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace ryn {

struct LinkFigures;

// What the link's figures say of the bit rate, and the thresholds by which they say it, named here
// once: the step of each adaptation tick, and the judgements the ceiling's rise, the link's
// verdict and the queues share with it. Losses of 2 % or more, a queueing delay of 150 ms or more,
// or a local queue above its limit cut the rate (by 15 %, or 40 % when severe); a clear path raises
// it by 8 %; anything between holds it. Pure.
struct BitrateRules {
    // Loss from here up cuts the rate; below it the path counts as clean. From `severeLoss` up
    // the cut is severe.
    static constexpr double cleanLoss = 0.02;
    static constexpr double severeLoss = 0.1;
    // A queueing delay from here up cuts the rate, and from `severeQueueingMs` up severely.
    static constexpr double longQueueingMs = 150;
    static constexpr double severeQueueingMs = 400;
    // Queueing up to the clear band leaves the path clear: its least, or half again the jitter,
    // up to its most.
    static constexpr double clearBandLeastMs = 40;
    static constexpr double clearBandMostMs = 90;
    static constexpr double clearBandPerJitter = 1.5;
    // Bytes waiting in this machine's queue: above the limit the path is congested, below
    // `emptyQueueBytes` the queue counts as empty.
    static constexpr qint64 queueLimitBytes = 300000;
    static constexpr qint64 emptyQueueBytes = 40000;
    // What a cut, a severe cut and a rise multiply the rate by.
    static constexpr double cut = 0.85;
    static constexpr double severeCut = 0.6;
    static constexpr double rise = 1.08;
    // No rule, floor or ceiling asks for less.
    static constexpr qint64 lowestBitrate = 300000;

    static double clearBandMs(double jitterMs);
    // Neither the loss nor the queueing delay (each unknown, or below where it cuts) says the path
    // is full.
    static bool cleanLink(std::optional<double> loss, std::optional<double> queueingMs);

    // The next rate and why. A changed rate is kept within floor and cap (the cap wins); a held
    // one is returned as it came, with an empty text.
    struct Step {
        qint64 linkBitsPerSecond = 0;
        QString why;
    };
    static Step step(qint64 current, qint64 cap, qint64 floor, const LinkFigures& figures);
};

} // namespace ryn
