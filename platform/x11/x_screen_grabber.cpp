#include "platform/x11/x_screen_grabber.h"

#include "base/row_span.h"
#include "platform/x11/ewmh.h"
#include "platform/x11/randr_layout.h"
#include "platform/x11/x_cursor_reader.h"
#include "platform/x11/x_extensions.h"
#include "platform/x11/x_shm_image.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace ryn {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

struct XScreenGrabber::Resources {
    std::unique_ptr<XCursorReader> cursors;
    std::unique_ptr<XShmImage> image;
    // The window-manager frame of the captured window; the root window for a display.
    XWindow drawableOwner = 0;
    Pixmap windowPixmap = 0;
    Damage damage = 0;
    int damageEventBase = 0;
    int randrEventBase = 0;
    int randrErrorBase = 0;
    // XFixes' events (pointer shapes) and XInput's (pointer motion); -1 where the server lacks one.
    int fixesEventBase = -1;
    int inputOpcode = -1;
};

std::unique_ptr<XScreenGrabber> XScreenGrabber::open(const Target& target, QString* error)
{
    auto display = XDisplay::open();
    if (!display) {
        *error = text("không mở được màn hình X");
        return nullptr;
    }
    std::unique_ptr<XScreenGrabber> grabber(new XScreenGrabber(std::move(display), target));
    if (!grabber->setUp(error))
        return nullptr;
    return grabber;
}

XScreenGrabber::XScreenGrabber(std::unique_ptr<XDisplay> display, const Target& target)
    : display_(std::move(display))
    , target_(target)
    , resources_(std::make_unique<Resources>())
{
}

XScreenGrabber::~XScreenGrabber()
{
    Resources& r = *resources_;
    r.image.reset();
    if (display_->isLost())
        return;
    XErrorTrap trap(*display_);
    if (display_->isLost())
        return;
    Display* raw = display_->raw();
    if (r.damage)
        XDamageDestroy(raw, r.damage);
    if (r.windowPixmap)
        XFreePixmap(raw, r.windowPixmap);
    if (target_.window) {
        XCompositeUnredirectWindow(raw, r.drawableOwner, CompositeRedirectAutomatic);
        XSelectInput(raw, r.drawableOwner, NoEventMask);
        XSelectInput(raw, target_.window, NoEventMask);
    }
}

