#pragma once

#include "platform/x11/cursor_image.h"
#include "platform/x11/x_display.h"

#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ryn {

// Takes pictures of one display's area of the X screen, or of one application window, each with
// the areas that changed since the picture before (DAMAGE), the pointer drawn in when asked
// (XFixes). Only the rows of the changed areas are read again; the rest of the picture keeps the
// pixels read before. A window is read from its own off-screen storage (Composite), so windows covering it
// do not show. Pixels come through shared memory (MIT-SHM). The grabber has a connection of its
// own and is used from one thread. It also watches the pointer (XInput 2 motion, XFixes shape
// changes), so that its owner can tell when a grab with the pointer drawn in would find a change
// without taking one.
class XScreenGrabber {
public:
    struct Target {
        // The display (a RandR output) and its area of the screen.
        quint32 displayID = 0;
        QRect area;
        // A client window of the window manager's client list; 0 to capture the display. Its
        // window-manager frame, decorations included, is what the pictures show.
        XWindow window = 0;
    };

    enum class Outcome {
        picture,   // new pixels
        unchanged, // nothing changed: the pixels of the picture before still hold
        hidden,    // the window is not shown (minimised, on another desktop); no pixels
        failed,    // the capture cannot go on; see `failure`
    };

    struct Grab {
        Outcome outcome = Outcome::failed;
        // The whole picture, 32 bits a pixel, blue first: the changed areas read afresh, the rest
        // as read before. Valid until the next grab.
        quint8* pixels = nullptr;
        int stride = 0;
        QSize size;
        // The changed areas in the picture's pixels; the whole picture the first time.
        QList<QRect> changed;
        QString failure;
    };

    // What the events that came since the last grab say about the next one.
    enum class Watch {
        unchanged, // nothing to read again
        changed,   // the next grab finds something changed (or the pointer moved, when drawn in)
        failed,    // the capture cannot go on; see the failure text
    };

    // Changed areas a grab takes one by one; more are taken as the one area around them.
    static constexpr int maxAreas = 256;

    // Nothing, with the reason, when the target cannot be captured.
    static std::unique_ptr<XScreenGrabber> open(const Target& target, QString* error);
    ~XScreenGrabber();

    XScreenGrabber(const XScreenGrabber&) = delete;
    XScreenGrabber& operator=(const XScreenGrabber&) = delete;

    // Told while a grab reads its pixels that the rows above `bottom` hold what the grab will
    // return (the pointer drawn in), so that work on them may start while the rest is read; `soFar`
    // has the changed areas. Called on the grabbing thread.
    using Progress = std::function<void(const Grab& soFar, int bottom)>;

    Grab grab(bool drawPointer, const Progress& progress = {});
    // The next picture counts as changed all over.
    void invalidate() { changedAll_ = true; }

    // The connection's socket: it turns readable when the X server sends events, which `watch`
    // then reads. Events that came in with a grab's replies are already read from it: a watcher
    // calls `watch` after every grab too.
    int socket() const;
    // Reads the events that have come, without a round trip.
    Watch watch(bool drawPointer, QString* failure);

private:
    struct Resources;
    XScreenGrabber(std::unique_ptr<XDisplay> display, const Target& target);

    bool setUp(QString* error);
    void watchPointer();
    // Reads what happened since the last grab; false, with the reason, when the capture must end.
    bool readEvents(QString* failure);
    bool resize(QSize size);
    bool nameWindowPixmap();
    bool settleDamage(QString* failure);
    QList<QRect> takeDamage();
    void trackPointer(const std::optional<CursorImage>& pointer, QPoint origin, QList<QRect>& changed);
    QPoint pictureOrigin();
    QList<QRect> areasToGrab(QList<QRect>& changed) const;
    static bool touches(const QList<QRect>& areas, QRect rect);
    QString diagnoseGrabFailure();

    std::unique_ptr<XDisplay> display_;
    Target target_;
    std::unique_ptr<Resources> resources_;
    // Changed areas told by the damage's events since the last grab, in the drawable's coordinates,
    // with the request of ours the server had last carried out when it told of each.
    struct Damaged {
        QRect area;
        unsigned long serial = 0;
    };
    QList<Damaged> damaged_;
    // The areas drawn before the damage was last emptied, which the grab under way takes.
    QList<QRect> settled_;
    bool changedAll_ = true;
    // The pointer moved or changed its shape since the last grab.
    bool pointerStirred_ = false;
    bool mapped_ = true;
    QRect lastPointer_;
    quint32 lastPointerSerial_ = 0;
};

} // namespace ryn
