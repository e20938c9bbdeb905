#pragma once

#include <QByteArray>
#include <QHash>

#include <memory>
#include <optional>

// Xlib's own types stay out of this header: its macros (None, Bool, Status, KeyPress, ...) clash
// with Qt's names, so only the .cpp files that talk to Xlib include it, after their Qt headers.
struct _XDisplay;

namespace ryn {

using XWindow = unsigned long;
using XAtom = unsigned long;

// One connection to the X server, used from one thread. Opening it installs error handlers that
// record X errors instead of ending the program, and an I/O error (the server going away) only
// marks the connection as lost: every later request on it quietly does nothing.
class XDisplay {
public:
    // Connects to the named display, or to $DISPLAY for an empty name; null when that fails.
    static std::unique_ptr<XDisplay> open(const QByteArray& name = {});
    ~XDisplay();
    // A connection opened elsewhere (the toolkit's own): when it breaks, the thread that meets the
    // loss calls `onLoss` instead of ending the process, and carries on only when that returns.
    static void survive(_XDisplay* foreign, void (*onLoss)());

    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    _XDisplay* raw() const { return display_; }
    XWindow root() const { return root_; }
    bool isLost() const;

    // The atom of that name, interned on first use and kept for the connection's life.
    XAtom atom(const char* name);

private:
    explicit XDisplay(_XDisplay* display);
    static void markLost(_XDisplay*, void* self);

    _XDisplay* display_;
    XWindow root_;
    bool lost_ = false;
    QHash<QByteArray, XAtom> atoms_;
};

// Catches the X errors caused by the requests made while it lives. Xlib reports errors
// asynchronously, so the trap synchronises with the server when it starts (earlier errors are not
// blamed on its requests) and whenever it is asked. Traps on one connection may nest; the inner
// one sees only its own errors.
class XErrorTrap {
public:
    explicit XErrorTrap(XDisplay& display);
    ~XErrorTrap();

    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // The code of the first error since the trap started (0 for none); a lost connection counts
    // as an error too.
    int errorCode();
    bool failed() { return errorCode() != 0; }

private:
    XDisplay& display_;
    std::optional<int> outerCode_; // the enclosing trap's error so far, when there is one
};

} // namespace ryn