bool XScreenGrabber::setUp(QString* error)
{
    XDisplay& display = *display_;
    Display* raw = display.raw();
    Resources& r = *resources_;
    const bool window = target_.window != 0;
    for (const char* needed : {"MIT-SHM", "DAMAGE", "XFIXES", window ? "Composite" : "RANDR"}) {
        if (!XExtensions::has(display, needed)) {
            *error = text("máy chủ X thiếu phần mở rộng ") + QString::fromLatin1(needed);
            return false;
        }
    }
    // Negotiates the XFixes version, which the pointer's requests need, before any of them.
    r.cursors = std::make_unique<XCursorReader>(display);
    int errorBase = 0;
    int major = 1;
    int minor = 1;
    XDamageQueryExtension(raw, &r.damageEventBase, &errorBase);
    XDamageQueryVersion(raw, &major, &minor);

    XErrorTrap trap(display);
    QSize size = target_.area.size();
    if (window) {
        r.drawableOwner = Ewmh(display).topLevelOf(target_.window);
        XWindowAttributes attributes{};
        if (!r.drawableOwner || !XGetWindowAttributes(raw, r.drawableOwner, &attributes)) {
            *error = text("cửa sổ đã đóng");
            return false;
        }
        size = QSize(attributes.width + 2 * attributes.border_width, attributes.height + 2 * attributes.border_width);
        mapped_ = attributes.map_state == IsViewable;
        XSelectInput(raw, r.drawableOwner, StructureNotifyMask);
        if (r.drawableOwner != target_.window)
            XSelectInput(raw, target_.window, StructureNotifyMask);
        XCompositeRedirectWindow(raw, r.drawableOwner, CompositeRedirectAutomatic);
    } else {
        r.drawableOwner = display.root();
        XRRQueryExtension(raw, &r.randrEventBase, &r.randrErrorBase);
        XRRSelectInput(raw, display.root(), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    // Each area that adds to the damage comes as an event, so a grab needs no round trip to learn
    // what changed.
    r.damage = XDamageCreate(raw, r.drawableOwner, XDamageReportDeltaRectangles);
    watchPointer();
    if (trap.failed()) {
        *error = window ? text("cửa sổ đã đóng") : QStringLiteral("lỗi X (mã %1)").arg(trap.errorCode());
        return false;
    }
    if (!resize(size)) {
        *error = text("không dựng được vùng nhớ chung với máy chủ X cho ảnh %1x%2").arg(size.width()).arg(size.height());
        return false;
    }
    if (!r.image->isBlueFirst32()) {
        *error = text("màn hình X không ở dạng 24 bit màu");
        return false;
    }
    return true;
}

// The pointer is drawn over the screen's pixels, so its moves cause no damage: they come as XInput's
// raw motion (from every device, XTEST's included, grabs or not) and XFixes' shape changes.
void XScreenGrabber::watchPointer()
{
    Display* raw = display_->raw();
    Resources& r = *resources_;
    int errorBase = 0;
    if (XFixesQueryExtension(raw, &r.fixesEventBase, &errorBase))
        XFixesSelectCursorInput(raw, display_->root(), XFixesDisplayCursorNotifyMask);
    else
        r.fixesEventBase = -1;
    int event = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(raw, "XInputExtension", &r.inputOpcode, &event, &errorBase)
        || XIQueryVersion(raw, &major, &minor) != Success) {
        r.inputOpcode = -1;
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(raw, display_->root(), &mask, 1);
}

int XScreenGrabber::socket() const { return ConnectionNumber(display_->raw()); }

XScreenGrabber::Watch XScreenGrabber::watch(bool drawPointer, QString* failure)
{
    if (display_->isLost()) {
        *failure = text("mất kết nối với máy chủ X");
        return Watch::failed;
    }
    if (!readEvents(failure))
        return Watch::failed;
    if (target_.window && !mapped_)
        return Watch::unchanged;
    return changedAll_ || !damaged_.isEmpty() || (drawPointer && pointerStirred_) ? Watch::changed : Watch::unchanged;
}

bool XScreenGrabber::resize(QSize size)
{
    Resources& r = *resources_;
    r.image.reset();
    r.image = XShmImage::create(*display_, r.drawableOwner, size);
    changedAll_ = true;
    return r.image && (!target_.window || !mapped_ || nameWindowPixmap());
}

// A window's off-screen storage is named anew whenever it is mapped or resized.
bool XScreenGrabber::nameWindowPixmap()
{
    Resources& r = *resources_;
    XErrorTrap trap(*display_);
    if (r.windowPixmap)
        XFreePixmap(display_->raw(), r.windowPixmap);
    r.windowPixmap = XCompositeNameWindowPixmap(display_->raw(), r.drawableOwner);
    if (trap.failed())
        r.windowPixmap = 0;
    return r.windowPixmap != 0;
}

bool XScreenGrabber::readEvents(QString* failure)
{
    Display* raw = display_->raw();
    Resources& r = *resources_;
    bool layoutChanged = false;
    std::optional<QSize> newSize;
    bool newlyMapped = false;
    while (XPending(raw) > 0) {
        XEvent event{};
        XNextEvent(raw, &event);
        const XWindow about = event.xany.window;
        if (event.type == r.damageEventBase + XDamageNotify) {
            const XRectangle& area = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
            const QRect rect(area.x, area.y, area.width, area.height);
            // The root's damage covers every display; only the captured one's matters.
            if (target_.window || rect.intersects(target_.area))
                damaged_.append({rect, event.xany.serial});
        } else if ((event.type == GenericEvent && event.xcookie.extension == r.inputOpcode)
                   || (r.fixesEventBase >= 0 && event.type == r.fixesEventBase + XFixesCursorNotify)) {
            pointerStirred_ = true;
        } else if (target_.window) {
            if (event.type == DestroyNotify && (event.xdestroywindow.window == r.drawableOwner
                                                || event.xdestroywindow.window == target_.window)) {
                *failure = text("cửa sổ đã đóng");
                return false;
            }
            if (event.type == UnmapNotify && about == r.drawableOwner)
                mapped_ = false;
            if (event.type == MapNotify && about == r.drawableOwner)
                mapped_ = newlyMapped = true;
            if (event.type == ConfigureNotify && event.xconfigure.window == r.drawableOwner)
                newSize = QSize(event.xconfigure.width + 2 * event.xconfigure.border_width,
                                event.xconfigure.height + 2 * event.xconfigure.border_width);
        } else if (event.type >= r.randrEventBase && event.type <= r.randrEventBase + RRNotify) {
            XRRUpdateConfiguration(&event);
            layoutChanged = true;
        }
    }
    if (layoutChanged) {
        const auto layout = RandrLayout::read(*display_);
        const auto screens = layout ? layout->activeScreens() : std::vector<RandrLayout::Screen>();
        const auto screen = std::find_if(screens.begin(), screens.end(),
                                         [&](const RandrLayout::Screen& s) { return s.id == target_.displayID; });
        if (screen == screens.end()) {
            *failure = text("màn hình không còn");
            return false;
        }
        if (screen->bounds != target_.area) {
            target_.area = screen->bounds;
            newSize = screen->bounds.size();
        }
    }
    const bool resized = newSize && *newSize != r.image->size();
    if (resized && !resize(*newSize)) {
        *failure = text("không dựng lại được ảnh chụp cỡ mới");
        return false;
    }
    if (newlyMapped && !resized && !nameWindowPixmap()) {
        *failure = text("cửa sổ đã đóng");
        return false;
    }
    changedAll_ = changedAll_ || newlyMapped;
    return true;
}

// The damage is emptied, so that what is drawn from now on comes as events again, and the events
// sent before that are all read: one round trip. Left on their way, they would come after the grab
// that holds their drawing and ask for a needless picture one interval later, which a steady change
// then waits behind. An event sent after the emptying tells of drawing the server's damage holds
// again: it stays for the next picture, whose grab empties the damage anew.
bool XScreenGrabber::settleDamage(QString* failure)
{
    if (damaged_.isEmpty())
        return true;
    Display* raw = display_->raw();
    const unsigned long emptiedAt = NextRequest(raw);
    XDamageSubtract(raw, resources_->damage, None, None);
    XSync(raw, False);
    if (!readEvents(failure))
        return false;
    const auto later = std::stable_partition(damaged_.begin(), damaged_.end(),
                                             [&](const Damaged& damaged) { return damaged.serial < emptiedAt; });
    for (auto it = damaged_.begin(); it != later; ++it)
        settled_.append(it->area);
    damaged_.erase(damaged_.begin(), later);
    return true;
}

QList<QRect> XScreenGrabber::takeDamage()
{
    const QList<QRect> damaged = std::exchange(settled_, {});
    if (damaged.isEmpty())
        return {};
    // Damage of the root window is in screen coordinates, that of a window in its own.
    const QPoint origin = target_.window ? QPoint(0, 0) : target_.area.topLeft();
    const QRect picture(QPoint(0, 0), resources_->image->size());
    QList<QRect> changed;
    for (const QRect& rect : damaged)
        if (rect.translated(-origin).intersects(picture))
            changed.append(rect.translated(-origin).intersected(picture));
    // A great many small areas cost more to handle one by one than the area around them.
    if (changed.size() > maxAreas) {
        QRect around;
        for (const QRect& rect : std::as_const(changed))
            around = around.united(rect);
        changed = {around};
    }
    return changed;
}

QPoint XScreenGrabber::pictureOrigin()
{
    if (!target_.window)
        return target_.area.topLeft();
    XErrorTrap trap(*display_);
    XWindowAttributes attributes{};
    Window child = 0;
    int x = 0;
    int y = 0;
    XGetWindowAttributes(display_->raw(), resources_->drawableOwner, &attributes);
    XTranslateCoordinates(display_->raw(), resources_->drawableOwner, display_->root(), 0, 0, &x, &y, &child);
    return QPoint(x - attributes.border_width, y - attributes.border_width);
}

// The pointer's old and new places count as changed whenever it moves or changes, and its old
// place when it stops being drawn.
void XScreenGrabber::trackPointer(const std::optional<CursorImage>& pointer, QPoint origin, QList<QRect>& changed)
{
    const QRect picture(QPoint(0, 0), resources_->image->size());
    const QRect now = pointer ? pointer->areaIn(origin).intersected(picture) : QRect();
    const quint32 serial = pointer ? pointer->serial : 0;
    if (now == lastPointer_ && serial == lastPointerSerial_)
        return;
    for (const QRect& rect : {lastPointer_, now})
        if (!rect.isEmpty())
            changed.append(rect);
    lastPointer_ = now;
    lastPointerSerial_ = serial;
}

XScreenGrabber::Grab XScreenGrabber::grab(bool drawPointer, const Progress& progress)
{
    Grab result;
    if (display_->isLost()) {
        result.failure = text("mất kết nối với máy chủ X");
        return result;
    }
    if (!readEvents(&result.failure) || !settleDamage(&result.failure))
        return result;
    Resources& r = *resources_;
    if (target_.window && !mapped_) {
        result.outcome = Outcome::hidden;
        return result;
    }
    result.changed = takeDamage();
    const std::optional<CursorImage> pointer = drawPointer ? r.cursors->current() : std::nullopt;
    const QPoint origin = pointer ? pictureOrigin() : QPoint();
    trackPointer(pointer, origin, result.changed);
    pointerStirred_ = false;
    if (std::exchange(changedAll_, false))
        result.changed = {QRect(QPoint(0, 0), r.image->size())};
    result.pixels = r.image->data();
    result.stride = r.image->stride();
    result.size = r.image->size();
    if (result.changed.isEmpty()) {
        result.outcome = Outcome::unchanged;
        return result;
    }
    const QList<QRect> areas = areasToGrab(result.changed);
    const XWindow drawable = target_.window ? r.windowPixmap : display_->root();
    const QPoint offset = target_.window ? QPoint(0, 0) : target_.area.topLeft();
    // A pointer whose rows are grabbed again is drawn again, as soon as all of them are in; elsewhere
    // it is still in the picture.
    bool pointerPending = pointer && touches(areas, lastPointer_);
    result.outcome = Outcome::picture;
    const auto rowsRead = [&](int bottom) {
        if (pointerPending && bottom >= lastPointer_.top() + lastPointer_.height()) {
            pointer->drawInto(result.pixels, result.stride, result.size, origin);
            pointerPending = false;
        }
        if (progress)
            progress(result, pointerPending ? std::min(bottom, lastPointer_.top()) : bottom);
    };
    // Bands of rows cost a reply each: only worth it when someone starts work on them.
    const XShmImage::RowsRead bands = progress ? XShmImage::RowsRead(rowsRead) : XShmImage::RowsRead();
    for (const QRect& area : areas) {
        if (!r.image->grabArea(drawable, offset, area, bands)) {
            result.outcome = Outcome::failed;
            result.failure = diagnoseGrabFailure();
            return result;
        }
    }
    rowsRead(result.size.height());
    return result;
}

bool XScreenGrabber::touches(const QList<QRect>& areas, QRect rect)
{
    return !rect.isEmpty() && std::any_of(areas.begin(), areas.end(), [&](const QRect& area) {
        return area.top() < rect.top() + rect.height() && rect.top() < area.top() + area.height();
    });
}

// The changed areas joined by rows. The pointer is drawn over the screen's pixels, so when any of
// its rows are grabbed, all of them are, and its area counts as changed: it is drawn once more,
// over fresh pixels only.
QList<QRect> XScreenGrabber::areasToGrab(QList<QRect>& changed) const
{
    QList<QRect> areas = RowSpan::joinedAreas(changed);
    if (touches(areas, lastPointer_) && !changed.contains(lastPointer_)) {
        changed.append(lastPointer_);
        areas = RowSpan::joinedAreas(changed);
    }
    return areas;
}

QString XScreenGrabber::diagnoseGrabFailure()
{
    if (display_->isLost())
        return text("mất kết nối với máy chủ X");
    if (target_.window) {
        XErrorTrap trap(*display_);
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_->raw(), resources_->drawableOwner, &attributes) || trap.failed())
            return text("cửa sổ đã đóng");
    }
    return text("máy chủ X không trả ảnh màn hình");
}

} // namespace ryn
