#pragma once

#include "host/server/adaptation/link_figures.h"
#include "protocol/udp/direct_pipe.h"

#include <QString>

#include <optional>

namespace ryn {

// The figures one adaptation tick steers the bit rate by, and the source they came from, in order of
// trust: the viewer's own fresh report ("khách"), the direct pipe's health when it knows both
// round-trip times ("ống thẳng"), else this machine's send queue ("hàng đợi").
struct SteeringFigures {
    LinkFigures figures;
    QString source;

    static SteeringFigures choose(const std::optional<LinkFigures>& viewer, const std::optional<DirectPipe::Health>& pipe,
                                  qint64 queuedBytes);
    // This machine's send queue alone.
    static SteeringFigures localQueue(qint64 queuedBytes);
    bool isLocalQueue() const;
    // A pipe that had to resend 3 or more packets counts as 5 % loss; otherwise none.
    static double pipeLoss(const DirectPipe::Health& pipe);
};

} // namespace ryn
