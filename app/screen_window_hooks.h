#pragma once

#include "viewer/window/remote_screen_hooks.h"

namespace ryn {

class ActivationPolicy;
class Coordinator;

// What the remote-screen windows ask of the application: each open window counts among the
// coordinator's open remote screens, a host that ended the session is a notice, and a window
// makes the application a regular one through the desktop shell's activation policy. Main thread.
class ScreenWindowHooks final : public RemoteScreenHooks {
public:
    ScreenWindowHooks(Coordinator& coordinator, ActivationPolicy& policy) : coordinator_(coordinator), policy_(policy) {}

    void screenOpened() override;
    void screenClosed() override;
    void showKicked(const QString& deviceName) override;
    void becomeRegular() override;
    void becomeAccessory() override;
    // Each window asks the window manager for the focus itself.
    void activate() override {}

private:
    Coordinator& coordinator_;
    ActivationPolicy& policy_;
};

} // namespace ryn
