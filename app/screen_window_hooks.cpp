#include "app/screen_window_hooks.h"

#include "app/coordinator.h"
#include "app/shell.h"

namespace ryn {

void ScreenWindowHooks::screenOpened()
{
    coordinator_.screenWindowOpened();
}

void ScreenWindowHooks::screenClosed()
{
    coordinator_.screenWindowClosed();
}

void ScreenWindowHooks::showKicked(const QString& deviceName)
{
    coordinator_.toasts().showKicked(deviceName);
}

void ScreenWindowHooks::becomeRegular()
{
    shell_.setRegular(true);
}

void ScreenWindowHooks::becomeAccessory()
{
    shell_.setRegular(false);
}

} // namespace ryn
