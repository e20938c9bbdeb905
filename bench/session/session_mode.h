#pragma once

#include "bench/session/session_rig.h"

#include <span>

namespace ryn::bench {

// One measurement the session program makes on a running session: the program starts the
// session the mode asks for, runs the mode and passes its exit code on. A mode prints its figures
// and ends with its RESULT lines. A new mode is one more entry in `sessionModes`.
struct SessionMode {
    const char* name;
    const char* summary;
    RigSetup setup;
    int (*run)(SessionRig& rig);
};

// Every mode, in the order the program runs them when none is named.
std::span<const SessionMode> sessionModes();

// The modes.
int runEndToEnd(SessionRig& rig);
// Make sessions of their own: start no rig session.
int runReach(SessionRig& rig);
int runLaunch(SessionRig& rig);

} // namespace ryn::bench
