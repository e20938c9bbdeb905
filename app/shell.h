#pragma once

namespace ryn {

class Coordinator;

// The program's face on the desktop: the panel that shows the coordinator's state and the steps
// of a finished launch that belong to it (its settings, its window policy, its hot key). The
// desktop shell implements it with a tray icon and the panel window. Main thread.
class Shell {
public:
    virtual ~Shell() = default;

    // Once the coordinator exists and its first bootstrap is asked for.
    virtual void finishLaunching(Coordinator& coordinator) = 0;
    // The program was launched again with nothing to do: bring the panel forward.
    virtual void showPanel() = 0;
};

} // namespace ryn
