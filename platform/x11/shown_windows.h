#pragma once

#include "platform/x11/x_display.h"

#include <QList>
#include <QRect>
#include <QString>

namespace ryn {

// Where the shown top-level windows of that title are on the screen (their insides, without the
// window manager's frames); for tests. Windows the window manager lists where one runs, the root
// window's children otherwise.
QList<QRect> shownWindowsTitled(XDisplay& display, const QString& title);

} // namespace ryn
