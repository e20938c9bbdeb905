#pragma once

#include "app/coordinator.h"

namespace ryn {

class CaptureSource;

// The objects the `ryn` program runs with: the stream server capturing this X display through
// `capture` (which outlives it) with every host service, listening on `port`; and, where this build
// has none of its own yet, the stand-ins that say so: a pairing link that stays off, a power
// manager that holds nothing, notices and host checks written to the program log, and an updater
// that leaves updates to the package manager.
Coordinator::Parts programParts(CaptureSource& capture, quint16 port);

} // namespace ryn
