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
    // Whether a remote-screen window is open: the application is then a regular one, and an
    // accessory of its panel again once no window but panels is left. X11 lists every window in
    // the task bar whatever the application is, so a shell may only note it.
    virtual void setRegular(bool regular) = 0;
};

} // namespace ryn
