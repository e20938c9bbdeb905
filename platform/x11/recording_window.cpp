/*
 * Records the key, button and motion events that X delivers to one test window, with the text each
 * key press types. The constructor selects input and opens Xlib's built-in input method and a
 * context for the window. `events()` syncs with the server and pulls this window's events, plus
 * keyboard-mapping notices, out of the queue into `events_`. `waitFor`, `typedText` and `clear`
 * each go through `events()`, so they first take in whatever has arrived.
 */
#include "platform/x11/recording_window.h"

#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace ryn {

namespace {

// XSelectInput replaces this client's mask on the window, so StructureNotifyMask is repeated to
// keep the mask TestWindow set.
constexpr long inputEvents = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask
    | StructureNotifyMask;

// MappingNotify names no particular window, so it passes for any window; every other event must be
// addressed to this one.
Bool isForWindow(Display*, XEvent* event, XPointer window)
{
    return event->type == MappingNotify || event->xany.window == *reinterpret_cast<Window*>(window);
}

} // namespace

RecordingWindow::RecordingWindow(XDisplay& display, QRect geometry)
    : display_(display), window_(display, TestWindow::spec(geometry))
{
    Display* raw = display_.raw();
    XSelectInput(raw, window_.id(), inputEvents);
    // Xlib's own input method: no input-method server is asked.
    XSetLocaleModifiers("@im=none");
    // When XOpenIM fails, `inputContext_` stays null and key presses get a keysym but no text.
    inputMethod_ = XOpenIM(raw, nullptr, nullptr, nullptr);
    if (inputMethod_) {
        const Window window = window_.id();
        inputContext_ = XCreateIC(inputMethod_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                  window, XNFocusWindow, window, nullptr);
    }
    XSync(raw, False);
}

RecordingWindow::~RecordingWindow()
{
    if (inputContext_)
        XDestroyIC(inputContext_);
    if (inputMethod_)
        XCloseIM(inputMethod_);
}

bool RecordingWindow::show()
{
    if (!window_.show())
        return false;
    // Gives the window the keyboard focus so that key events are delivered to it.
    XSetInputFocus(display_.raw(), window_.id(), RevertToParent, CurrentTime);
    XSync(display_.raw(), False);
    return true;
}

const RecordingWindow::Events& RecordingWindow::events()
{
    Display* raw = display_.raw();
    // XSync makes the server process every earlier request first, so the events they caused are
    // already queued.
    XSync(raw, False);
    Window window = window_.id();
    XEvent event;
    while (XCheckIfEvent(raw, &event, isForWindow, reinterpret_cast<XPointer>(&window))) {
        if (event.type == MappingNotify) {
            // Updates Xlib's keyboard map before later lookups, so presses read after the notice
            // use the server's current map.
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        // Events that the input method takes through XFilterEvent are not recorded.
        if (!XFilterEvent(&event, None))
            record(event);
    }
    return events_;
}

bool RecordingWindow::waitFor(const std::function<bool(const Events&)>& enough, int timeoutMs)
{
    // Each poll reads the queue again through `events()` and hands the whole list to `enough`.
    return QTest::qWaitFor([&] { return enough(events()); }, timeoutMs);
}

QString RecordingWindow::typedText()
{
    QString text;
    for (const Event& event : events())
        text += event.text;
    return text;
}

void RecordingWindow::clear()
{
    // Reading first moves pending events into `events_`, so clearing drops them too rather than
    // letting them appear afterwards.
    events();
    events_.clear();
}

qsizetype RecordingWindow::count(const Events& events, Event::Kind kind, unsigned detail)
{
    return std::count_if(events.begin(), events.end(),
                         [&](const Event& event) { return event.kind == kind && event.detail == detail; });
}

std::vector<XKeySym> RecordingWindow::keySymsOf(const Events& events, Event::Kind kind)
{
    std::vector<XKeySym> keySyms;
    for (const Event& event : events) {
        if (event.kind == kind)
            keySyms.push_back(event.keySym);
    }
    return keySyms;
}

std::vector<unsigned> RecordingWindow::keysDown(XDisplay& display)
{
    char keys[32] = {};
    XQueryKeymap(display.raw(), keys);
    std::vector<unsigned> down;
    // XQueryKeymap sets one bit per key code, lowest bit first; for example, code 38 is bit 6 of
    // byte 4.
    for (unsigned code = 0; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8)))
            down.push_back(code);
    }
    return down;
}

void RecordingWindow::record(XEvent& event)
{
    Event recorded;
    switch (event.type) {
    case KeyPress:
    case KeyRelease: {
        recorded.kind = event.type == KeyPress ? Event::Kind::keyPress : Event::Kind::keyRelease;
        recorded.position = QPoint(event.xkey.x, event.xkey.y);
        recorded.detail = event.xkey.keycode;
        recorded.state = event.xkey.state;
        char bytes[64] = {};
        KeySym keySym = NoSymbol;
        int length = 0;
        // Only presses go through the input context; releases, or presses without a context, get a
        // keysym from XLookupString and no text.
        if (event.type == KeyPress && inputContext_) {
            Status status = 0;
            length = Xutf8LookupString(inputContext_, &event.xkey, bytes, sizeof bytes, &keySym, &status);
            // Any other status, such as a keysym-only result or a buffer overflow, types nothing,
            // so the length is zeroed.
            if (status != XLookupChars && status != XLookupBoth)
                length = 0;
        } else {
            XLookupString(&event.xkey, nullptr, 0, &keySym, nullptr);
        }
        recorded.keySym = keySym;
        recorded.text = QString::fromUtf8(bytes, std::max(length, 0));
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        recorded.kind = event.type == ButtonPress ? Event::Kind::buttonPress : Event::Kind::buttonRelease;
        recorded.position = QPoint(event.xbutton.x, event.xbutton.y);
        recorded.detail = event.xbutton.button;
        recorded.state = event.xbutton.state;
        break;
    // Motion keeps the default kind `motion` and detail 0.
    case MotionNotify:
        recorded.position = QPoint(event.xmotion.x, event.xmotion.y);
        recorded.state = event.xmotion.state;
        break;
    // Any other type, such as a structure notice, is not recorded.
    default:
        return;
    }
    events_.push_back(recorded);
}

} // namespace ryn
