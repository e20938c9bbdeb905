#pragma once

#include <QtGlobal>

#include <functional>

namespace ryn {

// The program's end when the X display it shows on goes away (the session logs out, the X server
// stops). Qt's xcb platform ends the process then with exit(1) from inside the event loop, Xlib
// would end it from whichever thread first meets the broken connection, and the GL driver does
// not survive a call on it: either way the static objects are torn down under threads that still
// use them, or the process dies on the spot. While one of these lives, the program ends instead,
// on the main thread, as soon as it learns of the loss (Qt says so, or a call on the toolkit's
// own Xlib connection meets it): `finish` closes the sessions, the settings are written, a line
// says why, and the process ends at once with status 0, without running the event loop again.
// Another thread that meets the loss waits for that end and never returns into the driver; it
// ends the process itself when the main thread does not come. The end is bounded: 1.5 s after the
// loss is known the process ends whatever the closing still waits for (a thread that met the loss,
// a join of it, a peer that does not answer). Anything that ends the process by
// exit() meanwhile only has the settings written, the line and the same status 0. One at a time;
// made on the main thread of an application shown on X.
class DisplayEnd {
public:
    explicit DisplayEnd(std::function<void()> finish);
    ~DisplayEnd();

    DisplayEnd(const DisplayEnd&) = delete;
    DisplayEnd& operator=(const DisplayEnd&) = delete;

private:
    static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    // The process ends by exit() while this lives, on whichever thread called it.
    static void onExit();
    // The toolkit's Xlib connection broke, on whichever thread met it.
    static void lost();
    // On the main thread: the sessions close, then the process ends.
    [[noreturn]] static void end();
    // The settings are written and the process ends; any thread.
    [[noreturn]] static void quit();
};

} // namespace ryn
