#include "platform/x11/x_display.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace ryn {

namespace {

Q_LOGGING_CATEGORY(x11Log, "ryn.x11")

constexpr int connectionLostCode = -1;

// Xlib's error handler is one per process, while traps belong to connections: the handler files
// each error under the connection it came from. Only connections with a trap running have an
// entry; errors of the others are only written to the debug log.
struct TrapRegistry {
    QMutex mutex;
    std::map<Display*, int> firstError;
};

TrapRegistry& traps()
{
    // Never torn down: a thread the process leaves running at its exit still traps its requests.
    static TrapRegistry* const registry = new TrapRegistry;
    return *registry;
}

int recordError(Display* display, XErrorEvent* event)
{
    TrapRegistry& registry = traps();
    QMutexLocker lock(&registry.mutex);
    const auto found = registry.firstError.find(display);
    if (found == registry.firstError.end()) {
        qCDebug(x11Log) << "X error" << event->error_code << "of request" << event->request_code
                        << "outside a trap";
        return 0;
    }
    if (found->second == 0)
        found->second = event->error_code;
    return 0;
}

// Called first when the connection breaks; the per-connection exit handler then marks it lost,
// and returning from that handler keeps Xlib from ending the process.
int ignoreIoError(Display*)
{
    return 0;
}

void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(recordError);
    });
    // Xlib has one I/O error handler per process, and Qt's xcb platform sets its own when the
    // application starts: that one ends the process, from whichever thread met the broken
    // connection first, under the threads still running. Each connection opened puts this one back.
    XSetIOErrorHandler(ignoreIoError);
}

// What a foreign connection's loss calls; one for the process, as the connection is the toolkit's.
std::atomic<void (*)()> foreignLoss = nullptr;

void survivedLoss(Display*, void*)
{
    qCWarning(x11Log) << "the toolkit's connection to the X server lost";
    if (const auto onLoss = foreignLoss.load())
        onLoss();
}

// Closing a broken connection runs the extensions' close hooks on it, and libXext frees one of
// its records twice there. Lost connections are kept instead, reachable, for the life of the
// process: a display that goes ends the program, or leaves it a few of them.
void keepLost(Display* display)
{
    static QMutex mutex;
    static auto* const kept = new std::vector<Display*>;
    QMutexLocker lock(&mutex);
    kept->push_back(display);
}

} // namespace

std::unique_ptr<XDisplay> XDisplay::open(const QByteArray& name)
{
    installHandlers();
    Display* display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display)
        return nullptr;
    return std::unique_ptr<XDisplay>(new XDisplay(display));
}

void XDisplay::survive(Display* foreign, void (*onLoss)())
{
    installHandlers();
    foreignLoss = onLoss;
    XSetIOErrorExitHandler(foreign, survivedLoss, nullptr);
}

XDisplay::XDisplay(Display* display) : display_(display), root_(DefaultRootWindow(display))
{
    XSetIOErrorExitHandler(display_, &XDisplay::markLost, this);
}

XDisplay::~XDisplay()
{
    if (isLost())
        keepLost(display_);
    else
        XCloseDisplay(display_);
}

void XDisplay::markLost(Display*, void* self)
{
    static_cast<XDisplay*>(self)->lost_ = true;
    qCWarning(x11Log) << "connection to the X server lost";
}

bool XDisplay::isLost() const
{
    // A request made through XCB on this connection can be the first to meet the broken socket;
    // Xlib hears of it only at its own next request.
    return lost_ || xcb_connection_has_error(XGetXCBConnection(display_)) != 0;
}

XAtom XDisplay::atom(const char* name)
{
    const QByteArray key(name);
    const auto found = atoms_.constFind(key);
    if (found != atoms_.constEnd())
        return *found;
    const XAtom value = XInternAtom(display_, name, False);
    if (value != 0)
        atoms_.insert(key, value);
    return value;
}

XErrorTrap::XErrorTrap(XDisplay& display) : display_(display)
{
    // Xlib has one error handler per process, and a library may have set its own since the
    // connection opened (Qt's xcb platform does, for its Xlib display, ignoring every error):
    // the trap's must be the one in place while it runs. It ignores the errors of other
    // connections, as Qt's did.
    XSetErrorHandler(recordError);
    XSync(display_.raw(), False);
    TrapRegistry& registry = traps();
    QMutexLocker lock(&registry.mutex);
    const auto [entry, inserted] = registry.firstError.try_emplace(display_.raw(), 0);
    if (!inserted)
        outerCode_ = std::exchange(entry->second, 0);
}

XErrorTrap::~XErrorTrap()
{
    XSync(display_.raw(), False);
    TrapRegistry& registry = traps();
    QMutexLocker lock(&registry.mutex);
    if (outerCode_)
        registry.firstError[display_.raw()] = *outerCode_;
    else
        registry.firstError.erase(display_.raw());
}

int XErrorTrap::errorCode()
{
    XSync(display_.raw(), False);
    if (display_.isLost())
        return connectionLostCode;
    TrapRegistry& registry = traps();
    QMutexLocker lock(&registry.mutex);
    return registry.firstError[display_.raw()];
}

} // namespace ryn
