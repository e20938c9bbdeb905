#pragma once

#include "platform/x11/x_display.h"
#include "viewer/window/testing/quadrant_picture.h"

#include <QSize>

namespace ryn::test {

// Paints the window's background in the quadrants' colours over `size`, which the X server then
// keeps drawn whatever covers and uncovers it.
void paintQuadrants(XDisplay& display, XWindow window, QSize size, const Quadrants& quadrants);

} // namespace ryn::test
