#pragma once

#include "viewer/window/remote_screen_hooks.h"

namespace ryn {

class Coordinator;
class Shell;

// What the remote-screen windows ask of the application: each open window counts among the
// coordinator's open remote screens, a host that ended the session is a notice, and the shell
// hears whether a window makes the application a regular one. Main thread.
class ScreenWindowHooks final : public RemoteScreenHooks {
public:
    ScreenWindowHooks(Coordinator& coordinator, Shell& shell) : coordinator_(coordinator), shell_(shell) {}

    void screenOpened() override;
    void screenClosed() override;
    void showKicked(const QString& deviceName) override;
    void becomeRegular() override;
    void becomeAccessory() override;
    // Each window asks the window manager for the focus itself.
    void activate() override {}

private:
    Coordinator& coordinator_;
    Shell& shell_;
};

} // namespace ryn
