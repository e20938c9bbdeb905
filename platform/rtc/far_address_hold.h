#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace ryn::rtc {

// The far end's addresses behind its router, kept from the ICE agent until the far end has had its
// time to check this side's own address first: a check from this side that reaches the far router
// before the far end's own first datagram toward this side leaves there a record that gives the far
// end's checks another port. The time runs only once this side's own address behind its router was
// told (or it is known that none comes) and the far address came; a slow start of this side's ICE
// agent, which finds its own address only after the far one came, must not eat into it.
//
// No clock here: each event is a step, and whoever times the hold asks, the hold's length after a
// step, for what was held at that step.
class FarAddressHold {
public:
    struct Candidate {
        quint32 sdpMLineIndex = 0;
        QString line;
    };
    using Step = quint64;

    // Keeps `candidate`; the step from which its hold runs, if it runs already.
    std::optional<Step> farCame(Candidate candidate);
    // This side's own address behind its router was told, or none comes; the step from which the
    // hold runs, the first time only.
    std::optional<Step> ownSettled();
    // The far addresses whose hold ran from `step` or earlier, handed out once.
    QList<Candidate> takeHeldSince(Step step);

private:
    struct Held {
        Candidate candidate;
        Step came = 0;
    };

    Step last_ = 0;
    std::optional<Step> settled_;
    QList<Held> held_;
};

} // namespace ryn::rtc
