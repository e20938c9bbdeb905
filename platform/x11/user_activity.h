#pragma once

#include "platform/x11/x_display.h"

namespace ryn {

// Acts as the user's own input would: the screen saver starts its wait again and displays that
// power management put to sleep come back on.
void declareUserActivity(XDisplay& display);

} // namespace ryn
