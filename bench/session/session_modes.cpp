/*
 * Holds the table of modes: each pairs a name and summary with the rig setup its run function
 * needs.
 */
#include "bench/session/session_mode.h"

namespace ryn::bench {

namespace {

RigSetup standalone()
{
    RigSetup setup;
    // The rig then starts nothing, and the mode makes its sessions itself.
    setup.session = false;
    return setup;
}

RigSetup desktopViewer()
{
    RigSetup setup;
    // The screen is still the default 1920x1080 here, so the viewer reports a view 1920 wide.
    setup.viewer = ViewerBehaviour::desktopWindow(setup.screen);
    return setup;
}

} // namespace

std::span<const SessionMode> sessionModes()
{
    // Static, so the span returned stays valid after the call.
    static const SessionMode modes[] = {
        {"e2e", "draw-to-decoded delay, stamps shown, data rate and host load of five workloads, the scroll by copying "
                "also on a busy machine and under a rate ceiling, and a minute of typing", desktopViewer(), runEndToEnd},
        {"reach", "first picture of a host reached by its ID across routers, over the relay and the punched pipe, "
                  "beside dialling its address",
         standalone(), runReach},
        {"launch", "first picture in the window after `ryn --open`, in a new process and in the running one",
         standalone(), runLaunch},
    };
    return modes;
}

} // namespace ryn::bench
