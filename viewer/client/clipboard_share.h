#pragma once

#include "viewer/client/client_state.h"

#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

namespace ryn {

class SessionOutbox;
class X11Clipboard;

// The clipboard between the two machines while a path is up, main thread: the local clipboard is
// polled and its new text sent; the host's text is written here and not sent back. Without a
// desktop clipboard nothing is exchanged.
class ClipboardShare {
public:
    // `publisher` hands the clipboard's answers to the main thread while the client lives.
    ClipboardShare(std::shared_ptr<X11Clipboard> clipboard, std::weak_ptr<StatePublisher> publisher,
                   std::shared_ptr<SessionOutbox> outbox, std::chrono::milliseconds poll);

    void start();
    void stop();
    void received(const QString& text);

private:
    void poll();

    const std::shared_ptr<X11Clipboard> clipboard_;
    const std::weak_ptr<StatePublisher> publisher_;
    const std::shared_ptr<SessionOutbox> outbox_;
    const std::chrono::milliseconds pollEvery_;
    std::unique_ptr<QTimer> timer_;
    QString last_;
    qint64 lastChange_ = -1;
};

} // namespace ryn
