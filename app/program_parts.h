#pragma once

#include "app/coordinator.h"

namespace ryn {

class CaptureSource;
class CommandRunner;

// The objects the `ryn` program runs with: the stream server capturing this X display through
// `capture` with every host service, listening on `port`; the host's power manager running system
// tools through `tools` (both outlive the parts); the pairing link to the build's pairing host,
// handing joined session pipes to the stream server; and, where this build has none of its own
// yet, the stand-ins that say so: notices and host checks written to the program log (a desktop
// puts its own host checks in), and an updater that leaves updates to the package manager.
Coordinator::Parts programParts(CaptureSource& capture, CommandRunner& tools, quint16 port);

} // namespace ryn
