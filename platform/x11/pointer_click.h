#pragma once

#include "platform/x11/x_display.h"

#include <QPoint>

namespace ryn {

// Moves the X server's pointer to a point of the screen and presses and releases its first
// button there, as a person's click; for tests. Returns once the server has the events.
void clickAt(XDisplay& display, QPoint at);

// Where the X server's pointer is on the screen; (-1, -1) when it cannot tell.
QPoint pointerOn(XDisplay& display);

} // namespace ryn
