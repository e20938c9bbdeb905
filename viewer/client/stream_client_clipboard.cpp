// The clipboard between the two machines: the local clipboard polled while a path is up, and the
// host's clipboard text written here.
#include "viewer/client/stream_client.h"

#include "platform/x11/x11_clipboard.h"
#include "protocol/session/clipboard_text.h"

namespace ryn {

void StreamClient::startClipboardWatch()
{
    stopClipboardWatch();
    if (!clipboard_)
        return;
    // What the clipboard holds when the session starts stays here.
    lastPasteboardChange_ = clipboard_->changeCount();
    clipboardTimer_ = std::make_unique<QTimer>();
    QObject::connect(clipboardTimer_.get(), &QTimer::timeout, this, [this] { sendClipboard(); });
    clipboardTimer_->start(times_.clipboardPoll);
}

void StreamClient::stopClipboardWatch()
{
    clipboardTimer_.reset();
}

void StreamClient::sendClipboard()
{
    const qint64 count = clipboard_->changeCount();
    if (count == lastPasteboardChange_)
        return;
    lastPasteboardChange_ = count;
    clipboard_->readText([weak = weak_from_this()](std::optional<QString> text) {
        const auto self = weak.lock();
        if (!self || !text || text->isEmpty())
            return;
        self->onMain([client = self.get(), text = std::move(*text)] {
            if (text == client->lastClipboard_ || ClipboardText::graphemes(text) > ClipboardText::maxLength)
                return;
            client->lastClipboard_ = text;
            client->send(StreamMessage::clipboard, text.toUtf8());
        });
    });
}

void StreamClient::applyRemoteClipboard(const QString& text)
{
    if (text == lastClipboard_)
        return;
    lastClipboard_ = text;
    if (!clipboard_)
        return;
    // The change this write makes is ours: the poll must not send the text back.
    clipboard_->writeText(text, [weak = weak_from_this()](qint64 changeCount) {
        if (const auto self = weak.lock())
            self->onMain([client = self.get(), changeCount] { client->lastPasteboardChange_ = changeCount; });
    });
}

} // namespace ryn
