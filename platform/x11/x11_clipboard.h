#pragma once

#include "platform/x11/x_selection_reader.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ryn {

class SerialQueue;
class XSelectionServer;

// The desktop's clipboard (the X CLIPBOARD selection) as plain text, with a change count.
//
// Threads: one X connection of its own, used only on its own serial queue "ryndo.clipboard".
// Every request to the X server, the serving of other applications that paste our text, and the
// counting of changes happen there; the public calls may come from any thread and never wait for
// another application. Results come back through callbacks that run on that queue.
//
// The change count moves on every change of the selection's owner (XFixes reports them), our own
// writes included, like the change count of a pasteboard: a poll that remembers the count it last
// handled knows when to read again.
class X11Clipboard {
public:
    using Timing = XSelectionReader::Timing;

    // Texts above this size are not read: no message of a session could carry them.
    static constexpr qsizetype maxTextBytes = 8 << 20;

    // Connects to the named display ($DISPLAY for an empty name). Null when it cannot be reached,
    // or when its server lacks XFixes, without which changes cannot be seen.
    static std::unique_ptr<X11Clipboard> open(const QByteArray& displayName = {}, Timing timing = {});
    // Runs the calls queued before it, then closes the connection; an application pasting our
    // text loses it then, as when any program that copied exits.
    ~X11Clipboard();

    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    qint64 changeCount() const { return changes_.load(); }

    // The clipboard's text. Nothing when nobody holds the clipboard, its owner offers no UTF-8
    // text, does not answer in time, or offers text that is not UTF-8 or is larger than
    // maxTextBytes.
    void readText(std::function<void(std::optional<QString>)> done);
    // Takes the clipboard with this text. `done` receives the change count that includes this
    // change (the same count as before when the X server refused).
    void writeText(const QString& text, std::function<void(qint64 changeCount)> done = {});

private:
    struct Connection;

    explicit X11Clipboard(Timing timing);
    bool connect(const QByteArray& displayName);
    void disconnect();
    void handle(_XEvent& event);
    // Takes the events that have arrived; run after every call, and whenever the socket wakes.
    void serve();
    std::optional<QString> read();
    void write(const QString& text);

    Timing timing_;
    std::atomic<qint64> changes_ {0};
    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<Connection> connection_; // used only on the queue
};

} // namespace ryn
