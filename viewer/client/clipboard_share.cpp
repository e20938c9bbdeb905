#include "viewer/client/clipboard_share.h"

#include "base/main_thread.h"
#include "platform/x11/x11_clipboard.h"
#include "protocol/session/clipboard_text.h"
#include "viewer/client/session_outbox.h"

#include <QCoreApplication>

namespace ryn {

ClipboardShare::ClipboardShare(std::shared_ptr<X11Clipboard> clipboard, std::weak_ptr<StatePublisher> publisher,
                               std::shared_ptr<SessionOutbox> outbox, std::chrono::milliseconds poll)
    : clipboard_(std::move(clipboard)), publisher_(std::move(publisher)), outbox_(std::move(outbox)), pollEvery_(poll)
{
}

void ClipboardShare::start()
{
    Q_ASSERT(onThreadOf(QCoreApplication::instance()));
    stop();
    if (!clipboard_)
        return;
    // What the clipboard holds when the session starts stays here.
    lastChange_ = clipboard_->changeCount();
    timer_ = std::make_unique<QTimer>();
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { poll(); });
    timer_->start(pollEvery_);
}

void ClipboardShare::stop()
{
    Q_ASSERT(onThreadOf(QCoreApplication::instance()));
    timer_.reset();
}

// The share lives as long as its publisher, the client: a change published runs while it lives.
void ClipboardShare::poll()
{
    const qint64 count = clipboard_->changeCount();
    if (count == lastChange_)
        return;
    lastChange_ = count;
    clipboard_->readText([this, weak = publisher_](std::optional<QString> text) {
        const auto publisher = weak.lock();
        if (!publisher || !text || text->isEmpty())
            return;
        publisher->publish([this, text = std::move(*text)](ClientState&) {
            if (text == last_ || ClipboardText::graphemes(text) > ClipboardText::maxLength)
                return;
            last_ = text;
            outbox_->send(StreamMessage::clipboard, text.toUtf8());
        });
    });
}

void ClipboardShare::received(const QString& text)
{
    Q_ASSERT(onThreadOf(QCoreApplication::instance()));
    if (text == last_)
        return;
    last_ = text;
    if (!clipboard_)
        return;
    // The change this write makes is ours: the poll must not send the text back.
    clipboard_->writeText(text, [this, weak = publisher_](qint64 changeCount) {
        if (const auto publisher = weak.lock())
            publisher->publish([this, changeCount](ClientState&) { lastChange_ = changeCount; });
    });
}

} // namespace ryn
