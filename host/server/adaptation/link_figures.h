#pragma once

#include "host/server/adaptation/bitrate_rules.h"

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
    qint64 queueLimitBytes = BitrateRules::queueLimitBytes;
    // The queue that has lasted a whole report interval: what the newest round trips all waited,
    // ms. A key frame on its way raises one round trip; a path that carries less than is sent,
    // every one.
    std::optional<double> standingQueueingMs {};
    // What the path delivered lately, bit/s, by the frames the viewer says it received, and what
    // was handed to it over the same time.
    std::optional<qint64> deliveredBitsPerSecond {};
    std::optional<qint64> sentBitsPerSecond {};
};

} // namespace ryn
