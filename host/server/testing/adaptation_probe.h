#pragma once

#include "host/server/adaptation/link_adaptation.h"

namespace ryn::test {

// What the adaptation's tests and benchmarks set that the program never does: every session counted
// as relayed, so that the relay's ceiling binds it, and the screen's dirty fraction, so that a still
// or a moving screen is whatever the test says. Set on the server queue, or before the session.
class AdaptationProbe {
public:
    explicit AdaptationProbe(LinkAdaptation& adaptation) : adaptation_(adaptation) {}

    void countAsRelayed() { adaptation_.coiNhuQuaMayChuDeKiem = true; }
    void setDirtyFraction(double fraction) { adaptation_.vungDoiDeKiem = fraction; }

private:
    LinkAdaptation& adaptation_;
};

} // namespace ryn::test
