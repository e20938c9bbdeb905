#pragma once

#include "platform/x11/key_code_table.h"
#include "platform/x11/test_window.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

// Xlib's types stay out of headers (see x_display.h).
struct _XIM;
struct _XIC;
union _XEvent;

namespace ryn {

// A test's own window that records the pointer and keyboard events X delivers to it, with the text
// each key press types as a plain Xlib application reads it (Xlib's built-in input method, the
// keyboard map as the server has it when the event is read).
class RecordingWindow {
public:
    struct Event {
        enum class Kind { keyPress, keyRelease, buttonPress, buttonRelease, motion };
        Kind kind = Kind::motion;
        QPoint position;     // in the window
        unsigned detail = 0; // the button, or the X key code
        unsigned state = 0;  // the X modifier and button mask just before the event
        XKeySym keySym = 0;  // what a key gave
        QString text;        // what a key press typed
    };
    using Events = std::vector<Event>;

    RecordingWindow(XDisplay& display, QRect geometry);
    ~RecordingWindow();

    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    XWindow id() const { return window_.id(); }
    // Maps the window, waits (bounded) until it is shown and gives it the keyboard focus.
    bool show();
    // Every event recorded so far, after reading what has arrived.
    const Events& events();
    // Waits (bounded) until the events recorded so far satisfy `enough`.
    bool waitFor(const std::function<bool(const Events&)>& enough, int timeoutMs = 10000);
    // What the key presses so far typed.
    QString typedText();
    void clear();

    static qsizetype count(const Events& events, Event::Kind kind, unsigned detail);
    // What the key events of that kind gave, in order.
    static std::vector<XKeySym> keySymsOf(const Events& events, Event::Kind kind);
    // The X key codes the server holds down now.
    static std::vector<unsigned> keysDown(XDisplay& display);

private:
    void record(_XEvent& event);

    XDisplay& display_;
    TestWindow window_;
    _XIM* inputMethod_ = nullptr;
    _XIC* inputContext_ = nullptr;
    Events events_;
};

} // namespace ryn
