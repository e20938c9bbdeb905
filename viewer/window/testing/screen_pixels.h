#pragma once

#include "platform/x11/x_display.h"

#include <QImage>
#include <QRect>

namespace ryn::test {

// The pixels of an area of the screen as the X server has them, window manager's frames and all;
// a null image when they cannot be read.
QImage screenPixels(XDisplay& display, const QRect& area);

} // namespace ryn::test
