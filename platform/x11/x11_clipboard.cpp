/*
 * Runs the clipboard over its own X connection, all of it on one serial queue. open connects
 * synchronously. Each read or write is queued, does its work, and then calls serve to take the
 * events that are waiting. Events from the socket, the sweep timer and waits inside the reader all
 * pass through handle. handle counts XFixes owner changes of CLIPBOARD and hands every other event
 * to the selection server. A read answers from our own text while we own the selection and asks
 * the current owner otherwise. A write takes ownership using a timestamp fetched from the server.
 */
#include "platform/x11/x11_clipboard.h"

#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "base/utf8.h"
#include "platform/x11/x_events.h"
#include "platform/x11/x_selection_server.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace ryn {

// Everything one live connection needs. It exists only between a successful connect and
// disconnect, and it is touched only on the queue.
struct X11Clipboard::Connection {
    std::unique_ptr<XDisplay> display;
    XWindow window = 0;
    XAtom clipboard = 0;
    int fixesEventBase = 0;
    std::unique_ptr<XSelectionServer> server;
    std::unique_ptr<XSelectionReader> reader;
    std::unique_ptr<QSocketNotifier> notifier;
    // Gives up INCR transfers to applications that stopped taking pieces.
    std::unique_ptr<QTimer> sweep;
};

std::unique_ptr<X11Clipboard> X11Clipboard::open(const QByteArray& displayName, Timing timing)
{
    std::unique_ptr<X11Clipboard> clipboard(new X11Clipboard(timing));
    // connect runs on the queue, and sync blocks until it finishes, so a returned clipboard is
    // fully connected. On failure, the unused clipboard is destroyed here.
    const bool connected = clipboard->queue_->sync([&] { return clipboard->connect(displayName); });
    return connected ? std::move(clipboard) : nullptr;
}

X11Clipboard::X11Clipboard(Timing timing)
    : timing_(timing)
    , queue_(std::make_unique<SerialQueue>(QStringLiteral("ryndo.clipboard")))
{
}

X11Clipboard::~X11Clipboard()
{
    queue_->sync([this] { disconnect(); });
}

void X11Clipboard::readText(std::function<void(std::optional<QString>)> done)
{
    queue_->async([this, done = std::move(done)] {
        std::optional<QString> text = read();
        // serve follows each call, so events that arrived during it are handled and the sweep
        // timer matches the transfers still pending.
        serve();
        done(std::move(text));
    });
}

void X11Clipboard::writeText(const QString& text, std::function<void(qint64)> done)
{
    queue_->async([this, text, done = std::move(done)] {
        write(text);
        serve();
        if (done)
            done(changes_.load());
    });
}

bool X11Clipboard::connect(const QByteArray& displayName)
{
    auto c = std::make_unique<Connection>();
    c->display = XDisplay::open(displayName);
    if (!c->display)
        return false;
    Display* raw = c->display->raw();
    int errorBase = 0;
    int major = 5;
    int minor = 0;
    // The version must be agreed before any other XFixes request.
    if (!XFixesQueryExtension(raw, &c->fixesEventBase, &errorBase) || !XFixesQueryVersion(raw, &major, &minor)) {
        streamLog(QStringLiteral("clipboard: máy chủ X không có XFixes, không theo dõi được clipboard"));
        return false;
    }
    c->clipboard = c->display->atom("CLIPBOARD");
    XSetWindowAttributes attributes {};
    attributes.event_mask = PropertyChangeMask;
    // A 1×1 input-only window off screen, never mapped, acts for this connection in selection
    // exchanges. It receives property changes made on it.
    c->window = XCreateWindow(raw, c->display->root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                              CWEventMask, &attributes);
    // All three notices arrive as the one XFixesSelectionNotify event type that handle counts.
    // They cover a new owner, the owner's window being destroyed, and the owner's client closing.
    XFixesSelectSelectionInput(raw, c->window, c->clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                   | XFixesSelectionClientCloseNotifyMask);
    const auto handler = [this](XEvent& event) { handle(event); };
    c->server = std::make_unique<XSelectionServer>(*c->display, c->window, c->clipboard, timing_.reply);
    c->reader = std::make_unique<XSelectionReader>(*c->display, c->window, handler, timing_);
    c->notifier = std::make_unique<QSocketNotifier>(XEvents::descriptor(*c->display), QSocketNotifier::Read);
    QObject::connect(c->notifier.get(), &QSocketNotifier::activated, [this] { serve(); });
    c->sweep = std::make_unique<QTimer>();
    c->sweep->setInterval(timing_.reply);
    QObject::connect(c->sweep.get(), &QTimer::timeout, [this] {
        connection_->server->expire();
        serve();
    });
    connection_ = std::move(c);
    // XSync makes the server process the window and the selection input before the first serve, so
    // no owner change after open goes unseen.
    XSync(raw, False);
    serve();
    return true;
}

void X11Clipboard::disconnect()
{
    if (!connection_)
        return;
    // The notifier and the timer go first, because their callbacks use the reader and the server.
    // The window is destroyed while the display it belongs to is still open.
    connection_->notifier.reset();
    connection_->sweep.reset();
    connection_->reader.reset();
    connection_->server.reset();
    XDestroyWindow(connection_->display->raw(), connection_->window);
    connection_.reset();
}

void X11Clipboard::handle(XEvent& event)
{
    Connection& c = *connection_;
    // Only notices about CLIPBOARD move the count. Notices for other selections are dropped, and
    // non-XFixes events go to the selection server.
    if (event.type == c.fixesEventBase + XFixesSelectionNotify) {
        if (reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection == c.clipboard)
            ++changes_;
        return;
    }
    c.server->handle(event);
}

void X11Clipboard::serve()
{
    Connection& c = *connection_;
    XEvents::drain(*c.display, [this](XEvent& event) { handle(event); });
    if (c.display->isLost()) {
        // A closed socket stays readable: the notifier would wake the queue for ever.
        c.notifier->setEnabled(false);
        c.sweep->stop();
        return;
    }
    // The sweep timer runs only while the server has INCR transfers in progress, and it stops as
    // soon as none remain.
    if (c.server->hasTransfers() && !c.sweep->isActive())
        c.sweep->start();
    else if (!c.server->hasTransfers())
        c.sweep->stop();
}

std::optional<QString> X11Clipboard::read()
{
    Connection& c = *connection_;
    // Everything the server did before now, our loss of the clipboard included, is seen first.
    XSync(c.display->raw(), False);
    serve();
    // While we own the selection, the answer comes from our own stored text, with no selection
    // request made.
    if (c.server->owns())
        return decodeUtf8(c.server->text());
    const std::optional<QByteArray> bytes = c.reader->read(c.clipboard, c.display->atom("UTF8_STRING"), maxTextBytes);
    return bytes ? decodeUtf8(*bytes) : std::nullopt;
}

void X11Clipboard::write(const QString& text)
{
    Connection& c = *connection_;
    // Taking ownership uses a timestamp from the server, not CurrentTime. Waiting for it is
    // bounded by the reply time, and other events are handled meanwhile.
    const unsigned long now = XEvents::serverTime(*c.display, c.window, [this](XEvent& event) { handle(event); },
                                                  QDeadlineTimer(timing_.reply));
    if (!c.server->own(text.toUtf8(), now))
        streamLog(QStringLiteral("clipboard: máy chủ X không cho giữ clipboard"));
    // The notice of our own change arrives with this round trip and is counted before `done`.
    XSync(c.display->raw(), False);
}

} // namespace ryn
