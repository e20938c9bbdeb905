#pragma once

#include <QtGlobal>

#include <functional>

namespace ryn {

// The program's end when the X display it shows on goes away (the session logs out, the X server
// stops). Qt's xcb platform ends the process then with exit(1) from inside the event loop, and
// Xlib would end it from whichever thread first meets the broken connection: either way the
// static objects are torn down under threads that still use them. While one of these lives, the
// toolkit's own Xlib connection no longer ends the process (the program's own never do, see
// XDisplay), and when Qt finds its connection broken, on the main thread, `finish` closes the
// sessions, the settings are written, and the program ends at once with status 0, after a line
// that says why. One at a time; made on the main thread of an application shown on X.
class DisplayEnd {
public:
    explicit DisplayEnd(std::function<void()> finish);
    ~DisplayEnd();

    DisplayEnd(const DisplayEnd&) = delete;
    DisplayEnd& operator=(const DisplayEnd&) = delete;

    // Whether Qt says with this message that its connection to the X server broke.
    static bool tellsLoss(QtMsgType type, const QString& message);

private:
    static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    [[noreturn]] static void end();
};

} // namespace ryn
