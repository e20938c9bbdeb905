#pragma once

#include <QtGlobal>

#include <optional>

namespace ryn {

// What one bit-rate step of the adaptation works from, taken from the viewer's latest report, the
// direct pipe's health or the local send queue, whichever has figures.
struct LinkFigures {
    // Time spent in queues above the best path seen, ms.
    std::optional<double> queueingMs;
    // Fraction of frames lost, 0..1.
    std::optional<double> loss;
    double jitterMs = 0;
    // Bytes waiting to be sent, when the figures come from a queue the host can see.
    std::optional<qint64> queuedBytes;
    // Above this many queued bytes the path counts as congested.
    qint64 queueLimitBytes = 300000;
};

} // namespace ryn
