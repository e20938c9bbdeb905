#pragma once

#include <QList>
#include <QRect>
#include <QString>

namespace ryn {

// A display that can be captured; its frame is where it sits on the desktop, in pixels.
struct ShareableDisplay {
    quint32 displayID = 0;
    QRect frame;
};

// An application's window that can be captured: its frame on the desktop in pixels, and the
// application it belongs to (the desktop-entry id, as the application roster names it).
struct ShareableWindow {
    quint32 windowID = 0;
    QString applicationID;
    QRect frame;
    bool isOnScreen = false;
};

// What the desktop offers to capture at one moment, in the desktop's own order.
struct ShareableContent {
    QList<ShareableDisplay> displays;
    QList<ShareableWindow> windows;
    // The main display: the one the desktop's origin and panels belong to; 0 when unknown.
    quint32 mainDisplayID = 0;
};

} // namespace ryn
