#pragma once

#include "platform/x11/x_display.h"
#include "viewer/window/testing/screen_pixels.h"

#include <QDir>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace ryn::test {

// The screen of `display` (of `size`) as the X server has it; with a name, also saved in `folder` as
// that name's PNG for people to look at.
inline QImage keptScreen(XDisplay& display, QSize size, const QString& folder, const QString& name = {})
{
    const QImage screen = screenPixels(display, QRect(QPoint(0, 0), size));
    if (!name.isEmpty()) {
        QDir().mkpath(folder);
        screen.save(folder + u'/' + name + QStringLiteral(".png"));
    }
    return screen;
}

} // namespace ryn::test
