/*
 * Finds XTEST's slave keyboard through XInput2 and, only if XKB reports it repeating, clears its
 * RepeatKeys control in the constructor and sets it again in the destructor. device_ is kept only
 * when no X error came, so the destructor restores only a change this object made.
 */
#include "platform/x11/x_test_key_repeat.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

namespace ryn {

namespace {

// X names the keyboard that XTEST types on "Virtual core XTEST keyboard"; it is attached to the
// core keyboard like any other.
int xtestKeyboard(Display* display)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return -1;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    int found = -1;
    for (int i = 0; i < count; ++i) {
        // The last matching device wins; -1 stays when no slave keyboard's name contains "XTEST",
        // and the constructor then changes nothing.
        if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST"))
            found = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    return found;
}

bool repeats(Display* display, int device)
{
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (!keyboard)
        return false;
    keyboard->device_spec = static_cast<unsigned short>(device);
    // A failed or empty controls reply counts as not repeating, so the keyboard is left alone.
    const bool on = XkbGetControls(display, XkbAllControlsMask, keyboard) == Success && keyboard->ctrls
        && (keyboard->ctrls->enabled_ctrls & XkbRepeatKeysMask);
    XkbFreeKeyboard(keyboard, 0, True);
    return on;
}

} // namespace

XTestKeyRepeat::XTestKeyRepeat(XDisplay& display) : display_(display)
{
    if (display_.isLost())
        return;
    XErrorTrap trap(display_);
    Display* raw = display_.raw();
    const int device = xtestKeyboard(raw);
    if (device < 0 || !repeats(raw, device))
        return;
    // The mask names RepeatKeys alone and the value 0 clears it, so the keyboard's other controls
    // keep their state.
    XkbChangeEnabledControls(raw, static_cast<unsigned>(device), XkbRepeatKeysMask, 0);
    if (!trap.failed())
        device_ = device;
}

XTestKeyRepeat::~XTestKeyRepeat()
{
    if (device_ < 0)
        return;
    XErrorTrap trap(display_);
    XkbChangeEnabledControls(display_.raw(), static_cast<unsigned>(device_), XkbRepeatKeysMask, XkbRepeatKeysMask);
}

} // namespace ryn
