/*
 * Forwards each remote-screen window event to the coordinator's screen count, its toast notices or
 * the desktop activation policy, holding no state of its own.
 */
#include "app/screen_window_hooks.h"

#include "app/activation_policy.h"
#include "app/coordinator.h"

namespace ryn {

void ScreenWindowHooks::screenOpened()
{
    coordinator_.screenWindowOpened();
}

void ScreenWindowHooks::screenClosed()
{
    coordinator_.screenWindowClosed();
}

// The device name goes unchanged into the kicked notice.
void ScreenWindowHooks::showKicked(const QString& deviceName)
{
    coordinator_.toasts().showKicked(deviceName);
}

void ScreenWindowHooks::becomeRegular()
{
    policy_.setPolicy(ActivationPolicy::Policy::regular);
}

void ScreenWindowHooks::becomeAccessory()
{
    policy_.setPolicy(ActivationPolicy::Policy::accessory);
}

} // namespace ryn
